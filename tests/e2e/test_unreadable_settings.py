# SPDX-License-Identifier: GPL-3.0-or-later
"""Start-up as an ordinary user whose settings file that user cannot read
(left behind by a run as root, say): the program shows an empty list, and
nothing it writes later, from start-up, the autosave or the close, replaces
the stored list.

The program runs as nobody on an X server, window manager, runtime folder
and session bus of nobody's own. Not the desktop's: its buses live in root's
0700 runtime folder, and once any earlier test has used accessibility, the
desktop's X root window names root's accessibility bus, out of nobody's
reach; a program run as nobody on that display is never seen on any bus."""
import json
import os
import shutil
import stat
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
REFUSED = "Could not save settings"


def answer_boxes(app, seen):
    """Presses OK on every message box the program shows now; keeps their texts."""
    for child in e2e.children(app.accessible()):
        if e2e.role_name(child) in ("alert", "dialog"):
            seen.append(e2e.dialog_texts(child))
            e2e.press(e2e.find(child, "OK", role="push button"))


def private_display(started):
    """Starts an X server and a window manager of this user's own; returns the display."""
    logs = os.environ["XDG_RUNTIME_DIR"]
    for n in range(300, 400):
        if os.path.exists(f"/tmp/.X{n}-lock") or os.path.exists(f"/tmp/.X11-unix/X{n}"):
            continue
        with open(os.path.join(logs, "xvfb.log"), "wb") as log:
            server = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                                       "-noreset"], stdout=log, stderr=subprocess.STDOUT)
        try:
            e2e.wait_until(lambda: server.poll() is not None or e2e.run(
                ["xdpyinfo", "-display", f":{n}"], check=False).returncode == 0, 10, "the X server")
        except e2e.E2EError:
            server.kill()
            server.wait(10)
            continue
        if server.poll() is not None:
            continue  # another run took this number first
        started.append(server)
        with open(os.path.join(logs, "openbox.log"), "wb") as log:
            wm = subprocess.Popen(["openbox", "--sm-disable"], env=dict(os.environ, DISPLAY=f":{n}"),
                                  stdout=log, stderr=subprocess.STDOUT)
        started.append(wm)
        try:
            e2e.wait_until(lambda: "window id" in e2e.run(
                ["xprop", "-display", f":{n}", "-root", "-notype", "_NET_SUPPORTING_WM_CHECK"],
                check=False).stdout, 10, "the window manager")
        except e2e.E2EError as err:
            with open(os.path.join(logs, "openbox.log"), encoding="utf-8", errors="replace") as log:
                raise e2e.E2EError(f"{err}; openbox {wm.poll()}: {log.read()}")
        return f":{n}"
    raise e2e.E2EError("no display free for the user's own X server")


def as_the_user(config, result_path):
    """Runs as nobody: gives nobody a display of its own, then drives the
    program inside a session bus of nobody's own started on that display."""
    started = []
    try:
        display = private_display(started)
        res = e2e.run(["dbus-run-session", "--", "/usr/bin/python3", os.path.abspath(__file__), "--drive", config,
                       result_path], env=dict(os.environ, DISPLAY=display), check=False, timeout=150)
        sys.stderr.write(res.stdout + res.stderr)
        return res.returncode
    finally:
        for proc in reversed(started):
            proc.terminate()
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait(10)


def in_session(config, result_path):
    """Runs as nobody inside nobody's session bus; writes what it saw."""
    result = {"boxes": []}
    try:
        drive(config, result)
    finally:
        with open(result_path, "w", encoding="utf-8") as f:
            json.dump(result, f)


def drive(config, result):
    with e2e.Tallowick(config_home=config) as app:
        result["output"] = ""
        try:
            drive_app(app, config, result)
        finally:
            result["output"] = app.output()


def drive_app(app, config, result):
    refusals = lambda: app.output().count(REFUSED)  # noqa: E731
    acc = app.accessible()

    def shown():
        # A report box at start-up comes before the window.
        answer_boxes(app, result["boxes"])
        return [w for w in app.windows(visible_only=True) if w in e2e.managed_windows()]
    e2e.wait_until(shown, e2e.START_TIMEOUT, "the window", interval=0.2)
    table = e2e.find(acc, "WAV File(s)")
    result["rows"] = e2e.table_rows(table)
    # Start-up stores the play order and the level it selected (one delayed save): refused.
    e2e.wait_until(refusals, 10, "the start-up writes to be refused")
    result["refused_at_start"] = refusals()

    # A list change through the real folder dialog, which the autosave then tries to store.
    music = os.path.join(os.path.dirname(config), "music")
    e2e.press(e2e.find(acc, test_add_folder.BUTTON, role="push button"))
    test_add_folder.choose_folder(app, music)
    # Storing the chosen folder is refused too, and reported in a box while the import goes on.
    e2e.wait_until(lambda: answer_boxes(app, result["boxes"]) or e2e.table_rows(table), 10,
                   "the folder's file in the list", interval=0.2)
    result["rows_after_add"] = e2e.table_rows(table)
    # The autosave logs its refusal; the folder's refusal is a box and the start-up's came before.
    e2e.wait_until(lambda: refusals() > result["refused_at_start"], 10, "the autosave to be refused")
    app.close_via_wm()

    def ended():
        if app.running():
            answer_boxes(app, result["boxes"])
            return False
        return True
    e2e.wait_until(ended, e2e.EXIT_TIMEOUT, "the program to end", interval=0.2)
    result["status"] = app.wait_exit()


class UnreadableSettings(unittest.TestCase):
    def test_an_unreadable_settings_file_shows_an_empty_list_and_is_never_replaced(self):
        home = tempfile.mkdtemp(prefix="tallowick-e2e-unreadable-")
        self.addCleanup(shutil.rmtree, home, True)
        config, runtime = os.path.join(home, "config"), os.path.join(home, "runtime")
        path = e2e.write_settings(config, STORED)
        os.chmod(path, 0o600)
        with open(path, "rb") as f:
            before = f.read()
        st_before = os.stat(path)
        # The user's own folders, so the file could be replaced; only the file is root's.
        for folder in (home, config, os.path.dirname(path)):
            os.chown(folder, NOBODY, NOBODY)
        os.mkdir(runtime, 0o700)
        os.chown(runtime, NOBODY, NOBODY)
        os.mkdir(os.path.join(home, "music"))
        song = os.path.join(home, "music", "one.wav")
        with open(song, "wb") as f:
            f.write(b"RIFF\0\0\0\0WAVE")
        result_path = os.path.join(home, "result.json")
        env = {k: v for k, v in os.environ.items()
               if k not in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "DISPLAY")}
        # The checkout may sit in a folder the user cannot enter: the program and these scripts go with the user.
        stage = os.path.join(home, "stage")
        shutil.copytree(os.path.dirname(e2e.binary()), os.path.join(stage, "bin"))
        shutil.copytree(os.path.dirname(os.path.abspath(__file__)), os.path.join(stage, "e2e"),
                        ignore=shutil.ignore_patterns("__pycache__"))
        env.update(HOME=home, XDG_RUNTIME_DIR=runtime, TALLOWICK_BIN=os.path.join(stage, "bin", "tallowick"))
        res = subprocess.run(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
                              "/usr/bin/python3", os.path.join(stage, "e2e", os.path.basename(__file__)),
                              "--as-user", config, result_path],
                             env=env, capture_output=True, text=True, timeout=180)
        result = {}
        if os.path.exists(result_path):
            with open(result_path, encoding="utf-8") as f:
                result = json.load(f)
        told = f"boxes shown: {result.get('boxes')}\n{result.get('output')}\n{res.stdout}{res.stderr}"

        # What is on disk first: a replaced file is the fault, whatever the run met after it.
        with open(path, "rb") as f:
            after = f.read()
        st_after = os.stat(path)
        self.assertEqual(after, before, f"the stored file was changed; {told}")
        self.assertEqual((st_after.st_ino, st_after.st_uid, st_after.st_gid, stat.S_IMODE(st_after.st_mode)),
                         (st_before.st_ino, 0, st_before.st_gid, 0o600), f"the stored file was replaced; {told}")

        self.assertEqual(res.returncode, 0, told)
        print(f"boxes the program showed: {result['boxes']}", file=sys.stderr)
        self.assertEqual(result["rows"], [], "the unreadable list was shown")
        self.assertEqual(result["rows_after_add"], [song], "the list view did not show the added file")
        self.assertEqual(result["status"], 0, result["output"])

if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--as-user":
        sys.exit(as_the_user(sys.argv[2], sys.argv[3]))
    if len(sys.argv) == 4 and sys.argv[1] == "--drive":
        in_session(sys.argv[2], sys.argv[3])
        sys.exit(0)
    e2e.require_desktop()
    unittest.main(verbosity=2)
