# SPDX-License-Identifier: GPL-3.0-or-later
"""What a Wayland desktop offers the program on the session bus, for tests:
a StatusNotifierWatcher (the tray), and the desktop's side of the
GlobalShortcuts portal, which the real xdg-desktop-portal frontend calls.

The backend records every session and bind, answers binds as the test says
(SetMode: "accept", "refuse", "cancel", "untriggered") and sends Activated
when the test calls Activate. Tests talk to it on the same bus name through
the interface io.github.merrowfen.TallowickTest.

    /usr/bin/python3 wayland_services.py BACKEND_BUS_NAME
"""
import json
import sys
import time

from gi.repository import Gio, GLib

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
CONTROL_PATH = "/io/github/merrowfen/TallowickTest"
SHORTCUTS = "org.freedesktop.impl.portal.GlobalShortcuts"

XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" name="service" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" name="service" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
  <interface name="org.freedesktop.impl.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="ListShortcuts">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/><arg type="a{sv}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/><arg type="a{sv}" name="options"/>
    </signal>
    <signal name="ShortcutsChanged">
      <arg type="o" name="session_handle"/><arg type="a(sa{sv})" name="shortcuts"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.impl.portal.Session">
    <method name="Close"/>
    <signal name="Closed"/>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="io.github.merrowfen.TallowickTest">
    <method name="SetMode"><arg type="s" name="mode" direction="in"/></method>
    <method name="Reset"/>
    <method name="State"><arg type="s" name="json" direction="out"/></method>
    <method name="Activate">
      <arg type="s" name="shortcut_id" direction="in"/>
      <arg type="u" name="sessions" direction="out"/>
    </method>
  </interface>
</node>
"""

# The text a desktop shows for a trigger it bound, e.g. "Ctrl+Shift+X" for "CTRL+SHIFT+x".
def describe(trigger):
    return "+".join(part.capitalize() if len(part) > 1 else part.upper() for part in trigger.split("+"))


class Services:
    def __init__(self, bus, backend_name):
        self.bus = bus
        self.backend_name = backend_name
        self.info = Gio.DBusNodeInfo.new_for_xml(XML)
        self.items = []
        self.mode = "accept"
        self.sessions = {}  # handle -> {"app_id", "closed", "shortcuts": {id: {...}}, "registration"}
        self.binds = []
        self.registrations = {}

    def interface(self, name):
        return self.info.lookup_interface(name)

    def start(self):
        self.bus.register_object(WATCHER_PATH, self.interface(WATCHER_NAME), self.on_watcher, self.watcher_property,
                                 None)
        self.bus.register_object(PORTAL_PATH, self.interface(SHORTCUTS), self.on_shortcuts, self.version, None)
        self.bus.register_object(CONTROL_PATH, self.interface("io.github.merrowfen.TallowickTest"), self.on_control,
                                 None, None)
        # The watcher first: a program that starts while only the portal is up must still find a tray.
        for name in (WATCHER_NAME, self.backend_name):
            reply = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       "RequestName", GLib.Variant("(su)", (name, 4)), GLib.VariantType("(u)"),
                                       Gio.DBusCallFlags.NONE, -1, None)
            if reply.unpack()[0] != 1:
                raise SystemExit(f"cannot own {name}")
        self.bus.signal_subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                                  "/org/freedesktop/DBus", None, Gio.DBusSignalFlags.NONE, self.on_owner_changed)

    # -- tray ---------------------------------------------------------------
    def on_watcher(self, bus, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            # Items may give a path only; the sender is then the service.
            item = sender + service if service.startswith("/") else service
            if item not in [i["service"] for i in self.items]:
                self.items.append({"service": item, "owner": sender})
                bus.emit_signal(None, WATCHER_PATH, WATCHER_NAME, "StatusNotifierItemRegistered",
                                GLib.Variant("(s)", (item,)))
        invocation.return_value(None)

    def watcher_property(self, bus, sender, path, iface, prop):
        if prop == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [i["service"] for i in self.items])
        if prop == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def on_owner_changed(self, bus, sender, path, iface, signal, params):
        name, old, new = params.unpack()
        if new:
            return
        for item in [i for i in self.items if i["owner"] == name]:
            self.items.remove(item)
            bus.emit_signal(None, WATCHER_PATH, WATCHER_NAME, "StatusNotifierItemUnregistered",
                            GLib.Variant("(s)", (item["service"],)))

    # -- the desktop's side of the shortcuts portal -------------------------------
    def version(self, *args):
        return GLib.Variant("u", 1)

    def on_shortcuts(self, bus, sender, path, iface, method, params, invocation):
        args = params.unpack()
        if method == "CreateSession":
            handle, session, app_id, options = args
            self.sessions[session] = {"app_id": app_id, "closed": False, "shortcuts": {}, "created": time.time()}
            self.registrations[session] = bus.register_object(session, self.interface(
                "org.freedesktop.impl.portal.Session"), self.on_session, self.version, None)
            invocation.return_value(GLib.Variant("(ua{sv})", (0, {"session_id": GLib.Variant("s", session)})))
        elif method == "BindShortcuts":
            handle, session, shortcuts, parent_window, options = args
            self.binds.append({"session": session, "parent_window": parent_window, "mode": self.mode,
                               "shortcuts": [{"id": sid, **opts} for sid, opts in shortcuts]})
            if self.mode in ("refuse", "cancel"):
                invocation.return_value(GLib.Variant("(ua{sv})", (2 if self.mode == "refuse" else 1, {})))
                return
            bound = []
            for sid, opts in shortcuts:
                trigger = "" if self.mode == "untriggered" else describe(opts.get("preferred_trigger", ""))
                bound.append((sid, {"description": GLib.Variant("s", opts.get("description", "")),
                                    "trigger_description": GLib.Variant("s", trigger)}))
                if session in self.sessions:
                    self.sessions[session]["shortcuts"][sid] = {"trigger": trigger}
            invocation.return_value(GLib.Variant("(ua{sv})", (0, {"shortcuts": GLib.Variant("a(sa{sv})", bound)})))
        elif method == "ListShortcuts":
            handle, session = args
            listed = [(sid, {"trigger_description": GLib.Variant("s", v["trigger"])})
                      for sid, v in self.sessions.get(session, {"shortcuts": {}})["shortcuts"].items()]
            invocation.return_value(GLib.Variant("(ua{sv})", (0, {"shortcuts": GLib.Variant("a(sa{sv})", listed)})))

    def on_session(self, bus, sender, path, iface, method, params, invocation):
        if path in self.sessions:
            self.sessions[path]["closed"] = True
        invocation.return_value(None)
        reg = self.registrations.pop(path, None)
        if reg is not None:
            bus.unregister_object(reg)

    # -- the test's controls -------------------------------------------------------
    def on_control(self, bus, sender, path, iface, method, params, invocation):
        if method == "SetMode":
            self.mode = params.unpack()[0]
            invocation.return_value(None)
        elif method == "Reset":
            self.mode = "accept"
            self.binds = []
            self.sessions = {h: s for h, s in self.sessions.items() if not s["closed"]}
            invocation.return_value(None)
        elif method == "State":
            state = {"mode": self.mode, "binds": self.binds, "sessions": self.sessions, "items": self.items}
            invocation.return_value(GLib.Variant("(s)", (json.dumps(state),)))
        elif method == "Activate":
            sid = params.unpack()[0]
            # Like a desktop: every open session that holds the shortcut hears the press and the release.
            reached = 0
            stamp = int(time.monotonic() * 1000)
            for handle, session in self.sessions.items():
                if session["closed"] or sid not in session["shortcuts"]:
                    continue
                for signal in ("Activated", "Deactivated"):
                    bus.emit_signal(None, PORTAL_PATH, SHORTCUTS, signal, GLib.Variant(
                        "(osta{sv})", (handle, sid, stamp, {})))
                reached += 1
            invocation.return_value(GLib.Variant("(u)", (reached,)))


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    Services(bus, sys.argv[1]).start()
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
