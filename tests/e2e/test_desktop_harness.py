# SPDX-License-Identifier: GPL-3.0-or-later
"""The headless desktop that the end-to-end tests rely on: if one of these
fails, the program's own e2e failures say nothing about the program."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tallowick_e2e as e2e  # noqa: E402


class DesktopHarness(unittest.TestCase):
    def test_display_answers_with_the_expected_screen(self):
        info = e2e.run(["xdpyinfo"], timeout=10).stdout
        self.assertIn("dimensions:    1280x1024 pixels", info)
        self.assertRegex(info, r"depth of root window:\s+24 planes")

    def test_window_manager_runs(self):
        # Closing and minimising through the window manager need one.
        out = e2e.run(["xprop", "-root", "-notype", "_NET_SUPPORTING_WM_CHECK"], timeout=10).stdout
        self.assertIn("window id #", out)

    def test_tray_host_runs(self):
        wins = e2e.run(["xdotool", "search", "--class", "trayer"], timeout=10, check=False).stdout.split()
        self.assertTrue(wins, "no window of trayer on the display")

    def test_null_sink_is_the_default(self):
        info = e2e.run(["pactl", "info"], timeout=10).stdout
        self.assertIn("Default Sink: ci_null", info)

    def test_sound_played_into_the_sink_is_recorded(self):
        sample = os.path.join(e2e.source_dir(), "resources", "Samples", "Soft-Chime.wav")
        rec = e2e.Recorder()
        try:
            with rec:
                e2e.run(["paplay", sample], timeout=30)
            loud = e2e.sox_stat(rec.path)
        finally:
            rec.remove()
        self.assertGreater(loud["RMS amplitude"], 0.02)

        quiet = e2e.Recorder()
        try:
            with quiet:
                e2e.run(["sleep", "0.5"])
            silent = e2e.sox_stat(quiet.path)
        finally:
            quiet.remove()
        self.assertLess(silent["Maximum amplitude"], 0.001)

    def test_session_and_accessibility_buses_answer(self):
        bus = os.environ.get("DBUS_SESSION_BUS_ADDRESS", "")
        self.assertTrue(bus)
        e2e.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                 "org.freedesktop.DBus.ListNames"], timeout=10)
        desktop = e2e.atspi().get_desktop(0)
        self.assertIsNotNone(desktop)
        self.assertEqual(os.environ.get("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), "1")

    def test_settings_writer_and_reader_agree_with_the_program(self):
        # The e2e tests prepare and check the program's settings file with
        # these two: the program must read what the writer meant, and the
        # reader must read what the program's own settings object writes.
        entries = ["/a b/c,d.wav", "/x;y=z.wav", ' /"quoted" \\ back.wav', "/tab\tand\x01.wav", "@/at.wav"]
        values = {"Files": e2e.stored_list(entries), "Volume Level": "37",
                  "Snapshot": "".join(chr(c) for c in range(1, 256)), "LastFolder": " /padded/ ", "Note": "@at"}
        with e2e.Tallowick(settings=values) as app:
            app.wait_window()
            acc = app.accessible()
            table = e2e.find(acc, "WAV File(s)")
            self.assertEqual(e2e.table_rows(table), entries, "the program read other entries than were written")
            self.assertEqual(e2e.value(e2e.find(acc, "Volume Control", role="slider")), 37)
            # A change makes the program write the whole file again in its own form.
            e2e.press(e2e.find(acc, "Clear List", role="push button"))
            e2e.wait_until(lambda: table.get_n_rows() == 0, 10, "Clear List to empty the list")
            app.close_via_wm()
            self.assertEqual(app.wait_exit(), 0, app.output())
            with open(app.settings_file(), encoding="utf-8", errors="surrogateescape") as f:
                text = f.read()
            self.assertIn("Volume%20Level=37\n", text)
            # The program also notes that it told the user once which keys it took on this desktop (X11 here).
            expected = dict(values, Files="", Option1="1", Option2="0", **{"Hot Key Notices Shown": "x11"})
            self.assertEqual(app.settings(), expected, f"as the program wrote it:\n{text}")


if __name__ == "__main__":
    e2e.require_desktop()
    unittest.main(verbosity=2)
