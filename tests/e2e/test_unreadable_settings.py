# SPDX-License-Identifier: GPL-3.0-or-later
"""Start-up as an ordinary user whose settings file that user cannot read
(left behind by a run as root, say): the program shows an empty list, and
nothing it writes later, from start-up, the autosave or the close, replaces
the stored list."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tallowick_e2e as e2e  # noqa: E402
import test_add_folder  # noqa: E402

NOBODY = 65534
STORED = {"Files": e2e.stored_list(["/srv/kept/a.wav", "/srv/kept/b.wav"]), "Option1": "0", "Option2": "1",
          "Volume Level": "37"}


def answer_boxes(app, seen):
    """Presses OK on every message box the program shows now; keeps their texts."""
    for child in e2e.children(app.accessible()):
        if e2e.role_name(child) in ("alert", "dialog"):
            seen.append(e2e.dialog_texts(child))
            e2e.press(e2e.find(child, "OK", role="push button"))


def as_the_user(config, result_path):
    """Runs inside the user's own session bus: drives the program and writes what it saw."""
    result = {"boxes": []}
    with e2e.Tallowick(config_home=config) as app:
        acc = app.accessible()

        def shown():
            # A report box at start-up comes before the window.
            answer_boxes(app, result["boxes"])
            return [w for w in app.windows(visible_only=True) if w in e2e.managed_windows()]
        try:
            e2e.wait_until(shown, e2e.START_TIMEOUT, "the window", interval=0.2)
        except e2e.E2EError as err:
            raise e2e.E2EError(f"{err}; boxes {result['boxes']}; output:\n{app.output()}")
        table = e2e.find(acc, "WAV File(s)")
        result["rows"] = e2e.table_rows(table)
        # A level and a list change, each of which the program tries to save.
        refusals = lambda: app.output().count("Could not save settings")  # noqa: E731
        e2e.set_value(e2e.find(acc, "Volume Control", role="slider"), 61)
        e2e.wait_until(lambda: refusals() > 0, 10, "the level's save to be refused")
        before = refusals()
        music = os.path.join(os.path.dirname(config), "music")
        e2e.press(e2e.find(acc, test_add_folder.BUTTON, role="push button"))
        test_add_folder.choose_folder(app, music)
        # Storing the chosen folder is refused too, and reported before the import goes on.
        e2e.wait_until(lambda: answer_boxes(app, result["boxes"]) or table.get_n_rows() == 1, 10,
                       "the folder's file in the list", interval=0.2)
        e2e.wait_until(lambda: refusals() > before, 10, "the autosave to be refused")
        app.close_via_wm()

        def ended():
            if app.running():
                answer_boxes(app, result["boxes"])
                return False
            return True
        e2e.wait_until(ended, e2e.EXIT_TIMEOUT, "the program to end", interval=0.2)
        result["status"] = app.wait_exit()
        result["output"] = app.output()
    with open(result_path, "w", encoding="utf-8") as f:
        json.dump(result, f)


class UnreadableSettings(unittest.TestCase):
    def test_an_unreadable_settings_file_shows_an_empty_list_and_is_never_replaced(self):
        home = tempfile.mkdtemp(prefix="tallowick-e2e-unreadable-")
        self.addCleanup(shutil.rmtree, home, True)
        config, runtime = os.path.join(home, "config"), os.path.join(home, "runtime")
        path = e2e.write_settings(config, STORED)
        os.chmod(path, 0o600)
        with open(path, "rb") as f:
            before = f.read()
        # The user's own folders; only the file is another's.
        for folder in (home, config, os.path.dirname(path)):
            os.chown(folder, NOBODY, NOBODY)
        os.mkdir(runtime, 0o700)
        os.chown(runtime, NOBODY, NOBODY)
        os.mkdir(os.path.join(home, "music"))
        with open(os.path.join(home, "music", "one.wav"), "wb") as f:
            f.write(b"RIFF\0\0\0\0WAVE")
        result_path = os.path.join(home, "result.json")
        env = {k: v for k, v in os.environ.items() if k not in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS")}
        env.update(HOME=home, XDG_RUNTIME_DIR=runtime, TALLOWICK_BIN=e2e.binary())
        res = subprocess.run(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
                              "dbus-run-session", "--", "/usr/bin/python3", os.path.abspath(__file__),
                              "--as-user", config, result_path],
                             env=env, capture_output=True, text=True, timeout=180)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        with open(result_path, encoding="utf-8") as f:
            result = json.load(f)
        print(f"boxes the program showed: {result['boxes']}", file=sys.stderr)
        self.assertEqual(result["rows"], [], "the unreadable list was shown")
        self.assertEqual(result["status"], 0, result["output"])
        with open(path, "rb") as f:
            after = f.read()
        self.assertEqual(after, before,
                         f"the stored file was changed; boxes shown: {result['boxes']}\n{result['output']}")
        self.assertEqual(os.stat(path).st_uid, 0, "the stored file was replaced")


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--as-user":
        as_the_user(sys.argv[2], sys.argv[3])
        sys.exit(0)
    e2e.require_desktop()
    unittest.main(verbosity=2)
