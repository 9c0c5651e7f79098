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


TONES = [330 + 110 * i for i in range(6)]


def tone_changes(samples, rate, window_ms=20):
    """How many times the recording goes from one of TONES to another, by 20 ms windows."""
    n = int(rate * window_ms / 1000)
    labels = []
    for start in range(0, len(samples) - n, n):
        chunk = samples[start:start + n]
        crossings = sum(1 for a, c in zip(chunk, chunk[1:]) if (a < 0) != (c < 0))
        freq = crossings / 2 / (window_ms / 1000)
        label = next((t for t in TONES if abs(freq - t) < 40), None)
        if label is not None and (not labels or labels[-1] != label):
            labels.append(label)
    return max(0, len(labels) - 1)


def joins(path):
    """The silence at each change of track in a recording, in ms; a change without one counts 0."""
    rate, samples = b.read_channel(path)
    peak = max(max(samples), -min(samples))
    if peak < 1000:
        raise e2e.E2EError(f"the recording is (nearly) silent: peak {peak}")
    # Near a zero crossing a loud sine dips under 2 % of its peak for at most a sample; a run of 0.5 ms
    # under it is silence.
    runs = b.silent_runs(samples, rate, threshold=max(8, peak // 50), min_ms=0.5)
    ms = [1000.0 * length / rate for _, length in runs]
    changes = tone_changes(samples, rate)
    return ms + [0.0] * max(0, changes - len(ms)), changes


def gaps(work):
    tones = [b.write_tone(os.path.join(work, f"tone{i}.wav"), 0.8, freq=f) for i, f in enumerate(TONES)]
    rec = e2e.Recorder(os.path.join(work, "gaps.wav"))
    with e2e.Tallowick(settings=b.settings_for(tones, volume=100)) as app:
        app.wait_window()
        button = e2e.find(app.accessible(), START, role="push button")
        time.sleep(0.5)
        rec.start()
        try:
            e2e.press(button)
            e2e.wait_name(button, STOP)
            # Six tracks of 0.8 s and the wrap back to the first: about ten changes of track.
            time.sleep(8.5)
            e2e.press(button)
            e2e.wait_name(button, START)
        finally:
            rec.stop()
    ms, changes = joins(rec.path)

    # The anchor: gst-play-1.0 --gapless on the same files (twice over, for as many changes), in the same run.
    base_rec = e2e.Recorder(os.path.join(work, "gaps-gst-play.wav"))
    base_rec.start()
    try:
        e2e.run(["gst-play-1.0", "--gapless", "--no-interactive", "-q", *tones, *tones], timeout=60)
        time.sleep(1.0)
    finally:
        base_rec.stop()
    base_ms, base_changes = joins(base_rec.path)
    print(f"  silence at each change of track (ms): {', '.join(f'{m:.2f}' for m in ms)} over {changes} changes; "
          f"gst-play-1.0 --gapless: {', '.join(f'{m:.2f}' for m in base_ms)} over {base_changes}")
    if changes < 9:
        raise e2e.E2EError(f"only {changes} changes of track in the recording")
    med = b.median(ms)
    b.record("gap at a join between tracks in order (median)", med, "ms", b.median(base_ms),
             "gst-play-1.0 --gapless, same files", target="0 samples", passed=med == 0,
             note=f"{changes} changes, max {max(ms):.2f} ms")


def rate_change_gap(work):
    """Every file is converted to the output's one format, so a join across sample rates and channel counts is as
    seamless as any other: 44.1 kHz stereo, then 48 kHz mono, then 22.05 kHz stereo."""
    first = b.write_tone(os.path.join(work, "rate-a.wav"), 1.0, freq=440)
    others = []
    for name, rate, channels, freq in (("rate-b.wav", 48000, 1, 660), ("rate-c.wav", 22050, 2, 550)):
        path = os.path.join(work, name)
        e2e.run(["sox", "-n", "-r", str(rate), "-c", str(channels), "-b", "16", path, "synth", "1.0", "sine",
                 str(freq), "vol", "0.8"], timeout=60)
        others.append(path)
    missing = os.path.join(work, "rate-missing.wav")
    rec = e2e.Recorder(os.path.join(work, "rate.wav"))
    with e2e.Tallowick(settings=b.settings_for([first, *others, missing], volume=100)) as app:
        app.wait_window()
        button = e2e.find(app.accessible(), START, role="push button")
        time.sleep(0.5)
        rec.start()
        try:
            e2e.press(button)
            time.sleep(4.0)
        finally:
            rec.stop()
    ms, changes = joins(rec.path)
    worst = max(ms) if ms else 0.0
    b.record("gap at a join across a change of sample rate and channels (worst)", worst, "ms", target="0 samples",
             passed=worst == 0 and changes >= 2, note=f"{changes} change(s) heard: 44.1 kHz stereo, 48 kHz mono, "
                                                    f"22.05 kHz stereo")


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
            cpu0 = b.cpu_seconds(app.pid)
            t0 = time.monotonic()
            e2e.press(button)
            # The output stays open for a while after a stop, and the next Start plays on in the same stream.
            stream = e2e.wait_until(lambda: e2e.sink_inputs_of(app.pid), 10, "the program's stream")
            # The one-entry list follows the file with itself in the same stream: thirty seconds of playing.
            e2e.wait_until(lambda: time.monotonic() - t0 >= 30.0, 40, "thirty seconds of playing", interval=0.1)
            same_stream = bool(stream & e2e.sink_inputs_of(app.pid))
            cpu.append(b.cpu_seconds(app.pid) - cpu0)
            wall = time.monotonic() - t0
            e2e.press(button)
            e2e.wait_name(button, START)
            _, status, usage = os.wait4(player.pid, 0)
            player.returncode = status
            base_cpu.append(usage.ru_utime + usage.ru_stime)
            print(f"  Tallowick {cpu[-1]:.3f} s CPU over {wall:.1f} s of playing "
                  f"({'one sound stream throughout' if same_stream else 'a new sound stream on the way'}); "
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
    per30 = idle["cpu_pct"] / 100 * 30 * 1000
    b.record("idle CPU per 30 s, window shown, after a track ended", per30, "ms", target="<= 20 ms",
             passed=per30 <= 20, note=f"utime+stime; scheduler run time says {idle['run_pct']:.3f} % of a core; "
                                      f"over {idle['wall']:.1f} s")
    b.record("idle wake-ups after a track ended (all threads)", idle["wakeups"], "/s", 10.0,
             "a 100 ms end-of-track tick", target="0/s", passed=idle["wakeups"] < 0.5,
             note=f"main thread {idle['main']:.1f}/s; busiest: {b.busiest(idle['per_thread'])}; "
                  f"sound streams still open: {streams}; {released}")


def main():
    e2e.require_desktop()
    work = tempfile.mkdtemp(prefix="tallowick-bench-")
    try:
        gaps(work)
        rate_change_gap(work)
        playing_and_idle(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
