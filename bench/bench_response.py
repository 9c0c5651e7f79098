# SPDX-License-Identifier: GPL-3.0-or-later
"""Command to first audible sample, from a recording of the null sink's monitor: the real binary's Start from
stopped (Ctrl+Shift+X sent by xdotool, Stop between rounds), against Audacious (`audtool playback-play` after
`playback-stop`) and gst-play-1.0 (a new process on the file) in the same run; median of ROUNDS.

Each figure runs from the command's arrival to the first loud frame recorded after it. The arrival is the spawn of
the command's tool plus that tool's own time for a command that does nothing (xdotool pressing Shift alone, audtool
asking Audacious its version: one round trip, as playback-play makes), since neither a process start nor audtool
waiting for Audacious's answer is the player's time. The recording's own capture latency is in every figure
alike; the figures from the spawn are in the note."""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import benchlib as b
from benchlib import e2e

ROUNDS = 10
RATE = 48000
FRAME_BYTES = 4  # s16le stereo
LOUD = int(0.01 * 32768)
START, STOP = e2e.START, e2e.STOP


class TimedRecorder:
    """parec from the null sink's monitor, read as it arrives: each read is noted with the time it came, so a
    moment on the clock maps to a frame of the recording."""

    def __init__(self):
        self.data = bytearray()
        self.marks = []  # (perf_counter, frames received by then)
        self.lock = threading.Lock()
        self.proc = subprocess.Popen(
            ["parec", "--raw", "--format=s16le", f"--rate={RATE}", "--channels=2", "--latency-msec=1",
             f"--device={e2e.SINK}.monitor", "--client-name=bench-recorder"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()
        e2e.wait_until(lambda: self.frames() > RATE // 10, 10, "the recorder to run")

    def _read(self):
        fd = self.proc.stdout.fileno()
        while True:
            chunk = os.read(fd, 65536)
            if not chunk:
                return
            now = time.perf_counter()
            with self.lock:
                self.data += chunk
                self.marks.append((now, len(self.data) // FRAME_BYTES))

    def frames(self):
        with self.lock:
            return len(self.data) // FRAME_BYTES

    def frame_at(self, moment):
        """Frames received by that moment: what the monitor had captured then, less its own latency."""
        with self.lock:
            last = 0
            for when, frames in self.marks:
                if when > moment:
                    break
                last = frames
            return last

    def first_loud(self, start, timeout=3.0):
        deadline = time.perf_counter() + timeout
        pos = start
        while time.perf_counter() < deadline:
            with self.lock:
                end = len(self.data) // FRAME_BYTES
                view = memoryview(self.data)[pos * FRAME_BYTES:end * FRAME_BYTES].cast("h")
                for i in range(0, len(view), 2):
                    if abs(view[i]) > LOUD:
                        return pos + i // 2
                view.release()
            pos = end
            time.sleep(0.005)
        raise e2e.E2EError("no sound after the command")

    def wait_quiet(self, seconds=0.3, timeout=5.0):
        """Waits until the last `seconds` recorded are silent."""
        n = int(seconds * RATE)
        deadline = time.perf_counter() + timeout
        while time.perf_counter() < deadline:
            with self.lock:
                end = len(self.data) // FRAME_BYTES
                view = memoryview(self.data)[max(0, end - n) * FRAME_BYTES:end * FRAME_BYTES].cast("h")
                loud = any(abs(view[i]) > LOUD for i in range(0, len(view), 2))
                view.release()
            if not loud and end >= n:
                return
            time.sleep(0.05)
        raise e2e.E2EError("the sound did not stop")

    def stop(self):
        self.proc.terminate()
        self.proc.wait(5)


def tool_time(command, env=None):
    """The median ms a tool takes for a command that does nothing."""
    times = []
    for _ in range(ROUNDS):
        t0 = time.perf_counter()
        subprocess.run(command, check=True, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(1000 * (time.perf_counter() - t0))
        time.sleep(0.05)
    return b.median(times)


def timed(rec, command, env=None):
    """Runs the command; returns the ms from its spawn to the first sound."""
    spawned = time.perf_counter()
    subprocess.run(command, check=True, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    first = rec.first_loud(rec.frame_at(spawned))
    return 1000 * (first - rec.frame_at(spawned)) / RATE


def tallowick(rec, files):
    spawn = []
    with e2e.Tallowick(settings=b.settings_for(files, volume=100)) as app:
        app.wait_window()
        acc = app.accessible()
        time.sleep(1.0)
        tool = tool_time(["xdotool", "key", "--delay", "0", "shift"])
        for _ in range(ROUNDS):
            rec.wait_quiet()
            spawn.append(timed(rec, ["xdotool", "key", "--delay", "0", "ctrl+shift+x"]))
            e2e.wait_until(lambda: e2e.find_all(acc, STOP, role="push button"), 5, "the caption Stop")
            time.sleep(0.3)
            subprocess.run(["xdotool", "key", "--delay", "0", "ctrl+shift+x"], check=True)
            e2e.wait_until(lambda: e2e.find_all(acc, START, role="push button"), 5, "the caption Start")
    return spawn, tool


def audacious(rec, work, song):
    env = {**os.environ, "XDG_CONFIG_HOME": os.path.join(work, "aud-config")}
    proc = subprocess.Popen(["audacious", "--headless", song], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        e2e.wait_until(lambda: subprocess.run(["audtool", "playback-status"], env=env, capture_output=True,
                                              text=True).stdout.strip() == "playing", 20, "Audacious to play")
        spawn = []
        subprocess.run(["audtool", "playback-stop"], env=env, check=True)
        tool = tool_time(["audtool", "version"], env)
        for _ in range(ROUNDS):
            subprocess.run(["audtool", "playback-stop"], env=env, check=True)
            rec.wait_quiet()
            spawn.append(timed(rec, ["audtool", "playback-play"], env))
            time.sleep(0.3)
        subprocess.run(["audtool", "playback-stop"], env=env, check=False)
        return spawn, tool
    finally:
        subprocess.run(["audtool", "shutdown"], env=env, check=False, capture_output=True)
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()


def gst_play(rec, song):
    spawn = []
    for _ in range(ROUNDS):
        rec.wait_quiet()
        start = time.perf_counter()
        proc = subprocess.Popen(["gst-play-1.0", "--no-interactive", "-q", song], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        try:
            first = rec.first_loud(rec.frame_at(start))
            spawn.append(1000 * (first - rec.frame_at(start)) / RATE)
        finally:
            proc.terminate()
            proc.wait(5)
    return spawn


def main():
    e2e.require_desktop()
    if not shutil.which("audtool"):
        raise SystemExit("Audacious is missing: bash scripts/install-deps.sh --bench")
    work = tempfile.mkdtemp(prefix="tallowick-bench-")
    rec = TimedRecorder()
    try:
        files = [b.write_tone(os.path.join(work, f"{i} tone.wav"), 20.0, freq=440.0 + 110 * i) for i in range(2)]
        ours_spawn, ours_tool = tallowick(rec, files)
        aud_spawn, aud_tool = audacious(rec, work, files[0])
        gst = gst_play(rec, files[0])
    finally:
        rec.stop()
        shutil.rmtree(work, ignore_errors=True)
    for name, values in (("Tallowick from spawn", ours_spawn), ("Audacious from spawn", aud_spawn),
                         ("gst-play-1.0 from spawn", gst)):
        print(f"  {name} (ms): " + ", ".join(f"{v:.1f}" for v in values))
    print(f"  the tools' own time (ms): xdotool {ours_tool:.1f}, audtool {aud_tool:.1f}")
    med, base = b.median(ours_spawn) - ours_tool, b.median(aud_spawn) - aud_tool
    b.record("command to first audible sample, Start from stopped (median)", med, "ms", base,
             "Audacious: audtool playback-play after playback-stop", target="<= 15 ms and below Audacious",
             passed=med <= 15 and med < base,
             note=f"{ROUNDS} rounds, hot key by xdotool; from the command's spawn: ours "
                  f"{b.median(ours_spawn):.1f} ms (xdotool's own {ours_tool:.1f}), Audacious "
                  f"{b.median(aud_spawn):.1f} ms (audtool's own {aud_tool:.1f}); gst-play-1.0 started on the file "
                  f"{b.median(gst):.1f} ms")


if __name__ == "__main__":
    main()
