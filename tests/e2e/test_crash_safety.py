# SPDX-License-Identifier: GPL-3.0-or-later
"""What must survive a crash or an interrupted close. List edits reach the
settings file shortly after they are made, so a SIGKILL once they are there
loses none of them; a close in the middle of a folder scan ends the process at once,
with the list and a volume level set a moment before saved."""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tallowick_e2e as e2e  # noqa: E402
import test_add_folder  # noqa: E402

STORED = ["/srv/kill/a.wav", "/srv/kill/b.wav", "/srv/kill/c.wav"]


def add_samples(app, acc, table):
    e2e.press(e2e.find(acc, "Load Sample/Example Files", role="push button"))
    box = e2e.wait_dialog(acc)
    e2e.press(e2e.find(box, "No", role="push button"))
    e2e.wait_until(lambda: e2e.table_rows(table)[:3] == STORED and table.get_n_rows() > 3, 10, "the samples")


def drag_swap(app, acc, table):
    e2e.drag(table.get_accessible_at(0, 0), table.get_accessible_at(1, 0))
    e2e.wait_until(lambda: e2e.table_rows(table) == [STORED[1], STORED[0], STORED[2]], 10, "the drag-swap")


def clear(app, acc, table):
    e2e.press(e2e.find(acc, "Clear List", role="push button"))
    e2e.wait_until(lambda: table.get_n_rows() == 0, 10, "Clear List to empty the list")


class ListSurvivesKill(unittest.TestCase):
    def test_each_kind_of_change_survives_a_kill_once_saved(self):
        for name, change in [("add", add_samples), ("drag-swap", drag_swap), ("clear", clear)]:
            with self.subTest(change=name):
                config = tempfile.mkdtemp(prefix="tallowick-e2e-kill-")
                self.addCleanup(shutil.rmtree, config, True)
                with e2e.Tallowick(config_home=config, settings={"Files": e2e.stored_list(STORED)}) as app:
                    app.wait_window()
                    acc = app.accessible()
                    table = e2e.find(acc, "WAV File(s)")
                    change(app, acc, table)
                    changed = e2e.table_rows(table)
                    self.assertNotEqual(changed, STORED)
                    # No close writes the list here: only the save shortly after the change can.
                    e2e.wait_until(lambda: app.settings().get("Files") == e2e.stored_list(changed), 10,
                                   f"the list after {name} in the settings file")
                    app.kill()
                    self.assertEqual(app.settings().get("Files"), e2e.stored_list(changed))
                with e2e.Tallowick(config_home=config) as again:
                    again.wait_window()
                    self.assertEqual(e2e.table_rows(e2e.find(again.accessible(), "WAV File(s)")), changed)
                    again.close_via_wm()
                    self.assertEqual(again.wait_exit(), 0, again.output())


FOLDERS = 20000


class CloseDuringFolderScan(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tallowick-e2e-bigtree-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.root = os.path.join(self.tmp, "tree")
        for i in range(FOLDERS):
            folder = os.path.join(self.root, f"f{i:05d}")
            os.makedirs(folder)
            with open(os.path.join(folder, "t.wav"), "wb") as f:
                f.write(b"RIFF\0\0\0\0WAVE")

    def open_folder_of_tree(self, app):
        if not app.running():
            raise e2e.E2EError(f"Tallowick ended during the scan:\n{app.output()}")
        fd_dir = f"/proc/{app.pid}/fd"
        try:
            names = os.listdir(fd_dir)
        except OSError:
            return False
        for fd in names:
            try:
                if os.readlink(os.path.join(fd_dir, fd)).startswith(self.root + "/"):
                    return True
            except OSError:
                pass
        return False

    def test_close_ends_the_process_at_once_and_keeps_what_was_set(self):
        with e2e.Tallowick(settings={"Files": e2e.stored_list(STORED), "Volume Level": "50"}) as app:
            app.wait_window()
            acc = app.accessible()
            table = e2e.find(acc, "WAV File(s)")
            slider = e2e.find(acc, "Volume Control", role="slider")
            e2e.press(e2e.find(acc, test_add_folder.BUTTON, role="push button"))
            test_add_folder.choose_folder(app, self.root)
            # The scan walks the whole tree, letting events through, before it adds anything: close while the
            # program is seen listing a folder of the tree, so the scan is known to be running.
            e2e.wait_until(lambda: self.open_folder_of_tree(app), 60, "the scan to list a folder of the tree",
                           interval=0.0005)
            e2e.set_value(slider, 23)
            app.close_via_wm()
            self.assertEqual(app.wait_exit(), 0, app.output())
            saved = app.settings()
        self.assertEqual(saved.get("Volume Level"), "23", "the level set just before the close was lost")
        entries = [e for e in saved.get("Files", "").split(e2e.SEPARATOR) if e]
        self.assertEqual(entries[:len(STORED)], STORED)
        # Had the close waited for the scan, the list would hold every folder's file.
        self.assertLess(len(entries), len(STORED) + FOLDERS, "the close waited for the scan to finish")
        for entry in entries[len(STORED):]:
            self.assertTrue(entry.startswith(self.root + "/"), entry)


class CloseInsideAMessageBox(unittest.TestCase):
    def test_a_level_set_a_moment_before_the_close_is_kept(self):
        stored = e2e.in_order_settings(["/srv/kill/missing.wav"])
        stored["Volume Level"] = "50"
        with e2e.Tallowick(settings=stored) as app:
            app.wait_window()
            acc = app.accessible()
            slider = e2e.find(acc, "Volume Control", role="slider")
            e2e.press(e2e.find(acc, e2e.START, role="push button"))
            box = e2e.wait_dialog(acc)
            self.assertIn("File selected does not exists.", e2e.dialog_texts(box))
            e2e.set_value(slider, 31)
            app.terminate()
            self.assertEqual(app.wait_exit(), 0, app.output())
            self.assertEqual(app.settings().get("Volume Level"), "31")


if __name__ == "__main__":
    e2e.require_desktop()
    unittest.main(verbosity=2)
