# SPDX-License-Identifier: GPL-3.0-or-later
"""What the listener hears around a join when the user acts shortly before it through the real window: real
keys, a real message box, a pause longer than the idle release. The real binary plays files of distinct tones into
the null sink, and the recording says which file sounded and in what order; how long each sounded at the join is
asserted once, in the recording tables over the real graph (tests/platform/GaplessSessionTest.cpp)."""
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tallowick_e2e as e2e  # noqa: E402
from test_playback import RATE, read_pcm, windows  # noqa: E402

from tallowick_e2e import PAUSE, RESUME, START  # noqa: E402

TONES = {"A": 400.0, "B": 700.0, "C": 1100.0, "D": 1700.0}
SECONDS = 3.0
SHORTEST_RUN = 0.15  # a run shorter than this is a window across a boundary


def make_files(folder, names):
    paths = []
    for name in names:
        path = os.path.join(folder, f"{name}.wav")
        e2e.run(["sox", "-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth", str(SECONDS), "sine",
                 str(TONES[name]), "vol", "0.4"], timeout=60)
        paths.append(path)
    return paths


def heard(channel):
    """The recording as (file, seconds) runs; silence is left out, so a pause joins the runs around it."""
    from test_playback import WINDOW
    runs = []
    for _, freq in windows(channel):
        name = next((n for n, f in TONES.items() if freq and abs(freq - f) < f * 0.08), None)
        if runs and runs[-1][0] == name:
            runs[-1][1] += WINDOW
        else:
            runs.append([name, WINDOW])
    return e2e.join_runs(runs, SHORTEST_RUN)


class Handover(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="tallowick-e2e-handover-")
        self.addCleanup(self.tmp.cleanup)

    def start(self, names, listed=None):
        files = make_files(self.tmp.name, names)
        listed = files if listed is None else listed(files)
        app = e2e.Tallowick(settings={**e2e.in_order_settings(listed), "Volume Level": "100"})
        self.addCleanup(app.cleanup)
        app.wait_window()
        acc = app.accessible()
        rec = e2e.Recorder()
        self.addCleanup(rec.remove)
        rec.start()
        self.started = time.monotonic()
        e2e.press(e2e.find(acc, START, role="push button"))
        return app, acc, rec

    def until(self, seconds):
        """Until seconds after Start was pressed."""
        time.sleep(max(0.0, self.started + seconds - time.monotonic()))

    def finish(self, app, rec, seconds):
        self.until(seconds)
        rec.stop()
        app.cleanup()
        return heard(read_pcm(rec.path)[0])

    def assert_heard(self, tones, expected):
        names = [n for n, _ in tones]
        self.assertEqual(names[:len(expected)], [n for n, _ in expected], f"heard {tones}")

    def test_pause_past_the_idle_release_then_resume_finishes_the_file_then_plays_the_next_from_its_start(self):
        app, acc, rec = self.start("ABC")
        self.until(2.4)
        e2e.press(e2e.find(acc, PAUSE, role="push button"))
        # Until the paused player has let the sound server's stream go.
        e2e.wait_until(lambda: not e2e.sink_inputs_of(app.pid), 10, "the idle release")
        paused = time.monotonic() - self.started
        e2e.press(e2e.find(acc, RESUME, role="push button"))
        tones = self.finish(app, rec, paused + 0.6 + SECONDS + 1.0)
        self.assert_heard(tones, [("A", 3.0), ("B", 3.0), ("C", 0)])

    def test_with_a_commands_message_open_the_end_of_the_track_still_plays_the_next_entry(self):
        app, acc, rec = self.start("AC", listed=lambda f: [f[0], os.path.join(self.tmp.name, "missing.wav"), f[1]])
        self.until(1.0)
        e2e.press(e2e.find(acc, "Next WAV (Ctrl+Shift+B)", role="push button"))
        dialog = e2e.wait_dialog(acc)
        self.assertIn("File selected does not exists.", e2e.dialog_texts(dialog))
        # A ends with the message still open: C plays under it.
        self.until(SECONDS + 1.0)
        e2e.press(e2e.find(dialog, "OK", role="push button"))
        tones = self.finish(app, rec, SECONDS + 2.0)
        self.assert_heard(tones, [("A", 3.0), ("C", 0)])

    def test_arrow_keys_move_the_current_track_and_the_next_one_follows_the_selection(self):
        app, acc, rec = self.start("ABCD")
        self.until(1.0)
        # The list has the focus after a start: the selection moves to entry 3, so entry 4 comes next.
        subprocess.run(["xdotool", "key", "--delay", "60", "Down", "Down"], check=True, timeout=10)
        table = e2e.find(acc, "WAV File(s)")
        e2e.wait_until(lambda: e2e.selected_rows(table) == [2], 5, "entry 3 selected")
        tones = self.finish(app, rec, SECONDS + 1.5)
        self.assert_heard(tones, [("A", 3.0), ("D", 0)])


if __name__ == "__main__":
    e2e.require_desktop()
    unittest.main(verbosity=2)
