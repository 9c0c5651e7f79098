# SPDX-License-Identifier: GPL-3.0-or-later
"""The real binary starts with all its controls, restores the stored list,
and writes the list back on every way of closing it; a kill in the middle of
that save never leaves a torn settings file."""
import os
import signal
import stat
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tallowick_e2e as e2e  # noqa: E402

SEP = e2e.SEPARATOR

BUTTONS = [
    "Add WAV File(s)",
    "Add All WAV File(s) In Folder",
    "Clear List",
    "Load Sample/Example Files",
    "Start Playing (Ctrl+Shift+X)",
    "Pause (Ctrl+Shift+C)",
    "Previous WAV (Ctrl+Shift+Z)",
    "Next WAV (Ctrl+Shift+B)",
]

# Entries that the settings file's own syntax could mangle (quotes, "=",
# ";", ",", "#", a leading and a trailing blank, non-ASCII) and a duplicate,
# so a save that drops, trims, reorders or de-duplicates shows up.
ENTRIES = [
    "/srv/sounds/a.wav",
    " /srv/sounds/leading space.wav",
    "/srv/sounds/a.wav",
    "/srv/sounds/x=1; y,2 #\"q\".wav",
    "/srv/sounds/trailing.wav ",
    "/srv/sounds/Grüße ünd ñ.wav",
]
STORED_FILES = "".join(e + SEP for e in ENTRIES)
OTHER_KEYS = {"Option1": "0", "Option2": "1", "Volume Level": "37", "LastFolder": "/srv/sounds"}


def _close_wm(app):
    app.close_via_wm()


def _alt_f4(app):
    app.close_with_alt_f4()


def _signal(sig):
    def close(app):
        app.wait_window()
        app.send_signal(sig)
    return close


CLOSE_ROUTES = [
    ("window manager close", _close_wm),
    ("Alt+F4", _alt_f4),
    ("SIGTERM", _signal(signal.SIGTERM)),
    ("SIGINT", _signal(signal.SIGINT)),
    ("SIGHUP", _signal(signal.SIGHUP)),
]


def file_mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


class StartWindow(unittest.TestCase):
    def test_window_shows_every_control_on_an_empty_store(self):
        with e2e.Tallowick() as app:
            app.wait_window()
            acc = app.accessible()
            for caption in BUTTONS:
                with self.subTest(button=caption):
                    e2e.find(acc, caption, role="push button")
            for caption in ("Play randomly", "Play in order"):
                with self.subTest(radio=caption):
                    e2e.find(acc, caption, role="radio button")
            table = e2e.find(acc, "WAV File(s)")
            self.assertEqual(e2e.table_rows(table), [], "a first start must show an empty list")
            self.assertTrue(e2e.find(acc, "Play randomly", role="radio button").get_state_set()
                            .contains(e2e.atspi().StateType.CHECKED), "random play is the first-start default")
            self.assertEqual(e2e.value(e2e.find(acc, "Volume Control", role="slider")), 50)
            app.close_via_wm()
            self.assertEqual(app.wait_exit(), 0, app.output())


class ListSurvivesClose(unittest.TestCase):
    def run_once(self, close, clear_first):
        with e2e.Tallowick(settings=dict(OTHER_KEYS, Files=STORED_FILES)) as app:
            app.wait_window()
            acc = app.accessible()
            table = e2e.find(acc, "WAV File(s)")
            self.assertEqual(e2e.table_rows(table), ENTRIES, "the restored list differs from the stored one")
            if clear_first:
                e2e.press(e2e.find(acc, "Clear List", role="push button"))
                e2e.wait_until(lambda: table.get_n_rows() == 0, 10, "Clear List to empty the list")
            close(app)
            status = app.wait_exit()
            self.assertEqual(status, 0, f"exit status {status}; output:\n{app.output()}")
            saved = app.settings()
            self.assertEqual(file_mode(app.settings_file()), 0o600, "the settings file must be owner-only")
        return saved

    def test_each_close_route_saves_the_list(self):
        for route, close in CLOSE_ROUTES:
            for clear_first in (False, True):
                with self.subTest(route=route, cleared=clear_first):
                    saved = self.run_once(close, clear_first)
                    # A cleared list proves the close wrote "Files"; an
                    # unchanged one proves the write keeps every entry exactly.
                    self.assertEqual(saved.get("Files"), "" if clear_first else STORED_FILES)
                    for key, value in OTHER_KEYS.items():
                        self.assertEqual(saved.get(key), value, f"{key} changed by start-up and close")

    def test_hand_edited_list_is_restored_and_saved_in_the_program_own_form(self):
        # Blank pieces are skipped and a missing trailing separator still
        # gives the last entry; the save then writes one separator per entry.
        stored = "  " + SEP + "/srv/b.wav" + SEP + SEP + "   " + SEP + " /srv/c.wav" + SEP + "/srv/b.wav"
        expected = ["/srv/b.wav", " /srv/c.wav", "/srv/b.wav"]
        with e2e.Tallowick(settings={"Files": stored}) as app:
            app.wait_window()
            table = e2e.find(app.accessible(), "WAV File(s)")
            self.assertEqual(e2e.table_rows(table), expected)
            app.close_via_wm()
            self.assertEqual(app.wait_exit(), 0, app.output())
            self.assertEqual(app.settings().get("Files"), "".join(e + SEP for e in expected))


@unittest.skip("a second start on one settings file now raises the first and exits; the copies meet only "
               "without a session bus, which this test cannot yet drive over the accessibility bus")
class TwoCopiesAutosaving(unittest.TestCase):
    """Two copies on one settings file, each saving its own list shortly
    after changing it: the copy closed last leaves its list, whichever saved
    last before the closes."""

    def test_the_copy_closed_last_keeps_its_list(self):
        stored = ["/srv/two/a.wav", "/srv/two/b.wav", "/srv/two/c.wav"]
        for last in ("first", "second"):
            with self.subTest(closed_last=last), tempfile.TemporaryDirectory(prefix="tallowick-e2e-two-") as home:
                e2e.write_settings(home, {"Files": e2e.stored_list(stored)})
                with e2e.Tallowick(config_home=home) as first, e2e.Tallowick(config_home=home) as second:
                    tables = {}
                    for name, app in (("first", first), ("second", second)):
                        app.wait_window()
                        tables[name] = e2e.find(app.accessible(), "WAV File(s)")
                        self.assertEqual(e2e.table_rows(tables[name]), stored, name)
                    # The first copy empties its list, then the second adds the samples to its own; each change
                    # is on disk before the next is made.
                    e2e.press(e2e.find(first.accessible(), "Clear List", role="push button"))
                    e2e.wait_until(lambda: first.settings().get("Files") == "", 10, "the first copy's autosave")
                    acc = second.accessible()
                    e2e.press(e2e.find(acc, "Load Sample/Example Files", role="push button"))
                    e2e.press(e2e.find(e2e.wait_dialog(acc), "No", role="push button"))
                    e2e.wait_until(lambda: tables["second"].get_n_rows() > len(stored), 10, "the samples")
                    grown = e2e.table_rows(tables["second"])
                    e2e.wait_until(lambda: second.settings().get("Files") == e2e.stored_list(grown), 10,
                                   "the second copy's autosave")
                    order = (second, first) if last == "first" else (first, second)
                    for app in order:
                        app.close_via_wm()
                        self.assertEqual(app.wait_exit(), 0, app.output())
                    expected = [] if last == "first" else grown
                    self.assertEqual(e2e.read_settings(home).get("Files"), e2e.stored_list(expected))


# ---------------------------------------------------------------------------
# SIGKILL while the close writes a large list

BIG = 100_000


def big_list(tag):
    return "".join(f"/srv/{tag}/track {i:06d}.wav{SEP}" for i in range(BIG))


def replace_files_atomically(path, files_value):
    """Puts a different "Files" into the settings file while the program
    runs, keeping its other lines and its mode, with a rename so that the
    program never reads a half-written file of ours."""
    with open(path, encoding="utf-8", newline="") as f:
        lines = f.read().split("\n")
    new_line = "Files=" + e2e.ini_escape_value(files_value)
    replaced = False
    for i, line in enumerate(lines):
        if line.startswith("Files="):
            lines[i] = new_line
            replaced = True
    if not replaced:
        at = next(i for i, line in enumerate(lines) if line.strip() == "[Tallowick]")
        lines.insert(at + 1, new_line)
    tmp = path + ".e2e-tmp"
    with open(tmp, "w", encoding="utf-8", newline="") as f:
        f.write("\n".join(lines))
    os.chmod(tmp, file_mode(path))
    os.rename(tmp, path)
    # The program's settings object notices changes by size and time; a
    # coarse clock could hide ours.
    future = time.time() + 2
    os.utime(path, (future, future))


class KillDuringSave(unittest.TestCase):
    """The program restores list A; the file is then switched to list B
    behind its back, so at close the file changes from B (old) to A (new),
    both large. Whatever moment SIGKILL hits, the file must parse and hold
    one of the two, with the other keys intact."""

    def start_with_switched_file(self, config_home):
        new_value = big_list("new")
        old_value = big_list("old")
        app = e2e.Tallowick(config_home=config_home,
                            settings={"Files": new_value, "Option1": "0", "Option2": "1"})
        try:
            app.wait_window(timeout=60)
            path = app.settings_file()
            # Start-up rewrites the file (the restored level is saved again);
            # wait for its mode to show that before swapping in the old list.
            e2e.wait_until(lambda: file_mode(path) == 0o600, 20,
                           "start-up to rewrite the settings file owner-only")
            replace_files_atomically(path, old_value)
        except BaseException:
            app.cleanup()
            raise
        return app, old_value, new_value

    def check_file(self, config_home, old_value, new_value, when):
        path = e2e.settings_path(config_home)
        self.assertTrue(os.path.exists(path), f"{when}: the settings file is gone")
        self.assertEqual(file_mode(path), 0o600, f"{when}: the settings file is not owner-only")
        saved = e2e.read_settings(config_home)
        files = saved.get("Files")
        self.assertIn(files, (old_value, new_value),
                      f"{when}: 'Files' is torn ({len(files or '')} characters, neither the old nor the new list)")
        self.assertEqual((saved.get("Option1"), saved.get("Option2")), ("0", "1"), f"{when}: other keys lost")
        return "new" if files == new_value else "old"

    def wait_for_open_file(self, app, other_than_settings):
        """Waits until the program has a file of the settings folder open
        (the lock file aside): the settings file itself, or with
        other_than_settings any other one, such as an unnamed temporary
        file that shows as "#inode (deleted)"."""
        folder = os.path.dirname(app.settings_file())
        fd_dir = f"/proc/{app.pid}/fd"

        def open_file():
            if not app.running():
                return "(missed: the program had already ended)"
            try:
                names = os.listdir(fd_dir)
            except OSError:
                return None
            for fd in names:
                try:
                    target = os.readlink(os.path.join(fd_dir, fd))
                except OSError:
                    continue
                if not target.startswith(folder + "/") or target.endswith(".lock"):
                    continue
                if (target == app.settings_file()) != other_than_settings:
                    return target
            return None
        return e2e.wait_until(open_file, 30, "the program to open a file of its settings folder", interval=0.0005)

    def test_sigkill_at_any_moment_of_the_close_leaves_old_or_new_file(self):
        # One undisturbed close first: it must write the new list, and its
        # length sets the moments at which the later runs are killed.
        with tempfile.TemporaryDirectory(prefix="tallowick-e2e-kill-") as home:
            app, old_value, new_value = self.start_with_switched_file(home)
            with app:
                table = e2e.find(app.accessible(), "WAV File(s)")
                self.assertEqual(table.get_n_rows(), BIG, "the large stored list was not restored whole")
                self.assertEqual([table.get_accessible_at(r, 0).get_name() for r in (0, BIG - 1)],
                                 ["/srv/new/track 000000.wav", f"/srv/new/track {BIG - 1:06d}.wav"])
                begin = time.monotonic()
                app.close_via_wm()
                self.assertEqual(app.wait_exit(timeout=60), 0, app.output())
                close_time = time.monotonic() - begin
            self.assertEqual(self.check_file(home, old_value, new_value, "undisturbed close"), "new")

        outcomes = []
        # Fixed moments spread over the close, then two moments seen from
        # the outside: the program holding the settings file open (the save's
        # re-read) and holding another file of that folder open (the new
        # file being written, before its rename).
        moments = [0.0, 0.1, 0.25, 0.4, 0.55, 0.7, 0.85, "reading", "writing"]
        for moment in moments:
            when = (f"kill {moment * close_time * 1000:.0f} ms into the close" if isinstance(moment, float)
                    else f"kill while {moment} the settings file")
            with self.subTest(when=when), tempfile.TemporaryDirectory(prefix="tallowick-e2e-kill-") as home:
                app, old_value, new_value = self.start_with_switched_file(home)
                with app:
                    app.close_via_wm()
                    if isinstance(moment, float):
                        time.sleep(moment * close_time)
                    else:
                        seen = self.wait_for_open_file(app, moment == "writing")
                        print(f"{when}: {seen}", file=sys.stderr)
                    app.send_signal(signal.SIGKILL)
                    app.wait_exit()
                    outcomes.append(self.check_file(home, old_value, new_value, when))
        # Not an assertion on timing: only a record of what the kills hit.
        print(f"close took {close_time:.2f} s; outcomes by moment: {outcomes}", file=sys.stderr)


if __name__ == "__main__":
    e2e.require_desktop()
    unittest.main(verbosity=2)
