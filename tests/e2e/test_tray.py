# SPDX-License-Identifier: GPL-3.0-or-later
"""Minimising the real binary into the tray host (trayer, XEmbed), the
one-time balloon, calling the window back with a click on the tray icon, and
minimising on a desktop without any tray host."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tallowick_e2e as e2e  # noqa: E402

from tallowick_e2e import START, STOP, in_order_settings  # noqa: E402
BALLOON_TITLE = "Tallowick"
BALLOON_TEXT_START = "has been minimized to the system tray."
STEP_TIMEOUT = 10.0
# The balloon stays at most 5 s; the bound leaves room for a loaded machine.
BALLOON_GONE_TIMEOUT = 20.0
# How long a balloon that must not come is looked for, after the program has
# already answered a request that it handled after the minimising.
NO_BALLOON_WATCH = 1.5


# ---------------------------------------------------------------------------
# X11 helpers (shared with test_hotkeys)

def viewable(window):
    out = e2e.run(["xwininfo", "-id", str(window)], timeout=10, check=False).stdout
    return "Map State: IsViewable" in out


def wm_state(window):
    """The ICCCM state the window manager gave the window: "Normal",
    "Iconic", or None when it has none (withdrawn)."""
    out = e2e.run(["xprop", "-id", str(window), "WM_STATE"], timeout=10, check=False).stdout
    m = re.search(r"window state:\s*(\w+)", out)
    return m.group(1) if m else None


def net_wm_state(window):
    out = e2e.run(["xprop", "-id", str(window), "-notype", "_NET_WM_STATE"], timeout=10, check=False).stdout
    return set(re.findall(r"_NET_WM_STATE_\w+", out))


def focus():
    """(window with the input focus, window the window manager calls active)."""
    def one(cmd):
        res = e2e.run(["xdotool", cmd], timeout=10, check=False)
        return int(res.stdout.strip()) if res.returncode == 0 and res.stdout.strip().isdigit() else None
    return one("getwindowfocus"), one("getactivewindow")


def minimise(window):
    e2e.run(["xdotool", "windowminimize", str(window)], timeout=10)


def tray_icon_windows(app):
    """Windows of the program that live inside the tray host's panel."""
    inside = set()
    for host in e2e.run(["xdotool", "search", "--class", "trayer"], timeout=10, check=False).stdout.split():
        tree = e2e.run(["xwininfo", "-tree", "-id", host], timeout=10, check=False).stdout
        inside.update(int(w, 16) for w in re.findall(r"^\s+(0x[0-9a-fA-F]+)", tree, re.M))
    mine = e2e.run(["xdotool", "search", "--pid", str(app.pid)], timeout=10, check=False).stdout.split()
    return {int(w) for w in mine} & inside


def wait_tray_icon(app):
    return e2e.wait_until(lambda: next((w for w in tray_icon_windows(app) if viewable(w)), None), STEP_TIMEOUT,
                          "the tray icon inside the tray host")


def click_icon(icon, button):
    # A 22 px wide icon: its middle.
    e2e.run(["xdotool", "mousemove", "--window", str(icon), "11", "15", "click", str(button)], timeout=10)


def balloon_window(app, main_window):
    """The balloon Qt draws itself in XEmbed mode: a viewable window of the
    program that is neither the main window nor the tray icon."""
    res = e2e.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.pid)], timeout=10, check=False)
    shown = [int(w) for w in res.stdout.split()]
    icons = tray_icon_windows(app) if shown else set()
    return next((w for w in shown if w != main_window and w not in icons), None)


def balloon_texts(app):
    """Label texts of the program's top-level accessibles other than the
    main window (which has a button by the Start/Stop caption)."""
    texts = []
    for top in e2e.children(app.accessible()):
        if e2e.find_all(top, START) or e2e.find_all(top, STOP):
            continue
        texts += [a.get_name() for a in e2e.find_all(top, role="label") if a.get_name()]
    return texts


def dismiss_balloon(app, main_window):
    """Clicks the balloon away; that ends the program's wait for it."""
    balloon = e2e.wait_until(lambda: balloon_window(app, main_window), STEP_TIMEOUT, "the balloon")
    e2e.run(["xdotool", "mousemove", "--window", str(balloon), "20", "20", "click", "1"], timeout=10)
    e2e.wait_until(lambda: not balloon_window(app, main_window), STEP_TIMEOUT, "the balloon to go")


def answered(app):
    """A round trip through the program's event loop: whatever it was asked
    to do before has been handled once this returns."""
    e2e.find(app.accessible(), role="push button")


def never(predicate, seconds):
    """True when predicate stays false for the given time."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return False
        time.sleep(0.05)
    return not predicate()


def focus_elsewhere(test):
    """Gives the focus to another program's window (closed at the test's
    end) and returns that window's id."""
    other = subprocess.Popen(["xmessage", "-name", "tallowick-focus-thief", "another program"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def end():
        other.kill()
        other.wait(10)
    test.addCleanup(end)
    # xmessage sets no _NET_WM_PID; its instance name is unique enough.
    found = e2e.wait_until(lambda: e2e.run(["xdotool", "search", "--onlyvisible", "--classname",
                                            "^tallowick-focus-thief$"], check=False, timeout=10).stdout.split(),
                           STEP_TIMEOUT, "the other program's window")
    window = int(found[0])
    e2e.run(["xdotool", "windowactivate", "--sync", str(window)], timeout=10, check=False)
    e2e.wait_until(lambda: focus()[0] == window, STEP_TIMEOUT, "the focus on the other program's window")
    return window


def make_tracks(folder):
    return e2e.make_tones(folder, 3, 2, "short", 22050, 440)


class PrivateDesktop:
    """A display of its own with a window manager and no tray host, so that
    the program finds no tray. Switches DISPLAY for this process (the helper
    module's X tools read it) and back at the end."""

    def __init__(self):
        self.xvfb = self.wm = None
        self.display = None
        self.saved_display = os.environ.get("DISPLAY")

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self._stop()
            raise
        return self

    def _start(self):
        # Above with-desktop.sh's range; a number another server holds makes
        # this one exit at once, and the next number is tried.
        for n in range(300, 400):
            if os.path.exists(f"/tmp/.X{n}-lock") or os.path.exists(f"/tmp/.X11-unix/X{n}"):
                continue
            xvfb = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            env = dict(os.environ, DISPLAY=f":{n}")
            try:
                e2e.wait_until(lambda: xvfb.poll() is not None or
                               e2e.run(["xdpyinfo"], check=False, timeout=10, env=env).returncode == 0,
                               10.0, f"Xvfb :{n}")
            except e2e.E2EError:
                pass
            if xvfb.poll() is None and e2e.run(["xdpyinfo"], check=False, timeout=10, env=env).returncode == 0:
                self.xvfb, self.display = xvfb, f":{n}"
                break
            self._end(xvfb)
        if self.display is None:
            raise e2e.E2EError("no private X server could be started")
        os.environ["DISPLAY"] = self.display
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def wm_ready():
            out = e2e.run(["xprop", "-root", "-notype", "_NET_SUPPORTING_WM_CHECK"], check=False, timeout=10).stdout
            return "window id" in out
        e2e.wait_until(wm_ready, 10.0, "openbox on the private display")

    @staticmethod
    def _end(proc):
        if proc is None or proc.poll() is not None:
            return
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(10)

    def _stop(self):
        self._end(self.wm)
        self._end(self.xvfb)
        if self.saved_display is None:
            os.environ.pop("DISPLAY", None)
        else:
            os.environ["DISPLAY"] = self.saved_display

    def __exit__(self, *exc):
        self._stop()
        return False


class Tray(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tallowick-tray-")
        cls.tracks = make_tracks(cls.folder)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def start(self, **kw):
        app = e2e.Tallowick(settings=in_order_settings(self.tracks), **kw)
        self.addCleanup(app.cleanup)
        return app

    def assert_hidden(self, app, window):
        if never(lambda: not viewable(window), STEP_TIMEOUT):
            self.fail(f"minimising left the window on the screen (WM_STATE {wm_state(window)}, "
                      f"focus and active window {focus()})")
        answered(app)
        self.assertTrue(never(lambda: viewable(window), 0.5),
                        f"the window came back by itself after minimising (WM_STATE {wm_state(window)})")

    def assert_back_with_focus(self, window):
        e2e.wait_until(lambda: viewable(window), STEP_TIMEOUT, "the window to be shown again")
        if never(lambda: focus() == (window, window), STEP_TIMEOUT):
            self.fail(f"the window {window} is back without the focus (focus, active window: {focus()})")
        self.assertEqual(wm_state(window), "Normal")

    def test_minimise_hides_into_the_tray_with_one_balloon_and_a_click_on_the_icon_calls_it_back(self):
        # (mouse button on the icon, whether it is clicked while the
        # balloon of the first minimising is still up)
        for button, during_balloon in ((1, False), (3, True)):
            with self.subTest(button=button, click_during_balloon=during_balloon):
                app = e2e.Tallowick(settings=in_order_settings(self.tracks))
                try:
                    window = app.wait_window()
                    icon = wait_tray_icon(app)
                    minimise(window)
                    e2e.wait_until(lambda: balloon_window(app, window), STEP_TIMEOUT, "the balloon")
                    texts = balloon_texts(app)
                    self.assertIn(BALLOON_TITLE, texts)
                    self.assertTrue(any(t.startswith(BALLOON_TEXT_START) for t in texts), texts)
                    self.assert_hidden(app, window)
                    self.assertNotEqual(focus()[0], window, "a hidden window kept the focus")

                    if during_balloon:
                        click_icon(icon, button)
                        self.assert_back_with_focus(window)
                        e2e.wait_until(lambda: not balloon_window(app, window), BALLOON_GONE_TIMEOUT,
                                       "the balloon to go by itself")
                    else:
                        e2e.wait_until(lambda: not balloon_window(app, window), BALLOON_GONE_TIMEOUT,
                                       "the balloon to go by itself")
                        self.assertFalse(viewable(window), "the window came back when the balloon went")
                        click_icon(icon, button)
                        self.assert_back_with_focus(window)

                    # Second minimising in the same run: hidden again, no balloon.
                    minimise(window)
                    self.assert_hidden(app, window)
                    self.assertTrue(never(lambda: balloon_window(app, window), NO_BALLOON_WATCH),
                                    "a second balloon in one run")
                    self.assertFalse([t for t in balloon_texts(app) if t.startswith(BALLOON_TEXT_START)])
                    click_icon(icon, button)
                    self.assert_back_with_focus(window)
                finally:
                    app.cleanup()

    def test_a_click_on_the_icon_while_the_window_shows_gives_it_the_focus(self):
        app = self.start()
        window = app.wait_window()
        icon = wait_tray_icon(app)
        acc = app.accessible()
        rows = e2e.table_rows(e2e.find(acc, "WAV File(s)"))
        focus_elsewhere(self)
        click_icon(icon, 1)
        self.assert_back_with_focus(window)
        self.assertEqual(e2e.find(acc, START, role="push button").get_name(), START)
        self.assertEqual(e2e.table_rows(e2e.find(acc, "WAV File(s)")), rows)

    def test_playback_and_the_advance_to_the_next_track_go_on_while_hidden(self):
        app = self.start()
        window = app.wait_window()
        wait_tray_icon(app)
        acc = app.accessible()
        playlist = e2e.find(acc, "WAV File(s)")
        e2e.press(e2e.find(acc, START, role="push button"))
        stop = e2e.find(acc, STOP, role="push button")
        first = e2e.selected_rows(playlist)
        self.assertEqual(len(first), 1)
        minimise(window)
        self.assert_hidden(app, window)
        # The short tracks end while the window is away; the next one is chosen.
        e2e.wait_until(lambda: e2e.selected_rows(playlist) == [(first[0] + 1) % len(self.tracks)],
                       BALLOON_GONE_TIMEOUT, f"the next track after row {first[0]} while hidden")
        self.assertFalse(viewable(window))
        self.assertEqual(stop.get_name(), STOP)

    def test_without_a_tray_host_minimising_leaves_the_window_iconic(self):
        with PrivateDesktop():
            app = e2e.Tallowick(settings=in_order_settings(self.tracks))
            try:
                window = app.wait_window()
                self.assertIn(window, e2e.managed_windows())
                minimise(window)
                e2e.wait_until(lambda: wm_state(window) == "Iconic", STEP_TIMEOUT, "the window to be iconic")
                answered(app)
                self.assertTrue(never(lambda: wm_state(window) != "Iconic" or viewable(window), NO_BALLOON_WATCH),
                                f"the window left the iconic state: {wm_state(window)}")
                # Still the window manager's: a task list could bring it back.
                self.assertIn(window, e2e.managed_windows())
                self.assertIn("_NET_WM_STATE_HIDDEN", net_wm_state(window))
                shown = e2e.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.pid)],
                                timeout=10, check=False).stdout.split()
                self.assertEqual(shown, [], "a window of the program shows (a balloon?) with no tray host")
                self.assertFalse([t for t in balloon_texts(app) if t.startswith(BALLOON_TEXT_START)])

                e2e.run(["xdotool", "windowactivate", "--sync", str(window)], timeout=10, check=False)
                e2e.wait_until(lambda: viewable(window), STEP_TIMEOUT, "the window to come back from the WM")
                self.assertEqual(wm_state(window), "Normal")
            finally:
                app.cleanup()


if __name__ == "__main__":
    e2e.require_desktop()
    unittest.main(verbosity=2)
