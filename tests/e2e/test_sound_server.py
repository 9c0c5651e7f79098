# SPDX-License-Identifier: GPL-3.0-or-later
"""The sound server goes away under the real binary and comes back, as after an
update, a crash or a restart of the sound stack: a private PulseAudio with a
null sink (test_sound_server_pipewire.py runs the same cases on PipeWire).

Killed mid-track and started again 0.5 s later, the server is heard playing
the track on from where it was cut within 2 s of its return, with no key
pressed and the caption unchanged. Absent when Start is pressed and up 2 s
later, the first track is heard from its start, and the selection has stood
still meanwhile. Stopped while the server is away, the program stays silent
when it returns, and Start plays on as after any Stop. Files are rising sweeps, so the pitch heard tells the
position in the track."""
import array
import math
import os
import statistics
import sys
import tempfile
import time
import unittest
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sound_servers  # noqa: E402
import tallowick_e2e as e2e  # noqa: E402
from sound_servers import RATE, frequency, picture  # noqa: E402

from tallowick_e2e import START, STOP  # noqa: E402

SWEEP_FROM = 300.0      # Hz at a sweep's first sample
SWEEP_RATE = 100.0      # Hz a second: the pitch is a clock of the position
BACK_WITHIN = 2.0       # seconds from the server's return to sound
OTHER_TONE = 1800.0     # the file after the sweep: heard only if the list moved on
MEASURE = 0.2           # seconds of sound a pitch is taken over
SETTLE = 0.02           # seconds of a new sound that may still ramp up, left out of a measure
CUT_TOLERANCE = 0.05   # seconds between where the sound was cut and where it goes on
FIRST_SWEEP = 1.5       # seconds: shorter than the wait for the server, so a list playing into nowhere moves on


def make_sweep(path, seconds):
    """A tone rising SWEEP_RATE Hz a second from SWEEP_FROM (sox's sweeps are not linear in time)."""
    n = int(seconds * RATE)
    mono = array.array("h", (int(16384 * math.sin(2 * math.pi * (SWEEP_FROM * t + SWEEP_RATE * t * t / 2)))
                             for t in (i / RATE for i in range(n))))
    stereo = array.array("h", bytes(4 * n))
    stereo[0::2] = mono
    stereo[1::2] = mono
    if sys.byteorder != "little":
        stereo.byteswap()
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(stereo.tobytes())
    return path


def make_tone(path, seconds, freq):
    e2e.run(["sox", "-n", "-r", str(RATE), "-c", "2", "-b", "16", path, "synth", str(seconds), "sine", f"{freq:g}",
             "vol", "0.5"], timeout=60)
    return path


def position(pitch):
    """Where in a sweep a pitch is heard, in seconds: the middle of the span it was measured over."""
    return (pitch - SWEEP_FROM) / SWEEP_RATE


def cut_position(heard, windows=8, window=0.05):
    """Where in a sweep a recording ends: each of its last windows tells where it ends by its pitch, and the median
    of those is taken. The moments before a kill can hold a burst of another pitch (a window of 638 Hz among the
    sweep's 476 and 496 Hz): one window of it moves a single measure by most of a second."""
    n = int(window * RATE)
    ends = []
    for k in range(windows):
        stop = len(heard) - k * n
        ends.append(position(frequency(heard[stop - n:stop])) + window / 2 + k * window)
    return statistics.median(ends)


class ServerCases:
    """The cases, for a server class named by SERVER (a key of sound_servers.SERVERS)."""
    SERVER = None

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="tallowick-e2e-server-")
        self.addCleanup(self.tmp.cleanup)
        self.server = sound_servers.SERVERS[self.SERVER](os.path.join(self.tmp.name, "server"))
        self.addCleanup(self.server.stop)

    def path(self, name):
        return os.path.join(self.tmp.name, name)

    def launch(self, files):
        app = e2e.Tallowick(settings={**e2e.in_order_settings(files), "Volume Level": "100"},
                            env=self.server.program_env())
        self.addCleanup(app.cleanup)
        app.wait_window()
        acc = app.accessible()
        table = e2e.find(acc, "WAV File(s)")
        self.assertEqual(e2e.table_rows(table), files)
        self.assertEqual(e2e.selected_rows(table), [0])
        return app, acc, table

    def recorder(self):
        rec = self.server.recorder()
        self.addCleanup(rec.stop)
        return rec.start()

    def comes_back(self):
        """Starts the server again with its sink and a recorder, then lets the program reach it; returns (recorder,
        its frame at the return)."""
        self.server.start()
        rec = self.recorder()
        self.server.open_to_program()
        return rec, rec.frames()

    def wait_sound_back(self, app, rec, returned, what):
        """The first frame of sound after the return; gives up after three times the time allowed."""
        try:
            first = rec.wait_sound(3 * BACK_WITHIN, returned, what)
        except e2e.E2EError as err:
            self.fail(f"{err}: nothing heard for {(rec.frames() - returned) / RATE:.1f} s after the server came "
                      f"back\n{self.log(app)}")
        back = (first - returned) / RATE
        print(f"{self.SERVER}: sound {back:.3f} s after the server's return", file=sys.stderr)
        self.assertLessEqual(back, BACK_WITHIN, f"sound came {back:.2f} s after the server's return")
        return first

    def start_in_sweep(self, rec, frame):
        """Where in the sweep the sound from frame comes from, in seconds, waiting until enough is recorded; fails
        when it is not the sweep."""
        begin = frame + int(SETTLE * RATE)
        end = begin + int(MEASURE * RATE)
        e2e.wait_until(lambda: rec.frames() >= end, 10, "the sound to measure")
        pitch = frequency(rec.left(begin, end))
        if not SWEEP_FROM - 20 <= pitch < OTHER_TONE - 100:
            self.fail(f"{pitch:.0f} Hz heard where the sweep was expected: {picture(rec.left(frame, frame + RATE))}")
        return position(pitch) - MEASURE / 2 - SETTLE

    def log(self, app):
        return f"program output:\n{app.output()[-2000:]}\nserver logs:\n{self.server.log_tail(5)}"

    def caption(self, acc):
        return [c for c in (START, STOP) if e2e.find_all(acc, c, role="push button")]

    def assert_holding(self, app, acc, table, what):
        self.assertTrue(app.running(), f"Tallowick exited {what}:\n{app.output()}")
        self.assertEqual(self.caption(acc), [STOP], f"the caption {what}")
        self.assertEqual(e2e.selected_rows(table), [0], f"the selection {what}")
        self.assertFalse([c for c in e2e.children(acc) if e2e.role_name(c) in ("alert", "dialog")],
                         f"a message box {what}")

    def hold_until(self, app, acc, table, since, seconds, what):
        """Checks that the program holds still until seconds after since: the user's own timing, not a wait for
        an event."""
        while True:
            self.assert_holding(app, acc, table, f"{time.monotonic() - since:.1f} s {what}")
            if time.monotonic() - since >= seconds:
                return
            time.sleep(min(0.1, max(0.0, seconds - (time.monotonic() - since))))

    # -------------------------------------------------------------------------
    def test_restarted_mid_track_the_track_plays_on_where_it_was_cut(self):
        sweep = make_sweep(self.path("1 sweep.wav"), 12)
        files = [sweep, make_tone(self.path("2 other.wav"), 2, OTHER_TONE)]
        self.server.start()
        self.server.open_to_program()
        app, acc, table = self.launch(files)

        before = self.recorder()
        e2e.press(e2e.find(acc, START, role="push button"))
        e2e.wait_until(lambda: self.caption(acc) == [STOP], 10, "the caption Stop")
        # The harness itself: the file plays into the sink and is recorded.
        try:
            onset = before.wait_sound(10, what="the first track in the recording")
        except e2e.E2EError as err:
            self.fail(f"{err}\n{self.log(app)}")
        self.assertLess(self.start_in_sweep(before, onset), 0.25, "the recording missed the track's start")
        # Two seconds into the track, by the recording's own clock.
        cut_at = onset + 2 * RATE
        e2e.wait_until(lambda: before.frames() >= cut_at, 10, "two seconds of the track")
        killed = self.server.kill()
        before.wait_end()
        last = before.last_loud()
        heard = before.left(onset, last + 1)
        self.assertGreater(len(heard), 1.5 * RATE, f"the track was cut short before the kill: {picture(heard)}")
        cut = cut_position(heard)
        print(f"{self.SERVER}: cut {cut:.2f} s into the track", file=sys.stderr)

        # The server stays down 0.5 s.
        self.hold_until(app, acc, table, killed, 0.5, "after the server was killed")
        rec, returned = self.comes_back()
        first = self.wait_sound_back(app, rec, returned, "the track after the server's return")
        # No key was pressed: the program is still playing, still on the first file.
        self.assert_holding(app, acc, table, "once the sound was back")
        back = self.start_in_sweep(rec, first)
        shown = (f"cut {cut:.3f} s into the track, back at {back:.3f} s\nbefore: {picture(heard[-RATE:])}\n"
                 f"after: {picture(rec.left(first, first + RATE))}")
        print(f"{self.SERVER}: {shown.splitlines()[0]}", file=sys.stderr)
        self.assertGreater(cut, 1.5, "the harness cut the track before two seconds\n" + shown)
        # The engine counts the samples the server played, so it knows the point heard; what is left is the
        # measure's own error (about 0.02 s on PipeWire).
        self.assertLess(abs(back - cut), CUT_TOLERANCE, "the track did not go on where it was cut\n" + shown)

    def test_absent_at_start_the_first_track_plays_from_its_start_when_it_comes(self):
        files = [make_sweep(self.path("1 sweep.wav"), FIRST_SWEEP), make_tone(self.path("2 other.wav"), 1, OTHER_TONE),
                 make_tone(self.path("3 other.wav"), 1, OTHER_TONE + 300)]
        app, acc, table = self.launch(files)
        button = e2e.find(acc, START, role="push button")
        pressed = time.monotonic()
        e2e.press(button)
        e2e.wait_until(lambda: self.caption(acc) == [STOP], 10, "the caption Stop")
        # The server comes 2 s after the press.
        self.hold_until(app, acc, table, pressed, 2.0, "after Start with no server")

        rec, returned = self.comes_back()
        first = self.wait_sound_back(app, rec, returned, "the first track once the server was up")
        self.assert_holding(app, acc, table, "once the sound came")
        start = self.start_in_sweep(rec, first)
        shown = f"first heard {start:.2f} s into the track\nheard: {picture(rec.left(first, first + RATE))}"
        print(f"{self.SERVER}: {shown.splitlines()[0]}", file=sys.stderr)
        self.assertLess(start, 0.25, "the first track was not heard from its start\n" + shown)

        # And whole: the next file follows the whole sweep.
        e2e.wait_until(lambda: e2e.selected_rows(table) == [1], 10, "the selection to move to the second entry")
        end = first + int((FIRST_SWEEP + 0.6) * RATE)
        e2e.wait_until(lambda: rec.frames() >= end, 10, "the join to be recorded")
        whole = rec.left(first, end)
        step = RATE // 100
        sweep_ends = next((i for i in range(0, len(whole) - RATE // 20, step)
                           if abs(frequency(whole[i:i + RATE // 20]) - OTHER_TONE) < 40), None)
        self.assertIsNotNone(sweep_ends, f"the second file was not heard: {picture(whole)}")
        self.assertAlmostEqual(sweep_ends / RATE, FIRST_SWEEP, delta=0.2,
                               msg=f"the first track sounded {sweep_ends / RATE:.2f} s of {FIRST_SWEEP:g}: "
                                   f"{picture(whole)}")


    def test_stopped_while_the_server_is_away_it_stays_stopped_when_it_returns(self):
        files = [make_sweep(self.path("1 sweep.wav"), 12), make_tone(self.path("2 other.wav"), 2, OTHER_TONE)]
        self.server.start()
        self.server.open_to_program()
        app, acc, table = self.launch(files)
        before = self.recorder()
        e2e.press(e2e.find(acc, START, role="push button"))
        before.wait_sound(10, what="the first track in the recording")
        self.server.kill()
        before.wait_end()
        e2e.press(e2e.find(acc, STOP, role="push button"))
        e2e.wait_until(lambda: self.caption(acc) == [START], 10, "the caption Start")

        rec, returned = self.comes_back()
        # The user presses Start 1.5 s after the server is back; until then nothing may play.
        e2e.wait_until(lambda: rec.frames() >= returned + int(1.5 * RATE), 10, "1.5 s of the server being back")
        silent_until = rec.frames()
        e2e.press(e2e.find(acc, START, role="push button"))
        quiet = rec.left(returned, silent_until)
        loud = next((i for i, x in enumerate(quiet) if abs(x) > sound_servers.LOUD), None)
        if loud is not None:
            self.fail(f"the stopped program played {loud / RATE:.2f} s after the server came back: {picture(quiet)}")
        # Start after Stop steps on to the next entry in list order, as always.
        first = rec.wait_sound(10, silent_until, "the next track after Start")
        self.assertEqual(e2e.selected_rows(table), [1])
        end = first + int((SETTLE + MEASURE) * RATE)
        e2e.wait_until(lambda: rec.frames() >= end, 10, "the sound to measure")
        pitch = frequency(rec.left(first + int(SETTLE * RATE), end))
        # Which file, not how well it is played: PipeWire's server bends a new stream's pitch by a few percent while
        # it matches rates (1881 Hz for a moment, then 1800), and the sweep never comes near.
        self.assertAlmostEqual(pitch, OTHER_TONE, delta=OTHER_TONE - SWEEP_FROM - 12 * SWEEP_RATE - 100,
                               msg=f"Start played {pitch:.0f} Hz: {picture(rec.left(first, first + RATE))}")


class PulseAudioServer(ServerCases, unittest.TestCase):
    SERVER = "PulseAudio"


if __name__ == "__main__":
    e2e.require_desktop()
    unittest.main(verbosity=2)
