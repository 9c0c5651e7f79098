# SPDX-License-Identifier: GPL-3.0-or-later
"""A file whose name is not valid UTF-8 (an old Latin-1 archive's
"caf\\xe9 latin1.wav") dropped from another program, the way a file manager
drops it (a text/uri-list with the byte percent-encoded): it is listed
readably, it plays, and it is saved and restored so that it plays again after
a restart."""
import os
import select
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tallowick_e2e as e2e  # noqa: E402

NAME = b"caf\xe9 latin1.wav"
SHOWN = "caf\u00e9 latin1.wav"
FREQ = 660
SOURCE_TITLE = "Tallowick drag source"


def drag_source_binary():
    path = os.environ.get("TALLOWICK_DRAG_SOURCE") or os.path.join(os.path.dirname(e2e.binary()),
                                                                   "tallowick_drag_source")
    if not os.access(path, os.X_OK):
        raise e2e.E2EError(f"no drag source at {path}: build the target tallowick_drag_source")
    return path


def drop(test, uri, target):
    """Drags uri from a window of another program and drops it on the middle of the accessible target with
    the real pointer; returns what the source was told about the drop. The source lives until the test ends."""
    source = subprocess.Popen([drag_source_binary(), uri], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True)
    test.addCleanup(stop, source)
    try:
        def mapped():
            res = e2e.run(["xdotool", "search", "--onlyvisible", "--pid", str(source.pid), "--name",
                           "^" + SOURCE_TITLE + "$"], check=False)
            ids = [int(w) for w in res.stdout.split()]
            return ids[0] if ids and ids[0] in e2e.managed_windows() else None
        window = e2e.wait_until(mapped, 20, "the drag source's window")
        geometry = e2e.run(["xdotool", "getwindowgeometry", "--shell", str(window)]).stdout
        g = dict(line.split("=", 1) for line in geometry.split())
        x0, y0 = int(g["X"]) + int(g["WIDTH"]) // 2, int(g["Y"]) + int(g["HEIGHT"]) // 2
        tx, ty, tw, th = e2e.screen_extents(target)
        x1, y1 = tx + tw // 2, ty + th // 2
        args = ["xdotool", "mousemove", "--sync", str(x0), str(y0), "mousedown", "1"]
        # The drag protocol moves on pointer motion: a few steps, each given time to be answered.
        for k in range(1, 9):
            args += ["mousemove", "--sync", str(x0 + (x1 - x0) * k // 8), str(y0 + (y1 - y0) * k // 8),
                     "sleep", "0.1"]
        e2e.run(args + ["mouseup", "1"], timeout=30)
        # The source stays: the target reads the dropped data after the drop, from the source's selection.
        ready, _, _ = select.select([source.stdout], [], [], 20)
        return source.stdout.readline().strip() if ready else "no answer"
    except BaseException:
        stop(source)
        raise


def stored_files(app):
    """The list as the program reads it back: QSettings keeps a value holding a NUL in its typed form."""
    stored = app.settings()["Files"]
    if stored.startswith("@String(") and stored.endswith(")"):
        stored = stored[len("@String("):-1]
    return stored


def stop(source):
    if source.poll() is None:
        source.kill()
        source.wait()


class NotUtf8Name(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tallowick-e2e-names-")
        self.addCleanup(shutil.rmtree, self.tmp.encode(), True)
        self.config = tempfile.mkdtemp(prefix="tallowick-e2e-names-config-")
        self.addCleanup(shutil.rmtree, self.config, True)
        self.raw = os.path.join(self.tmp.encode(), NAME)
        e2e.run(["sox", "-n", "-r", "44100", "-c", "2", self.raw, "synth", "3", "sine", str(FREQ), "vol", "0.5"])

    def hear(self, app, acc):
        """Start, a stretch of the file into the null sink, Stop: the file was played and nobody was told it
        is missing."""
        button = e2e.find(acc, e2e.START, role="push button")
        rec = e2e.Recorder()
        self.addCleanup(rec.remove)
        rec.start()
        try:
            e2e.press(button)
            e2e.wait_name(button, e2e.STOP)
            e2e.wait_until(lambda: e2e.sink_inputs_of(app.pid), 10, "the program's stream in the sound server")
            e2e.wait_until(lambda: os.path.getsize(rec.path) > 44 + 4 * 44100, 20, "a second of recording")
        finally:
            rec.stop()
        boxes = [c for c in e2e.children(acc) if e2e.role_name(c) in ("alert", "dialog")]
        self.assertEqual([e2e.dialog_texts(b) for b in boxes], [])
        e2e.press(button)
        e2e.wait_name(button, e2e.START)
        stat = e2e.sox_stat(rec.path)
        self.assertGreater(stat["RMS amplitude"], 0.05, f"nothing heard: {stat}")
        self.assertAlmostEqual(stat["Rough frequency"], FREQ, delta=40)

    def test_dropped_name_plays_and_comes_back_after_a_restart(self):
        shown = os.path.join(self.tmp, SHOWN)
        uri = "file://" + urllib.parse.quote(self.raw)
        self.assertIn("%E9", uri)
        settings = {"Files": "", "Option1": "0", "Option2": "1", "Volume Level": "100", "Snapshot": "1"}
        with e2e.Tallowick(config_home=self.config, settings=settings) as app:
            app.wait_window()
            acc = app.accessible()
            table = e2e.find(acc, "WAV File(s)")
            self.assertEqual(drop(self, uri, table), "drop accepted")
            e2e.wait_until(lambda: e2e.table_rows(table) == [shown], 10,
                           f"the dropped file listed as {shown!r} (now {e2e.table_rows(table)!r})")
            self.hear(app, acc)
            app.close_via_wm()
            app.wait_exit()
            stored = stored_files(app)
        # Marked, with the byte kept: the store holds text, and the name is not text.
        self.assertEqual(stored, "\0" + self.tmp + "/caf%E9 latin1.wav" + e2e.SEPARATOR)

        with e2e.Tallowick(config_home=self.config) as app:
            app.wait_window()
            acc = app.accessible()
            table = e2e.find(acc, "WAV File(s)")
            self.assertEqual(e2e.table_rows(table), [shown])
            self.hear(app, acc)
            app.close_via_wm()
            app.wait_exit()
            self.assertEqual(stored_files(app), stored)


if __name__ == "__main__":
    e2e.require_desktop()
    unittest.main()
