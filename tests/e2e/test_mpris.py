# SPDX-License-Identifier: GPL-3.0-or-later
"""The desktop's media controls (MPRIS2) against the real binary on a private
session bus: playerctl and gdbus drive the same handlers as the buttons, and
what the buttons do is reported back to the bus."""
import os
import queue
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tallowick_e2e as e2e  # noqa: E402

from tallowick_e2e import PAUSE, RESUME, START, STOP  # noqa: E402
SERVICE = "org.mpris.MediaPlayer2.tallowick"
OBJECT = "/org/mpris/MediaPlayer2"
# Long enough that no file ends (and advances) while a test looks at it.
SECONDS = 40
NAMES = ["alpha tone.wav", "beta #2.wav", "gamma.wav"]
# Untagged files are titled by their names without the extension.
TITLES = [os.path.splitext(n)[0] for n in NAMES]


def playerctl(*args, player="tallowick"):
    return e2e.run(["playerctl", "-p", player] + list(args), timeout=20).stdout.strip()


def wait_status(expected, player="tallowick"):
    e2e.wait_until(lambda: playerctl("status", player=player) == expected, 10, f"status {expected!r}")


def gdbus_call(method, *args, dest=SERVICE):
    return e2e.run(["gdbus", "call", "--session", "--dest", dest, "--object-path", OBJECT,
                    "--method", method] + list(args), timeout=20).stdout.strip()


class Follower:
    """playerctl --follow: prints a line for every PropertiesChanged the
    player sends, so this sees what the bus announces, not what a fresh
    query would read."""

    def __init__(self, *query):
        self.proc = subprocess.Popen(["playerctl", "-p", "tallowick", "--follow"] + list(query),
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))

    def expect(self, text, timeout=10):
        """Waits for a line equal to text, skipping earlier ones."""
        seen = []
        while True:
            try:
                line = self.lines.get(timeout=timeout)
            except queue.Empty:
                raise e2e.E2EError(f"no announcement {text!r}; saw {seen}")
            if line == text:
                return
            seen.append(line)

    def close(self):
        self.proc.terminate()
        self.proc.wait(10)
        self.proc.stdout.close()


class MprisFixture(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tallowick-mpris-")
        cls.files = []
        for i, name in enumerate(NAMES):
            path = os.path.join(cls.folder, name)
            e2e.run(["sox", "-n", "-r", "22050", "-c", "1", "-b", "16", path, "synth", str(SECONDS),
                     "sine", str(300 + 200 * i), "vol", "0.1"], timeout=60)
            cls.files.append(path)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def start(self, settings=None, **kw):
        # Play in order, so Next and Previous have one right answer.
        if settings is None:
            settings = {**e2e.in_order_settings(self.files), "Volume Level": "50"}
        app = e2e.Tallowick(settings=settings, **kw)
        self.addCleanup(app.cleanup)
        app.wait_window()
        e2e.wait_until(lambda: "tallowick" in playerctl_list(), 20, "the player on the session bus")
        return app

    def button(self, app, caption):
        return e2e.find(app.accessible(), caption, role="push button")

    def assert_no_message_box(self, app):
        self.assertEqual([e2e.role_name(c) for c in e2e.children(app.accessible())
                          if e2e.role_name(c) in ("alert", "dialog")], [])


def add_info_chunk(path, texts):
    """Appends a RIFF LIST/INFO chunk with texts ({"INAM": ..., ...}) to a WAV file."""
    body = b"INFO"
    for key, text in texts.items():
        data = text.encode("utf-8") + b"\0"
        body += key.encode("ascii") + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")
    with open(path, "r+b") as f:
        f.seek(0, os.SEEK_END)
        f.write(b"LIST" + struct.pack("<I", len(body)) + body)
        size = f.tell()
        f.seek(4)
        f.write(struct.pack("<I", size - 8))


def player_property(name, dest=SERVICE):
    return gdbus_call("org.freedesktop.DBus.Properties.Get", "org.mpris.MediaPlayer2.Player", name, dest=dest)


def playerctl_list():
    return e2e.run(["playerctl", "-l"], timeout=20, check=False).stdout.split()


class TransportOverTheBus(MprisFixture):
    def test_commands_run_the_handlers_and_keep_their_captions(self):
        app = self.start()
        acc = app.accessible()
        self.assertEqual(playerctl("status"), "Stopped")
        # The list's first entry is selected at start-up, before anything plays.
        self.assertEqual(playerctl("metadata", "xesam:title"), TITLES[0])

        # Pause and Stop have nothing to act on while stopped: no "Please start playing first." box. Pause is not
        # offered then, so playerctl would not send it; a media key does.
        self.assertEqual(player_property("CanPause"), "(<false>,)")
        gdbus_call("org.mpris.MediaPlayer2.Player.Pause")
        playerctl("stop")
        playerctl("play-pause")
        wait_status("Playing")
        e2e.wait_name(self.button(app, STOP), STOP)
        self.assert_no_message_box(app)

        steps = [  # command, status, title, Start/Stop caption, Pause/Resume caption
            ("play-pause", "Paused", TITLES[0], STOP, RESUME),
            ("play-pause", "Playing", TITLES[0], STOP, PAUSE),
            ("pause", "Paused", TITLES[0], STOP, RESUME),
            ("play", "Playing", TITLES[0], STOP, PAUSE),
            ("next", "Playing", TITLES[1], STOP, PAUSE),
            ("pause", "Paused", TITLES[1], STOP, RESUME),
            # Next cancels a pause by starting the next entry, as the button does.
            ("next", "Playing", TITLES[2], STOP, PAUSE),
            ("previous", "Playing", TITLES[1], STOP, PAUSE),
            # The file stopped stays the one described.
            ("stop", "Stopped", TITLES[1], START, PAUSE),
            # In list order a new start steps on from the entry played last.
            ("play", "Playing", TITLES[2], STOP, PAUSE),
            ("stop", "Stopped", TITLES[2], START, PAUSE),
            # From the stopped state Previous starts play, like the button.
            ("previous", "Playing", TITLES[1], STOP, PAUSE),
        ]
        for command, status, title, caption1, caption4 in steps:
            with self.subTest(command=command, expected=status):
                playerctl(command)
                wait_status(status)
                e2e.wait_until(lambda: playerctl("metadata", "xesam:title") == title, 10, f"title {title!r}")
                e2e.find(acc, caption1, role="push button")
                e2e.find(acc, caption4, role="push button")
        self.assert_no_message_box(app)

    def test_metadata_describes_the_open_file(self):
        app = self.start()
        playerctl("next")
        wait_status("Playing")
        path = self.files[1]
        e2e.wait_until(lambda: playerctl("metadata", "mpris:length").isdigit(), 10, "mpris:length")
        self.assertAlmostEqual(int(playerctl("metadata", "mpris:length")), SECONDS * 1_000_000, delta=50_000)
        self.assertEqual(playerctl("metadata", "xesam:title"), TITLES[1])
        # The address is percent-encoded: the names hold a space and a "#".
        self.assertEqual(playerctl("metadata", "xesam:url"),
                         "file://" + path.replace("%", "%25").replace(" ", "%20").replace("#", "%23"))
        track = gdbus_call("org.freedesktop.DBus.Properties.Get", "org.mpris.MediaPlayer2.Player", "Metadata")
        self.assertRegex(track, r"'mpris:trackid': <objectpath '/[A-Za-z0-9_/]+'>")
        # Seeking is not offered, and asking anyway changes nothing.
        self.assertIn("false", gdbus_call("org.freedesktop.DBus.Properties.Get",
                                          "org.mpris.MediaPlayer2.Player", "CanSeek"))
        gdbus_call("org.mpris.MediaPlayer2.Player.Seek", "5000000")
        self.assertEqual(playerctl("status"), "Playing")
        self.assertTrue(app.running())

    def test_status_follows_the_buttons(self):
        app = self.start()
        follow = Follower("status")
        self.addCleanup(follow.close)
        follow.expect("Stopped")
        presses = [(START, "Playing"), (PAUSE, "Paused"), (RESUME, "Playing"), (STOP, "Stopped")]
        for caption, status in presses:
            with self.subTest(button=caption):
                e2e.press(self.button(app, caption))
                follow.expect(status)

    def test_a_click_on_the_list_is_announced_as_a_new_track(self):
        app = self.start()
        follow = Follower("metadata", "--format", "{{xesam:title}}")
        self.addCleanup(follow.close)
        follow.expect(TITLES[0])
        table = e2e.find(app.accessible(), role="tree")
        e2e.click(table.get_accessible_at(2, 0))
        follow.expect(TITLES[2])
        e2e.wait_until(lambda: playerctl("status") == "Playing", 10, "the clicked entry to play")


class WhatIsOffered(MprisFixture):
    def test_an_empty_list_offers_nothing_and_no_command_opens_a_message(self):
        app = self.start(settings={"Option1": "0", "Option2": "1"})
        for name in ("CanPlay", "CanPause", "CanGoNext", "CanGoPrevious"):
            with self.subTest(capability=name):
                self.assertEqual(player_property(name), "(<false>,)")
        # playerctl offers nothing a player does not; a media key sends the call all the same.
        refused = e2e.run(["playerctl", "-p", "tallowick", "play-pause"], timeout=20, check=False)
        self.assertIn("No player could handle this command", refused.stderr)
        for method in ("PlayPause", "Play", "Next", "Previous", "Pause", "PlayPause"):
            with self.subTest(method=method):
                gdbus_call("org.mpris.MediaPlayer2.Player." + method)
                # Answered after the command ran: a message box would be open by now.
                self.assertEqual(playerctl("status"), "Stopped")
                self.assert_no_message_box(app)
        e2e.find(app.accessible(), START, role="push button")

        # Entries added offer play.
        acc = app.accessible()
        e2e.press(e2e.find(acc, "Load Sample/Example Files", role="push button"))
        e2e.press(e2e.find(e2e.wait_dialog(acc), "No", role="push button"))
        e2e.wait_until(lambda: player_property("CanPlay") == "(<true>,)", 10, "CanPlay")
        self.assertEqual(player_property("CanGoNext"), "(<true>,)")
        self.assertEqual(player_property("CanPause"), "(<false>,)")

    def test_shuffle_and_loop_are_the_play_order(self):
        app = self.start()
        acc = app.accessible()
        randomly = e2e.find(acc, "Play randomly", role="radio button")
        checked = e2e.atspi().StateType.CHECKED
        self.assertEqual(playerctl("shuffle"), "Off")
        self.assertEqual(playerctl("loop"), "Playlist")
        playerctl("shuffle", "On")
        e2e.wait_until(lambda: randomly.get_state_set().contains(checked), 10, "Play randomly to be selected")
        e2e.wait_until(lambda: app.settings().get("Option1") == "1" and app.settings().get("Option2") == "0", 10,
                       "the order saved")
        self.assertEqual(playerctl("shuffle"), "On")
        playerctl("loop", "Track")
        e2e.wait_until(lambda: playerctl("loop") == "Track", 10, "LoopStatus Track")
        self.assertEqual(playerctl("shuffle"), "Off")
        e2e.wait_until(lambda: app.settings().get("Option1") == "0" and app.settings().get("Option2") == "0", 10,
                       "neither order saved")


class TagsOverTheBus(MprisFixture):
    def test_info_chunk_gives_title_artist_and_album(self):
        tagged = os.path.join(self.folder, "tagged take.wav")
        e2e.run(["sox", "-n", "-r", "22050", "-c", "1", "-b", "16", tagged, "synth", str(SECONDS), "sine", "440",
                 "vol", "0.1"], timeout=60)
        add_info_chunk(tagged, {"INAM": "Evening Bell", "IART": "Merrow Choir", "IPRD": "Chimes \u00e0 la carte"})
        self.start(settings=e2e.in_order_settings([tagged]))
        follow = Follower("metadata", "--format", "{{xesam:title}}|{{xesam:artist}}|{{xesam:album}}")
        self.addCleanup(follow.close)
        playerctl("play")
        wait_status("Playing")
        follow.expect("Evening Bell|Merrow Choir|Chimes \u00e0 la carte")
        # Artists are a list of strings, as the interface defines them.
        self.assertIn("'xesam:artist': <['Merrow Choir']>", player_property("Metadata"))


class OneCopyPerSettings(MprisFixture):
    def test_a_second_start_raises_the_first_and_exits(self):
        first = self.start()
        win = first.wait_window()
        window = e2e.find(first.accessible(), "Clear List", role="push button").get_parent()
        visible = e2e.atspi().StateType.VISIBLE
        e2e.run(["xdotool", "windowminimize", str(win)], timeout=10)
        e2e.wait_until(lambda: not window.get_state_set().contains(visible), 10, "the window to hide in the tray")
        path = first.settings_file()
        with open(path, "rb") as f:
            stored = f.read()
        stamp = os.stat(path).st_mtime_ns

        second = e2e.Tallowick(config_home=first.config_home)
        self.addCleanup(second.cleanup)
        self.assertEqual(second.wait_exit(), 0, second.output())
        e2e.wait_until(lambda: window.get_state_set().contains(visible), 10, "the first copy's window to come back")
        self.assertEqual(second.windows(), [])
        self.assertEqual(playerctl_list(), ["tallowick"])
        with open(path, "rb") as f:
            self.assertEqual(f.read(), stored)
        self.assertEqual(os.stat(path).st_mtime_ns, stamp)
        self.assertTrue(first.running())


class VolumeOverTheBus(MprisFixture):
    def test_volume_moves_the_slider_and_is_saved(self):
        app = self.start()
        slider = e2e.find(app.accessible(), "Volume Control", role="slider")
        for level, expected in [(0.3, 30), (1.0, 100), (0.0, 0), (0.555, 56)]:
            with self.subTest(level=level):
                playerctl("volume", str(level))
                e2e.wait_until(lambda: e2e.value(slider) == expected, 10, f"slider at {expected}")
                e2e.wait_until(lambda: app.settings().get("Volume Level") == str(expected), 10,
                               f"Volume Level {expected} saved")

    def test_the_slider_is_announced_as_the_volume(self):
        app = self.start()
        follow = Follower("volume")
        self.addCleanup(follow.close)
        slider = e2e.find(app.accessible(), "Volume Control", role="slider")
        e2e.set_value(slider, 70)
        follow.expect("0.700000")
        # Slider moves reach the file together a moment later.
        e2e.wait_until(lambda: app.settings().get("Volume Level") == "70", 10, "Volume Level 70 saved")


class WindowOverTheBus(MprisFixture):
    def test_raise_calls_the_window_back_from_the_tray_and_quit_closes(self):
        app = self.start()
        win = app.wait_window()
        self.assertIn("'Tallowick'", gdbus_call("org.freedesktop.DBus.Properties.Get", "org.mpris.MediaPlayer2",
                                                "Identity"))
        self.assertIn("'io.github.merrowfen.Tallowick'", gdbus_call("org.freedesktop.DBus.Properties.Get",
                                                                    "org.mpris.MediaPlayer2", "DesktopEntry"))
        # Whether the program holds its window hidden, as it sees it (the X window is not the point here).
        window = e2e.find(app.accessible(), "Clear List", role="push button").get_parent()
        visible = e2e.atspi().StateType.VISIBLE
        e2e.run(["xdotool", "windowminimize", str(win)], timeout=10)
        e2e.wait_until(lambda: not window.get_state_set().contains(visible), 10, "the window to hide in the tray")
        gdbus_call("org.mpris.MediaPlayer2.Raise")
        e2e.wait_until(lambda: window.get_state_set().contains(visible), 10, "the window to come back")

        playerctl("play")
        wait_status("Playing")
        gdbus_call("org.mpris.MediaPlayer2.Quit")
        self.assertEqual(app.wait_exit(), 0, app.output())
        # The close path ran: the list was saved on the way out.
        self.assertEqual(app.settings()["Files"], e2e.stored_list(self.files))

    def test_a_second_copy_takes_a_name_with_its_process_id(self):
        self.start()
        second = e2e.Tallowick()  # an empty list of its own
        self.addCleanup(second.cleanup)
        second.wait_window()
        own = f"{SERVICE}.instance{second.pid}"
        e2e.wait_until(lambda: f"tallowick.instance{second.pid}" in playerctl_list(), 20, own)
        self.assertIn("tallowick", playerctl_list())
        owner = e2e.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                         "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                         own], timeout=20).stdout
        self.assertIn(f"uint32 {second.pid}", owner)
        # Each copy answers for its own list.
        get = ("org.freedesktop.DBus.Properties.Get", "org.mpris.MediaPlayer2.Player", "Metadata")
        self.assertIn(f"'{TITLES[0]}'", gdbus_call(*get))
        self.assertIn("/org/mpris/MediaPlayer2/TrackList/NoTrack", gdbus_call(*get, dest=own))


if __name__ == "__main__":
    e2e.require_desktop()
    unittest.main(verbosity=2)
