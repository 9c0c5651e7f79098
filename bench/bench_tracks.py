# SPDX-License-Identifier: GPL-3.0-or-later
"""Resident memory over a long random-order run of short files: the real
binary plays 300 files of 0.4 s into the null sink for several minutes, and
the growth of VmRSS per 1,000 track changes (least squares over the run,
after a warm-up) is set beside gst-play-1.0 playing the same files shuffled.

    TALLOWICK_BENCH_TRACK_MINUTES  minutes of each run (default 30)
    python3 bench/bench_tracks.py --heaptrack OUT   # our run only, under heaptrack, to OUT.zst
"""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import benchlib as b
from benchlib import e2e

FILES = 300
SECONDS = 0.4
WARM_UP = 0.25  # the share of the run left out of the slope: caches, fonts, the sound server's buffers


def minutes():
    # The first minutes measure the heap settling into the pages it needs (under heaptrack the live heap is the same
    # after 3 and after 7 minutes, while resident memory still creeps up); a long run measures what goes on growing.
    return float(os.environ.get("TALLOWICK_BENCH_TRACK_MINUTES", "30"))


def make_files(folder):
    paths = []
    for i in range(FILES):
        path = os.path.join(folder, f"short {i:03d}.wav")
        b.write_tone(path, SECONDS, freq=220 + 5 * i, channels=1)
        paths.append(path)
    return paths


def slope_per_1000(samples):
    """Least-squares growth of the second value per 1,000 of the first, over the run after its warm-up."""
    cut = samples[int(len(samples) * WARM_UP):]
    if len(cut) < 3:
        raise e2e.E2EError("too few samples for a slope")
    n = len(cut)
    mx = sum(x for x, _ in cut) / n
    my = sum(y for _, y in cut) / n
    sxx = sum((x - mx) ** 2 for x, _ in cut)
    if sxx == 0:
        raise e2e.E2EError("no track changes while sampling")
    return 1000.0 * sum((x - mx) * (y - my) for x, y in cut) / sxx


class LineCounter:
    """Counts the lines of a child's output that match a pattern, in a thread, as they come."""

    def __init__(self, args, pattern, distinct=False, **kw):
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                     errors="replace", **kw)
        self.pattern = re.compile(pattern)
        self.distinct = distinct
        self.count = 0
        self.last = None
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        for line in self.proc.stdout:
            m = self.pattern.search(line)
            if not m:
                continue
            if self.distinct and m.group(0) == self.last:
                continue
            self.last = m.group(0)
            self.count += 1

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


def sample(pid, counter, seconds, label):
    samples = []
    end = time.monotonic() + seconds
    smaps = os.environ.get("TALLOWICK_BENCH_SMAPS")
    while time.monotonic() < end:
        time.sleep(5.0)
        samples.append((counter.count, b.vm_rss_kb(pid)))
        if smaps and len(samples) in (12, int(seconds / 5) - 1):
            shutil.copy(f"/proc/{pid}/smaps", f"{smaps}.{label}.{len(samples)}")
    first, last = samples[0], samples[-1]
    print(f"  {label}: {last[0]} track changes, VmRSS {first[1] / 1024:.1f} MB after 5 s, "
          f"{last[1] / 1024:.1f} MB at the end")
    return samples


def parent_of(pid):
    with open(f"/proc/{pid}/stat") as f:
        return int(f.read().rsplit(")", 1)[1].split()[1])


def program_pid(pid):
    """The program itself, also when it runs under a wrapper such as heaptrack."""

    def look():
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/comm") as f:
                    if f.read().strip() != "tallowick":
                        continue
                p = int(entry)
                while p > 1:
                    if p == pid:
                        return int(entry)
                    p = parent_of(p)
            except (OSError, ValueError, IndexError):
                continue
        return None

    return e2e.wait_until(look, 30, "the tallowick process", interval=0.1)


def ours(files, seconds, heaptrack=None):
    settings = b.settings_for(files, in_order=False, volume=100)
    kw = {}
    if heaptrack:
        kw = dict(bin_path="heaptrack", args=["-o", heaptrack, e2e.binary()])
    with e2e.Tallowick(settings=settings, **kw) as app:
        pid = program_pid(app.pid)
        acc = e2e.find_app(pid=pid)
        button = e2e.find(acc, e2e.START, role="push button")
        # Every change of track announces a new track id to the media controls.
        counter = LineCounter(["dbus-monitor", "--session",
                               "type='signal',interface='org.freedesktop.DBus.Properties',"
                               "path='/org/mpris/MediaPlayer2'"], r"Tallowick/Track/\d+", distinct=True)
        try:
            time.sleep(1.0)
            e2e.press(button)
            e2e.wait_name(button, e2e.STOP)
            samples = sample(pid, counter, seconds, "tallowick")
        finally:
            counter.stop()
        if heaptrack:
            # Killed where it stands, so what is still held counts as not freed, whoever would free it at exit.
            os.kill(pid, 9)
        else:
            e2e.press(button)
            e2e.wait_name(button, e2e.START)
            os.kill(pid, 15)
        app.wait_exit(120)
    return samples


def gst_play(files, seconds, work):
    # Enough rounds of the list for the whole run, each shuffled.
    rounds = int(seconds / SECONDS / len(files)) + 2
    order = []
    for _ in range(rounds):
        order += random.sample(files, len(files))
    playlist = os.path.join(work, "playlist.txt")
    with open(playlist, "w") as f:
        f.write("\n".join(order) + "\n")
    counter = LineCounter(["gst-play-1.0", "--no-interactive", "--playlist", playlist], r"^Now playing")
    try:
        return sample(counter.proc.pid, counter, seconds, "gst-play-1.0")
    finally:
        counter.stop()


def main():
    e2e.require_desktop()
    heaptrack = sys.argv[2] if len(sys.argv) > 2 and sys.argv[1] == "--heaptrack" else None
    seconds = minutes() * 60
    with tempfile.TemporaryDirectory(prefix="tallowick-bench-") as work:
        files = make_files(work)
        mine = ours(files, seconds, heaptrack)
        if heaptrack:
            print(f"  growth: {slope_per_1000(mine):.0f} KB per 1,000 changes (under heaptrack)")
            return
        base = gst_play(files, seconds, work)
    ours_kb, base_kb = slope_per_1000(mine), slope_per_1000(base)
    b.record("resident memory growth per 1,000 track changes, random order, 0.4 s files", ours_kb, "KB", base_kb,
             "gst-play-1.0 over the same files", target="< 100 KB", passed=ours_kb < 100,
             note=f"{mine[-1][0]} changes in {minutes():g} min; least squares after the first {WARM_UP:.0%}")


if __name__ == "__main__":
    main()
