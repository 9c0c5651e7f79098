# SPDX-License-Identifier: GPL-3.0-or-later
"""The real binary comes up on the desktop, is reachable on the
accessibility bus, and ends when the window manager closes its window (the
other ways of closing it are rows of test_start_close.py)."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tallowick_e2e as e2e  # noqa: E402


class StartWindow(unittest.TestCase):
    def test_window_appears_and_a_window_manager_close_ends_the_process(self):
        with e2e.Tallowick() as app:
            app.wait_window()
            acc = app.accessible()
            e2e.find(acc, "Start Playing (Ctrl+Shift+X)", role="push button")
            app.close_via_wm()
            self.assertEqual(app.wait_exit(), 0, app.output())


if __name__ == "__main__":
    e2e.require_desktop()
    unittest.main(verbosity=2)
