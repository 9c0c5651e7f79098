# SPDX-License-Identifier: GPL-3.0-or-later
""""Add All WAV File(s) In Folder" through the program's real folder dialog:
the whole tree's WAV files arrive in the expected order, the chosen folder is
remembered, and cancelling changes nothing."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tallowick_e2e as e2e  # noqa: E402

SEP = e2e.SEPARATOR
BUTTON = "Add All WAV File(s) In Folder"
DIALOG_TITLE = "Please select folder:"

# Relative paths of the tree; None marks a file that must not be imported.
# Names are chosen so that a case-sensitive sort, a depth-first walk or an
# extension test that minds letter case each give a different list.
TREE = [
    ("C.wav", True),
    ("b song #1.WAV", True),
    ("a.wav", True),
    ("notes.txt", False),
    ("a.wav.bak", False),
    ("wav", False),
    ("~temp.wav", False),          # tilde names are skipped
    (".hidden.wav", False),        # a dot-file counts as hidden + archive
    ("Beta/z.wav", True),
    ("Beta/Deep/d.Wav", True),
    ("Beta/Deep/readme.md", False),
    ("alpha/y.wav", True),
    ("alpha/X.WAV", True),
    ("alpha/sound.mp3", False),
    (".dotdir/inside.wav", False),  # dot-folders below the start are not entered
]

# The chosen folder's files by name ignoring case, then the first level's
# folders in the same order, then the second level.
EXPECTED = [
    "a.wav", "b song #1.WAV", "C.wav",
    "alpha/X.WAV", "alpha/y.wav",
    "Beta/z.wav",
    "Beta/Deep/d.Wav",
]


def make_tree(root):
    for rel, _ in TREE:
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(b"RIFF\0\0\0\0WAVE")  # contents do not matter to the import


def dialog_window(app):
    return app.wait_window(DIALOG_TITLE, timeout=15)


def dialog_gone(app):
    e2e.wait_until(lambda: not app.windows(DIALOG_TITLE, visible_only=True), 15,
                   "the folder dialog to close")


def wait_dialog_opens_at(app, folder):
    """The dialog's "Look in:" box names the folder it shows."""
    dialog = e2e.find(app.accessible(), DIALOG_TITLE, role="dialog", timeout=15)

    def look_in():
        boxes = e2e.find_all(dialog, role="combo box")
        return boxes[0].get_name() if boxes else None
    try:
        e2e.wait_until(lambda: look_in() == folder, 10, f"the dialog to open at {folder!r}")
    except e2e.E2EError as err:
        raise AssertionError(f"{err}; it shows {look_in()!r}")


def choose_folder(app, folder):
    """Types the folder into the dialog's name field and confirms, as a
    person with a keyboard would."""
    win = dialog_window(app)
    e2e.run(["xdotool", "windowactivate", "--sync", str(win)], timeout=10, check=False)
    e2e.run(["xdotool", "key", "--clearmodifiers", "ctrl+a", "BackSpace"], timeout=10)
    e2e.run(["xdotool", "type", "--delay", "5", "--clearmodifiers", folder], timeout=30)
    e2e.run(["xdotool", "key", "--clearmodifiers", "Return"], timeout=10)
    dialog_gone(app)


class AddFolder(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="tallowick-e2e-folder-")
        self.addCleanup(self.tmp.cleanup)
        self.root = os.path.join(self.tmp.name, "my tunes")
        make_tree(self.root)

    def wait_rows(self, table, expected, when):
        """Entries arrive one by one while the scan runs: wait for the whole
        list, then compare, so a wrong list fails with its difference."""
        try:
            e2e.wait_until(lambda: e2e.table_rows(table) == expected, 20, f"the list {when}")
        except e2e.E2EError:
            pass
        self.assertEqual(e2e.table_rows(table), expected, when)

    def test_folder_tree_is_added_in_order_and_remembered(self):
        existing = "/srv/already/there.wav"
        with e2e.Tallowick(settings={"Files": existing + SEP}) as app:
            app.wait_window()
            acc = app.accessible()
            table = e2e.find(acc, "WAV File(s)")
            e2e.press(e2e.find(acc, BUTTON, role="push button"))
            choose_folder(app, self.root)

            # The folder is stored as soon as it is chosen, not at close.
            e2e.wait_until(lambda: app.settings().get("LastFolder") == self.root, 10,
                           f"LastFolder to become {self.root!r} (now {app.settings().get('LastFolder')!r})")
            expected = [existing] + [os.path.join(self.root, rel) for rel in EXPECTED]
            self.wait_rows(table, expected, "after importing the folder")

            # Importing the same folder again appends every file a second
            # time; the dialog now starts where the last choice was made.
            e2e.press(e2e.find(acc, BUTTON, role="push button"))
            wait_dialog_opens_at(app, self.root)
            choose_folder(app, self.root)
            expected_twice = expected + expected[1:]
            self.wait_rows(table, expected_twice, "after importing the folder a second time")

            app.close_via_wm()
            self.assertEqual(app.wait_exit(), 0, app.output())
            saved = app.settings()
            self.assertEqual(saved.get("Files"), "".join(e + SEP for e in expected_twice))
            self.assertEqual(saved.get("LastFolder"), self.root)

    def test_cancelled_dialog_changes_nothing(self):
        stored = {"Files": "/srv/a.wav" + SEP + "/srv/b.wav" + SEP, "LastFolder": self.root}
        with e2e.Tallowick(settings=stored) as app:
            app.wait_window()
            acc = app.accessible()
            table = e2e.find(acc, "WAV File(s)")
            e2e.press(e2e.find(acc, BUTTON, role="push button"))
            win = dialog_window(app)
            # A stored choice from an earlier run is where the dialog starts.
            wait_dialog_opens_at(app, self.root)
            e2e.run(["xdotool", "windowactivate", "--sync", str(win)], timeout=10, check=False)
            e2e.run(["xdotool", "key", "--clearmodifiers", "Escape"], timeout=10)
            dialog_gone(app)
            # The program is back to normal: it answers and still shows the list.
            self.assertEqual(e2e.table_rows(table), ["/srv/a.wav", "/srv/b.wav"])
            self.assertTrue(app.running(), app.output())
            app.close_via_wm()
            self.assertEqual(app.wait_exit(), 0, app.output())
            saved = app.settings()
            self.assertEqual(saved.get("LastFolder"), self.root)
            self.assertEqual(saved.get("Files"), stored["Files"])


if __name__ == "__main__":
    e2e.require_desktop()
    unittest.main(verbosity=2)
