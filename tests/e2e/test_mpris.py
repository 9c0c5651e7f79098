# SPDX-License-Identifier: GPL-3.0-or-later
"""The desktop's media controls (MPRIS2) against the real binary on a private
session bus: playerctl and gdbus drive the same handlers as the buttons, and
what the buttons do is reported back to the bus."""
import os
import queue
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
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
            # The file stopped stays the one described, and Play from the card plays what it shows.
            ("stop", "Stopped", TITLES[1], START, PAUSE),
            ("play", "Playing", TITLES[1], STOP, PAUSE),
            ("stop", "Stopped", TITLES[1], START, PAUSE),
            # From the stopped state Previous starts play, like the button.
            ("previous", "Playing", TITLES[0], STOP, PAUSE),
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


class Card:
    """Reads the player as GNOME Shell's media card does: a proxy whose cached properties follow the
    PropertiesChanged signals, so what it holds is what was announced."""

    def __init__(self):
        from gi.repository import Gio, GLib
        self.glib = GLib
        self.context = GLib.MainContext.default()
        self.proxy = Gio.DBusProxy.new_for_bus_sync(Gio.BusType.SESSION, Gio.DBusProxyFlags.NONE, None, SERVICE,
                                                    OBJECT, "org.mpris.MediaPlayer2.Player", None)
        self.metadata_signals = 0
        self.proxy.connect("g-properties-changed", self._changed)

    def _changed(self, _proxy, changed, _invalidated):
        if "Metadata" in changed.keys():
            self.metadata_signals += 1

    def pump(self, seconds=0.3):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.context.iteration(False)
            time.sleep(0.01)

    def get(self, name):
        value = self.proxy.get_cached_property(name)
        return None if value is None else value.unpack()

    def row(self):
        meta = self.get("Metadata") or {}
        return {"Status": self.get("PlaybackStatus"), "CanPlay": self.get("CanPlay"), "CanPause": self.get("CanPause"),
                "CanGoNext": self.get("CanGoNext"), "CanGoPrevious": self.get("CanGoPrevious"),
                "Title": meta.get("xesam:title", ""), "Rate": self.get("Rate")}

    def wait_status(self, status, timeout=10):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            self.pump(0.05)
            if self.get("PlaybackStatus") == status:
                return
        raise e2e.E2EError(f"the card never showed {status!r}: {self.row()}")


def position():
    text = player_property("Position")
    return int(text.split()[-1].rstrip(">,)"))


class TheCardInEachState(MprisFixture):
    """One row per state: what a card holds after following the announcements, and what a fresh read of
    Position says."""

    def test_each_state(self):
        short = os.path.join(self.folder, "short.wav")
        e2e.run(["sox", "-n", "-r", "22050", "-c", "1", "-b", "16", short, "synth", "1", "sine", "500", "vol", "0.1"],
                timeout=60)
        missing = os.path.join(self.folder, "gone.wav")
        shutil.copy(self.files[2], missing)
        files = [self.files[0], self.files[1], short, missing]
        app = self.start(settings={**e2e.in_order_settings(files), "Volume Level": "50"})
        os.remove(missing)
        acc = app.accessible()
        card = Card()
        card.pump()
        rows = {}
        rows["list, nothing played"] = card.row()
        playerctl("play")
        card.wait_status("Playing")
        card.pump()
        rows["playing"] = card.row()
        playerctl("pause")
        card.wait_status("Paused")
        rows["paused"] = card.row()
        playerctl("stop")
        card.wait_status("Stopped")
        card.pump()
        rows["stopped"] = dict(card.row(), Position=position())
        playerctl("play")
        card.wait_status("Playing")
        # Onto the short file; its end moves on to the missing entry: the check's box, and silence.
        playerctl("next")
        e2e.wait_until(lambda: playerctl("metadata", "xesam:title") == TITLES[1], 10, "the second entry")
        playerctl("next")
        e2e.wait_until(lambda: playerctl("metadata", "xesam:title") == "short", 10, "the short entry")
        card.wait_status("Stopped", timeout=15)
        card.pump()
        rows["the next entry missing"] = dict(card.row(), Position=position())
        e2e.press(e2e.find(e2e.wait_dialog(acc), "OK", role="push button"))
        e2e.press(self.button(app, STOP))
        e2e.wait_until(lambda: playerctl("status") == "Stopped", 10, "stopped")
        # Play the first entry, empty the list under it.
        e2e.click(e2e.find(acc, role="tree").get_accessible_at(0, 0))
        card.wait_status("Playing")
        e2e.press(e2e.find(acc, "Clear List", role="push button"))
        e2e.wait_until(lambda: player_property("CanGoNext") == "(<false>,)", 10, "the list emptied")
        card.pump()
        rows["playing, list cleared"] = card.row()
        self.assert_no_message_box(app)

        expected = {
            "list, nothing played": ("Stopped", True, False, True, TITLES[0]),
            "playing": ("Playing", True, True, True, TITLES[0]),
            "paused": ("Paused", True, True, True, TITLES[0]),
            "stopped": ("Stopped", True, False, True, TITLES[0]),
            "the next entry missing": ("Stopped", True, False, True, "gone"),
            "playing, list cleared": ("Playing", True, True, False, TITLES[0]),
        }
        for state, (status, can_play, can_pause, can_next, title) in expected.items():
            with self.subTest(state=state):
                row = rows[state]
                self.assertEqual((row["Status"], row["CanPlay"], row["CanPause"], row["CanGoNext"],
                                  row["CanGoPrevious"], row["Title"]),
                                 (status, can_play, can_pause, can_next, can_next, title), row)
                self.assertEqual(row["Rate"], 1.0)
                if "Position" in row:
                    self.assertEqual(row["Position"], 0)

    def test_empty_list_and_the_end_with_nothing_after(self):
        short = os.path.join(self.folder, "end.wav")
        e2e.run(["sox", "-n", "-r", "22050", "-c", "1", "-b", "16", short, "synth", "2", "sine", "500", "vol", "0.1"],
                timeout=60)
        app = self.start(settings={"Option1": "0", "Option2": "1"})
        card = Card()
        card.pump()
        self.assertEqual(card.row(), {"Status": "Stopped", "CanPlay": False, "CanPause": False, "CanGoNext": False,
                                      "CanGoPrevious": False, "Title": "", "Rate": 1.0})
        app.cleanup()
        app = self.start(settings=e2e.in_order_settings([short]))
        card = Card()
        playerctl("play")
        card.wait_status("Playing")
        e2e.press(e2e.find(app.accessible(), "Clear List", role="push button"))
        # The stream ends with nothing after it: silence, announced.
        card.wait_status("Stopped", timeout=10)
        card.pump()
        self.assertEqual(card.row(), {"Status": "Stopped", "CanPlay": False, "CanPause": False, "CanGoNext": False,
                                      "CanGoPrevious": False, "Title": "", "Rate": 1.0})
        self.assertEqual(position(), 0)


    def test_a_file_cut_short_while_it_plays_ends_there_and_the_next_is_announced(self):
        # A sync tool or an editor rewrites the file under the player: what it no longer holds cannot play, and the
        # card must not run its clock on over silence.
        cut = os.path.join(self.folder, "cut.wav")
        e2e.run(["sox", "-n", "-r", "22050", "-c", "1", "-b", "16", cut, "synth", "8", "sine", "500", "vol", "0.1"],
                timeout=60)
        app = self.start(settings={**e2e.in_order_settings([cut, self.files[1]]), "Volume Level": "50"})
        card = Card()
        playerctl("play")
        card.wait_status("Playing")
        e2e.wait_until(lambda: playerctl("metadata", "xesam:title") == "cut", 10, "the first entry")
        time.sleep(1.0)
        header = 44
        with open(cut, "rb") as f:
            self.assertEqual(f.read(header)[36:40], b"data", "sox wrote a header of another size")
        os.truncate(cut, header + 22050 * 2 // 2)
        truncated = time.monotonic()
        # What was decoded ahead still plays; then the next entry, long before the 8 s the file had.
        e2e.wait_until(lambda: playerctl("metadata", "xesam:title") == TITLES[1], 6, "the next entry announced")
        self.assertLess(time.monotonic() - truncated, 4.0)
        card.pump()
        self.assertEqual((card.row()["Status"], card.row()["Title"]), ("Playing", TITLES[1]))
        self.assertLess(position(), 3_000_000)
        self.assert_no_message_box(app)


class NoBoxFromTheBus(MprisFixture):
    def test_missing_entries_are_told_in_the_log_and_the_chain_goes_on(self):
        missing = os.path.join(self.folder, "vanished.wav")
        shutil.copy(self.files[2], missing)
        files = [self.files[0], missing, self.files[1]]
        app = self.start(settings={**e2e.in_order_settings(files), "Volume Level": "50"})
        os.remove(missing)
        table = e2e.find(app.accessible(), role="tree")
        playerctl("play")
        wait_status("Playing")
        for command, selected, title in [("next", 1, TITLES[0]), ("next", 2, TITLES[1]), ("previous", 1, TITLES[1]),
                                         ("previous", 0, TITLES[0])]:
            with self.subTest(command=command, selected=selected):
                playerctl(command)
                e2e.wait_until(lambda: e2e.selected_rows(table) == [selected], 10, f"entry {selected} selected")
                e2e.wait_until(lambda: playerctl("metadata", "xesam:title") == title, 10, f"title {title!r}")
                self.assert_no_message_box(app)
        self.assertEqual(app.output().count("File selected does not exists."), 2, app.output())
        self.assertEqual(playerctl("status"), "Playing")

    def test_a_bus_command_inside_an_open_box_is_dropped(self):
        missing = os.path.join(self.folder, "vanished.wav")
        shutil.copy(self.files[2], missing)
        app = self.start(settings={**e2e.in_order_settings([self.files[0], missing]), "Volume Level": "50"})
        os.remove(missing)
        acc = app.accessible()
        playerctl("play")
        wait_status("Playing")
        e2e.press(e2e.find(acc, "Next WAV (Ctrl+Shift+B)", role="push button"))
        dialog = e2e.wait_dialog(acc)
        for command in ("stop", "next", "pause"):
            playerctl(command)
        gdbus_call("org.freedesktop.DBus.Properties.Set", "org.mpris.MediaPlayer2.Player", "Volume", "<0.9>")
        time.sleep(0.5)
        self.assertEqual(playerctl("status"), "Playing")
        self.assertEqual(len([c for c in e2e.children(acc) if e2e.role_name(c) in ("alert", "dialog")]), 1)
        self.assertEqual(app.settings().get("Volume Level"), "50")
        e2e.press(e2e.find(dialog, "OK", role="push button"))


class StartupMessages:
    """Listens on the root window for startup-notification messages, as a launcher's busy feedback does: each
    message arrives in pieces of 20 bytes, the first under _NET_STARTUP_INFO_BEGIN, and the pieces of one message
    share the window field that identifies it."""

    def __init__(self):
        from Xlib import X, display
        self.display = display.Display()
        self.root = self.display.screen().root
        self.begin = self.display.intern_atom("_NET_STARTUP_INFO_BEGIN")
        self.more = self.display.intern_atom("_NET_STARTUP_INFO")
        self.root.change_attributes(event_mask=X.PropertyChangeMask)
        self.display.flush()
        self.messages = queue.Queue()  # (identifying window, text)
        self._pending = {}
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        from Xlib import X
        while True:
            try:
                event = self.display.next_event()
            except Exception:  # the connection closed
                return
            if event.type != X.ClientMessage or event.client_type not in (self.begin, self.more):
                continue
            fmt, data = event.data
            if fmt != 8:
                continue
            chunk = bytes(data)
            if event.client_type == self.begin:
                self._pending[event.window.id] = b""
            elif event.window.id not in self._pending:
                continue  # a piece of a message whose beginning was missed
            text = self._pending[event.window.id] + chunk
            if b"\0" in text:
                del self._pending[event.window.id]
                self.messages.put((event.window.id, text[:text.index(b"\0")].decode("utf-8", "replace")))
            else:
                self._pending[event.window.id] = text

    def expect(self, kind, timeout=10):
        """The next message of kind ("remove", "new", ...): its identifying window and its keys."""
        deadline = time.monotonic() + timeout
        seen = []
        while True:
            try:
                window, text = self.messages.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                raise e2e.E2EError(f"no {kind!r} startup message; saw {seen}")
            parsed = parse_startup_message(text)
            if parsed[0] == kind:
                return window, parsed[1]
            seen.append(text)

    def close(self):
        self.display.close()


def parse_startup_message(text):
    """ "remove: ID=a\\ b" -> ("remove", {"ID": "a b"}), by the startup-notification rules: a value ends at an
    unescaped space, may be quoted, and a backslash takes the next character as it is."""
    kind, _, rest = text.partition(":")
    keys, i = {}, 0
    while i < len(rest):
        while i < len(rest) and rest[i] == " ":
            i += 1
        eq = rest.find("=", i)
        if eq < 0:
            break
        key, i, value, quoted = rest[i:eq], eq + 1, "", False
        while i < len(rest) and (quoted or rest[i] != " "):
            if rest[i] == "\\" and i + 1 < len(rest):
                value += rest[i + 1]
                i += 2
                continue
            if rest[i] == '"':
                quoted = not quoted
            else:
                value += rest[i]
            i += 1
        keys[key] = value
    return kind, keys


class OtherWindow:
    """A window of another program, holding the focus, as the user left it before launching Tallowick again."""

    def __init__(self):
        from Xlib import X, display
        self.display = display.Display()
        screen = self.display.screen()
        self.window = screen.root.create_window(300, 300, 200, 100, 0, screen.root_depth,
                                                event_mask=X.PropertyChangeMask)
        self.window.set_wm_name("someone else")
        self.window.map()
        self.display.sync()
        self.id = self.window.id

    def server_time(self):
        """The X server's clock now: the time stamp of a property change, as a launcher takes it for the id."""
        from Xlib import X, Xatom
        self.window.change_property(self.display.intern_atom("TALLOWICK_TEST_CLOCK"), Xatom.STRING, 8, b"t")
        self.display.flush()
        while True:
            event = self.display.next_event()
            if event.type == X.PropertyNotify:
                return event.time

    def close(self):
        if self.display is not None:
            self.window.destroy()
            self.display.close()
            self.display = None


def active_window():
    out = e2e.run(["xprop", "-root", "-notype", "_NET_ACTIVE_WINDOW"], timeout=10, check=False).stdout
    found = re.search(r"0x[0-9a-fA-F]+", out)
    return int(found.group(0), 16) if found else 0


def mapped(window):
    out = e2e.run(["xwininfo", "-id", str(window)], timeout=10, check=False).stdout
    return "Map State: IsViewable" in out


class ActivationHandedOver(MprisFixture):
    def test_a_second_start_hands_its_token_to_the_first(self):
        first = e2e.Tallowick(settings={**e2e.in_order_settings(self.files)},
                              env={"QT_LOGGING_RULES": "tallowick.activation.info=true"})
        self.addCleanup(first.cleanup)
        win = first.wait_window()
        e2e.wait_until(lambda: "tallowick" in playerctl_list(), 20, "the player on the session bus")
        window = e2e.find(first.accessible(), "Clear List", role="push button").get_parent()
        visible = e2e.atspi().StateType.VISIBLE
        e2e.run(["xdotool", "windowminimize", str(win)], timeout=10)
        e2e.wait_until(lambda: not window.get_state_set().contains(visible), 10, "the window to hide in the tray")
        second = e2e.Tallowick(config_home=first.config_home,
                               env={"XDG_ACTIVATION_TOKEN": "card-token-42", "DESKTOP_STARTUP_ID": "card-42_TIME0"})
        self.addCleanup(second.cleanup)
        self.assertEqual(second.wait_exit(), 0, second.output())
        e2e.wait_until(lambda: window.get_state_set().contains(visible), 10, "the first copy's window to come back")
        e2e.wait_until(lambda: "activation token handed over: card-token-42" in first.output(), 10, "the token taken")
        self.assertIn("startup id handed over: card-42_TIME0", first.output())

    def test_x11_the_launch_feedback_ends_and_the_first_window_takes_the_focus(self):
        """Under another program's window, as after a click on a launcher: the launcher's busy feedback waits for
        "remove" with the id it gave the second start, and the window that answers the launch gets the focus."""
        first = self.start()
        win = first.wait_window()
        listener = StartupMessages()
        self.addCleanup(listener.close)
        ids = [  # what a launcher may put in the id; the message must carry it escaped, in more than one piece
            ("ordinary", "launcher-{n}_TIME{t}"),
            ("blanks, quotes, backslashes", 'my launcher "{n}" \\ x_TIME{t}'),
            ("non-ASCII", "lanceur-\u00e9t\u00e9-{n}_TIME{t}"),
        ]
        for n, (name, pattern) in enumerate(ids):
            with self.subTest(startup_id=name):
                e2e.run(["xdotool", "windowminimize", str(win)], timeout=10)
                e2e.wait_until(lambda: not mapped(win), 10, "the window to hide in the tray")
                other = OtherWindow()
                self.addCleanup(other.close)
                e2e.wait_until(lambda: active_window() == other.id, 10, "the other window to take the focus")
                startup_id = pattern.format(n=n, t=other.server_time())
                second = e2e.Tallowick(config_home=first.config_home, env={"DESKTOP_STARTUP_ID": startup_id})
                self.addCleanup(second.cleanup)
                self.assertEqual(second.wait_exit(), 0, second.output())
                window, keys = listener.expect("remove")
                self.assertEqual(keys, {"ID": startup_id})
                # The pieces name a window of the sender's own: under the root window they would be joined with
                # those of anyone else ending a launch at the same moment.
                self.assertNotEqual(window, listener.root.id)
                e2e.wait_until(lambda: mapped(win), 10, "the first copy's window to come back")
                e2e.wait_until(lambda: active_window() == win, 10, "the first copy's window to take the focus")
                other.close()


STAND_IN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tools", "running_copy_stand_in.py")
# How long a second start waits for a closing copy to go (RunningCopy.cpp).
CLOSING_WAIT = 15


def running_copy_owner_pid(config_home):
    """The process holding the bus name of the settings file under config_home, or None."""
    sys.path.insert(0, os.path.dirname(STAND_IN))
    from running_copy_stand_in import running_copy_name
    res = e2e.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                   "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                   running_copy_name(config_home)], timeout=10, check=False)
    found = re.search(r"uint32 (\d+)", res.stdout)
    return int(found.group(1)) if found else None


class ASecondStartDuringAClose(MprisFixture):
    """A copy that is closing cannot show its window: a second start waits for it to go, then runs as the one
    copy, with what the closed copy left on disk."""

    def test_a_start_during_a_slow_close_runs_afterwards_with_the_list_that_close_saved(self):
        cases = [  # how long the close's save is held after the second start, what the first copy answers it
            # Answered once the save is done: "closing".
            ("answered closing", 1.5),
            # Longer than a second start waits for an answer (5 s): the bus answers NoReply.
            ("no answer in time", 7.0),
        ]
        for name, held in cases:
            with self.subTest(name):
                first = self.start()
                table = e2e.find(first.accessible(), "WAV File(s)")
                # A save that takes long (a long list, a slow disk): another holder of the settings file's lock.
                lock = SettingsLock(first.settings_file())
                self.addCleanup(lock.release)
                e2e.press(e2e.find(first.accessible(), "Clear List", role="push button"))
                e2e.wait_until(lambda: table.get_n_rows() == 0, 10, "the list emptied")
                first.close_via_wm()

                # It reads the settings at once, before the close has saved the emptied list.
                second = e2e.Tallowick(config_home=first.config_home)
                self.addCleanup(second.cleanup)
                self.assertTrue(never(lambda: not second.running() or second.windows(), held), second.output())
                self.assertTrue(first.running())
                lock.release()
                self.assertEqual(first.wait_exit(), 0, first.output())
                self.assertEqual(first.settings().get("Files"), "")

                second.wait_window(timeout=CLOSING_WAIT + 10)
                self.assertEqual(e2e.table_rows(e2e.find(second.accessible(), "WAV File(s)")), [],
                                 "the list as the closed copy saved it")
                self.assertEqual(running_copy_owner_pid(first.config_home), second.pid)
                # It is the running copy now: a third start raises it.
                third = e2e.Tallowick(config_home=first.config_home)
                self.addCleanup(third.cleanup)
                self.assertEqual(third.wait_exit(), 0, third.output())
                self.assertTrue(second.running())
                second.cleanup()
                first.cleanup()

    def test_a_copy_on_its_way_out(self):
        cases = [  # how the copy holding the name answers, whether the second start runs, at the earliest after
            ("closing-then-gone", True, 1.5),
            # Its close had left the event loop: the bus answers for it once it is gone.
            ("ends-unanswered", True, 0),
            # A close that hangs: the second start gives up rather than run beside it.
            ("closing-forever", False, CLOSING_WAIT),
        ]
        for mode, runs, earliest in cases:
            with self.subTest(mode=mode):
                home = tempfile.mkdtemp(prefix="tallowick-e2e-closing-")
                self.addCleanup(shutil.rmtree, home, True)
                e2e.write_settings(home, e2e.in_order_settings(self.files))
                stand_in = subprocess.Popen(["/usr/bin/python3", STAND_IN, home, mode], stdout=subprocess.PIPE,
                                            text=True)
                self.addCleanup(stand_in.stdout.close)
                self.addCleanup(stand_in.wait, 10)
                self.addCleanup(stand_in.kill)
                self.assertEqual(stand_in.stdout.readline().strip(), "ready")
                begin = time.monotonic()
                second = e2e.Tallowick(config_home=home)
                self.addCleanup(second.cleanup)
                if runs:
                    second.wait_window(timeout=CLOSING_WAIT + 10)
                    self.assertGreaterEqual(time.monotonic() - begin, earliest)
                    self.assertEqual(e2e.table_rows(e2e.find(second.accessible(), "WAV File(s)")), self.files)
                    self.assertEqual(running_copy_owner_pid(home), second.pid)
                else:
                    self.assertEqual(second.wait_exit(timeout=CLOSING_WAIT + 10), 0, second.output())
                    self.assertGreaterEqual(time.monotonic() - begin, earliest - 0.5)
                    self.assertEqual(running_copy_owner_pid(home), stand_in.pid)
                self.assertEqual(stand_in.stdout.readline().strip(), "raise")
                second.cleanup()
                stand_in.kill()


class SettingsLock:
    """Holds the lock QSettings takes to write the settings file, as another live process would: the program's
    saves wait for it, its reads do not."""

    def __init__(self, settings_file):
        self.path = settings_file + ".lock"
        pid = os.getpid()
        # Qt takes a lock as live while its process runs under the name it gives.
        app = os.path.basename(os.readlink(f"/proc/{pid}/exe"))
        with open(self.path, "x") as f:
            f.write(f"{pid}\n{app}\n{os.uname().nodename}\n")

    def release(self):
        try:
            os.unlink(self.path)
        except FileNotFoundError:
            pass


def never(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return False
        time.sleep(0.05)
    return True


if __name__ == "__main__":
    e2e.require_desktop()
    unittest.main(verbosity=2)
