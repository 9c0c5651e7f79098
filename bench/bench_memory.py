# SPDX-License-Identifier: GPL-3.0-or-later
"""The real binary with a stored list of 100,000 entries against an empty
list: resident memory once the window shows, and (for comparison with the
in-process figure) the time from exec to the window being mapped."""
import subprocess
import time

import benchlib as b
from benchlib import e2e

ENTRIES = 100000
RUNS = 3


def entries():
    return [f"/home/listener/Music/Collection {i // 100:04d}/Recording number {i:06d} (take {i % 7}).wav"
            for i in range(ENTRIES)]


def mapped(app):
    """The main window once the window manager manages it (the tray icon may carry the same title)."""
    res = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.pid), "--name", "^Tallowick$"],
                         capture_output=True, text=True)
    ids = [int(w) for w in res.stdout.split()]
    return bool(ids) and bool(set(ids) & e2e.managed_windows())


def one_run(files):
    with e2e.Tallowick(settings=b.settings_for(files), start=False) as app:
        t0 = time.monotonic()
        app.start()
        e2e.wait_until(lambda: mapped(app) or not app.running(), 60,
                       "the window", interval=0.01)
        shown = time.monotonic() - t0
        app.wait_window()
        # Whatever the first seconds allocate lazily (fonts, accessibility, the sound server's connection).
        time.sleep(2.0)
        rss = b.vm_rss_kb(app.pid) / 1024.0
        if files:
            # A changed list, as a user leaves it: the first two entries swapped by a drag, then a pause in
            # which the list is saved in the background.
            table = e2e.find(app.accessible(), "WAV File(s)")
            e2e.drag(table.get_accessible_at(0, 0), table.get_accessible_at(1, 0))
            e2e.wait_until(lambda: table.get_accessible_at(0, 0).get_name() == files[1], 10, "the drag-swap")
            time.sleep(2.0)
        t1 = time.monotonic()
        app.terminate()
        app.wait_exit(60)
        closed = time.monotonic() - t1
        if files and app.settings().get("Files", "") != e2e.stored_list([files[1], files[0]] + files[2:]):
            raise e2e.E2EError("the changed list was not saved")
    return shown * 1000, rss, closed * 1000


def main():
    e2e.require_desktop()
    full = entries()
    empty_runs, full_runs = [], []
    for _ in range(RUNS):
        empty_runs.append(one_run([]))
        full_runs.append(one_run(full))
    med = lambda runs, i: b.median([r[i] for r in runs])  # noqa: E731
    rss_e, rss_f = med(empty_runs, 1), med(full_runs, 1)
    b.record("resident memory with 100,000 entries, above empty", rss_f - rss_e, "MB", None, "",
             target="<= 30 MB", passed=rss_f - rss_e <= 30,
             note=f"VmRSS {rss_f:.1f} MB vs {rss_e:.1f} MB empty, medians of {RUNS}")
    b.record("real binary: exec to window mapped, 100,000 entries", med(full_runs, 0), "ms", med(empty_runs, 0),
             "same, empty list", target="ratio <= 1.5", passed=med(full_runs, 0) <= 1.5 * med(empty_runs, 0),
             note="polled with xdotool every 10 ms")
    b.record("real binary: SIGTERM to exit, changed 100,000-entry list (save included)", med(full_runs, 2), "ms",
             med(empty_runs, 2), "same, empty list", target="< 150 ms", passed=med(full_runs, 2) < 150,
             note="the list was changed by a drag 2 s before the signal")


if __name__ == "__main__":
    main()
