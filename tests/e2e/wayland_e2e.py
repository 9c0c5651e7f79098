# SPDX-License-Identifier: GPL-3.0-or-later
"""Helpers for driving the real binary natively on the Wayland desktop of
scripts/with-wayland.sh: the compositor's view of the windows (weston-debug),
real pointer clicks through weston's own X server, the stand-in for the
desktop's shortcuts backend, and the tray item on the session bus.

    import wayland_e2e as wl
    wl.require_wayland()                 # re-runs the script inside both desktops
    with wl.Tallowick() as app:          # QT_QPA_PLATFORM=wayland
        wl.wait_toplevel(app)            # weston maps "Tallowick"
        wl.wait_bound(); wl.activate("start-stop")
"""
import json
import os
import re
import signal
import subprocess
import sys
import time

import tallowick_e2e as e2e

APP_ID = "io.github.merrowfen.Tallowick"
# How KDE Plasma 5.27 names the program's shortcuts: the app id the portal saw (none from frontend 1.16 for a
# program outside a sandbox) and the session token.
APP_ID_COMPONENT = "tallowick"
CONTROL_PATH = "/io/github/merrowfen/TallowickTest"
CONTROL = "io.github.merrowfen.TallowickTest"
# id, description, preferred trigger, the button caption it acts on.
SHORTCUTS = [
    ("start-stop", "Start or stop playing", "CTRL+SHIFT+x"),
    ("start-stop-second", "Start or stop playing (second key)", "CTRL+SHIFT+v"),
    ("pause-resume", "Pause or resume", "CTRL+SHIFT+c"),
    ("previous", "Previous WAV", "CTRL+SHIFT+z"),
    ("next", "Next WAV", "CTRL+SHIFT+b"),
]


def require_wayland():
    """Re-runs the calling script inside scripts/with-desktop.sh and
    scripts/with-wayland.sh when it is not already inside them."""
    e2e.require_desktop()
    if os.environ.get("WAYLAND_DISPLAY") and os.environ.get("TALLOWICK_PORTAL_BACKEND"):
        return
    if os.environ.get("TALLOWICK_WAYLAND_REEXEC"):
        raise e2e.E2EError("with-wayland.sh gave no Wayland display or portal")
    script = os.path.join(e2e.source_dir(), "scripts", "with-wayland.sh")
    env = dict(os.environ, TALLOWICK_WAYLAND_REEXEC="1")
    os.execve("/bin/bash", ["bash", script, "/usr/bin/python3", os.path.abspath(sys.argv[0])] + sys.argv[1:], env)


class Tallowick(e2e.Tallowick):
    """The real binary as a native Wayland client."""

    def __init__(self, env=None, **kw):
        super().__init__(env=dict({"QT_QPA_PLATFORM": "wayland"}, **(env or {})), **kw)


# ---------------------------------------------------------------------------
# The compositor

def toplevels():
    """The top-level windows weston shows: dicts with pid, title, app_id, x0, y0, x1, y1."""
    res = e2e.run(["weston-debug", "scene-graph"], timeout=10, check=False, cwd="/tmp")
    out = []
    for m in re.finditer(r"role xdg_toplevel, PID (\d+), surface ID \d+, top-level window '([^']*)' of ([^,]*),"
                         r"[^\n]*\n\s*position: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\)", res.stdout):
        pid, title, app_id, *box = m.groups()
        out.append(dict(zip(("pid", "title", "app_id", "x0", "y0", "x1", "y1"),
                            [int(pid), title, app_id] + [int(v) for v in box])))
    return out


def toplevel(app, title=e2e.WINDOW_TITLE):
    return next((t for t in toplevels() if t["pid"] == app.pid and t["title"] == title), None)


def wait_toplevel(app, title=e2e.WINDOW_TITLE, timeout=e2e.START_TIMEOUT):
    def found():
        if not app.running():
            raise e2e.E2EError(f"Tallowick exited ({app.proc.returncode}):\n{app.output()}")
        return toplevel(app, title)
    return e2e.wait_until(found, timeout, f"weston to map {title!r}", interval=0.2)


def click(x, y):
    """A real click on weston's output, through the X server weston draws into."""
    env = dict(os.environ, DISPLAY=os.environ["TALLOWICK_WAYLAND_XDISPLAY"])
    # Weston misplaces the first click after the pointer enters its window from nowhere.
    e2e.run(["xdotool", "mousemove", "--sync", "1200", "1000"], timeout=10, env=env)
    e2e.run(["xdotool", "mousemove", "--sync", str(x), str(y), "sleep", "0.2", "click", "1"], timeout=10, env=env)


def minimise(app):
    """Clicks the minimise button of the title bar that Qt draws on weston (which draws none): the third button
    from the right."""
    window = wait_toplevel(app)
    click(window["x1"] - 62, window["y0"] + 13)


# ---------------------------------------------------------------------------
# The session bus: the desktop's shortcuts backend and the tray item

_bus = None


def bus():
    global _bus
    if _bus is None:
        e2e.atspi()  # imports gi with its warnings silenced
        from gi.repository import Gio
        _bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    return _bus


def call(service, path, iface, method, args=None, timeout_ms=10000):
    from gi.repository import Gio
    reply = bus().call_sync(service, path, iface, method, args, None, Gio.DBusCallFlags.NONE, timeout_ms, None)
    return reply.unpack() if reply is not None else ()


def backend(method, args=None):
    return call(os.environ["TALLOWICK_PORTAL_BACKEND"], CONTROL_PATH, CONTROL, method, args)


def state():
    """What the desktop's side has seen: mode, binds, sessions (by handle), tray items."""
    return json.loads(backend("State")[0])


def set_mode(mode):
    """How the desktop answers the next binds: accept, refuse, cancel or untriggered."""
    from gi.repository import GLib
    backend("SetMode", GLib.Variant("(s)", (mode,)))


def reset():
    backend("Reset")


def activate(shortcut_id):
    """The desktop's user presses the trigger bound to shortcut_id; returns how many sessions it reached."""
    from gi.repository import GLib
    return backend("Activate", GLib.Variant("(s)", (shortcut_id,)))[0]


def wait_binds(count, timeout=e2e.START_TIMEOUT):
    return e2e.wait_until(lambda: (lambda b: b if len(b) >= count else None)(state()["binds"]), timeout,
                          f"{count} bind(s) at the desktop")


def tray_item(timeout=10.0):
    """The (service, path) of the one StatusNotifierItem registered with the watcher."""
    def look():
        items = state()["items"]
        return items[0]["service"] if items else None
    service = e2e.wait_until(look, timeout, "a StatusNotifierItem at the watcher")
    if "/" in service:
        name, path = service.split("/", 1)
        return name, "/" + path
    return service, "/StatusNotifierItem"


def item_property(item, name):
    from gi.repository import GLib
    return call(item[0], item[1], "org.freedesktop.DBus.Properties", "Get",
                GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)))[0]


def activate_item(item):
    from gi.repository import GLib
    call(item[0], item[1], "org.kde.StatusNotifierItem", "Activate", GLib.Variant("(ii)", (0, 0)))


def never(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return False
        time.sleep(0.05)
    return not predicate()


# ---------------------------------------------------------------------------
# The portal frontend, and the real KDE backend beside the stand-in

FRONTEND = "org.freedesktop.portal.Desktop"
STAND_IN_DESKTOP = "tallowick-test"


def has_owner(name):
    from gi.repository import GLib
    return call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                GLib.Variant("(s)", (name,)))[0]


def frontend_pid():
    with open(os.environ["TALLOWICK_PORTAL_PIDFILE"]) as f:
        text = f.read().strip()
    return int(text) if text else None


def owner_pid(name):
    from gi.repository import GLib
    try:
        return call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)))[0]
    except GLib.Error:
        return None


def stop_frontend():
    """Kills the real xdg-desktop-portal by its pid and waits until it has left the bus (a call in between may
    have the bus start another, which start_frontend and take_frontend replace)."""
    pid = frontend_pid()
    if pid is not None:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        with open(os.environ["TALLOWICK_PORTAL_PIDFILE"], "w"):
            pass
        e2e.wait_until(lambda: owner_pid(FRONTEND) != pid, 10.0, "the portal to leave the bus")


def start_frontend(desktop=STAND_IN_DESKTOP):
    """Starts the real xdg-desktop-portal, choosing the backend by desktop; scripts/with-wayland.sh ends it."""
    env = dict(os.environ, XDG_DESKTOP_PORTAL_DIR=os.environ["TALLOWICK_PORTAL_DIR"], XDG_CURRENT_DESKTOP=desktop)
    with open(os.path.join(os.environ["TALLOWICK_WAYLAND_LOGS"], "portal.log"), "ab") as log:
        proc = subprocess.Popen(["/usr/libexec/xdg-desktop-portal", "--verbose", "--replace"], env=env,
                                stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                start_new_session=True)
    with open(os.environ["TALLOWICK_PORTAL_PIDFILE"], "w") as f:
        f.write(str(proc.pid))
    e2e.wait_until(lambda: has_owner(FRONTEND), 20.0, "xdg-desktop-portal on the bus")
    return proc.pid


def restart_frontend(desktop=STAND_IN_DESKTOP):
    stop_frontend()
    return start_frontend(desktop)


def take_frontend(answer_first=False):
    """The stand-in takes the real frontend's place (see wayland_services.py); give_back_frontend undoes it.
    answer_first: each request's Response comes before the reply to the call that made it."""
    from gi.repository import GLib
    stop_frontend()
    backend("TakeFrontend", GLib.Variant("(b)", (answer_first,)))


def give_back_frontend():
    backend("DropFrontend")
    e2e.wait_until(lambda: not has_owner(FRONTEND), 10.0, "the stand-in frontend to leave the bus")
    start_frontend()


def restart_stand_in_frontend():
    """The stand-in frontend dies and another takes its place; the desktop's side keeps what it held."""
    from gi.repository import GLib
    backend("DropFrontend")
    e2e.wait_until(lambda: not has_owner(FRONTEND), 10.0, "the stand-in frontend to leave the bus")
    backend("TakeFrontend", GLib.Variant("(b)", (False,)))


def close_sessions():
    """The desktop ends every open session; returns how many."""
    return backend("CloseSessions")[0]


def kde_key(combination):
    """A real key press on the X display where kglobalaccel5 holds its grabs."""
    e2e.run(["xdotool", "key", combination], timeout=10, env=dict(os.environ, DISPLAY=os.environ["TALLOWICK_KDE_XDISPLAY"]))


def kde_components():
    """The kglobalaccel component names that hold shortcuts."""
    paths = call("org.kde.kglobalaccel", "/kglobalaccel", "org.kde.KGlobalAccel", "allComponents")[0]
    return [p.rsplit("/", 1)[-1] for p in paths]


def kde_clean_up(component):
    """Drops the component's inactive shortcuts from kglobalaccel, whose keys it otherwise keeps reserved."""
    from gi.repository import GLib
    try:
        path = call("org.kde.kglobalaccel", "/kglobalaccel", "org.kde.KGlobalAccel", "getComponent",
                    GLib.Variant("(s)", (component,)))[0]
    except GLib.Error as error:
        if "NoSuchComponent" in str(error):
            return  # cleaned up already
        raise
    call("org.kde.kglobalaccel", path, "org.kde.kglobalaccel.Component", "cleanUp")


def kde_opened():
    """Every URL the KDE backend asked xdg-open to open."""
    with open(os.path.join(os.environ["TALLOWICK_WAYLAND_LOGS"], "xdg-open.log")) as f:
        return [line.strip() for line in f if line.strip()]


def restart_backend():
    """GNOME's backend process restarts while the frontend stays (the first call only takes its name)."""
    backend("RestartBackend")


def invoke_action(notification_id, action="default"):
    """The user clicks a notification: the notification server sends ActionInvoked."""
    from gi.repository import GLib
    backend("InvokeAction", GLib.Variant("(us)", (notification_id, action)))
