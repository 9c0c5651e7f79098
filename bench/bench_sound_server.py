# SPDX-License-Identifier: GPL-3.0-or-later
"""The real binary when its sound server goes away and comes back: a private
PulseAudio and a private PipeWire stack (tests/e2e/sound_servers.py), killed
mid-track and started again 0.5 s later.

- the time from the server's return to sound, by the recording's own clock,
  beside gst-play-1.0 started by hand at the very moment of the return, and
  where in the track the sound goes on against where it was cut (the track is
  a rising sweep, so its pitch tells the place), worst of TAKE_UPS; the same
  with the server down when Start was pressed;
- wake-ups a second (all threads) while the program waits for a server, mid-track
  and since Start, and after Stop with no server, beside the same program
  stopped with its server up."""
import os
import statistics
import shutil
import subprocess
import sys
import tempfile
import time

import benchlib as b
from benchlib import e2e

sys.path.insert(0, os.path.join(b.HERE, os.pardir, "tests", "e2e"))
import sound_servers  # noqa: E402
from test_sound_server import make_sweep, position  # noqa: E402

START = e2e.START
STOP = e2e.STOP
RATE = sound_servers.RATE
ROUNDS = 3          # rounds of the baseline
TAKE_UPS = 20       # kills and returns under one running program
PITCH_SPAN = 0.05   # seconds of sweep a pitch is measured over: a few ms of place
SETTLE = 0.02       # seconds of a new sound that may still ramp up
DOWN = 0.5          # seconds the server stays down
NO_SOUND = 10.0     # seconds after the return that count as "never"
PROFILE = 10.0      # seconds a wake-up count runs over


def restart(server, down=DOWN):
    """Kills the server, starts it again after down seconds with a recorder on its sink, and lets the program reach
    it; returns (recorder, its frame at the return)."""
    killed = server.kill()
    time.sleep(max(0.0, down - (time.monotonic() - killed)))
    server.start()
    rec = server.recorder().start()
    server.open_to_program()
    return rec, rec.frames()


def sound_after(rec, returned):
    """Seconds from the return to the first sound, or None when none came within NO_SOUND."""
    try:
        return (rec.wait_sound(NO_SOUND, returned) - returned) / RATE
    except e2e.E2EError:
        return None


def place_at(rec, begin):
    """Where in the sweep the PITCH_SPAN of sound from frame begin lies, at its start."""
    end = begin + int(PITCH_SPAN * RATE)
    e2e.wait_until(lambda: rec.frames() >= end, 10, "the sound to measure")
    return position(sound_servers.frequency(rec.left(begin, end))) - PITCH_SPAN / 2


def cut_at(rec, last, windows=8):
    """Where in the sweep the sound was cut: the median of what each of the last windows before its end says. The
    moments before a kill can hold a burst of another pitch (seen behind PipeWire), and one window of it moves a
    single measure by most of a second."""
    n = int(PITCH_SPAN * RATE)
    return statistics.median(place_at(rec, last + 1 - (k + 1) * n) + (k + 1) * PITCH_SPAN for k in range(windows))


def return_to_sound(work, kind):
    song = make_sweep(os.path.join(work, f"{kind}-song.wav"), 60.0)
    ours, errors, base = [], [], []
    with sound_servers.SERVERS[kind](os.path.join(work, f"{kind}-server")) as server:
        server.start()
        server.open_to_program()
        with e2e.Tallowick(settings=b.settings_for([song], volume=100), env=server.program_env()) as app:
            app.wait_window()
            button = e2e.find(app.accessible(), START, role="push button")
            rec = server.recorder().start()
            e2e.press(button)
            e2e.wait_name(button, STOP)
            rec.wait_sound(10, what="the program's first sound")
            for _ in range(TAKE_UPS):
                # One second of playing by the recording's clock, then the cut.
                played = rec.frames() + RATE
                e2e.wait_until(lambda: rec.frames() >= played, 10, "a second of playing")
                before = rec
                rec, returned = restart(server)
                before.wait_end()
                last = before.last_loud()
                cut = cut_at(before, last)
                ours.append(sound_after(rec, returned))
                if ours[-1] is None:
                    # The program stays silent: every round would say the same.
                    break
                back = place_at(rec, returned + int(ours[-1] * RATE) + int(SETTLE * RATE)) - SETTLE
                errors.append(1000 * (back - cut))
            rec.stop()

        # The baseline: gst-play-1.0 dies with the server; a person starts it again as soon as the server is back.
        env = dict(os.environ, **server.program_env())
        for _ in range(ROUNDS):
            rec, returned = restart(server)
            player = subprocess.Popen(["gst-play-1.0", "--no-interactive", "-q", song], env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                base.append(sound_after(rec, returned))
            finally:
                player.kill()
                player.wait(10)
                rec.stop()

    heard = [x for x in ours if x is not None]
    figure = max(heard) if len(heard) == len(ours) else None
    note = ", ".join("none" if x is None else f"{x:.3f}" for x in ours)
    b.record(f"{kind}: server's return to sound, killed mid-track and back {DOWN:g} s later (worst of {len(ours)})",
             figure, "s", b.median([x for x in base if x is not None]), "gst-play-1.0 started at the return, median",
             target="<= 0.5 s", passed=figure is not None and figure <= 0.5,
             note=f"rounds: {note}" + ("" if figure is not None else f"; none means no sound within {NO_SOUND:g} s"))
    worst = max(abs(e) for e in errors) if errors else None
    b.record(f"{kind}: place of the sound after the return against where it was cut (worst of {len(errors)})",
             worst, "ms", target="<= 30 ms", passed=worst is not None and worst <= 30,
             note="rounds (back less cut, ms): " + ", ".join(f"{e:+.0f}" for e in errors))


def wakeup_profile(pid, seconds, every=0.1):
    """Wake-ups a second of all threads, sampled every 0.1 s so that a thread started and ended while waiting (one
    per attempt to reach the server, say) is counted too, whole, as it would be missed by two samples at the ends."""
    first = b.switches(pid)
    last = dict(first)
    started = set()
    t0 = time.monotonic()
    while time.monotonic() - t0 < seconds:
        time.sleep(every)
        for k, v in b.switches(pid).items():
            if k not in first and k not in started:
                started.add(k)
            last[k] = v
    wall = time.monotonic() - t0
    per_thread = {k: (v - first.get(k, 0)) / wall for k, v in last.items()}
    main = next((v for k, v in per_thread.items() if k.endswith(f"/{pid}")), 0.0)
    return dict(wakeups=sum(per_thread.values()), per_thread=per_thread, main=main, started=len(started), wall=wall)


def profile_line(p):
    return (f"main thread {p['main']:.1f}/s; busiest: {b.busiest(p['per_thread']) or 'none'}; "
            f"threads started: {p['started']} in {p['wall']:.1f} s")


def waiting_wakeups(work, kind="PulseAudio"):
    song = b.write_tone(os.path.join(work, "wait-song.wav"), 60.0, amplitude=0.5)
    with sound_servers.SERVERS[kind](os.path.join(work, "wait-server")) as server:
        server.start()
        server.open_to_program()
        with e2e.Tallowick(settings=b.settings_for([song], volume=100), env=server.program_env()) as app:
            app.wait_window()
            button = e2e.find(app.accessible(), START, role="push button")
            rec = server.recorder().start()
            e2e.press(button)
            e2e.wait_name(button, STOP)
            rec.wait_sound(10, what="the program's first sound")
            server.kill()
            rec.wait_end()
            time.sleep(1.0)  # lets the loss of the server settle before counting
            waiting = wakeup_profile(app.pid, PROFILE)
            e2e.press(button)
            e2e.wait_name(button, START)
            time.sleep(0.5)
            stopped = wakeup_profile(app.pid, PROFILE)
            # The reference: the same program stopped, with its server back, once the server has had time to be
            # found (or not).
            server.start()
            server.open_to_program()
            time.sleep(2.0)
            reference = wakeup_profile(app.pid, PROFILE)

        # No server at all when Start is pressed.
        server.kill()
        with e2e.Tallowick(settings=b.settings_for([song], volume=100), env=server.program_env()) as app:
            app.wait_window()
            button = e2e.find(app.accessible(), START, role="push button")
            e2e.press(button)
            e2e.wait_name(button, STOP)
            time.sleep(1.0)
            at_start = wakeup_profile(app.pid, PROFILE)
            server.start()
            rec = server.recorder().start()
            server.open_to_program()
            at_start_back = sound_after(rec, rec.frames())
            rec.stop()

    b.record("PulseAudio: server's return to sound, down when Start was pressed", at_start_back, "s",
             target="<= 2 s (goal 1 s)", passed=at_start_back is not None and at_start_back <= 2.0,
             note=f"the server up {1 + PROFILE:g} s after Start" +
                  ("" if at_start_back is not None else f"; no sound within {NO_SOUND:g} s"))
    ref = reference["wakeups"]
    b.record("wake-ups while waiting for the sound server, lost mid-track", waiting["wakeups"], "/s", ref,
             "the same program stopped, server up", target="<= 1/s", passed=waiting["wakeups"] <= 1.0,
             note=profile_line(waiting))
    b.record("wake-ups while waiting for the sound server, none at Start", at_start["wakeups"], "/s", ref,
             "the same program stopped, server up", target="<= 1/s", passed=at_start["wakeups"] <= 1.0,
             note=profile_line(at_start))
    b.record("wake-ups after Stop with no sound server", stopped["wakeups"], "/s", ref,
             "the same program stopped, server up", target="0/s", passed=stopped["wakeups"] < 0.5,
             note=profile_line(stopped))


def main():
    e2e.require_desktop()
    work = tempfile.mkdtemp(prefix="tallowick-bench-server-")
    try:
        for kind in ("PulseAudio", "PipeWire"):
            return_to_sound(work, kind)
        waiting_wakeups(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
