# SPDX-License-Identifier: GPL-3.0-or-later
"""Tracks that follow each other by themselves join without a gap: files cut
from one continuous tone, played by the real binary into the null sink, come
back as that tone, with nothing inserted and nothing dropped at the joins; two
files of different tones played in random order come back alternating."""
import os
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tallowick_e2e as e2e  # noqa: E402
from test_playback import RATE, read_pcm  # noqa: E402

from tallowick_e2e import START, STOP  # noqa: E402

FREQ = 441          # 441 whole cycles a second: every one-second file starts and ends at phase 0
OTHER_FREQ = 882    # an octave up, also whole cycles: told apart from FREQ, and joined to it at phase 0
AMPLITUDE = 0.5
ONSET = 0.01        # a sample above this is sound
QUIET_MS = 2.0      # a stretch this long below ONSET inside the tone is a gap


def cut_tone(folder, count, seconds=1.0, rate=RATE, name="part", freq=FREQ):
    """count files cut sample-exact from one continuous tone."""
    whole = os.path.join(folder, f"{name}-whole.wav")
    e2e.run(["sox", "-n", "-r", str(rate), "-c", "2", "-b", "16", whole, "synth", str(seconds * count), "sine",
             str(freq), "vol", str(AMPLITUDE)], timeout=60)
    step = int(round(seconds * rate))
    paths = []
    for i in range(count):
        path = os.path.join(folder, f"{name} {i + 1}.wav")
        e2e.run(["sox", whole, path, "trim", f"{i * step}s", f"{step}s"], timeout=60)
        paths.append(path)
    return paths


def sounding(channel):
    """First and last sample above ONSET."""
    first = next(i for i, x in enumerate(channel) if abs(x) > ONSET)
    last = len(channel) - 1 - next(i for i, x in enumerate(reversed(channel)) if abs(x) > ONSET)
    return first, last


def longest_quiet_ms(channel, first, last):
    """The longest run of quiet samples between first and last: a sine is quiet only for a sample or two."""
    longest = run = 0
    for x in channel[first:last + 1]:
        run = run + 1 if abs(x) <= ONSET else 0
        longest = max(longest, run)
    return longest * 1000.0 / RATE


def largest_step(channel, start, end):
    return max(abs(b - a) for a, b in zip(channel[start:end], channel[start + 1:end]))


def frequency(channel, start, end):
    """The tone's frequency from its upward zero crossings between start and end."""
    ups = [i for i in range(start + 1, end) if channel[i - 1] < 0 <= channel[i]]
    return (len(ups) - 1) * RATE / (ups[-1] - ups[0]) if len(ups) > 1 else 0.0


class Gapless(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="tallowick-e2e-gapless-")
        self.addCleanup(self.tmp.cleanup)

    def play_and_record(self, files, settings, until, seconds_cap=15):
        app = e2e.Tallowick(settings={**settings, "Files": e2e.stored_list(files), "Volume Level": "100"})
        self.addCleanup(app.cleanup)
        app.wait_window()
        acc = app.accessible()
        rec = e2e.Recorder()
        self.addCleanup(rec.remove)
        rec.start()
        e2e.press(e2e.find(acc, START, role="push button"))
        e2e.wait_until(lambda: until(app, acc), seconds_cap, "the tracks to play")
        time.sleep(1.5)  # the sound server still holds what was played last
        rec.stop()
        app.cleanup()  # nothing of it may play into another recording
        return read_pcm(rec.path)[0]

    def assert_joins_unheard(self, left, first, last, joins):
        """No quiet stretch from first to last, and no jump at a join larger than the largest step inside the
        files on either side of it."""
        picture = f"sound from {first / RATE:.4f} s to {last / RATE:.4f} s"
        self.assertLess(longest_quiet_ms(left, first, last), QUIET_MS, f"a gap in the tone; {picture}")
        inside = max(largest_step(left, first + int((start + 0.1) * RATE), first + int((start + 0.5) * RATE))
                     for start in [0.0] + joins)
        for join in joins:
            at = first + int(join * RATE)
            step = largest_step(left, at - RATE // 100, at + RATE // 100)
            self.assertLessEqual(step, inside * 1.05 + 0.002,
                                 f"a jump at the join near {join:.2f} s: {step:.4f} vs {inside:.4f} inside; {picture}")

    def test_in_order_the_files_join_into_the_tone_they_were_cut_from(self):
        self.check_in_order()

    def test_in_random_order_two_files_alternate_without_a_gap(self):
        self.check_random()

    def test_a_change_of_sample_rate_costs_less_than_60_ms(self):
        self.check_rate_change()

    def check_in_order(self):
        files = cut_tone(self.tmp.name, 3)
        # A missing fourth entry ends the chain after the third file, with its message.
        missing = os.path.join(self.tmp.name, "missing.wav")

        def ended(app, acc):
            if not app.running():
                raise e2e.E2EError(f"Tallowick exited:\n{app.output()}")
            return any(e2e.role_name(c) in ("alert", "dialog") for c in e2e.children(acc))
        left = self.play_and_record(files + [missing], e2e.in_order_settings(files), ended)
        first, last = sounding(left)
        length = (last - first + 1) / RATE
        self.assertAlmostEqual(length, 3.0, delta=5 / RATE,
                               msg=f"three one-second files sounded {length:.5f} s from first to last sample")
        self.assert_joins_unheard(left, first, last, [1.0, 2.0])

    def check_random(self):
        # Two tones, so that the same file twice would show; each one-second file is whole cycles of its tone.
        files = [cut_tone(self.tmp.name, 1, name="low")[0], cut_tone(self.tmp.name, 1, name="high", freq=OTHER_FREQ)[0]]
        started = []

        def three_joins(app, acc):
            started.append(time.monotonic())
            return started[-1] - started[0] > 4.2
        left = self.play_and_record(files, {"Option1": "1", "Option2": "0"}, three_joins)
        first, _ = sounding(left)
        last = min(len(left) - 1, first + int(3.9 * RATE))
        heard = [frequency(left, first + int((second + 0.1) * RATE), first + int((second + 0.9) * RATE))
                 for second in range(4)]
        tones = ["low" if abs(f - FREQ) < 5 else "high" if abs(f - OTHER_FREQ) < 5 else f"{f:.1f} Hz" for f in heard]
        self.assert_joins_unheard(left, first, last, [1.0, 2.0, 3.0])
        self.assertIn(tones, (["low", "high"] * 2, ["high", "low"] * 2), f"the four seconds heard were {tones}")

    def check_rate_change(self):
        first = cut_tone(self.tmp.name, 1, rate=44100, name="cd")[0]
        second = cut_tone(self.tmp.name, 1, rate=48000, name="dat")[0]
        missing = os.path.join(self.tmp.name, "missing.wav")

        def ended(app, acc):
            return any(e2e.role_name(c) in ("alert", "dialog") for c in e2e.children(acc))
        left = self.play_and_record([first, second, missing], e2e.in_order_settings([first, second]), ended)
        first_sample, last_sample = sounding(left)
        quiet = longest_quiet_ms(left, first_sample, last_sample)
        print(f"silence at the join across the change of sample rate: {quiet:.1f} ms", file=sys.stderr)
        self.assertLess(quiet, 60.0, f"{quiet:.1f} ms of silence at the join")
        length = (last_sample - first_sample + 1) / RATE
        self.assertAlmostEqual(length, 2.0, delta=0.065, msg=f"two one-second files sounded {length:.4f} s")


if __name__ == "__main__":
    e2e.require_desktop()
    unittest.main(verbosity=2)
