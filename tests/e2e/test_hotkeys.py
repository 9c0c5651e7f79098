# SPDX-License-Identifier: GPL-3.0-or-later
"""The five global hot keys of the real binary, pressed through the X server
(XTEST) as a keyboard would: they drive the transport whatever has the focus,
with NumLock and CapsLock on, while the window is hidden in the tray, and only
in the copy of the program that started first."""
import os
import re
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tallowick_e2e as e2e  # noqa: E402
from test_tray import answered, balloon_texts, dismiss_balloon, focus, focus_elsewhere, minimise, never  # noqa: E402
from test_tray import viewable  # noqa: E402

from tallowick_e2e import PAUSE, RESUME, START, STOP, in_order_settings  # noqa: E402
TRACKS = 3
# Each track outlasts the longest case by far: the end-of-track advance moves
# the selection as well, and must not be mistaken for (or hide) a step.
TRACK_SECONDS = 40
# Two presses closer than about 200 ms may be taken for one; each press is
# kept further apart than that from the one before.
KEY_GAP = 0.3
STEP_TIMEOUT = 10.0

_last_key = 0.0


def hot_key(combo):
    """Presses a combination through XTEST, which passive grabs on the root
    window see whatever window has the focus."""
    global _last_key
    gap = time.monotonic() - _last_key
    if gap < KEY_GAP:
        time.sleep(KEY_GAP - gap)
    e2e.run(["xdotool", "key", combo], timeout=10)
    _last_key = time.monotonic()


def lock_state():
    """(NumLock on, CapsLock on) as the X server's keyboard has them."""
    out = e2e.run(["xset", "q"], timeout=10).stdout
    caps = re.search(r"Caps Lock:\s+(on|off)", out)
    num = re.search(r"Num Lock:\s+(on|off)", out)
    if not caps or not num:
        raise e2e.E2EError(f"xset q shows no lock state:\n{out}")
    return num.group(1) == "on", caps.group(1) == "on"


def set_locks(num, caps):
    """Toggles NumLock and CapsLock with their keys until the server has the
    wanted state."""
    now_num, now_caps = lock_state()
    if now_num != num:
        hot_key("Num_Lock")
    if now_caps != caps:
        hot_key("Caps_Lock")
    e2e.wait_until(lambda: lock_state() == (num, caps), 5.0, f"NumLock {num}, CapsLock {caps}")


def make_tracks(folder):
    # A low rate keeps the long tracks small.
    return e2e.make_tones(folder, TRACKS, TRACK_SECONDS, "track", 8000, 330)


class Controls:
    """The parts of one running copy that the hot keys act on."""

    def __init__(self, app):
        self.app = app
        self.window = app.wait_window()
        acc = app.accessible()
        self.start_stop = e2e.find(acc, START, role="push button")
        self.pause_resume = e2e.find(acc, PAUSE, role="push button")
        self.playlist = e2e.find(acc, "WAV File(s)")

    def selected(self):
        rows = e2e.selected_rows(self.playlist)
        return rows[0] if len(rows) == 1 else None

    def wait_selected(self, row):
        e2e.wait_until(lambda: self.selected() == row, STEP_TIMEOUT,
                       f"row {row} selected (now {e2e.selected_rows(self.playlist)})")

    def no_message_box(self):
        boxes = [c for c in e2e.children(self.app.accessible()) if e2e.role_name(c) in ("alert", "dialog")]
        return not boxes, [e2e.dialog_texts(b) for b in boxes]


def which_answered(one, two):
    """Which of two idle copies the Start/Stop key started ([] when neither
    did within the bound)."""
    def started():
        return [name for name, c in (("first", one), ("second", two)) if c.start_stop.get_name() == STOP]
    try:
        return e2e.wait_until(started, STEP_TIMEOUT, "either copy to start")
    except e2e.E2EError:
        return []


class OtherClient:
    """Another X client on the root window, as a terminal or a desktop's key daemon would be."""

    def __init__(self):
        from Xlib import display
        self.display = display.Display()
        self.root = self.display.screen().root

    def keycode(self, key):
        from Xlib import XK
        return self.display.keysym_to_keycode(XK.string_to_keysym(key))

    def grab(self, key, modifiers):
        """True when this client got the combination, False when another holds it (BadAccess)."""
        from Xlib import X, error
        catch = error.CatchError(error.BadAccess)
        self.root.grab_key(self.keycode(key), modifiers, True, X.GrabModeAsync, X.GrabModeAsync, onerror=catch)
        self.display.sync()
        return catch.get_error() is None

    def ungrab(self, key, modifiers):
        self.root.ungrab_key(self.keycode(key), modifiers)
        self.display.sync()

    def close(self):
        self.display.close()


def ctrl_shift():
    from Xlib import X
    return X.ControlMask | X.ShiftMask


class UserKeys(unittest.TestCase):
    """The keys of the settings file on an X11 desktop that is neither KDE nor a portal's, and what the user is
    told about them."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tallowick-user-keys-")
        cls.tracks = make_tracks(cls.folder)
        hot_key("shift")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        set_locks(False, False)
        self.other = OtherClient()
        self.addCleanup(self.other.close)
        self.config = tempfile.mkdtemp(prefix="tallowick-user-keys-config-")
        self.addCleanup(shutil.rmtree, self.config, True)

    def start(self, extra=None):
        settings = dict(in_order_settings(self.tracks), **(extra or {}))
        if os.path.exists(e2e.settings_path(self.config)):
            settings = dict(e2e.read_settings(self.config), **(extra or {}))
        app = e2e.Tallowick(config_home=self.config, settings=settings, env={"XDG_CURRENT_DESKTOP": "XFCE"})
        self.addCleanup(app.cleanup)
        return app, Controls(app)

    def stop(self, app):
        app.terminate()
        self.assertEqual(app.wait_exit(), 0, app.output())

    def test_keys_from_the_settings_work_and_an_empty_value_leaves_the_key_to_other_programs(self):
        n = len(self.tracks)
        app, c = self.start({"Hot Key Next": "Ctrl+Alt+N", "Hot Key Pause or Resume": "",
                             "Hot Key Previous": "Ctrl+Shfit+Z"})
        e2e.wait_until(lambda: "X11 grabs hold" in app.output(), STEP_TIMEOUT, "the grabs' log line")
        self.assertIn("names no key; Ctrl+Shift+Z is used", app.output())
        hot_key("ctrl+shift+x")
        e2e.wait_name(c.start_stop, STOP, timeout=STEP_TIMEOUT)
        first = c.selected()
        hot_key("ctrl+alt+n")
        c.wait_selected((first + 1) % n)
        hot_key("ctrl+shift+z")
        c.wait_selected(first)
        # The switched-off key and the replaced default belong to whoever takes them.
        for key in ("c", "b"):
            self.assertTrue(self.other.grab(key, ctrl_shift()), f"ctrl+shift+{key} is still held")
            self.other.ungrab(key, ctrl_shift())
        hot_key("ctrl+shift+c")
        hot_key("ctrl+shift+b")
        answered(app)
        self.assertTrue(never(lambda: c.pause_resume.get_name() == RESUME or c.selected() != first, 1.0))

    def test_the_first_start_names_the_keys_and_a_key_held_elsewhere_once(self):
        self.assertTrue(self.other.grab("c", ctrl_shift()))
        app, c = self.start()
        texts = e2e.wait_until(lambda: " ".join(balloon_texts(app)), STEP_TIMEOUT, "the notice")
        for part in ("Ctrl+Shift+B, Ctrl+Shift+V, Ctrl+Shift+X, Ctrl+Shift+Z", "Merrowfen/Tallowick.conf",
                     "Ctrl+Shift+C: held by another program"):
            self.assertIn(part, texts)
        hot_key("ctrl+shift+x")
        e2e.wait_name(c.start_stop, STOP, timeout=STEP_TIMEOUT)
        self.stop(app)
        # The next start has nothing new to say; another key held elsewhere is news again.
        app, c = self.start()
        e2e.wait_until(lambda: "X11 grabs hold" in app.output(), STEP_TIMEOUT, "the grabs' log line")
        self.assertTrue(never(lambda: balloon_texts(app), 2.0), balloon_texts(app))
        self.stop(app)
        self.other.ungrab("c", ctrl_shift())
        self.assertTrue(self.other.grab("z", ctrl_shift()))
        app, c = self.start()
        texts = e2e.wait_until(lambda: " ".join(balloon_texts(app)), STEP_TIMEOUT, "the notice")
        self.assertIn("Ctrl+Shift+Z: held by another program", texts)
        self.assertNotIn("Global hot keys:", texts)


class HotKeys(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tallowick-hotkeys-")
        cls.tracks = make_tracks(cls.folder)
        # The first XTEST key of a fresh X server switches the core keyboard
        # to the XTEST device, which running programs see as a new keyboard:
        # the program then releases and grabs its keys again, and a press in
        # that gap is lost. A harmless key sent before any copy runs keeps
        # that one-time switch out of the cases.
        hot_key("shift")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        # A lock left on by an earlier run would change what every press means.
        set_locks(False, False)
        self.addCleanup(set_locks, False, False)

    def start(self, **kw):
        app = e2e.Tallowick(settings=in_order_settings(self.tracks), **kw)
        self.addCleanup(app.cleanup)
        return app

    def run_transport(self, c, start_key="ctrl+shift+x", stop_key="ctrl+shift+v"):
        """Start, pause, resume, two steps on, one back, stop: the captions and
        the selected row answer each press."""
        n = len(self.tracks)
        e2e.wait_name(c.start_stop, START)
        hot_key(start_key)
        e2e.wait_name(c.start_stop, STOP, timeout=STEP_TIMEOUT)
        first = c.selected()
        self.assertIsNotNone(first, "starting left no selected row")

        hot_key("ctrl+shift+c")
        e2e.wait_name(c.pause_resume, RESUME, timeout=STEP_TIMEOUT)
        hot_key("ctrl+shift+c")
        e2e.wait_name(c.pause_resume, PAUSE, timeout=STEP_TIMEOUT)

        hot_key("ctrl+shift+b")
        c.wait_selected((first + 1) % n)
        hot_key("ctrl+shift+b")
        c.wait_selected((first + 2) % n)
        hot_key("ctrl+shift+z")
        c.wait_selected((first + 1) % n)
        self.assertEqual(c.start_stop.get_name(), STOP)

        hot_key(stop_key)
        e2e.wait_name(c.start_stop, START, timeout=STEP_TIMEOUT)
        self.assertEqual(c.pause_resume.get_name(), PAUSE)

    def test_each_hot_key_runs_its_command(self):
        app = self.start()
        c = Controls(app)
        # The keys are global: they must reach the program while another
        # program has the focus.
        focus_elsewhere(self)
        # X starts and V stops, then the other way round: both are Start/Stop.
        self.run_transport(c, start_key="ctrl+shift+x", stop_key="ctrl+shift+v")
        self.run_transport(c, start_key="ctrl+shift+v", stop_key="ctrl+shift+x")
        self.assertTrue(*c.no_message_box())

    def test_a_double_tap_of_next_steps_once_or_twice_and_never_sticks(self):
        app = self.start()
        c = Controls(app)
        n = len(self.tracks)
        e2e.wait_name(c.start_stop, START)
        hot_key("ctrl+shift+x")
        e2e.wait_name(c.start_stop, STOP, timeout=STEP_TIMEOUT)
        first = c.selected()
        self.assertIsNotNone(first, "starting left no selected row")
        # Two presses 50 ms apart in one go: the second may come while the first one's handler runs.
        e2e.run(["xdotool", "key", "--delay", "50", "ctrl+shift+b", "ctrl+shift+b"], timeout=10)
        global _last_key
        _last_key = time.monotonic()
        # Keys are taken in the order pressed: once Stop has acted, both taps have been acted on or dropped.
        hot_key("ctrl+shift+x")
        e2e.wait_name(c.start_stop, START, timeout=STEP_TIMEOUT)
        steps = (c.selected() - first) % n if c.selected() is not None else None
        self.assertIn(steps, (1, 2), f"a double tap of Next moved the selection {steps} rows")
        self.assertEqual(c.pause_resume.get_name(), PAUSE)
        # Nothing is left stuck: the keys still work one by one.
        hot_key("ctrl+shift+x")
        e2e.wait_name(c.start_stop, STOP, timeout=STEP_TIMEOUT)
        at = c.selected()
        hot_key("ctrl+shift+b")
        c.wait_selected((at + 1) % n)
        hot_key("ctrl+shift+x")
        e2e.wait_name(c.start_stop, START, timeout=STEP_TIMEOUT)
        self.assertTrue(*c.no_message_box())

    def test_hot_keys_work_with_num_lock_and_caps_lock_on(self):
        app = self.start()
        c = Controls(app)
        for num, caps in ((True, False), (False, True), (True, True)):
            with self.subTest(num_lock=num, caps_lock=caps):
                set_locks(num, caps)
                try:
                    self.run_transport(c)
                finally:
                    set_locks(False, False)
        self.assertTrue(*c.no_message_box())

    def test_hot_keys_work_while_the_window_is_hidden_in_the_tray(self):
        app = self.start()
        c = Controls(app)
        minimise(c.window)
        # The first minimising shows a balloon and waits for it; hot keys are
        # ignored during that wait by design, so it is ended with a click on
        # the balloon before the keys are pressed.
        dismiss_balloon(app, c.window)
        answered(app)
        self.assertTrue(never(lambda: viewable(c.window), 0.5), "minimising left the window on the screen")

        self.run_transport(c)
        self.assertFalse(viewable(c.window), "a hot key brought the hidden window back")

    def test_a_second_copy_gets_no_hot_keys_and_shows_no_message(self):
        # On one settings file a second start only raises the first (test_mpris).
        for same_settings in (False,):
            with self.subTest(same_settings_folder=same_settings):
                shared = tempfile.mkdtemp(prefix="tallowick-hotkeys-shared-") if same_settings else None
                first = e2e.Tallowick(config_home=shared, settings=in_order_settings(self.tracks))
                second = None
                try:
                    one = Controls(first)
                    second = e2e.Tallowick(config_home=shared, settings=None if shared else in_order_settings(self.tracks))
                    two = Controls(second)
                    two_row = two.selected()
                    hot_key("ctrl+shift+x")
                    took = which_answered(one, two)
                    # The first copy has answered; the second had the same
                    # chance to and must still be idle.
                    self.assertEqual(took, ["first"], f"copies that took Ctrl+Shift+X; focus {focus()}")
                    start_row = one.selected()
                    hot_key("ctrl+shift+b")
                    one.wait_selected((start_row + 1) % len(self.tracks))
                    hot_key("ctrl+shift+c")
                    e2e.wait_name(one.pause_resume, RESUME, timeout=STEP_TIMEOUT)
                    hot_key("ctrl+shift+x")
                    e2e.wait_name(one.start_stop, START, timeout=STEP_TIMEOUT)
                    self.assertEqual(two.start_stop.get_name(), START)
                    self.assertEqual(two.pause_resume.get_name(), PAUSE)
                    self.assertEqual(two.selected(), two_row)
                    self.assertTrue(*two.no_message_box())
                    self.assertTrue(*one.no_message_box())

                    # The second copy ending must not take the keys away.
                    second.close_via_wm()
                    self.assertEqual(second.wait_exit(), 0, second.output())
                    hot_key("ctrl+shift+x")
                    e2e.wait_name(one.start_stop, STOP, timeout=STEP_TIMEOUT)
                    hot_key("ctrl+shift+x")
                    e2e.wait_name(one.start_stop, START, timeout=STEP_TIMEOUT)
                finally:
                    if second is not None:
                        second.cleanup()
                    first.cleanup()
                    if shared:
                        shutil.rmtree(shared, ignore_errors=True)


if __name__ == "__main__":
    e2e.require_desktop()
    unittest.main(verbosity=2)
