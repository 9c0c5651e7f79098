# SPDX-License-Identifier: GPL-3.0-or-later
"""The real binary: from `xdotool key ctrl+shift+x` to the new caption of the
Start/Stop button on the accessibility bus, and the wake-ups of the freshly
started program while it does nothing. Then the same on a Wayland desktop
(scripts/with-wayland.sh): from the desktop's Activated for the bound
Start/Stop shortcut, through the real portal frontend, to the new caption,
beside the X11 figure of the same run."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import benchlib as b
from benchlib import e2e

START = e2e.START
STOP = e2e.STOP
PRESSES = 20
HERE = os.path.dirname(os.path.abspath(__file__))


def portal(x11_median):
    """Inside with-wayland.sh: the portal's activations, timed like the X11 presses."""
    sys.path.insert(0, os.path.join(HERE, os.pardir, "tests", "e2e"))
    import wayland_e2e as wl
    work = tempfile.mkdtemp(prefix="tallowick-bench-")
    try:
        song = b.write_tone(os.path.join(work, "long.wav"), 30.0)
        with wl.Tallowick(settings=b.settings_for([song])) as app:
            wl.wait_toplevel(app)
            button = e2e.find(app.accessible(), START, role="push button")
            wl.wait_binds(1)
            time.sleep(1.0)
            latencies, expected = [], STOP
            for _ in range(PRESSES):
                # From before the call: the stand-in sends Activated before it answers.
                t0 = time.perf_counter()
                if wl.activate("start-stop") != 1:
                    raise e2e.E2EError("the activation reached no session")
                deadline = t0 + 3.0
                while button.get_name() != expected:
                    if time.perf_counter() > deadline:
                        raise e2e.E2EError(f"the caption did not become {expected!r}")
                    time.sleep(0.0005)
                latencies.append(1000 * (time.perf_counter() - t0))
                expected = START if expected == STOP else STOP
                time.sleep(0.35)
        med = b.median(latencies)
        print("  from the desktop's activation (ms): " + ", ".join(f"{v:.1f}" for v in latencies))
        b.record("portal activation to new Start/Stop caption (median)", med, "ms", x11_median,
                 "the X11 grab in this run", target="< 30 ms", passed=med < 30,
                 note=f"{PRESSES} activations through xdg-desktop-portal on weston, max {max(latencies):.1f} ms; "
                      f"caption polled every 0.5 ms")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    e2e.require_desktop()
    work = tempfile.mkdtemp(prefix="tallowick-bench-")
    try:
        song = b.write_tone(os.path.join(work, "long.wav"), 30.0)
        with e2e.Tallowick(settings=b.settings_for([song])) as app:
            app.wait_window()
            button = e2e.find(app.accessible(), START, role="push button")
            time.sleep(1.0)
            idle = b.idle_profile(app.pid, 10.0)
            b.record("idle wake-ups after start-up (all threads)", idle["wakeups"], "/s", 10.0,
                     "the 100 ms end-of-track tick", target="<= 10/s", passed=idle["wakeups"] <= 10.5,
                     note=f"main thread {idle['main']:.1f}/s; CPU {idle['run_pct']:.2f} %; "
                          f"busiest: {b.busiest(idle['per_thread'])}")

            latencies, spawned, sends = [], [], []
            expected = STOP
            for _ in range(PRESSES):
                t0 = time.perf_counter()
                subprocess.run(["xdotool", "key", "--delay", "0", "ctrl+shift+x"], check=True)
                sent = time.perf_counter()
                deadline = sent + 3.0
                while button.get_name() != expected:
                    if time.perf_counter() > deadline:
                        raise e2e.E2EError(f"the caption did not become {expected!r}")
                    time.sleep(0.0005)
                done = time.perf_counter()
                # xdotool has sent and flushed the press by the time it exits; its own start-up (a process,
                # a connection to the X server) is not the program's latency.
                latencies.append(1000 * (done - sent))
                spawned.append(1000 * (done - t0))
                sends.append(1000 * (sent - t0))
                expected = START if expected == STOP else STOP
                time.sleep(0.35)
        med = b.median(latencies)
        print("  from the press sent (ms): " + ", ".join(f"{v:.1f}" for v in latencies))
        print("  from starting xdotool (ms): " + ", ".join(f"{v:.1f}" for v in spawned))
        b.record("hot key to new Start/Stop caption (median)", med, "ms", b.median(sends),
                 "xdotool's own run", target="< 30 ms", passed=med < 30,
                 note=f"{PRESSES} presses, max {max(latencies):.1f} ms, from starting xdotool "
                      f"{b.median(spawned):.1f} ms; median of the starts {b.median(latencies[0::2]):.1f} ms, "
                      f"of the stops {b.median(latencies[1::2]):.1f} ms; caption polled every 0.5 ms")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    # The same figure on a Wayland desktop started beside this one.
    wayland = os.path.join(HERE, os.pardir, "scripts", "with-wayland.sh")
    subprocess.run(["bash", wayland, sys.executable, os.path.abspath(__file__), "--portal", str(med)], check=True)


if __name__ == "__main__":
    if sys.argv[1:2] == ["--portal"]:
        portal(float(sys.argv[2]))
    else:
        main()
