# SPDX-License-Identifier: GPL-3.0-or-later
"""What the real binary plays, heard through the null sink's monitor: files
in list order one after another with the selection following, pause and
resume, the volume control and the balance."""
import array
import math
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tallowick_e2e as e2e  # noqa: E402

from tallowick_e2e import PAUSE, RESUME, START, STOP  # noqa: E402

RATE = 44100
WINDOW = 0.05          # seconds per analysis window
SILENT_RMS = 0.003     # below this a window counts as silence (about -50 dB)
TONE_AMPLITUDE = 0.5   # peak of the generated tones


def sox(*args):
    e2e.run(["sox", *args], timeout=60)


def make_tone(path, seconds, freq, channels=2):
    """freq is a number, or "a-b" for a linear sweep."""
    sox("-n", "-r", str(RATE), "-c", str(channels), "-b", "16", path,
        "synth", str(seconds), "sine", str(freq), "vol", str(TONE_AMPLITUDE))
    return path


def read_pcm(path):
    """The recording as two lists of floats (left, right) at RATE, whatever
    format parecord chose."""
    try:
        proc = subprocess.run(["sox", path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-c", "2",
                               "-r", str(RATE), "-L", "-"], capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        raise e2e.E2EError(f"sox could not convert {path} in time")
    if proc.returncode != 0:
        raise e2e.E2EError(f"sox could not read {path}: {proc.stderr.decode(errors='replace')}")
    samples = array.array("h")
    samples.frombytes(proc.stdout[: len(proc.stdout) // 4 * 4])
    if sys.byteorder != "little":
        samples.byteswap()
    left = [s / 32768.0 for s in samples[0::2]]
    right = [s / 32768.0 for s in samples[1::2]]
    return left, right


def windows(channel):
    """Per WINDOW: (rms, frequency estimated from zero crossings or 0)."""
    n = int(RATE * WINDOW)
    out = []
    for start in range(0, len(channel) - n + 1, n):
        chunk = channel[start:start + n]
        rms = math.sqrt(sum(x * x for x in chunk) / n)
        freq = 0.0
        if rms >= SILENT_RMS:
            crossings = sum(1 for a, b in zip(chunk, chunk[1:]) if (a < 0) != (b < 0))
            freq = crossings / 2 / WINDOW
        out.append((rms, freq))
    return out


def rms(channel):
    return math.sqrt(sum(x * x for x in channel) / len(channel)) if channel else 0.0


def tone_segments(win, tones, tolerance=40):
    """Collapses the windows into runs of one known tone: [(tone, seconds)].
    Silent windows and windows at a change of tone (mixed frequencies) are
    left out; runs shorter than two windows are dropped as noise."""
    runs = []
    for _, freq in win:
        label = next((t for t in tones if abs(freq - t) <= tolerance), None)
        if label is None:
            continue
        if runs and runs[-1][0] == label:
            runs[-1][1] += 1
        else:
            runs.append([label, 1])
    return [(t, count * WINDOW) for t, count in runs if count >= 2]


def describe(win):
    """A compact picture of the recording for failure messages."""
    return " ".join("." if r < SILENT_RMS else f"{f:.0f}" for r, f in win)


class Playback(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="tallowick-e2e-play-")
        self.addCleanup(self.tmp.cleanup)

    def path(self, name):
        return os.path.join(self.tmp.name, name)

    def start(self, files, **settings):
        """The program with files stored in list order and play in order."""
        stored = {**e2e.in_order_settings(files),
                  "Volume Level": "100"}
        stored.update(settings)
        app = e2e.Tallowick(settings=stored)
        self.addCleanup(app.cleanup)
        app.wait_window()
        acc = app.accessible()
        table = e2e.find(acc, "WAV File(s)")
        self.assertEqual(e2e.table_rows(table), files)
        return app, acc, table

    def recorder(self):
        rec = e2e.Recorder()
        self.addCleanup(rec.remove)
        return rec

    def button(self, acc, caption):
        return e2e.find(acc, caption, role="push button")

    def wait_caption(self, acc, old, new):
        """The two-state buttons show their state in the caption."""
        e2e.wait_until(lambda: e2e.find_all(acc, new, role="push button"), 10,
                       f"the caption {new!r} in place of {old!r}")

    def test_files_play_in_list_order_with_the_selection_following(self):
        tones = [440, 660, 880]
        files = [make_tone(self.path(f"{i + 1} tone {t}.wav"), 1, t) for i, t in enumerate(tones)]
        app, acc, table = self.start(files)
        self.assertEqual(e2e.selected_rows(table), [0], "the first entry is selected after start-up")

        rec = self.recorder().start()
        e2e.press(self.button(acc, START))
        self.wait_caption(acc, START, STOP)

        # Follow the selection until play has wrapped round to the first
        # entry again after the last one has ended.
        seen = []

        def wrapped():
            if not app.running():
                raise e2e.E2EError(f"Tallowick exited during play:\n{app.output()}")
            sel = e2e.selected_rows(table)
            if sel and (not seen or seen[-1] != sel):
                seen.append(sel)
            return len(seen) >= 4
        try:
            e2e.wait_until(wrapped, 20, "the selection to move through all three entries and back to the first")
        except e2e.E2EError as err:
            self.fail(f"{err}; selections seen: {seen}")
        time.sleep(0.5)  # lets the wrapped-round first file be heard
        e2e.press(self.button(acc, STOP))
        self.wait_caption(acc, STOP, START)
        rec.stop()

        self.assertEqual(seen, [[0], [1], [2], [0]], "selection order during play")
        left, _ = read_pcm(rec.path)
        win = windows(left)
        segments = tone_segments(win, tones)
        self.assertEqual([t for t, _ in segments][:4], tones + [440],
                         f"tones heard: {segments}\nrecording: {describe(win)}")
        for tone, seconds in segments[:3]:
            # Each file is heard whole, once: not cut short, not doubled.
            self.assertGreater(seconds, 0.7, f"{tone} Hz heard only {seconds:.2f} s: {segments}")
            self.assertLess(seconds, 1.3, f"{tone} Hz heard {seconds:.2f} s: {segments}")

    def test_pause_holds_the_sound_and_resume_continues_where_it_stopped(self):
        # A pause shorter than the idle time (3 s) keeps the sound stream; a longer one lets it go, and resuming
        # opens a new one.
        for released in (False, True):
            with self.subTest(released=released):
                self.check_pause_and_resume(released)

    def check_pause_and_resume(self, released):
        # A rising sweep tells a continuation from a restart by its pitch.
        sweep = make_tone(self.path("sweep.wav"), 4, "300-1500")
        app, acc, _ = self.start([sweep])
        rec = self.recorder().start()
        e2e.press(self.button(acc, START))
        self.wait_caption(acc, START, STOP)
        streams = e2e.wait_until(lambda: e2e.sink_inputs_of(app.pid), 10, "the program's sound stream")
        time.sleep(1.5)  # how long the sweep plays before the pause: part of the recording, not a wait
        pause_pressed = time.monotonic()
        e2e.press(self.button(acc, PAUSE))
        self.wait_caption(acc, PAUSE, RESUME)
        pause_seen = time.monotonic()
        if released:
            e2e.wait_until(lambda: not e2e.sink_inputs_of(app.pid), 20, "the paused program to let its stream go")
        else:
            self.assertEqual(e2e.sink_inputs_of(app.pid), streams, "the pause let the sound stream go at once")
            time.sleep(1.0)  # the length of the short pause: part of what is tested, not a wait
        resume_pressed = time.monotonic()
        e2e.press(self.button(acc, RESUME))
        self.wait_caption(acc, RESUME, PAUSE)
        # The program stood paused for at least the first and at most the second.
        pause, longest_pause = resume_pressed - pause_seen, time.monotonic() - pause_pressed
        after = e2e.wait_until(lambda: e2e.sink_inputs_of(app.pid), 10, "a sound stream after resuming")
        if released:
            self.assertTrue(after.isdisjoint(streams), "resuming after the release used the old stream")
        else:
            self.assertLess(longest_pause, 3.0, "the pause took too long to test a short one")
            self.assertEqual(after, streams, "a short pause let the sound stream go")
        time.sleep(0.8)  # lets the continuation be heard
        e2e.press(self.button(acc, STOP))
        self.wait_caption(acc, STOP, START)
        rec.stop()
        app.cleanup()

        left, _ = read_pcm(rec.path)
        win = windows(left)
        picture = f"recording: {describe(win)}"
        loud = [i for i, (r, _) in enumerate(win) if r >= SILENT_RMS]
        self.assertTrue(loud, "nothing was heard\n" + picture)
        # The longest silent run inside the sound is the pause.
        best = (0, 0)
        run_start = None
        for i in range(loud[0], loud[-1] + 1):
            if win[i][0] < SILENT_RMS:
                run_start = i if run_start is None else run_start
                if i - run_start + 1 > best[1]:
                    best = (run_start, i - run_start + 1)
            else:
                run_start = None
        gap_start, gap_len = best
        self.assertGreaterEqual(gap_len * WINDOW, pause - 0.5, "no silence while paused\n" + picture)
        before = [f for r, f in win[loud[0]:gap_start] if r >= SILENT_RMS]
        after = [f for r, f in win[gap_start + gap_len:loud[-1] + 1] if r >= SILENT_RMS]
        self.assertGreaterEqual(len(before), 4, picture)
        self.assertGreaterEqual(len(after), 4, picture)
        # Skip the edge windows, which hold part silence; compare the pitch
        # just before the pause with the pitch just after it.
        pitch_before = before[-2]
        pitch_after = after[1]
        self.assertGreater(pitch_before, 420, "the pause came later than the sweep's start\n" + picture)
        self.assertLess(abs(pitch_after - pitch_before), 60,
                        f"resume went on at {pitch_after:.0f} Hz after pausing at {pitch_before:.0f} Hz "
                        f"(a restart would begin at 300 Hz)\n" + picture)

    def measure(self, settle=0.4, seconds=0.6):
        """Records a stretch of what is playing now, after letting a change
        reach the sink; returns (left rms, right rms)."""
        time.sleep(settle)
        rec = e2e.Recorder()
        try:
            rec.start()
            time.sleep(seconds)
            rec.stop()
            left, right = read_pcm(rec.path)
        finally:
            rec.remove()
        return rms(left), rms(right)

    def test_volume_control_and_balance_set_the_level_of_the_playing_file(self):
        tone = make_tone(self.path("long 440.wav"), 20, 440)
        full = e2e.sox_stat(tone)["RMS amplitude"]
        # The stored level applies to the first file already: 50 is -5 dB.
        app, acc, _ = self.start([tone], **{"Volume Level": "50"})
        control = e2e.find(acc, "Volume Control", role="slider")
        linear = e2e.find(acc, "Volume:", role="slider")
        balance = e2e.find(acc, "Balance:", role="slider")
        self.assertEqual(e2e.value(control), 50)
        e2e.press(self.button(acc, START))
        self.wait_caption(acc, START, STOP)

        minus_5_db = 10 ** (-500 / 2000)
        # (slider or None to leave all as they are, value, expected left and
        # right level as a share of the file's own level)
        cases = [
            (None, None, minus_5_db, minus_5_db),
            (control, 100, 1.0, 1.0),
            (control, 0, 0.0, 0.0),
            (control, 73, 10 ** (-270 / 2000), 10 ** (-270 / 2000)),
            (linear, 8000, 0.1, 0.1),      # the hidden slider: -20 dB, whichever moved last wins
            (control, 100, 1.0, 1.0),
            (balance, -10000, 1.0, 0.0),
            (balance, 10000, 0.0, 1.0),
            (balance, 0, 1.0, 1.0),
        ]
        for slider, level, want_left, want_right in cases:
            name = slider.get_name() if slider else "as started"
            with self.subTest(slider=name, value=level):
                if slider is not None:
                    e2e.set_value(slider, level)
                    e2e.wait_until(lambda: e2e.value(slider) == level, 5, f"{name} to read {level}")
                self.assertTrue(app.running(), app.output())
                left, right = self.measure()
                for side, got, want in (("left", left, want_left), ("right", right, want_right)):
                    if want == 0:
                        self.assertLess(got, 0.0005, f"{side} channel not silent: RMS {got:.4f}")
                        continue
                    self.assertGreater(got, 0.0, f"{side} channel silent, want {want:.3f} of full level")
                    off_db = 20 * math.log10(got / full / want)
                    self.assertLess(abs(off_db), 0.5, f"{side} channel at {got / full:.3f} of full level, "
                                                      f"want {want:.3f} ({off_db:+.2f} dB off)")
        e2e.press(self.button(acc, STOP))
        self.wait_caption(acc, STOP, START)


if __name__ == "__main__":
    e2e.require_desktop()
    unittest.main(verbosity=2)
