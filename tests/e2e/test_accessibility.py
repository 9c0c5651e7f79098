# SPDX-License-Identifier: GPL-3.0-or-later
"""What a screen reader finds of the real binary on the accessibility bus:
the main window announced as a window, every control with its role, name,
states and interfaces, a play order chosen through the bus that is
applied, saved at close and shown again at the next start, and the entry
that plays announced as one and the same object at every change of track."""
import os
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tallowick_e2e as e2e  # noqa: E402

BUTTONS = [
    "Add WAV File(s)",
    "Add All WAV File(s) In Folder",
    "Clear List",
    "Load Sample/Example Files",
    e2e.START,
    e2e.PAUSE,
    "Previous WAV (Ctrl+Shift+Z)",
    "Next WAV (Ctrl+Shift+B)",
]
RANDOMLY = "Play randomly"
IN_ORDER = "Play in order"
LIST_NAME = "WAV File(s)"
COLUMN = "WAV File(s)"
STEP_TIMEOUT = 10.0
# The column header is reached through a cell of the first row, so the list holds entries.
ENTRIES = ["/srv/sounds/first.wav", "/srv/sounds/second.wav"]


def states(acc):
    return acc.get_state_set()


def is_checked(acc):
    return states(acc).contains(e2e.atspi().StateType.CHECKED)


class MainWindowOnTheBus(unittest.TestCase):
    def check_slider(self, slider):
        self.assertIn("Value", slider.get_interfaces())
        self.assertEqual((slider.get_minimum_value(), slider.get_maximum_value()), (0, 100))
        self.assertEqual(slider.get_current_value(), 50, "the level is 50 when none is stored")

    def check_list(self, view):
        self.assertIn("Table", view.get_interfaces())
        self.assertGreaterEqual(view.get_n_columns(), 1)
        self.assertEqual(e2e.table_rows(view), ENTRIES)
        header = view.get_column_header(0)
        self.assertIsNotNone(header, "the list's column has no header object")
        self.assertEqual(header.get_name(), COLUMN)
        self.assertEqual(view.get_column_description(0), COLUMN)

    def test_window_and_controls_show_their_roles_names_states_and_interfaces(self):
        Atspi = e2e.atspi()
        R = Atspi.Role
        S = Atspi.StateType
        # (name, accepted roles, further check)
        expected = [(caption, (R.PUSH_BUTTON,), None) for caption in BUTTONS]
        expected += [(caption, (R.RADIO_BUTTON,), None) for caption in (RANDOMLY, IN_ORDER)]
        expected += [
            ("Volume Control", (R.SLIDER,), self.check_slider),
            (LIST_NAME, (R.TABLE, R.TREE_TABLE, R.TREE), self.check_list),
        ]
        with e2e.Tallowick(settings={"Files": e2e.stored_list(ENTRIES)}) as app:
            app.wait_window()
            acc = app.accessible()
            windows = e2e.wait_until(
                lambda: [c for c in e2e.children(acc) if c.get_name() == e2e.WINDOW_TITLE], STEP_TIMEOUT,
                "the main window among the application's children")
            self.assertEqual(len(windows), 1, "exactly one top-level object carries the caption")
            window = windows[0]
            self.assertEqual(window.get_role(), R.FRAME, f"main window role is {e2e.role_name(window)!r}")

            for name, roles, check in expected:
                with self.subTest(control=name):
                    control = e2e.find(window, name, timeout=STEP_TIMEOUT)
                    self.assertIn(control.get_role(), roles, f"role {e2e.role_name(control)!r}")
                    for state in (S.ENABLED, S.SENSITIVE, S.SHOWING):
                        self.assertTrue(states(control).contains(state), f"{name!r} is not {state.value_nick}")
                    if check:
                        check(control)

            radios = [e2e.find(window, caption, role="radio button") for caption in (RANDOMLY, IN_ORDER)]
            self.assertEqual([is_checked(r) for r in radios], [True, False],
                             "exactly one play order, random when none is stored")
            app.close_via_wm()
            self.assertEqual(app.wait_exit(), 0, app.output())


class PlayOrderThroughTheBus(unittest.TestCase):
    # (button to choose, the one selected before, Option1 and Option2 saved)
    CASES = [
        (IN_ORDER, RANDOMLY, {"Option1": "0", "Option2": "1"}),
        (RANDOMLY, IN_ORDER, {"Option1": "1", "Option2": "0"}),
    ]

    def test_choice_by_action_is_saved_at_close_and_shown_at_the_next_start(self):
        for chosen, before, saved in self.CASES:
            with self.subTest(chosen=chosen):
                start = {"Option1": saved["Option2"], "Option2": saved["Option1"]}
                with e2e.Tallowick(settings=start) as app:
                    app.wait_window()
                    acc = app.accessible()
                    target = e2e.find(acc, chosen, role="radio button")
                    other = e2e.find(acc, before, role="radio button")
                    self.assertTrue(is_checked(other) and not is_checked(target), "the stored order at start")

                    e2e.press(target)
                    e2e.wait_until(lambda: is_checked(target) and not is_checked(other), STEP_TIMEOUT,
                                   f"{chosen!r} to become the checked button")
                    app.close_via_wm()
                    self.assertEqual(app.wait_exit(), 0, app.output())
                    values = app.settings()
                    self.assertEqual({k: values.get(k) for k in saved}, saved,
                                     f"settings after choosing {chosen!r}")

                    with e2e.Tallowick(config_home=app.config_home) as again:
                        again.wait_window()
                        acc = again.accessible()
                        self.assertTrue(is_checked(e2e.find(acc, chosen, role="radio button")),
                                        f"{chosen!r} is not checked after a restart")
                        self.assertFalse(is_checked(e2e.find(acc, before, role="radio button")))
                        again.close_via_wm()
                        self.assertEqual(again.wait_exit(), 0, again.output())


class SelectionHeardOnTheBus(unittest.TestCase):
    CHANGES = 12

    def test_each_entry_is_announced_as_the_same_object_at_every_change_of_track(self):
        Atspi = e2e.atspi()
        from gi.repository import GLib

        heard = []  # (entry, object path) of each entry announced as selected

        def on_event(event):
            if event.detail1 == 1 and event.source is not None:
                heard.append((event.source.get_name(), event.source.path))

        listener = Atspi.EventListener.new(on_event)
        listener.register("object:state-changed:selected")
        self.addCleanup(listener.deregister, "object:state-changed:selected")
        with tempfile.TemporaryDirectory(prefix="tallowick-e2e-") as folder:
            files = e2e.make_tones(folder, 4, 0.4, "short", 44100, 330)
            settings = {"Files": e2e.stored_list(files), "Option1": "1", "Option2": "0"}
            with e2e.Tallowick(settings=settings) as app:
                app.wait_window()
                button = e2e.find(app.accessible(), e2e.START, role="push button")
                e2e.press(button)
                context = GLib.MainContext.default()
                end = time.monotonic() + 30
                while len(heard) < self.CHANGES and time.monotonic() < end:
                    context.iteration(False)
                    time.sleep(0.01)
                e2e.press(button)
                app.close_via_wm()
                self.assertEqual(app.wait_exit(), 0, app.output())
        self.assertGreaterEqual(len(heard), self.CHANGES, f"too few selections announced: {heard}")
        paths = {}
        for entry, path in heard:
            self.assertIn(entry, files)
            paths.setdefault(entry, set()).add(path)
        # A new object per announcement was one the program kept forever, so memory grew with every track.
        for entry, seen in paths.items():
            self.assertEqual(len(seen), 1, f"{entry} was announced as {len(seen)} different objects")


if __name__ == "__main__":
    e2e.require_desktop()
    unittest.main(verbosity=2)
