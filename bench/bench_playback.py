# SPDX-License-Identifier: GPL-3.0-or-later
"""The real binary playing into the null sink: the silence between tracks in
"Play in order" (sample-accurate, from a recording), the CPU time of playing a
30 s file against gst-play-1.0 on the same file, and the idle program after a
track has ended (CPU share and wake-ups)."""
import os
import shutil
import subprocess
import tempfile
import time

import benchlib as b
from benchlib import e2e

START = e2e.START
STOP = e2e.STOP


def gaps(work):
    tones = [b.write_tone(os.path.join(work, f"tone{i}.wav"), 0.8, freq=330 + 110 * i) for i in range(6)]
    rec = e2e.Recorder(os.path.join(work, "gaps.wav"))
    with e2e.Tallowick(settings=b.settings_for(tones, volume=100)) as app:
        app.wait_window()
        button = e2e.find(app.accessible(), START, role="push button")
        time.sleep(0.5)
        rec.start()
        try:
            e2e.press(button)
            e2e.wait_name(button, STOP)
            # Six tracks of 0.8 s and the wrap back to the first: about nine changes of track.
            time.sleep(8.0)
            e2e.press(button)
            e2e.wait_name(button, START)
        finally:
            rec.stop()
    rate, samples = b.read_channel(rec.path)
    peak = max(max(samples), -min(samples))
    if peak < 1000:
        raise e2e.E2EError(f"the recording is (nearly) silent: peak {peak}")
    # Near a zero crossing a loud sine dips under 2 % of its peak for at most a sample; a run of 0.5 ms
    # under it is silence.
    runs = b.silent_runs(samples, rate, threshold=max(8, peak // 50), min_ms=0.5)
    ms = [1000.0 * length / rate for _, length in runs]
    print(f"  gaps between tracks (ms): {', '.join(f'{m:.2f}' for m in ms)}; recording peak {peak}")
    if len(ms) < 3:
        raise e2e.E2EError(f"only {len(ms)} changes of track in the recording")
    med = b.median(ms)
    b.record("gap between tracks in order (median)", med, "ms", target="<= 60 ms (stretch < 10 ms)",
             passed=med <= 60, note=f"{len(ms)} gaps, min {min(ms):.2f}, max {max(ms):.2f}; "
                                   f"stretch goal {'met' if med < 10 else 'not met'}")


def playing_and_idle(work, rounds=2):
    song = b.write_tone(os.path.join(work, "thirty.wav"), 30.0)
    cpu, base_cpu = [], []
    with e2e.Tallowick(settings=b.settings_for([song])) as app:
        app.wait_window()
        button = e2e.find(app.accessible(), START, role="push button")
        time.sleep(1.0)
        for _ in range(rounds):
            # gst-play-1.0 plays the same file at the same time, so both see the same load from whatever
            # else runs on the machine.
            player = subprocess.Popen(["gst-play-1.0", "--no-interactive", "-q", song], stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
            # A stopped graph may keep its stream for a while; only the one this press opens counts.
            before = e2e.sink_inputs_of(app.pid)
            cpu0 = b.cpu_seconds(app.pid)
            t0 = time.monotonic()
            e2e.press(button)
            stream = e2e.wait_until(lambda: e2e.sink_inputs_of(app.pid) - before, 10, "the program's stream")
            # The one-entry list starts the same file again at its end, with a new stream: the first one
            # going away marks the end of the track.
            time.sleep(29.0)
            e2e.wait_until(lambda: not (stream & e2e.sink_inputs_of(app.pid)), 15, "the end of the track",
                           interval=0.02)
            cpu.append(b.cpu_seconds(app.pid) - cpu0)
            wall = time.monotonic() - t0
            e2e.press(button)
            e2e.wait_name(button, START)
            _, status, usage = os.wait4(player.pid, 0)
            player.returncode = status
            base_cpu.append(usage.ru_utime + usage.ru_stime)
            print(f"  Tallowick {cpu[-1]:.3f} s CPU over {wall:.1f} s of playing; "
                  f"gst-play-1.0 {base_cpu[-1]:.3f} s over its whole run")
        b.record("CPU time playing a 30 s WAV", sum(cpu) / rounds, "s", sum(base_cpu) / rounds,
                 "gst-play-1.0 on the same file, at the same time", target="ratio <= 1.2",
                 passed=sum(cpu) <= 1.2 * sum(base_cpu),
                 note=f"mean of {rounds}; gst-play-1.0's figure includes its own start-up")

        # A stopped player lets its sound stream go after a few seconds; the idle state is what follows.
        t0 = time.monotonic()
        try:
            e2e.wait_until(lambda: not e2e.sink_inputs_of(app.pid), 10, "the stream to close", interval=0.1)
            released = f"stream closed {time.monotonic() - t0:.1f} s after the stop"
        except e2e.E2EError:
            released = "stream still open 10 s after the stop"
        time.sleep(0.5)
        idle = b.idle_profile(app.pid, 10.0)
        streams = len(e2e.sink_inputs_of(app.pid))
    b.record("idle CPU, window shown, after a track ended", idle["run_pct"], "% of a core",
             target="< 0.5 %", passed=idle["run_pct"] < 0.5,
             note=f"utime+stime says {idle['cpu_pct']:.2f} %; over {idle['wall']:.1f} s")
    b.record("idle wake-ups after a track ended (all threads)", idle["wakeups"], "/s", 10.0,
             "the 100 ms end-of-track tick", target="<= 10/s", passed=idle["wakeups"] <= 10.5,
             note=f"main thread {idle['main']:.1f}/s; busiest: {b.busiest(idle['per_thread'])}; "
                  f"sound streams still open: {streams}; {released}")


def main():
    e2e.require_desktop()
    work = tempfile.mkdtemp(prefix="tallowick-bench-")
    try:
        gaps(work)
        playing_and_idle(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
