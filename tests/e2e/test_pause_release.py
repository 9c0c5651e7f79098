# SPDX-License-Identifier: GPL-3.0-or-later
"""A pause long enough for the program to let the sound server's stream go loses nothing: the real binary plays
short clips of distinct tones into the null sink, is paused at several points of a clip (the last 200 ms of one
included) until the stream is gone, and resumed; the recording must hold each clip once, whole and in order. A
file moved away while paused and released still plays its rest when resumed."""
import os
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tallowick_e2e as e2e  # noqa: E402
from test_playback import read_pcm  # noqa: E402

from tallowick_e2e import PAUSE, RESUME, START  # noqa: E402

TONES = {"A": 400.0, "B": 700.0, "C": 1100.0, "D": 1700.0, "E": 2300.0, "F": 3000.0}
# Taken up after a release, the sound goes on from where the server said the pause stopped it. The server has
# mixed up to its own latency beyond that (about 45 ms behind the device buffer the program asks for), which a
# sink that never takes mixed sound back (the null sink recorded here, PipeWire) plays after the pause: that much
# may be heard again, or, at a new stream's start, missing. A piece shorter than SHORTEST is such an overlap
# across a join, not a clip heard.
TAKE_UP = 0.045
SHORTEST = 0.05


def make_files(folder, names, seconds):
    paths = []
    for name in names:
        path = os.path.join(folder, f"{name}.wav")
        e2e.run(["sox", "-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth", str(seconds), "sine",
                 str(TONES[name]), "vol", "0.4"], timeout=60)
        paths.append(path)
    return paths


def heard(channel):
    """The recording as (file, seconds) runs, the parts of a clip around a pause joined."""
    runs = [[name, seconds] for name, seconds in e2e.tone_runs_exact(channel, TONES)]
    return e2e.join_runs(runs, SHORTEST, digits=3)


class PauseRelease(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="tallowick-e2e-release-")
        self.addCleanup(self.tmp.cleanup)

    def start(self, files):
        app = e2e.Tallowick(settings={**e2e.in_order_settings(files), "Volume Level": "100"})
        self.addCleanup(app.cleanup)
        app.wait_window()
        acc = app.accessible()
        rec = e2e.Recorder()
        self.addCleanup(rec.remove)
        rec.start()
        e2e.press(e2e.find(acc, START, role="push button"))
        e2e.wait_until(lambda: e2e.sink_inputs_of(app.pid), 10, "the program's stream")
        self.resumed = time.monotonic()
        self.played = 0.0  # seconds of the list played before the last resume
        return app, acc, rec

    def pause_past_release(self, app, acc, at, while_released=lambda: None):
        """Pauses once at seconds of the list played, waits until the stream is gone, and resumes."""
        time.sleep(max(0.0, self.resumed + at - self.played - time.monotonic()))
        e2e.press(e2e.find(acc, PAUSE, role="push button"))
        self.played += time.monotonic() - self.resumed
        e2e.wait_until(lambda: not e2e.sink_inputs_of(app.pid), 10, "the idle release")
        while_released()
        e2e.press(e2e.find(acc, RESUME, role="push button"))
        self.resumed = time.monotonic()

    def finish(self, app, rec, total):
        time.sleep(max(0.0, self.resumed + total - self.played + 0.5 - time.monotonic()))
        rec.stop()
        app.cleanup()
        return heard(read_pcm(rec.path)[0])

    def assert_each_once_whole(self, tones, names, seconds):
        """The list goes round again after its last entry: what comes after names is that next round."""
        print(f"heard {tones}", file=sys.stderr)
        self.assertEqual([n for n, _ in tones][:len(names)], names, f"heard {tones}")
        for name, length in tones[:len(names)]:
            self.assertAlmostEqual(length, seconds, delta=TAKE_UP, msg=f"{name} sounded {length} s of {seconds}: {tones}")

    def test_short_clips_paused_past_the_release_are_each_heard_once_whole_in_order(self):
        clip = 0.6
        names = list("ABCDEF")
        app, acc, rec = self.start(make_files(self.tmp.name, names, clip))
        # In A's middle, in B's last 150 ms, in D's last 100 ms, in F's first 100 ms.
        for at in (0.3, 1.05, 2.3, 3.1):
            self.pause_past_release(app, acc, at)
        tones = self.finish(app, rec, clip * len(names))
        self.assert_each_once_whole(tones, names, clip)

    def test_a_file_moved_away_while_paused_and_released_plays_its_rest(self):
        seconds = 2.0
        files = make_files(self.tmp.name, "AB", seconds)
        app, acc, rec = self.start(files)
        elsewhere = os.path.join(self.tmp.name, "moved")
        os.mkdir(elsewhere)
        self.pause_past_release(app, acc, 0.8, lambda: os.rename(files[0], os.path.join(elsewhere, "A.wav")))
        tones = self.finish(app, rec, 2 * seconds)
        self.assert_each_once_whole(tones, ["A", "B"], seconds)


if __name__ == "__main__":
    e2e.require_desktop()
    unittest.main(verbosity=2)
