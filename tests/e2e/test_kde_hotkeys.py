# SPDX-License-Identifier: GPL-3.0-or-later
"""The five global hot keys on a KDE session, held by KDE's real shortcut
service (kglobalaccel5 from Debian) on the test X server: real key presses
through XTEST run the commands, the keys survive a restart of the program and
of the service, a key the user changes in the service is the one that works,
and outside KDE the service is left alone."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tallowick_e2e as e2e  # noqa: E402
from test_hotkeys import Controls, hot_key  # noqa: E402
from test_tray import balloon_texts, never  # noqa: E402

from tallowick_e2e import PAUSE, RESUME, START, STOP, in_order_settings  # noqa: E402

APP_ID = "io.github.merrowfen.Tallowick"
SERVICE = "org.kde.kglobalaccel"
HELD = "Global hot keys: KDE's shortcut service holds"
NO_HOT_KEYS = "Global hot keys: none"
STEP_TIMEOUT = 10.0
# What a restarted service may take to have the keys working again.
RECOVERY_TIMEOUT = 5.0
TRACK_SECONDS = 40
ACTIONS = ["start-stop", "start-stop-second", "pause-resume", "previous", "next"]
# Qt's key codes, the service's format.
CTRL_SHIFT = 0x06000000


def gio():
    e2e.atspi()  # imports gi with its warnings silenced
    from gi.repository import Gio, GLib
    return Gio, GLib


_bus = None


def call(path, iface, method, args=None, service=SERVICE):
    global _bus
    Gio, _ = gio()
    if _bus is None:
        _bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reply = _bus.call_sync(service, path, iface, method, args, None, Gio.DBusCallFlags.NONE, 10000, None)
    return reply.unpack() if reply is not None else ()


def owner_pid(name):
    _, GLib = gio()
    try:
        return call("/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                    GLib.Variant("(s)", (name,)), service="org.freedesktop.DBus")[0]
    except GLib.Error:
        return None


class KGlobalAccel:
    """kglobalaccel5 on the test X server with a shortcuts file of its own, started the way Plasma starts it
    (D-Bus activation would start it without a display, and it aborts then)."""

    def __init__(self):
        self.config = tempfile.mkdtemp(prefix="tallowick-kglobalaccel-")
        self.proc = None
        self.log = os.path.join(self.config, "kglobalaccel.log")

    def start(self):
        if owner_pid(SERVICE) is not None:
            raise e2e.E2EError("another kglobalaccel holds the service's name")
        env = dict(os.environ, QT_QPA_PLATFORM="xcb", XDG_CURRENT_DESKTOP="KDE", XDG_CONFIG_HOME=self.config)
        env.pop("WAYLAND_DISPLAY", None)
        with open(self.log, "ab") as log:
            self.proc = subprocess.Popen(["kglobalaccel5"], env=env, stdout=log, stderr=subprocess.STDOUT,
                                         stdin=subprocess.DEVNULL)
        e2e.wait_until(lambda: owner_pid(SERVICE) == self.proc.pid, 20.0, "kglobalaccel5 on the bus")
        return self

    def stop(self, sig=signal.SIGTERM):
        if self.proc is None or self.proc.poll() is not None:
            return
        self.proc.send_signal(sig)
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(10)
        e2e.wait_until(lambda: owner_pid(SERVICE) is None, 10.0, "kglobalaccel5 to leave the bus")

    def remove(self):
        self.stop()
        shutil.rmtree(self.config, ignore_errors=True)

    def components(self):
        return [p.rsplit("/", 1)[-1] for p in call("/kglobalaccel", "org.kde.KGlobalAccel", "allComponents")[0]]

    def component_path(self):
        return call("/kglobalaccel", "org.kde.KGlobalAccel", "getComponent",
                    gio()[1].Variant("(s)", (APP_ID,)))[0]

    def active(self):
        """Whether any of the program's actions is present (its keys grabbed)."""
        try:
            return call(self.component_path(), "org.kde.kglobalaccel.Component", "isActive")[0]
        except gio()[1].Error:
            return False

    def set_key(self, action, key_code):
        """What System Settings does when the user gives an action of another program a new key."""
        _, GLib = gio()
        action_id = [APP_ID, action, "", ""]
        call("/kglobalaccel", "org.kde.KGlobalAccel", "setForeignShortcut",
             GLib.Variant("(asai)", (action_id, [key_code])))

    def hold(self, component, friendly, action, key_code):
        """Another program's action that holds a key, as Konsole's copy would hold Ctrl+Shift+C."""
        _, GLib = gio()
        action_id = [component, action, friendly, action]
        call("/kglobalaccel", "org.kde.KGlobalAccel", "doRegister", GLib.Variant("(as)", (action_id,)))
        return call("/kglobalaccel", "org.kde.KGlobalAccel", "setShortcut",
                    GLib.Variant("(asaiu)", (action_id, [key_code], 2)))[0]

    def keys(self, action):
        _, GLib = gio()
        return call("/kglobalaccel", "org.kde.KGlobalAccel", "shortcut",
                    GLib.Variant("(as)", ([APP_ID, action, "", ""],)))[0]


class KdeSession(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tallowick-kde-hotkeys-")
        cls.tracks = e2e.make_tones(cls.folder, 3, TRACK_SECONDS, "track", 8000, 330)
        # See test_hotkeys: the first XTEST key of a fresh X server makes every client grab again.
        hot_key("shift")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.service = KGlobalAccel().start()
        self.addCleanup(self.service.remove)

    def start(self, desktop="KDE", **env):
        app = e2e.Tallowick(settings=in_order_settings(self.tracks), env=dict(XDG_CURRENT_DESKTOP=desktop, **env))
        self.addCleanup(app.cleanup)
        c = Controls(app)
        return app, c

    def wait_held(self, app, count=1):
        e2e.wait_until(lambda: app.output().count(HELD) >= count or NO_HOT_KEYS in app.output(), STEP_TIMEOUT,
                       "the hot keys' log line")
        self.assertNotIn(NO_HOT_KEYS, app.output())

    def stop_cleanly(self, app):
        app.send_signal(signal.SIGTERM)
        self.assertEqual(app.wait_exit(), 0, app.output())

    def test_real_key_presses_run_the_commands_at_the_first_and_second_start(self):
        n = len(self.tracks)
        for run in ("first start", "second start"):
            with self.subTest(run=run):
                app, c = self.start()
                self.wait_held(app)
                for action in ACTIONS:
                    self.assertIn(f"{action} (Ctrl+Shift+", app.output())
                hot_key("ctrl+shift+x")
                e2e.wait_name(c.start_stop, STOP, timeout=STEP_TIMEOUT)
                first = c.selected()
                self.assertIsNotNone(first)
                hot_key("ctrl+shift+c")
                e2e.wait_name(c.pause_resume, RESUME, timeout=STEP_TIMEOUT)
                hot_key("ctrl+shift+c")
                e2e.wait_name(c.pause_resume, PAUSE, timeout=STEP_TIMEOUT)
                hot_key("ctrl+shift+b")
                c.wait_selected((first + 1) % n)
                hot_key("ctrl+shift+z")
                c.wait_selected(first)
                hot_key("ctrl+shift+v")
                e2e.wait_name(c.start_stop, START, timeout=STEP_TIMEOUT)
                # The same component again, not a second one beside it.
                self.assertEqual(self.service.components().count(APP_ID.replace(".", "_")), 1,
                                 self.service.components())
                ok, boxes = c.no_message_box()
                self.assertTrue(ok, boxes)
                self.stop_cleanly(app)
                # A program that has ended gives its keys back to the desktop.
                self.assertFalse(self.service.active())

    def test_the_keys_come_back_within_seconds_when_the_service_restarts(self):
        app, c = self.start()
        self.wait_held(app)
        hot_key("ctrl+shift+x")
        e2e.wait_name(c.start_stop, STOP, timeout=STEP_TIMEOUT)
        self.service.stop(signal.SIGKILL)
        restarted = time.monotonic()
        self.service.start()
        e2e.wait_until(self.service.active, RECOVERY_TIMEOUT, "the program's keys to be active again")
        hot_key("ctrl+shift+x")
        e2e.wait_name(c.start_stop, START, timeout=max(0.5, RECOVERY_TIMEOUT - (time.monotonic() - restarted)))
        self.wait_held(app, count=2)

    def test_a_key_changed_in_the_service_is_the_one_that_works(self):
        n = len(self.tracks)
        app, c = self.start()
        self.wait_held(app)
        hot_key("ctrl+shift+x")
        e2e.wait_name(c.start_stop, STOP, timeout=STEP_TIMEOUT)
        first = c.selected()
        self.service.set_key("next", CTRL_SHIFT | ord("Y"))
        self.assertEqual(self.service.keys("next"), [CTRL_SHIFT | ord("Y")])
        # The old key first, then one whose answer shows that every earlier press has been handled.
        hot_key("ctrl+shift+b")
        hot_key("ctrl+shift+c")
        e2e.wait_name(c.pause_resume, RESUME, timeout=STEP_TIMEOUT)
        self.assertEqual(c.selected(), first, "the old key still works")
        hot_key("ctrl+shift+y")
        c.wait_selected((first + 1) % n)
        self.stop_cleanly(app)

        # The program's next start keeps the user's key.
        app, c = self.start()
        self.wait_held(app)
        self.assertIn("next (Ctrl+Shift+Y)", app.output())
        hot_key("ctrl+shift+x")
        e2e.wait_name(c.start_stop, STOP, timeout=STEP_TIMEOUT)
        first = c.selected()
        hot_key("ctrl+shift+y")
        c.wait_selected((first + 1) % n)

    def test_a_key_another_component_holds_is_told_once_naming_it(self):
        self.assertEqual(self.service.hold("org.kde.konsole", "Konsole", "copy", CTRL_SHIFT | ord("C")),
                         [CTRL_SHIFT | ord("C")])
        config = tempfile.mkdtemp(prefix="tallowick-kde-config-")
        self.addCleanup(shutil.rmtree, config, True)
        for run in ("first start", "second start"):
            with self.subTest(run=run):
                app = e2e.Tallowick(config_home=config, settings=None if run == "second start" else
                                    in_order_settings(self.tracks), env=dict(XDG_CURRENT_DESKTOP="KDE"))
                self.addCleanup(app.cleanup)
                c = Controls(app)
                self.wait_held(app)
                self.assertIn("held by other components: Ctrl+Shift+C (Konsole)", app.output())
                if run == "first start":
                    texts = e2e.wait_until(lambda: " ".join(balloon_texts(app)), STEP_TIMEOUT, "the notice")
                    for part in ("Ctrl+Shift+C (Konsole): held by another program",
                                 "System Settings > Shortcuts > Tallowick", "Ctrl+Shift+X"):
                        self.assertIn(part, texts)
                else:
                    self.assertTrue(never(lambda: balloon_texts(app), 2.0), balloon_texts(app))
                # The other keys work; Konsole keeps its own.
                hot_key("ctrl+shift+x")
                e2e.wait_name(c.start_stop, STOP, timeout=STEP_TIMEOUT)
                self.assertFalse(any(self.service.keys("pause-resume")), "the service gave the key to both")
                self.stop_cleanly(app)

    def test_a_key_the_user_cleared_is_not_told(self):
        app, c = self.start()
        self.wait_held(app)
        self.stop_cleanly(app)
        self.service.set_key("pause-resume", 0)
        config = app.config_home
        app = e2e.Tallowick(config_home=config, env=dict(XDG_CURRENT_DESKTOP="KDE"))
        self.addCleanup(app.cleanup)
        c = Controls(app)
        self.wait_held(app)
        self.assertNotIn("held by other components", app.output())
        self.assertTrue(never(lambda: balloon_texts(app), 2.0), balloon_texts(app))

    def test_outside_kde_the_service_is_left_alone_and_x11_grabs_hold_the_keys(self):
        cases = [
            ("GNOME", "GNOME", {}),
            ("no desktop named", "", {}),
            ("KDE with the test switch", "KDE", {"TALLOWICK_TEST_NO_KGLOBALACCEL": "1"}),
        ]
        for name, desktop, env in cases:
            with self.subTest(name):
                app, c = self.start(desktop, **env)
                hot_key("ctrl+shift+x")
                e2e.wait_name(c.start_stop, STOP, timeout=STEP_TIMEOUT)
                self.assertNotIn(APP_ID.replace(".", "_"), self.service.components())
                self.assertNotIn("KDE's shortcut service", app.output())
                self.stop_cleanly(app)


if __name__ == "__main__":
    e2e.require_desktop()
    unittest.main(verbosity=2)
