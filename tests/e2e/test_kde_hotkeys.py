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
import test_add_folder  # noqa: E402
from test_hotkeys import Controls, OtherClient, ctrl_shift, hot_key  # noqa: E402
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


# What asking the portal can start on the session bus.
PORTAL_NAMES = ["org.freedesktop.portal.Desktop", "org.freedesktop.portal.Documents",
                "org.freedesktop.impl.portal.PermissionStore", "org.freedesktop.impl.portal.desktop.kde",
                "org.freedesktop.impl.portal.desktop.gtk", "org.freedesktop.impl.portal.desktop.gnome"]


def stop_activated(before):
    """Ends the owners of the names that had none before (before: name -> owner pid or None)."""
    for name, pid in before.items():
        now = owner_pid(name)
        if pid is None and now is not None:
            try:
                os.kill(now, signal.SIGTERM)
            except ProcessLookupError:
                pass
    for name, pid in before.items():
        if pid is None:
            e2e.wait_until(lambda n=name: owner_pid(n) is None, 10, f"{name} to leave the bus")


BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={folder}</listen>
  <servicedir>{services}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class PrivateBus:
    """A session bus of its own that starts nothing on demand, as on Plasma 6 on X11, which has no activation
    file for kglobalaccel (Debian's kglobalaccel5 installs one for the shared test bus). The program's
    accessibility needs the shared bus, so what it plays is read from its media-control interface here."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="tallowick-bus-")
        services = os.path.join(self.folder, "services")
        os.mkdir(services)
        config = os.path.join(self.folder, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(folder=self.folder, services=services))
        self.proc = subprocess.Popen(["dbus-daemon", "--config-file", config, "--nofork", "--print-address=1"],
                                     stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        self.address = self.proc.stdout.readline().decode().strip()
        Gio, _ = gio()
        self.conn = Gio.DBusConnection.new_for_address_sync(
            self.address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

    def call(self, service, path, iface, method, args=None):
        Gio, _ = gio()
        reply = self.conn.call_sync(service, path, iface, method, args, None, Gio.DBusCallFlags.NONE, 10000, None)
        return reply.unpack() if reply is not None else ()

    def owner_pid(self, name):
        _, GLib = gio()
        try:
            return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)))[0]
        except GLib.Error:
            return None

    def playing(self):
        """Whether the program on this bus says it plays."""
        _, GLib = gio()
        names = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames")[0]
        for name in names:
            if name.startswith("org.mpris.MediaPlayer2.tallowick"):
                status = self.call(name, "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties", "Get",
                                   GLib.Variant("(ss)", ("org.mpris.MediaPlayer2.Player", "PlaybackStatus")))[0]
                return status == "Playing"
        return False

    def close(self):
        self.conn.close_sync(None)
        self.proc.terminate()
        self.proc.wait(10)
        self.proc.stdout.close()
        shutil.rmtree(self.folder, ignore_errors=True)


class KGlobalAccel:
    """kglobalaccel5 on the test X server with a shortcuts file of its own, started the way Plasma starts it
    (D-Bus activation would start it without a display, and it aborts then). bus: a PrivateBus to run on
    instead of the shared one."""

    def __init__(self, bus=None):
        self.config = tempfile.mkdtemp(prefix="tallowick-kglobalaccel-")
        self.proc = None
        self.log = os.path.join(self.config, "kglobalaccel.log")
        self.owner_pid = bus.owner_pid if bus else owner_pid
        self.bus_env = {"DBUS_SESSION_BUS_ADDRESS": bus.address} if bus else {}

    def start(self):
        if self.owner_pid(SERVICE) is not None:
            raise e2e.E2EError("another kglobalaccel holds the service's name")
        env = dict(os.environ, QT_QPA_PLATFORM="xcb", XDG_CURRENT_DESKTOP="KDE", XDG_CONFIG_HOME=self.config,
                   **self.bus_env)
        env.pop("WAYLAND_DISPLAY", None)
        with open(self.log, "ab") as log:
            self.proc = subprocess.Popen(["kglobalaccel5"], env=env, stdout=log, stderr=subprocess.STDOUT,
                                         stdin=subprocess.DEVNULL)
        e2e.wait_until(lambda: self.owner_pid(SERVICE) == self.proc.pid, 20.0, "kglobalaccel5 on the bus")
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
        e2e.wait_until(lambda: self.owner_pid(SERVICE) is None, 10.0, "kglobalaccel5 to leave the bus")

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
        # Asking the portal on the shared test bus starts it there by D-Bus activation; later tests start a portal
        # of their own under the same names, so what this test started goes with it.
        self.addCleanup(stop_activated, {name: owner_pid(name) for name in PORTAL_NAMES})
        cases = [
            ("GNOME", "GNOME", {}),
            ("no desktop named", "", {}),
            ("KDE with the test switch", "KDE", {"TALLOWICK_TEST_NO_KGLOBALACCEL": "1"}),
        ]
        for name, desktop, env in cases:
            with self.subTest(name):
                app, c = self.start(desktop, **env)
                # GNOME on Xorg asks the portal first (none here has GlobalShortcuts): the grabs come after.
                e2e.wait_until(lambda: "X11 grabs hold" in app.output(), STEP_TIMEOUT, "the X11 grabs")
                hot_key("ctrl+shift+x")
                e2e.wait_name(c.start_stop, STOP, timeout=STEP_TIMEOUT)
                self.assertNotIn(APP_ID.replace(".", "_"), self.service.components())
                self.assertNotIn("KDE's shortcut service", app.output())
                self.stop_cleanly(app)


    def test_an_immediate_exit_during_a_folder_scan_gives_the_keys_back(self):
        folders = 20000
        tree = tempfile.mkdtemp(prefix="tallowick-kde-bigtree-")
        self.addCleanup(shutil.rmtree, tree, True)
        for i in range(folders):
            folder = os.path.join(tree, f"f{i:05d}")
            os.makedirs(folder)
            with open(os.path.join(folder, "t.wav"), "wb") as f:
                f.write(b"RIFF\0\0\0\0WAVE")

        def scanning():
            if not app.running():
                raise e2e.E2EError(f"Tallowick ended during the scan:\n{app.output()}")
            fd_dir = f"/proc/{app.pid}/fd"
            for fd in os.listdir(fd_dir):
                try:
                    if os.readlink(os.path.join(fd_dir, fd)).startswith(tree + "/"):
                        return True
                except OSError:
                    pass
            return False

        app, c = self.start()
        self.wait_held(app)
        self.assertTrue(self.service.active())
        e2e.press(e2e.find(app.accessible(), test_add_folder.BUTTON, role="push button"))
        test_add_folder.choose_folder(app, tree)
        e2e.wait_until(scanning, 60, "the scan to list a folder of the tree", interval=0.0005)
        app.close_via_wm()
        self.assertEqual(app.wait_exit(), 0, app.output())
        # The close did not wait for the scan: the immediate exit, which runs no destructors, was taken.
        entries = [e for e in app.settings().get("Files", "").split(e2e.SEPARATOR) if e]
        self.assertLess(len(entries), len(self.tracks) + folders, "the close waited for the scan to finish")
        self.assertFalse(self.service.active(), "the program's actions are still active")
        other = OtherClient()
        self.addCleanup(other.close)
        self.assertTrue(other.grab("x", ctrl_shift()), "Ctrl+Shift+X is still grabbed after the exit")
        other.ungrab("x", ctrl_shift())


class KdeServiceLate(unittest.TestCase):
    """A KDE session whose shortcut service is not on the bus when the program starts, and cannot be started on
    demand: the window comes at once, the keys follow when the service comes, and after a few seconds without
    it the X11 grabs hold them."""

    WAIT = 5.0

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tallowick-kde-late-")
        cls.tracks = e2e.make_tones(cls.folder, 2, TRACK_SECONDS, "track", 8000, 330)
        hot_key("shift")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_the_window_comes_at_once_and_the_keys_follow_the_service_or_the_next_route(self):
        cases = [
            # seconds after the program's start that the service comes; None: never
            ("the service comes 2 s later", 2.0),
            ("the service never comes", None),
        ]
        for name, late in cases:
            with self.subTest(name):
                bus = PrivateBus()
                self.addCleanup(bus.close)
                service = KGlobalAccel(bus)
                self.addCleanup(service.remove)
                begin = time.monotonic()
                app = e2e.Tallowick(settings=in_order_settings(self.tracks), env={
                    "XDG_CURRENT_DESKTOP": "KDE", "DBUS_SESSION_BUS_ADDRESS": bus.address,
                    "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "0"})
                self.addCleanup(app.cleanup)
                app.wait_window()
                shown = time.monotonic() - begin
                # A start that waited for the service would show the window only after the wait and its log line.
                self.assertNotIn("did not come", app.output())
                self.assertLess(shown, self.WAIT - 0.5, app.output())
                if late is not None:
                    time.sleep(max(0.0, begin + late - time.monotonic()))
                    service.start()
                    e2e.wait_until(lambda: HELD in app.output(), STEP_TIMEOUT, "the keys at the service")
                else:
                    e2e.wait_until(lambda: "taken over by the next route" in app.output(), self.WAIT + STEP_TIMEOUT,
                                   "the next route to take over")
                    self.assertGreaterEqual(time.monotonic() - begin, self.WAIT - 0.5)
                    self.assertIn("did not come within 5 s", app.output())
                hot_key("ctrl+shift+x")
                e2e.wait_until(bus.playing, STEP_TIMEOUT, "Ctrl+Shift+X to start playing")
                hot_key("ctrl+shift+x")
                e2e.wait_until(lambda: not bus.playing(), STEP_TIMEOUT, "Ctrl+Shift+X to stop playing")
                if late is not None:
                    self.assertNotIn("did not come", app.output())
                app.send_signal(signal.SIGTERM)
                self.assertEqual(app.wait_exit(), 0, app.output())
                self.doCleanups()


if __name__ == "__main__":
    e2e.require_desktop()
    unittest.main(verbosity=2)
