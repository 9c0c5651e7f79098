# SPDX-License-Identifier: GPL-3.0-or-later
"""Helpers for end-to-end tests that drive the real Tallowick binary the way a
person would: through its window on the X server, the accessibility bus and
the sound it plays into the null sink.

Runs under the system interpreter (/usr/bin/python3, which has gi/Atspi) inside
the desktop that scripts/with-desktop.sh provides. A test script started
without a desktop re-runs itself inside one (require_desktop()).

    import tallowick_e2e as e2e
    e2e.require_desktop()
    with e2e.Tallowick() as app:                 # private XDG_CONFIG_HOME
        win = app.wait_window()                   # X window id of "Tallowick"
        acc = app.accessible()                    # the app on the a11y bus
        e2e.press(e2e.find(acc, "Clear List"))
        rows = e2e.table_rows(e2e.find(acc, role="tree table"))
        with e2e.Recorder() as rec: ...           # what the null sink heard
        e2e.sox_stat(rec.path)["RMS amplitude"]
        app.close_via_wm(); app.wait_exit()
        app.settings()["Files"]
"""
import ctypes
import ctypes.util
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ORGANIZATION = "Merrowfen"
APPLICATION = "Tallowick"
WINDOW_TITLE = "Tallowick"
SINK = "ci_null"

# The program's own texts that scripts look for or store.
SEPARATOR = "||MySeparator12||"
START = "Start Playing (Ctrl+Shift+X)"
STOP = "Stop Playing (Ctrl+Shift+X)"
PAUSE = "Pause (Ctrl+Shift+C)"
RESUME = "Resume (Ctrl+Shift+C)"

# Every wait in this module is bounded by one of these, so a program that
# hangs fails its test instead of stalling the whole run.
START_TIMEOUT = 30.0
EXIT_TIMEOUT = 20.0


class E2EError(AssertionError):
    """A wait that ran out or a service that is missing: a test failure."""


def stored_list(paths):
    """The "Files" setting that holds paths in this order."""
    return "".join(p + SEPARATOR for p in paths)


def in_order_settings(paths):
    """Settings for a list of paths played in list order."""
    return {"Files": stored_list(paths), "Option1": "0", "Option2": "1"}


def make_tones(folder, count, seconds, prefix, rate, first_freq):
    """count mono sine files "<prefix> 1.wav" ... in folder, each 110 Hz above the last; returns their paths."""
    paths = []
    for i in range(count):
        path = os.path.join(folder, f"{prefix} {i + 1}.wav")
        run(["sox", "-n", "-r", str(rate), "-c", "1", path, "synth", str(seconds), "sine", str(first_freq + 110 * i),
             "vol", "0.2"], timeout=60)
        paths.append(path)
    return paths


def join_runs(runs, shortest, digits=2):
    """[name, seconds] runs of a recording as (name, seconds), without unnamed runs or those shorter than shortest
    (a window across a boundary), neighbours of one name joined, seconds rounded to digits (10 ms)."""
    tones = []
    for name, seconds in runs:
        if name is None or seconds < shortest:
            continue
        if tones and tones[-1][0] == name:
            tones[-1][1] += seconds
        else:
            tones.append([name, seconds])
    return [(n, round(s, digits)) for n, s in tones]


def tone_runs_exact(channel, tones, rate=44100, quiet=0.002, gap=64, shortest=0.004):
    """A recording of known tones as (name, seconds) runs, to a few samples: silences of gap samples or more are cut
    out first, so the parts of a clip around a pause join; each half period between zero crossings is then named
    by its frequency. Halves that match no tone (a join, a cut) go to the run before them; a run shorter than
    shortest seconds is one of those."""
    sound, still = [], []
    for x in channel:
        if abs(x) < quiet:
            still.append(x)
            continue
        if len(still) < gap:
            sound.extend(still)
        still = []
        sound.append(x)
    crossings = [i for i in range(1, len(sound)) if (sound[i - 1] < 0) != (sound[i] < 0)]
    halves = []
    for a, b in zip(crossings, crossings[1:]):
        freq = rate / (2 * (b - a))
        name = next((n for n, f in tones.items() if abs(freq - f) < f * 0.15), None)
        if halves and halves[-1][0] == name:
            halves[-1][1] += b - a
        else:
            halves.append([name, b - a])
    runs = []
    for name, n in halves:
        if name is None or n < rate * shortest:
            if runs:
                runs[-1][1] += n
        elif runs and runs[-1][0] == name:
            runs[-1][1] += n
        else:
            runs.append([name, n])
    return [(name, round(n / rate, 3)) for name, n in runs]


def wait_until(predicate, timeout, what, interval=0.05):
    """Polls predicate until it returns something truthy and returns that."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise E2EError(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(interval)


def source_dir():
    return os.environ.get("TALLOWICK_SOURCE_DIR") or os.path.normpath(
        os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir))


def binary():
    path = os.environ.get("TALLOWICK_BIN") or os.path.join(source_dir(), "build", "bin", "tallowick")
    if not os.access(path, os.X_OK):
        raise E2EError(f"no Tallowick binary at {path} (set TALLOWICK_BIN)")
    return path


def require_desktop():
    """Re-runs the calling script inside scripts/with-desktop.sh when there is
    no display, so a single e2e test can be started by hand as well."""
    if os.environ.get("DISPLAY") and os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        return
    if os.environ.get("TALLOWICK_E2E_REEXEC"):
        raise E2EError("with-desktop.sh gave no DISPLAY or session bus")
    script = os.path.join(source_dir(), "scripts", "with-desktop.sh")
    env = dict(os.environ, TALLOWICK_E2E_REEXEC="1")
    os.execve("/bin/bash", ["bash", script, "/usr/bin/python3", os.path.abspath(sys.argv[0])] + sys.argv[1:], env)


def run(args, timeout=30, check=True, **kw):
    """Runs a helper tool with a bound; returns its CompletedProcess."""
    try:
        res = subprocess.run(args, capture_output=True, text=True, timeout=timeout, **kw)
    except subprocess.TimeoutExpired:
        raise E2EError(f"{args[0]} did not finish within {timeout} s: {args}")
    if check and res.returncode != 0:
        raise E2EError(f"{args} failed ({res.returncode}): {res.stderr.strip()}")
    return res


# ---------------------------------------------------------------------------
# Settings file (QSettings' native format on Linux: an INI file)

def settings_path(config_home):
    return os.path.join(config_home, ORGANIZATION, APPLICATION + ".conf")


_SIMPLE_ESCAPES = {"a": "\a", "b": "\b", "f": "\f", "n": "\n", "r": "\r", "t": "\t", "v": "\v",
                   '"': '"', "'": "'", "?": "?", "\\": "\\", ";": ";", ",": ","}


def ini_unescape_value(raw):
    """Decodes one value as QSettings writes it: quoted runs, backslash
    escapes (\\xHHHH takes every following hex digit, \\0.. octal), and
    unquoted commas separating a string list. Returns str or list of str."""
    parts, cur = [], []
    in_quotes = False
    is_list = False
    i, n = 0, len(raw)
    # Unquoted blanks at either end are not part of the value.
    while i < n and raw[i] in " \t":
        i += 1
    end = n
    while end > i and raw[end - 1] in " \t":
        end -= 1
    while i < end:
        ch = raw[i]
        if ch == "\\" and i + 1 < end:
            nxt = raw[i + 1]
            i += 2
            if nxt in _SIMPLE_ESCAPES:
                cur.append(_SIMPLE_ESCAPES[nxt])
            elif nxt == "x":
                m = re.match(r"[0-9a-fA-F]+", raw[i:end])
                if m:
                    cur.append(chr(int(m.group(0), 16) & 0xFFFF))
                    i += len(m.group(0))
            elif nxt in "01234567":
                m = re.match(r"[0-7]*", raw[i:end])
                cur.append(chr(int(nxt + m.group(0), 8) & 0xFFFF))
                i += len(m.group(0))
            else:
                cur.append(nxt)
        elif ch == '"':
            in_quotes = not in_quotes
            i += 1
        elif ch == "," and not in_quotes:
            is_list = True
            parts.append("".join(cur).strip(" \t"))
            cur = []
            i += 1
        else:
            cur.append(ch)
            i += 1
    last = "".join(cur)
    if is_list:
        parts.append(last.strip(" \t"))
        return [_unprefix(p) for p in parts]
    return _unprefix(last)


def _unprefix(text):
    # QSettings marks its own typed values with "@"; a text that really
    # starts with "@" is stored with it doubled.
    if text.startswith("@@"):
        return text[1:]
    if text == "@Invalid()":
        return None
    return text


def ini_escape_value(text):
    """Encodes a text the way QSettings (Qt 6) writes it, so a test can
    prepare a settings file that the program reads as the test means."""
    if text.startswith("@"):
        text = "@" + text
    out = []
    needs_quotes = False
    hex_follow = False
    table = {"\0": "\\0", "\a": "\\a", "\b": "\\b", "\f": "\\f", "\n": "\\n", "\r": "\\r", "\t": "\\t",
             "\v": "\\v", '"': '\\"', "\\": "\\\\"}
    for ch in text:
        if ch in ";,=":
            needs_quotes = True
        if hex_follow and ch in "0123456789abcdefABCDEF":
            out.append("\\x%x" % ord(ch))
            continue
        hex_follow = False
        if ch in table:
            out.append(table[ch])
            hex_follow = ch == "\0"
        elif ord(ch) <= 0x1F:
            out.append("\\x%x" % ord(ch))
            hex_follow = True
        else:
            out.append(ch)
    s = "".join(out)
    if needs_quotes or s.startswith(" ") or s.endswith(" "):
        s = '"' + s + '"'
    return s


def ini_unescape_key(key):
    key = re.sub(r"%U([0-9A-Fa-f]{4})", lambda m: chr(int(m.group(1), 16)), key)
    return re.sub(r"%([0-9A-Fa-f]{2})", lambda m: chr(int(m.group(1), 16)), key)


def ini_escape_key(key):
    out = []
    for ch in key:
        if ch.isascii() and (ch.isalnum() or ch in "-_."):
            out.append(ch)
        elif ord(ch) <= 0xFF:
            out.append("%%%02X" % ord(ch))
        else:
            out.append("%%U%04X" % ord(ch))
    return "".join(out)


def read_settings(config_home, group=APPLICATION):
    """The keys of one group of the settings file as a dict (missing file:
    empty dict). Values are texts, or lists where QSettings stored a list."""
    path = settings_path(config_home)
    try:
        with open(path, encoding="utf-8", errors="surrogateescape", newline="") as f:
            data = f.read()
    except FileNotFoundError:
        return {}
    values, current = {}, None
    for line in re.split(r"\r\n|\n|\r", data):
        stripped = line.strip()
        if stripped.startswith("[") and stripped.endswith("]"):
            current = ini_unescape_key(stripped[1:-1])
            continue
        if current != group or "=" not in line or stripped.startswith(";"):
            continue
        key, raw = line.split("=", 1)
        values[ini_unescape_key(key.strip())] = ini_unescape_value(raw)
    return values


def write_settings(config_home, values, group=APPLICATION):
    """Writes a settings file holding exactly values (a dict of texts) in one
    group, as the program would have left it."""
    path = settings_path(config_home)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    lines = [f"[{ini_escape_key(group)}]"]
    for key, value in values.items():
        lines.append(f"{ini_escape_key(key)}={ini_escape_value(str(value))}")
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    return path


# ---------------------------------------------------------------------------
# The program

class Tallowick:
    """One run of the real binary with its own settings folder.

    Tallowick(config_home=None, env=None, args=(), start=True). With
    config_home None a fresh temporary folder is made (and removed at the
    end); pass settings= a dict to pre-fill the store before the start."""

    def __init__(self, config_home=None, env=None, args=(), settings=None, start=True, bin_path=None):
        self.own_config = config_home is None
        self.config_home = config_home or tempfile.mkdtemp(prefix="tallowick-e2e-")
        self.bin = bin_path or binary()
        self.extra_env = dict(env or {})
        self.args = list(args)
        self.proc = None
        self.log_path = os.path.join(tempfile.gettempdir(), f"tallowick-e2e-{os.getpid()}-{id(self)}.log")
        self._app = None
        if settings is not None:
            write_settings(self.config_home, settings)
        if start:
            self.start()

    # -- process ----------------------------------------------------------
    def start(self):
        env = dict(os.environ)
        env.update(XDG_CONFIG_HOME=self.config_home, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        env.pop("QT_QPA_PLATFORM", None)
        env.update(self.extra_env)
        self._log = open(self.log_path, "wb")
        self.proc = subprocess.Popen([self.bin] + self.args, env=env, stdout=self._log,
                                     stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self._app = None
        return self

    @property
    def pid(self):
        return self.proc.pid

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def send_signal(self, sig):
        self.proc.send_signal(sig)

    def terminate(self):
        self.send_signal(signal.SIGTERM)

    def kill(self):
        if self.running():
            self.proc.kill()
            self.proc.wait(EXIT_TIMEOUT)

    def wait_exit(self, timeout=EXIT_TIMEOUT):
        """Waits for the process to end; returns its exit status (negative:
        the signal that ended it)."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise E2EError(f"Tallowick (pid {self.pid}) did not exit within {timeout:g} s")

    def output(self):
        """Everything the program wrote to stdout and stderr so far."""
        self._log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def settings(self):
        return read_settings(self.config_home)

    def settings_file(self):
        return settings_path(self.config_home)

    # -- window -------------------------------------------------------------
    def windows(self, title=WINDOW_TITLE, visible_only=False):
        """X windows of this process whose title is exactly title."""
        # Without --all, xdotool matches either condition: the windows of
        # every running copy named title would be taken for this one's.
        args = ["xdotool", "search", "--all"] + (["--onlyvisible"] if visible_only else [])
        args += ["--pid", str(self.pid), "--name", "^" + re.escape(title) + "$"]
        res = run(args, check=False, timeout=10)
        return [int(w) for w in res.stdout.split()]

    def wait_window(self, title=WINDOW_TITLE, timeout=START_TIMEOUT):
        """Waits until the program shows a window titled title that the
        window manager manages (not the tray icon's, which may carry the same
        title); returns its id."""
        def found():
            if not self.running():
                raise E2EError(f"Tallowick exited ({self.proc.returncode}) before showing "
                               f"{title!r}:\n{self.output()}")
            managed = managed_windows()
            ids = [w for w in self.windows(title, visible_only=True) if w in managed]
            return ids[0] if ids else None
        return wait_until(found, timeout, f"the window {title!r}", interval=0.1)

    def close_via_wm(self, title=WINDOW_TITLE):
        """Asks the window manager to close the window, as its close box does
        (_NET_CLOSE_WINDOW; openbox answers with WM_DELETE_WINDOW)."""
        net_close_window(self.wait_window(title))

    def close_with_alt_f4(self, title=WINDOW_TITLE):
        """Focuses the window and presses Alt+F4, which openbox binds to Close."""
        win = self.wait_window(title)
        run(["xdotool", "windowactivate", "--sync", str(win)], timeout=10, check=False)
        run(["xdotool", "key", "--clearmodifiers", "alt+F4"], timeout=10)

    # -- accessibility --------------------------------------------------------
    def accessible(self, timeout=START_TIMEOUT):
        """The program's application object on the accessibility bus."""
        if self._app is None:
            self._app = find_app(pid=self.pid, timeout=timeout)
        return self._app

    # -- lifetime -------------------------------------------------------------
    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.cleanup()
        return False

    def cleanup(self):
        if self.proc is not None:
            self.kill()
            self._log.close()
        if self.own_config:
            shutil.rmtree(self.config_home, ignore_errors=True)
        try:
            os.unlink(self.log_path)
        except OSError:
            pass


def managed_windows():
    """Top-level windows the window manager manages (_NET_CLIENT_LIST)."""
    out = run(["xprop", "-root", "-notype", "_NET_CLIENT_LIST"], timeout=10, check=False).stdout
    return {int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", out)}


# ---------------------------------------------------------------------------
# X11 client message for the window manager (no Xlib binding in the system
# Python, so through ctypes).

class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def net_close_window(window):
    xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.POINTER(_XEvent)]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = xlib.XOpenDisplay(None)
    if not dpy:
        raise E2EError("cannot open the X display")
    try:
        ev = _XEvent()
        ev.xclient.type = 33  # ClientMessage
        ev.xclient.send_event = 1
        ev.xclient.display = dpy
        ev.xclient.window = window
        ev.xclient.message_type = xlib.XInternAtom(dpy, b"_NET_CLOSE_WINDOW", 0)
        ev.xclient.format = 32
        ev.xclient.data[0] = 0  # CurrentTime
        ev.xclient.data[1] = 2  # source: a direct user action
        mask = (1 << 19) | (1 << 20)  # SubstructureNotify | SubstructureRedirect
        if not xlib.XSendEvent(dpy, xlib.XDefaultRootWindow(dpy), 0, mask, ctypes.byref(ev)):
            raise E2EError("XSendEvent failed")
        xlib.XFlush(dpy)
    finally:
        xlib.XCloseDisplay(dpy)


# ---------------------------------------------------------------------------
# Accessibility bus

_atspi = None


def atspi():
    global _atspi
    if _atspi is None:
        import warnings
        with warnings.catch_warnings():
            # gi's importer predates exec_module; the warning is noise in every test log.
            warnings.simplefilter("ignore", ImportWarning)
            import gi
            gi.require_version("Atspi", "2.0")
            from gi.repository import Atspi
        _atspi = Atspi
    return _atspi


def find_app(name="tallowick", pid=None, timeout=START_TIMEOUT):
    """The application on the accessibility bus: by process id when given
    (two instances may run), else by name (case-insensitive)."""
    Atspi = atspi()

    def look():
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is None:
                continue
            try:
                if pid is not None:
                    if app.get_process_id() == pid:
                        return app
                elif (app.get_name() or "").lower() == name.lower():
                    return app
            except Exception:  # an application that went away while listing
                continue
        return None

    app = wait_until(look, timeout, f"application {pid or name!r} on the accessibility bus", interval=0.2)
    # Values change under the tests' feet (captions, rows, slider levels):
    # read them fresh every time instead of from the client-side cache.
    try:
        app.set_cache_mask(Atspi.Cache.NONE)
    except Exception:
        pass
    return app


def role_name(acc):
    try:
        return acc.get_role_name()
    except Exception:
        return ""


def children(acc):
    out = []
    try:
        n = acc.get_child_count()
    except Exception:
        return out
    for i in range(n):
        try:
            c = acc.get_child_at_index(i)
        except Exception:
            c = None
        if c is not None:
            out.append(c)
    return out


_TABLE_ROLES = ("table", "tree table", "tree", "list")


def iter_tree(root, into_tables=False):
    """Depth-first walk; the cells of tables and lists are skipped unless
    into_tables, because a long playlist would make every search slow."""
    stack = [root]
    while stack:
        acc = stack.pop()
        yield acc
        if acc is not root and not into_tables and role_name(acc) in _TABLE_ROLES:
            continue
        stack.extend(reversed(children(acc)))


def find_all(root, name=None, role=None, into_tables=False):
    out = []
    for acc in iter_tree(root, into_tables):
        try:
            if name is not None and acc.get_name() != name:
                continue
        except Exception:
            continue
        if role is not None and role_name(acc) != role:
            continue
        out.append(acc)
    return out


def find(root, name=None, role=None, timeout=10.0, into_tables=False):
    """The first accessible below root with this exact name and/or role
    name ("push button", "tree table", "slider", "radio button", "label",
    "panel", "alert", "dialog", ...), waiting until it appears."""
    what = " ".join(x for x in (repr(name) if name is not None else "", role or "") if x)
    return wait_until(lambda: (find_all(root, name, role, into_tables) or [None])[0], timeout,
                      f"accessible {what}", interval=0.1)


_last_press = 0.0


def press(acc):
    """Presses a button through its first action. Two presses closer than
    about 200 ms merge into one in Qt's bridge, so presses are spaced."""
    global _last_press
    gap = time.monotonic() - _last_press
    if gap < 0.3:
        time.sleep(0.3 - gap)
    if not acc.do_action(0):
        raise E2EError(f"action 0 of {acc.get_name()!r} failed")
    _last_press = time.monotonic()


def name_of(acc):
    return acc.get_name()


def wait_name(acc, expected, timeout=10.0):
    """Waits until an accessible's name (a caption, a label's text) equals expected."""
    return wait_until(lambda: acc.get_name() == expected, timeout, f"name {expected!r} (now {acc.get_name()!r})")


def table_rows(table):
    """The texts of column 0 of a table (a list or tree view), top to bottom."""
    return [table.get_accessible_at(r, 0).get_name() for r in range(table.get_n_rows())]


def selected_rows(table):
    return list(table.get_selected_rows())


def value(acc):
    """A slider's current value."""
    return acc.get_current_value()


def set_value(acc, v):
    if not acc.set_current_value(float(v)):
        raise E2EError(f"could not set {acc.get_name()!r} to {v}")


def screen_extents(acc):
    """(x, y, width, height) on the screen, for real mouse clicks with xdotool."""
    e = acc.get_extents(atspi().CoordType.SCREEN)
    return e.x, e.y, e.width, e.height


def click_at(x, y, button=1, repeat=1):
    run(["xdotool", "mousemove", "--sync", str(int(x)), str(int(y)), "click", "--repeat", str(repeat),
         str(button)], timeout=10)


def click(acc, button=1, repeat=1):
    """A real mouse click in the middle of an accessible."""
    x, y, w, h = screen_extents(acc)
    click_at(x + w / 2, y + h / 2, button, repeat)


def drag(source, target, button=1):
    """A real drag with the mouse from the middle of one accessible to the middle of another."""
    sx, sy, sw, sh = screen_extents(source)
    tx, ty, tw, th = screen_extents(target)
    x0, y0, x1, y1 = sx + sw / 2, sy + sh / 2, tx + tw / 2, ty + th / 2
    steps = [["mousemove", "--sync", str(int(x0 + (x1 - x0) * k / 4)), str(int(y0 + (y1 - y0) * k / 4))]
             for k in range(1, 5)]
    args = ["xdotool", "mousemove", "--sync", str(int(x0)), str(int(y0)), "mousedown", str(button)]
    for step in steps:
        args += step + ["sleep", "0.05"]
    run(args + ["mouseup", str(button)], timeout=10)


def wait_dialog(app, timeout=10.0):
    """A message box of the application (role alert or dialog)."""
    def look():
        for top in children(app):
            if role_name(top) in ("alert", "dialog"):
                return top
        return None
    return wait_until(look, timeout, "a message box")


def dialog_texts(dialog):
    """The texts of a message box's labels, in order (caption excluded)."""
    return [a.get_name() for a in find_all(dialog, role="label") if a.get_name()]


# ---------------------------------------------------------------------------
# Sound: record what the null sink plays and measure it

def sink_inputs_of(pid):
    """Indexes of the sound server's playback streams that process pid owns."""
    res = run(["pactl", "list", "sink-inputs"], check=False, timeout=10)
    out, current = set(), None
    for line in res.stdout.splitlines():
        line = line.strip()
        if line.startswith("Sink Input #"):
            current = line[len("Sink Input #"):]
        elif line == f'application.process.id = "{pid}"' and current is not None:
            out.add(current)
    return out


class Recorder:
    """Records the null sink's monitor to a WAV file from start() to stop()."""

    def __init__(self, path=None, device=SINK + ".monitor"):
        self.own_path = path is None
        self.path = path or tempfile.mkstemp(prefix="tallowick-rec-", suffix=".wav")[1]
        self.device = device
        self.proc = None

    def start(self, timeout=10.0):
        # In the monitor's own format, so the server converts nothing on the way to the file.
        self.proc = subprocess.Popen(["parecord", f"--device={self.device}", "--file-format=wav", "--fix-format",
                                      "--fix-rate", "--fix-channels", self.path],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

        # Wait until the server lists the stream, so nothing played after
        # start() returns can be missed.
        def live():
            if self.proc.poll() is not None:
                raise E2EError(f"parecord exited: {self.proc.stderr.read().decode(errors='replace')}")
            res = run(["pactl", "list", "source-outputs"], check=False, timeout=10)
            return f'application.process.id = "{self.proc.pid}"' in res.stdout
        wait_until(live, timeout, "parecord to start recording", interval=0.05)
        return self

    def stop(self, timeout=10.0):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
                raise E2EError("parecord did not stop on SIGINT")
        if self.proc and self.proc.stderr:
            self.proc.stderr.close()
        return self.path

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False

    def remove(self):
        self.stop()
        if self.own_path:
            try:
                os.unlink(self.path)
            except OSError:
                pass


def sox_stat(path, trim=None, channel=1):
    """sox's "stat" numbers of one channel (stereo confuses its frequency
    guess) as a dict: "RMS amplitude", "Maximum amplitude", "Rough
    frequency", "Length (seconds)", ... trim=(start, length) in seconds
    measures a part only."""
    args = ["sox", path, "-n", "remix", str(channel)]
    if trim is not None:
        args += ["trim", str(trim[0]), str(trim[1])]
    args.append("stat")
    res = run(args, timeout=60, check=False)
    stats = {}
    for line in res.stderr.splitlines():
        if ":" not in line:
            continue
        key, val = line.split(":", 1)
        try:
            stats[" ".join(key.split())] = float(val.split()[0])
        except (ValueError, IndexError):
            pass
    if "RMS amplitude" not in stats:
        raise E2EError(f"sox could not measure {path}: {res.stderr.strip()}")
    return stats
