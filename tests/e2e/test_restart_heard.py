# SPDX-License-Identifier: GPL-3.0-or-later
"""The sound server's stream stays open a while after a Stop or a Pause, and every Start or Resume on it must be
heard: the real binary into the null sink, Start and Stop by the hot key in quick rounds, and a Resume after the speed was moved
while paused. A stream flushed while paused and then started again used to stand silent for good."""
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tallowick_e2e as e2e  # noqa: E402
from test_playback import RATE, read_pcm  # noqa: E402

from tallowick_e2e import PAUSE, RESUME, START, STOP  # noqa: E402

ROUNDS = 24
PLAY = 0.4  # seconds of each round's sound
QUIET = 0.35  # seconds between a Stop and the next Start


def loud_runs(channel, window=0.01, least=0.05):
    """(start, seconds) of each stretch of sound in the recording, by 10 ms windows; gaps under 30 ms are joined."""
    n = int(RATE * window)
    peak = max(1, max(abs(v) for v in channel))
    loud = [max(abs(v) for v in channel[i:i + n]) > peak / 8 for i in range(0, len(channel) - n, n)]
    runs, start, silent = [], None, 0
    for i, on in enumerate(loud + [False] * 4):
        if on:
            if start is None:
                start = i
            silent = 0
        elif start is not None:
            silent += 1
            if silent > 3:
                end = i - silent + 1
                if (end - start) * window >= least:
                    runs.append((start * window, (end - start) * window))
                start, silent = None, 0
    return runs


class RestartHeard(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory(prefix="tallowick-e2e-restart-")
        self.addCleanup(tmp.cleanup)
        # Two entries in order: each Start plays the other one, as in a list.
        songs = [os.path.join(tmp.name, f"{i} song.wav") for i in range(2)]
        for i, song in enumerate(songs):
            e2e.run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "16", song, "synth", "20", "sine",
                     str(440 + 110 * i), "vol", "0.5"], timeout=60)
        self.app = e2e.Tallowick(settings={**e2e.in_order_settings(songs), "Volume Level": "100"})
        self.addCleanup(self.app.cleanup)
        self.app.wait_window()
        self.acc = self.app.accessible()
        self.rec = e2e.Recorder()
        self.addCleanup(self.rec.remove)
        # A client asking for 1 ms of latency on the same sink, as a call or a game does: the server then runs on
        # short timer ticks, which is when a stream started again after a flush while paused stood silent.
        self.eager = subprocess.Popen(["parec", "--raw", "--latency-msec=1", f"--device={e2e.SINK}.monitor"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.eager.wait, 5)
        self.addCleanup(self.eager.terminate)

    def press(self, caption, then):
        e2e.press(e2e.find(self.acc, caption, role="push button"))
        e2e.wait_until(lambda: e2e.find_all(self.acc, then, role="push button"), 5, f"the caption {then}")

    def hot_key(self, then):
        e2e.run(["xdotool", "key", "--delay", "0", "ctrl+shift+x"], timeout=10)
        e2e.wait_until(lambda: e2e.find_all(self.acc, then, role="push button"), 5, f"the caption {then}")

    def test_each_start_after_a_stop_is_heard_for_as_long_as_it_plays(self):
        self.rec.start()
        for _ in range(ROUNDS):
            self.hot_key(STOP)
            time.sleep(PLAY)
            self.hot_key(START)
            time.sleep(QUIET)
        left, _ = read_pcm(self.rec.stop())
        runs = loud_runs(left)
        self.assertEqual(len(runs), ROUNDS, f"stretches of sound heard: {runs}")
        for start, seconds in runs:
            self.assertGreater(seconds, PLAY - 0.15, f"a round cut short at {start:.2f} s: {runs}")

    def test_a_resume_after_the_speed_moved_while_paused_is_heard(self):
        speed = next(s for s in e2e.find_all(self.acc, role="slider") if s.get_name().startswith("Speed"))
        self.rec.start()
        self.press(START, STOP)
        time.sleep(0.5)
        self.press(PAUSE, RESUME)
        time.sleep(0.3)
        e2e.set_value(speed, e2e.value(speed) + 10)
        time.sleep(0.3)
        self.press(RESUME, PAUSE)
        time.sleep(1.0)
        left, _ = read_pcm(self.rec.stop())
        runs = loud_runs(left)
        self.assertEqual(len(runs), 2, f"stretches of sound heard: {runs}")
        self.assertGreater(runs[1][1], 0.8, f"the resumed sound stopped: {runs}")


if __name__ == "__main__":
    e2e.require_desktop()
    unittest.main(verbosity=2)
