# SPDX-License-Identifier: GPL-3.0-or-later
"""Stands in for a first copy of Tallowick in the moments of its close that a
real copy passes through too quickly to meet on purpose: it holds the bus name
of one settings file and answers a second start's Raise as MODE says.

    running_copy_stand_in.py CONFIG_HOME MODE

  closing-then-gone  answers "closing", lets the name go 1.5 s later and ends
  ends-unanswered    ends without answering (a copy whose close has left its
                     event loop): the bus answers the caller with NoReply
  closing-forever    answers "closing" and keeps the name (a close that hangs)

Prints "ready" once it holds the name, and "raise" for each call it gets."""
import hashlib
import os
import sys

from gi.repository import Gio, GLib

INTERFACE = "io.github.merrowfen.Tallowick.RunningCopy"
CLOSING = "io.github.merrowfen.Tallowick.Error.Closing"
XML = f"""<node><interface name="{INTERFACE}"><method name="Raise">
<arg type="a{{sv}}" direction="in"/></method></interface></node>"""


def running_copy_name(config_home):
    """The name the program takes for the settings file under config_home."""
    folder = os.path.realpath(os.path.join(config_home, "Merrowfen"))
    digest = hashlib.sha256((folder + "/Tallowick.conf").encode()).hexdigest()[:32]
    return "io.github.merrowfen.Tallowick.Settings_" + digest


def main():
    config_home, mode = sys.argv[1], sys.argv[2]
    os.makedirs(os.path.join(config_home, "Merrowfen"), exist_ok=True)
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def on_call(_conn, _sender, _path, _iface, _method, _params, invocation):
        print("raise", flush=True)
        if mode == "ends-unanswered":
            bus.flush_sync(None)
            os._exit(0)
        invocation.return_dbus_error(CLOSING, "Tallowick is closing")
        if mode == "closing-then-gone":
            GLib.timeout_add(1500, loop.quit)

    node = Gio.DBusNodeInfo.new_for_xml(XML)
    bus.register_object("/org/mpris/MediaPlayer2", node.interfaces[0], on_call, None, None)
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                          GLib.Variant("(su)", (running_copy_name(config_home), 4)), None,
                          Gio.DBusCallFlags.NONE, 5000, None)
    if reply.unpack()[0] != 1:
        sys.exit("the name is held already")
    print("ready", flush=True)
    loop.run()


if __name__ == "__main__":
    main()
