# SPDX-License-Identifier: GPL-3.0-or-later
"""The real binary as a native client of a real compositor (weston), with its
global hot keys bound through the real xdg-desktop-portal frontend and its
tray icon as a StatusNotifierItem. The desktop's side of the portal is the
real KDE Plasma 5.27 backend with kglobalaccel5 where a real key press is
wanted, and otherwise a stand-in that records the binds, presses the bound
triggers on request and behaves like the desktops that cannot run here."""
import contextlib
import os
import shutil
import signal
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tallowick_e2e as e2e  # noqa: E402
import wayland_e2e as wl  # noqa: E402

from tallowick_e2e import PAUSE, RESUME, START, STOP, in_order_settings  # noqa: E402

STEP_TIMEOUT = 10.0
# Long enough that no track ends during a case: the end-of-track advance would move the selection too.
TRACK_SECONDS = 40
NO_HOT_KEYS = "Global hot keys: none"
BOUND = "Global hot keys: the desktop bound"
HELD = "Global hot keys: KDE's shortcut service holds"
BALLOON_WAIT = 6.0
RECOVERY_TIMEOUT = 5.0
# What a Hyprland user adds to hyprland.conf for Start/Stop.
HYPRLAND_LINE = "bind = CTRL SHIFT, X, global, io.github.merrowfen.Tallowick:start-stop"
# Switches the program's KDE route off, so that a KDE session's keys go through the portal.
PORTAL_ON_KDE = {"XDG_CURRENT_DESKTOP": "KDE", "TALLOWICK_TEST_NO_KGLOBALACCEL": "1"}


class Controls:
    def __init__(self, app):
        self.app = app
        self.window = wl.wait_toplevel(app)
        acc = app.accessible()
        self.start_stop = e2e.find(acc, START, role="push button")
        self.pause_resume = e2e.find(acc, PAUSE, role="push button")
        self.playlist = e2e.find(acc, "WAV File(s)")
        self.frame = self.start_stop.get_parent()
        while e2e.role_name(self.frame) != "frame" and self.frame.get_parent() is not None:
            self.frame = self.frame.get_parent()

    def selected(self):
        rows = e2e.selected_rows(self.playlist)
        return rows[0] if len(rows) == 1 else None

    def wait_selected(self, row):
        e2e.wait_until(lambda: self.selected() == row, STEP_TIMEOUT, f"row {row} selected")

    def boxes(self):
        return [c for c in e2e.children(self.app.accessible()) if e2e.role_name(c) in ("alert", "dialog")]

    def shown(self):
        return self.frame.get_state_set().contains(e2e.atspi().StateType.VISIBLE)


def activate(shortcut_id, sessions=1):
    reached = wl.activate(shortcut_id)
    if reached != sessions:
        raise e2e.E2EError(f"{shortcut_id!r} reached {reached} session(s), not {sessions}")


def stop_cleanly(app):
    app.send_signal(signal.SIGTERM)
    status = app.wait_exit()
    if status != 0:
        raise e2e.E2EError(f"Tallowick exited with {status}:\n{app.output()}")


FIRST_START = "Global hot keys:"


def hot_key_notices():
    """The desktop notifications that told the user about the hot keys, but for the first start's, which only
    names the keys and where to change them."""
    return [n for n in wl.state()["notifications"] if "hot keys" in n["body"] and not n["body"].startswith(FIRST_START)]


def first_start_notices():
    return [n for n in wl.state()["notifications"] if n["body"].startswith(FIRST_START)]


class KdePlasma(unittest.TestCase):
    """The real xdg-desktop-portal-kde 5.27 and kglobalaccel5 behind the real frontend: Plasma 5.27 takes the
    shortcuts from the session's options only, and opens its shortcut settings at every bind. On KDE the program
    goes to kglobalaccel itself; the portal runs switch that off."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tallowick-kde-")
        cls.tracks = e2e.make_tones(cls.folder, 2, TRACK_SECONDS, "track", 8000, 330)
        wl.restart_frontend("KDE")

    @classmethod
    def tearDownClass(cls):
        wl.restart_frontend()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_a_kde_session_gives_the_keys_to_kglobalaccel_and_leaves_the_portal_alone(self):
        for run in ("first start", "second start"):
            with self.subTest(run=run):
                wl.reset()
                app = wl.Tallowick(settings=in_order_settings(self.tracks), env={"XDG_CURRENT_DESKTOP": "KDE"})
                self.addCleanup(wl.kde_clean_up, wl.APP_ID)
                self.addCleanup(app.cleanup)
                c = Controls(app)
                e2e.wait_until(lambda: HELD in app.output() or NO_HOT_KEYS in app.output(), STEP_TIMEOUT,
                               "the hot keys' log line")
                self.assertNotIn(NO_HOT_KEYS, app.output())
                wl.kde_key("ctrl+shift+x")
                e2e.wait_name(c.start_stop, STOP, timeout=STEP_TIMEOUT)
                wl.kde_key("ctrl+shift+v")
                e2e.wait_name(c.start_stop, START, timeout=STEP_TIMEOUT)
                self.assertIn(wl.APP_ID.replace(".", "_"), wl.kde_components())
                self.assertNotIn(BOUND, app.output())
                self.assertEqual(wl.kde_opened(), [], "the desktop's shortcut settings were opened")
                self.assertEqual(hot_key_notices(), [])
                stop_cleanly(app)

    def test_real_key_presses_work_at_the_first_start_and_after_a_clean_close(self):
        for run in ("first start", "second start"):
            with self.subTest(run=run):
                app = wl.Tallowick(settings=in_order_settings(self.tracks), env=PORTAL_ON_KDE)
                self.addCleanup(app.cleanup)
                c = Controls(app)
                e2e.wait_until(lambda: BOUND in app.output() or NO_HOT_KEYS in app.output(), STEP_TIMEOUT,
                               "the hot keys' log line")
                self.assertNotIn(NO_HOT_KEYS, app.output())
                self.assertIn(wl.APP_ID_COMPONENT, wl.kde_components())
                wl.kde_key("ctrl+shift+x")
                e2e.wait_name(c.start_stop, STOP, timeout=STEP_TIMEOUT)
                wl.kde_key("ctrl+shift+v")
                e2e.wait_name(c.start_stop, START, timeout=STEP_TIMEOUT)
                self.assertEqual(wl.kde_opened(), [], "the desktop's shortcut settings were opened")
                self.assertEqual(c.boxes(), [])
                stop_cleanly(app)


# Each desktop row: the stand-in's mode, the program's environment, and what the user gets.
DESKTOPS = [
    ("Plasma 5.27/6.0 behind frontend >= 1.17", "plasma527", {"XDG_CURRENT_DESKTOP": "KDE"}, "kglobalaccel"),
    ("Plasma 5.27/6.0 behind frontend >= 1.17, portal only", "plasma527", PORTAL_ON_KDE, "told"),
    ("Plasma 6.4", "plasma64", {}, "keys"),
    ("Plasma >= 6.7.4", "plasma674", {}, "keys"),
    ("GNOME 48/49", "gnome48", {}, "keys"),
    ("Hyprland", "hyprland", {}, "told what to bind"),
    ("no GlobalShortcuts", "no-global-shortcuts", {}, "told"),
]


class Desktops(unittest.TestCase):
    """One row per desktop, each behind a frontend as strict as 1.21: the keys work at the first and second
    start and after the portal restarts, or the user is told once a run."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tallowick-desktops-")
        cls.tracks = e2e.make_tones(cls.folder, 2, TRACK_SECONDS, "track", 8000, 330)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def press(self, c, outcome, expected):
        """One press of Start/Stop the way the row's desktop delivers it."""
        if outcome == "kglobalaccel":
            wl.kde_key("ctrl+shift+x")
        else:
            activate("start-stop")
        e2e.wait_name(c.start_stop, expected, timeout=STEP_TIMEOUT)

    def check_start(self, app, c, outcome):
        out = app.output
        if outcome == "kglobalaccel":
            e2e.wait_until(lambda: HELD in out() or NO_HOT_KEYS in out(), STEP_TIMEOUT, "the hot keys' log line")
        elif outcome == "keys":
            e2e.wait_until(lambda: BOUND in out() or NO_HOT_KEYS in out(), STEP_TIMEOUT, "the hot keys' log line")
        if outcome in ("kglobalaccel", "keys"):
            self.assertNotIn(NO_HOT_KEYS, out())
            self.press(c, outcome, STOP)
            self.press(c, outcome, START)
            # KDE's first start names the keys and System Settings; nothing else is said.
            self.assertEqual(hot_key_notices(), [])
            return
        notices = e2e.wait_until(hot_key_notices, STEP_TIMEOUT, "the user to be told")
        self.assertEqual(len(notices), 1, notices)
        self.assertEqual(notices[0]["summary"], "Tallowick")
        if outcome == "told":
            self.assertIn("media keys and media controls still work", notices[0]["body"])
            self.assertIn(NO_HOT_KEYS, out())
        else:
            self.assertIn(HYPRLAND_LINE, notices[0]["body"])
        if outcome == "told":
            self.assertEqual(wl.activate("start-stop"), 0)
            self.assertEqual(c.start_stop.get_name(), START)
        else:
            # What the user binds in the desktop's own settings reaches the program.
            self.press(c, outcome, STOP)
            self.press(c, outcome, START)

    def check_after_restart(self, app, c, outcome, binds_before):
        if outcome == "keys":
            # The first press that reaches a session of the program's again turns playing on.
            e2e.wait_until(lambda: wl.activate("start-stop") == 1, RECOVERY_TIMEOUT, "a session with the keys")
            e2e.wait_name(c.start_stop, STOP, timeout=RECOVERY_TIMEOUT)
        elif outcome == "kglobalaccel":
            self.press(c, outcome, STOP)
        elif outcome == "told what to bind":
            e2e.wait_until(lambda: len(wl.state()["binds"]) > binds_before, RECOVERY_TIMEOUT, "a bind again")
            e2e.wait_until(lambda: app.output().count(BOUND) >= 2, STEP_TIMEOUT, "the second bind's log line")
        self.assertTrue(wl.never(lambda: len(hot_key_notices()) > (outcome in ("told", "told what to bind")), 1.0),
                        hot_key_notices())

    def test_each_desktop_at_the_first_and_second_start_and_after_the_portal_restarts(self):
        for name, mode, env, outcome in DESKTOPS:
            with self.subTest(name):
                wl.reset()
                wl.set_mode(mode)
                wl.take_frontend()
                self.addCleanup(wl.give_back_frontend)
                for run in ("first start", "second start"):
                    wl.reset()
                    wl.set_mode(mode)
                    app = wl.Tallowick(settings=in_order_settings(self.tracks), env=env)
                    if outcome == "kglobalaccel":
                        self.addCleanup(wl.kde_clean_up, wl.APP_ID)
                    self.addCleanup(app.cleanup)
                    c = Controls(app)
                    try:
                        self.check_start(app, c, outcome)
                        if run == "second start":
                            binds = len(wl.state()["binds"])
                            wl.restart_stand_in_frontend()
                            self.check_after_restart(app, c, outcome, binds)
                    except AssertionError as error:
                        raise AssertionError(f"{run}: {error}\nthe program said:\n{app.output()}"
                                             f"\nthe desktop saw: {wl.state()}") from None
                    self.assertEqual(c.boxes(), [])
                    self.assertEqual(wl.state()["opened"] if outcome != "told" else [], [])
                    stop_cleanly(app)
                self.doCleanups()


class Wayland(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tallowick-wayland-")
        cls.tracks = e2e.make_tones(cls.folder, 3, TRACK_SECONDS, "track", 8000, 330)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        wl.reset()

    def start(self, settings=None, **kw):
        app = wl.Tallowick(settings=in_order_settings(self.tracks) if settings is None else settings, **kw)
        self.addCleanup(app.cleanup)
        return app

    def wait_bound(self, app, binds=1):
        try:
            bind = wl.wait_binds(binds)[-1]
            e2e.wait_until(lambda: "Global hot keys:" in app.output(), STEP_TIMEOUT, "the hot keys' log line")
        except e2e.E2EError as error:
            raise e2e.E2EError(f"{error}; the program said:\n{app.output()}\nthe desktop saw: {wl.state()}") from None
        return bind

    def test_runs_natively_and_binds_the_five_shortcuts(self):
        app = self.start()
        window = wl.wait_toplevel(app)
        self.assertEqual(window["app_id"], wl.APP_ID)
        bind = self.wait_bound(app)
        self.assertCountEqual([(s["id"], s["description"], s["preferred_trigger"]) for s in bind["shortcuts"]],
                              wl.SHORTCUTS)
        sessions = wl.state()["sessions"]
        self.assertEqual(list(sessions), [bind["session"]])
        self.assertIn("the desktop bound", app.output())
        self.assertNotIn(NO_HOT_KEYS, app.output())
        self.assertEqual(Controls(app).boxes(), [])

    def test_each_activation_runs_its_handler(self):
        app = self.start()
        c = Controls(app)
        self.wait_bound(app)
        n = len(self.tracks)
        rec = e2e.Recorder().start()
        self.addCleanup(rec.remove)
        activate("start-stop")
        e2e.wait_name(c.start_stop, STOP, timeout=STEP_TIMEOUT)
        first = c.selected()
        self.assertIsNotNone(first)
        self.assertTrue(wl.never(lambda: False, 1.0))
        rec.stop()
        self.assertGreater(e2e.sox_stat(rec.path)["RMS amplitude"], 0.01, "nothing was heard after starting")

        activate("pause-resume")
        e2e.wait_name(c.pause_resume, RESUME, timeout=STEP_TIMEOUT)
        activate("pause-resume")
        e2e.wait_name(c.pause_resume, PAUSE, timeout=STEP_TIMEOUT)
        activate("next")
        c.wait_selected((first + 1) % n)
        activate("next")
        c.wait_selected((first + 2) % n)
        activate("previous")
        c.wait_selected((first + 1) % n)
        activate("start-stop-second")
        e2e.wait_name(c.start_stop, START, timeout=STEP_TIMEOUT)
        activate("start-stop-second")
        e2e.wait_name(c.start_stop, STOP, timeout=STEP_TIMEOUT)
        activate("start-stop")
        e2e.wait_name(c.start_stop, START, timeout=STEP_TIMEOUT)
        self.assertEqual(c.boxes(), [])

    def test_an_activation_while_a_message_box_is_open_has_no_effect(self):
        app = self.start(settings={})
        c = Controls(app)
        self.wait_bound(app)
        # An empty list: Start answers with a modal box, and the box's own loop runs until it is closed.
        e2e.press(c.start_stop)
        box = e2e.wait_dialog(app.accessible())
        self.assertIn("No files added.", e2e.dialog_texts(box))
        under_box = c.start_stop.get_name()
        for shortcut in ("start-stop", "next", "start-stop-second"):
            activate(shortcut)
        self.assertTrue(wl.never(lambda: len(c.boxes()) > 1, 1.0), "an activation ran a handler under the box")
        e2e.press(e2e.find(box, "OK", role="push button"))
        e2e.wait_until(lambda: not c.boxes(), STEP_TIMEOUT, "the box to close")
        self.assertTrue(wl.never(lambda: c.boxes() or c.start_stop.get_name() != under_box, 1.5),
                        "an activation taken under the box ran afterwards")
        # Once idle again, the same activation runs the handler.
        activate("start-stop")
        e2e.wait_until(lambda: c.start_stop.get_name() != under_box or c.boxes(), STEP_TIMEOUT,
                       "Start/Stop to answer")
        for box in c.boxes():
            e2e.press(e2e.find(box, "OK", role="push button"))

    def test_a_refused_or_cancelled_bind_leaves_the_program_without_hot_keys_or_messages(self):
        for mode in ("refuse", "cancel"):
            with self.subTest(mode=mode):
                wl.reset()
                wl.set_mode(mode)
                app = self.start()
                c = Controls(app)
                bind = self.wait_bound(app)
                self.assertEqual(bind["mode"], mode)
                self.assertIn(NO_HOT_KEYS, app.output())
                self.assertEqual(app.output().count(NO_HOT_KEYS), 1, app.output())
                # Or the desktop would keep the keys from every other program.
                e2e.wait_until(lambda: wl.state()["sessions"][bind["session"]]["closed"], STEP_TIMEOUT,
                               "the session to be closed")
                self.assertTrue(wl.never(lambda: c.boxes(), 1.0), "a message box came up")
                self.assertEqual(wl.activate("start-stop"), 0)
                # The rest of the program is unaffected.
                e2e.press(c.start_stop)
                e2e.wait_name(c.start_stop, STOP, timeout=STEP_TIMEOUT)
                e2e.press(c.start_stop)
                e2e.wait_name(c.start_stop, START, timeout=STEP_TIMEOUT)
                app.cleanup()

    def test_a_declined_dialog_is_remembered_and_not_asked_again_until_the_setting_changes(self):
        config = tempfile.mkdtemp(prefix="tallowick-declined-")
        self.addCleanup(shutil.rmtree, config, True)
        wl.set_mode("cancel")
        app = wl.Tallowick(config_home=config, settings=in_order_settings(self.tracks))
        self.addCleanup(app.cleanup)
        self.wait_bound(app)
        e2e.wait_until(lambda: e2e.read_settings(config).get("Hot Keys On Desktop") == "declined", STEP_TIMEOUT,
                       "the decline to be remembered")
        stop_cleanly(app)
        cases = [
            ("declined", 0),  # no bind, no dialog, nothing said
            ("ask", 1),       # the user wants to be asked again
        ]
        for value, binds in cases:
            with self.subTest(value=value):
                wl.reset()
                wl.set_mode("accept")
                e2e.write_settings(config, dict(e2e.read_settings(config), **{"Hot Keys On Desktop": value}))
                app = wl.Tallowick(config_home=config)
                self.addCleanup(app.cleanup)
                c = Controls(app)
                if binds:
                    self.wait_bound(app)
                else:
                    e2e.wait_until(lambda: "declined at an earlier start" in app.output(), STEP_TIMEOUT,
                                   "the hot keys' log line")
                    self.assertTrue(wl.never(lambda: wl.state()["binds"], 2.0), wl.state())
                    self.assertNotIn(NO_HOT_KEYS, app.output())
                self.assertEqual(len(wl.state()["binds"]), binds)
                self.assertEqual(c.boxes(), [])
                stop_cleanly(app)

    def test_desktops_that_answer_differently(self):
        # frontend: the real 1.16, or the stand-in for 1.21 and later (Register first, an app id required), which
        # may send each request's Response ahead of the call's reply: the program sees the two in either order.
        cases = [
            # GNOME 48.0: a bind that worked, answered with a meaningless code.
            ("gnome48", "real", "gnome48"),
            # Plasma 6.7.4 and later list the ids bound before (here by the case above), and activate them only
            # after a bind in this session: bound again also behind a frontend without the registry.
            ("ids of earlier sessions listed", "real", "plasma674"),
            ("needs an app id", "stand-in", "accept"),
            # GNOME refuses a second bind in a session.
            ("one bind per session", "stand-in", "gnome48"),
            ("each answer before its call returns", "stand-in, answers first", "accept"),
        ]
        for name, frontend, mode in cases:
            with self.subTest(name):
                wl.reset()
                wl.set_mode(mode)
                if frontend != "real":
                    wl.take_frontend(answer_first=frontend == "stand-in, answers first")
                    self.addCleanup(wl.give_back_frontend)
                app = self.start()
                c = Controls(app)
                bind = self.wait_bound(app)
                self.assertNotIn(NO_HOT_KEYS, app.output())
                self.assertIn(BOUND, app.output())
                activate("start-stop")
                e2e.wait_name(c.start_stop, STOP, timeout=STEP_TIMEOUT)
                sessions = wl.state()["sessions"]
                if frontend != "real":
                    self.assertEqual(sessions[bind["session"]]["app_id"], wl.APP_ID)
                self.assertTrue(wl.never(lambda: len(wl.state()["binds"]) > 1, 0.5), wl.state()["binds"])
                self.assertEqual([s["binds"] for s in wl.state()["sessions"].values() if not s["closed"]], [1])
                stop_cleanly(app)
                if frontend != "real":
                    self.doCleanups()

    def test_the_keys_come_back_when_the_portal_or_the_session_goes(self):
        cases = [
            ("frontend killed and started again", wl.restart_frontend),
            ("session closed by the desktop", lambda: self.assertEqual(wl.close_sessions(), 1)),
        ]
        for name, disrupt in cases:
            with self.subTest(name):
                wl.reset()
                app = self.start()
                c = Controls(app)
                self.wait_bound(app)
                activate("start-stop")
                e2e.wait_name(c.start_stop, STOP, timeout=STEP_TIMEOUT)
                disrupt()
                # The first press that reaches a session of the program's again turns playing off.
                e2e.wait_until(lambda: wl.activate("start-stop") == 1, RECOVERY_TIMEOUT, "a session with the keys")
                e2e.wait_name(c.start_stop, START, timeout=RECOVERY_TIMEOUT)
                self.assertNotIn(NO_HOT_KEYS, app.output())
                self.assertEqual(c.boxes(), [])
                stop_cleanly(app)

    def test_a_second_copy_leaves_the_keys_with_the_first(self):
        first = self.start()
        one = Controls(first)
        self.wait_bound(first)
        second = self.start()
        two = Controls(second)
        e2e.wait_until(lambda: NO_HOT_KEYS in second.output(), STEP_TIMEOUT, "the second copy's log line")
        self.assertIn("another copy", second.output())
        # The second copy opened no session of its own, so the desktop never offers it the keys.
        self.assertEqual(len(wl.state()["sessions"]), 1)
        activate("start-stop")
        e2e.wait_name(one.start_stop, STOP, timeout=STEP_TIMEOUT)
        self.assertEqual(two.start_stop.get_name(), START)
        self.assertEqual(one.boxes() + two.boxes(), [])
        # The second copy ending takes nothing away from the first.
        second.send_signal(signal.SIGTERM)
        self.assertEqual(second.wait_exit(), 0, second.output())
        activate("start-stop")
        e2e.wait_name(one.start_stop, START, timeout=STEP_TIMEOUT)

    def test_the_tray_item_shows_the_icon_and_title_and_brings_the_hidden_window_back(self):
        # The first start's notice about the keys told at an earlier start: only the balloon is a notification.
        app = self.start(settings=dict(in_order_settings(self.tracks), **{"Hot Key Notices Shown": "portal"}))
        c = Controls(app)
        self.wait_bound(app)
        item = wl.tray_item()
        self.assertEqual(wl.item_property(item, "Title"), "Tallowick")
        tool_tip = wl.item_property(item, "ToolTip")
        self.assertIn("Tallowick", (tool_tip[2], tool_tip[3]))
        pixmaps = wl.item_property(item, "IconPixmap")
        self.assertTrue(pixmaps and all(w > 0 and h > 0 and len(data) == 4 * w * h for w, h, data in pixmaps),
                        "the item carries no icon")

        wl.minimise(app)
        e2e.wait_until(lambda: wl.toplevel(app) is None, STEP_TIMEOUT, "weston to take the window off the screen")
        # Qt on Wayland cannot learn that the compositor minimised the window, so the program may still take it
        # for shown; if it did hide itself into the tray, its first balloon waits up to 5 s, taking no hot keys,
        # and with no notification server here that wait runs out.
        if not c.shown():
            # The balloon is a notification of the program's own: when its time is up that one is closed, and
            # no other is sent in its place.
            shown = e2e.wait_until(lambda: wl.state()["notifications"], STEP_TIMEOUT, "the balloon's notification")
            e2e.wait_until(lambda: wl.state()["closed_notifications"], BALLOON_WAIT + STEP_TIMEOUT,
                           "the balloon to be closed")
            self.assertEqual(wl.state()["closed_notifications"], [shown[0]["id"]])
            self.assertEqual(len(wl.state()["notifications"]), 1, wl.state()["notifications"])
        activate("start-stop")
        e2e.wait_name(c.start_stop, STOP, timeout=STEP_TIMEOUT)
        self.assertIsNone(wl.toplevel(app), "a hot key brought the window back")

        wl.activate_item(item)
        e2e.wait_until(c.shown, STEP_TIMEOUT, "the window to come back")
        wl.wait_toplevel(app, timeout=STEP_TIMEOUT)
        e2e.wait_until(lambda: c.frame.get_state_set().contains(e2e.atspi().StateType.ACTIVE), STEP_TIMEOUT,
                       "the window to have the focus")
        self.assertEqual(c.boxes(), [])


    def test_a_second_start_with_a_focus_token_brings_the_first_copy_back(self):
        """A launcher hands its start an xdg-activation token; the second start hands it to the running copy,
        whose window comes back. Weston 10 offers no xdg_activation_v1 (checked below): the token cannot be used,
        and must not cost the window, hang or crash either copy. A token the compositor never issued is what
        every token is here."""
        globals_ = e2e.run(["weston-info"], timeout=10, check=False).stdout
        offers_activation = "xdg_activation_v1" in globals_
        app = self.start(env={"QT_LOGGING_RULES": "tallowick.activation.info=true"})
        c = Controls(app)
        self.wait_bound(app)
        for n, token in enumerate(["not-issued-by-weston", "f00d-1234_ \"quoted\"", "x" * 200]):
            with self.subTest(token=token[:30]):
                wl.minimise(app)
                e2e.wait_until(lambda: wl.toplevel(app) is None, STEP_TIMEOUT, "weston to take the window off")
                second = wl.Tallowick(config_home=app.config_home, env={"XDG_ACTIVATION_TOKEN": token})
                self.addCleanup(second.cleanup)
                self.assertEqual(second.wait_exit(), 0, second.output())
                wl.wait_toplevel(app, timeout=STEP_TIMEOUT)
                e2e.wait_until(c.shown, STEP_TIMEOUT, "the program to show its window")
                e2e.wait_until(lambda: f"activation token handed over: {token}" in app.output(), STEP_TIMEOUT,
                               "the token taken")
                # A newly mapped window gets the focus on weston, token or none.
                e2e.wait_until(lambda: c.frame.get_state_set().contains(e2e.atspi().StateType.ACTIVE),
                               STEP_TIMEOUT, "the window to have the focus")
                self.assertEqual([t["pid"] for t in wl.toplevels()], [app.pid])
                self.assertEqual(c.boxes(), [])
        # Still answering: a hot key runs its handler.
        activate("start-stop")
        e2e.wait_name(c.start_stop, STOP, timeout=STEP_TIMEOUT)
        print(f"weston offers xdg_activation_v1: {offers_activation}", file=sys.stderr)
        stop_cleanly(app)

class PortalTelling(unittest.TestCase):
    """What the user hears of the portal's keys, each behind the stand-in frontend (1.21's registry) unless a
    case says otherwise, at a first start and again at the next start of the same install."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tallowick-telling-")
        cls.tracks = e2e.make_tones(cls.folder, 2, TRACK_SECONDS, "track", 8000, 330)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def start(self, config, mode, take_frontend=False, **kw):
        """take_frontend: the stand-in frontend takes the real one's place until the case ends; otherwise the
        frontend stays as it is."""
        wl.reset()
        wl.set_mode(mode)
        if take_frontend:
            wl.take_frontend()
            self.addCleanup(wl.give_back_frontend)
        # The list at the first start only: settings written again would drop what the program remembered.
        first = not os.path.exists(e2e.settings_path(config))
        app = wl.Tallowick(config_home=config, settings=in_order_settings(self.tracks) if first else None, **kw)
        self.addCleanup(app.cleanup)
        return app, Controls(app)

    @contextlib.contextmanager
    def cleaned_up(self):
        """Each case ends its programs and gives the frontend back, also when it fails."""
        try:
            yield
        finally:
            self.doCleanups()

    def config(self):
        config = tempfile.mkdtemp(prefix="tallowick-telling-config-")
        self.addCleanup(shutil.rmtree, config, True)
        return config

    def said(self, app, text):
        try:
            return e2e.wait_until(lambda: [n for n in wl.state()["notifications"] if text in n["body"]], STEP_TIMEOUT,
                                  f"a notification saying {text!r}")
        except e2e.E2EError as error:
            raise e2e.E2EError(f"{error}; the program said:\n{app.output()}\nthe desktop saw: {wl.state()}") from None

    def test_the_first_start_names_the_keys_once_and_a_click_opens_the_desktop_dialog_where_offered(self):
        cases = [
            # mode, whether the portal offers ConfigureShortcuts (version 2)
            ("accept", False),
            ("version2", True),
        ]
        for mode, configurable in cases:
            with self.subTest(mode=mode), self.cleaned_up():
                config = self.config()
                app, c = self.start(config, mode, take_frontend=True)
                notice = self.said(app, FIRST_START)[0]
                for part in ("Ctrl+Shift+X", "Ctrl+Shift+B", "keyboard shortcut settings"):
                    self.assertIn(part, notice["body"])
                self.assertEqual("Click this notice" in notice["body"], configurable, notice["body"])
                session = [h for h, s in wl.state()["sessions"].items() if not s["closed"]]
                wl.invoke_action(notice["id"])
                if configurable:
                    configured = e2e.wait_until(lambda: wl.state()["configured"], STEP_TIMEOUT, "ConfigureShortcuts")
                    self.assertEqual([x["session"] for x in configured], session)
                else:
                    self.assertTrue(wl.never(lambda: wl.state()["configured"], 1.0), wl.state()["configured"])
                self.assertNotIn("did not open", app.output())
                stop_cleanly(app)

                app, c = self.start(config, mode)
                wl.wait_binds(1)
                activate("start-stop")
                e2e.wait_name(c.start_stop, STOP, timeout=STEP_TIMEOUT)
                self.assertEqual(first_start_notices(), [])
                self.assertEqual(hot_key_notices(), [])
                stop_cleanly(app)

    def test_hyprland_gets_the_configuration_line_once_per_install_and_only_with_a_registered_app_id(self):
        cases = [
            # frontend, what the first start says
            ("stand-in with the registry", HYPRLAND_LINE),
            # The real 1.16 has no registry: the desktop knows the program by no id, so no line can name it.
            ("real 1.16", "This desktop gave the hot keys no keys"),
        ]
        for frontend, told in cases:
            with self.subTest(frontend), self.cleaned_up():
                config = self.config()
                stand_in = frontend.startswith("stand-in")
                app, c = self.start(config, "hyprland", take_frontend=stand_in)
                notice = self.said(app, told)
                self.assertEqual(len(hot_key_notices()), 1, hot_key_notices())
                if not stand_in:
                    self.assertNotIn("global,", notice[0]["body"])
                stop_cleanly(app)

                app, c = self.start(config, "hyprland")
                wl.wait_binds(1)
                e2e.wait_until(lambda: BOUND in app.output(), STEP_TIMEOUT, "the bind's log line")
                if stand_in:
                    self.assertTrue(wl.never(hot_key_notices, 2.0), hot_key_notices())
                else:
                    # Without the line there is nothing to remember: told once a run.
                    self.said(app, told)
                stop_cleanly(app)

    def test_a_missing_desktop_entry_is_named_not_called_unavailable(self):
        app, c = self.start(self.config(), "no-desktop-entry", take_frontend=True)
        notice = self.said(app, "desktop")
        self.assertIn(f"finds no {wl.APP_ID}.desktop", notice[0]["body"])
        self.assertNotIn("not available", notice[0]["body"])
        self.assertEqual(len(hot_key_notices()), 1, hot_key_notices())
        self.assertIn("finds no", app.output())
        self.assertEqual(wl.state()["sessions"], {})
        self.assertEqual(c.boxes(), [])


class GnomeBackendRestart(unittest.TestCase):
    def test_the_keys_come_back_when_gnome_backend_restarts_while_the_frontend_stays(self):
        folder = tempfile.mkdtemp(prefix="tallowick-gnome-restart-")
        self.addCleanup(shutil.rmtree, folder, True)
        tracks = e2e.make_tones(folder, 2, TRACK_SECONDS, "track", 8000, 330)
        wl.reset()
        wl.set_mode("gnome48")
        wl.take_frontend()
        self.addCleanup(wl.give_back_frontend)
        wl.restart_backend()
        app = wl.Tallowick(settings=in_order_settings(tracks))
        self.addCleanup(app.cleanup)
        c = Controls(app)
        wl.wait_binds(1)
        activate("start-stop")
        e2e.wait_name(c.start_stop, STOP, timeout=STEP_TIMEOUT)
        wl.restart_backend()
        # The old session hears nothing now; the first press that reaches a new one turns playing off.
        e2e.wait_until(lambda: wl.activate("start-stop") == 1, RECOVERY_TIMEOUT, "a session with the keys again")
        e2e.wait_name(c.start_stop, START, timeout=RECOVERY_TIMEOUT)
        self.assertIn("restarted; setting up again", app.output())
        self.assertNotIn(NO_HOT_KEYS, app.output())
        self.assertEqual(hot_key_notices(), [])
        stop_cleanly(app)


# The program on the X11 desktop of scripts/with-desktop.sh, on a GNOME session without Wayland.
GNOME_XORG = {"QT_QPA_PLATFORM": "xcb", "WAYLAND_DISPLAY": "", "XDG_SESSION_TYPE": "x11",
              "XDG_CURRENT_DESKTOP": "GNOME"}


class GnomeOnXorg(unittest.TestCase):
    """GNOME on Xorg tries the portal first (here the real 1.16 frontend with the stand-in behind it) and keeps
    it only when it binds with triggers; otherwise the program grabs the keys on the X server as elsewhere."""

    def test_the_portal_where_it_gives_triggers_and_x_grabs_where_it_does_not(self):
        import test_hotkeys
        folder = tempfile.mkdtemp(prefix="tallowick-gnome-xorg-")
        self.addCleanup(shutil.rmtree, folder, True)
        tracks = e2e.make_tones(folder, 2, TRACK_SECONDS, "track", 8000, 330)
        # See test_hotkeys: the first XTEST key of a fresh X server makes every client grab again.
        test_hotkeys.hot_key("shift")
        cases = [
            # mode, who holds the keys
            ("gnome48", "portal"),
            ("hyprland", "x11"),   # bound without a trigger
            ("refuse", "x11"),
        ]
        for mode, holder in cases:
            with self.subTest(mode=mode):
                wl.reset()
                wl.set_mode(mode)
                app = e2e.Tallowick(settings=in_order_settings(tracks), env=GNOME_XORG)
                self.addCleanup(app.cleanup)
                c = test_hotkeys.Controls(app)
                bind = wl.wait_binds(1)[-1]
                other = test_hotkeys.OtherClient()
                self.addCleanup(other.close)
                if holder == "portal":
                    e2e.wait_until(lambda: BOUND in app.output(), STEP_TIMEOUT, "the bind's log line")
                    activate("start-stop")
                    e2e.wait_name(c.start_stop, STOP, timeout=STEP_TIMEOUT)
                    # No X grab beside the portal's: the key stays free for GNOME's own grab.
                    self.assertTrue(other.grab("x", test_hotkeys.ctrl_shift()), "the program grabbed Ctrl+Shift+X")
                    other.ungrab("x", test_hotkeys.ctrl_shift())
                else:
                    e2e.wait_until(lambda: "taken over by the next route" in app.output(), STEP_TIMEOUT,
                                   "the X grabs to take over")
                    e2e.wait_until(lambda: wl.state()["sessions"][bind["session"]]["closed"], STEP_TIMEOUT,
                                   "the portal session to be closed")
                    test_hotkeys.hot_key("ctrl+shift+x")
                    e2e.wait_name(c.start_stop, STOP, timeout=STEP_TIMEOUT)
                    self.assertFalse(other.grab("x", test_hotkeys.ctrl_shift()), "Ctrl+Shift+X is not grabbed")
                    self.assertEqual(wl.activate("start-stop"), 0)
                    self.assertNotIn("not available", " ".join(n["body"] for n in wl.state()["notifications"]))
                    self.assertNotIn("global,", " ".join(n["body"] for n in wl.state()["notifications"]))
                ok, boxes = c.no_message_box()
                self.assertTrue(ok, boxes)
                stop_cleanly(app)


if __name__ == "__main__":
    wl.require_wayland()
    unittest.main(verbosity=2)
