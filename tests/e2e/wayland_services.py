# SPDX-License-Identifier: GPL-3.0-or-later
"""What a Wayland desktop offers the program on the session bus, for tests:
a StatusNotifierWatcher (the tray), a notification server, and the desktop's
side of the GlobalShortcuts portal, which the real xdg-desktop-portal
frontend calls.

The backend records every session and bind, answers binds as the test says
and sends Activated when the test calls Activate. Like every real backend it
refuses a second bind in one session, activates only what a bind in the
session took, keeps its sessions when the frontend dies and answers 2 to a
CreateSession for a session path it still holds. CloseSessions ends the open
sessions from the desktop's side. SetMode chooses the desktop:

  accept       binds what it is asked, with the preferred triggers
  refuse       answers every bind 2
  cancel       answers every bind 1 (the user said no in its dialog)
  gnome48      GNOME 48: a bind that worked answered with a meaningless
               non-zero code, the shortcuts in the results
  plasma64     KDE Plasma 6.4: an accepted bind answered (0, {})
  plasma674    KDE Plasma 6.7.4 and later: ListShortcuts also names the
               ids the application bound in earlier sessions
  plasma527    KDE Plasma 5.27 or 6.0 behind frontend 1.17 and later: the
               bind ignores the list, answers with what the session holds
               (nothing) and opens the shortcut settings
  hyprland     binds the ids without triggers (untriggered: the same)
  no-global-shortcuts  the stand-in frontend offers no GlobalShortcuts
  version2     as accept, and the stand-in frontend's GlobalShortcuts is
               version 2: ConfigureShortcuts is recorded in "configured"
  no-desktop-entry  the stand-in frontend's registry finds no desktop entry
               for the application id ("App info not found")

RestartBackend stands in for GNOME's backend process restarting while the
frontend stays: a new connection takes org.freedesktop.impl.portal.desktop.gnome
(the first call only takes it), and the sessions made before lose their
grabs without a Closed, as GNOME's do.

Frontends from 1.19 on cannot run here, so TakeFrontend stands in for one
too, as strict as 1.21 with GNOME behind it: the program must call
org.freedesktop.host.portal.Registry.Register first on its connection,
CreateSession is refused without an application id, and a second bind in a
session is refused. The real frontend must have left the bus first. With
answer_first it sends each request's Response before the call's reply, an
order the program must take as well as the usual one.

Tests talk to it on the same bus name through the interface
io.github.merrowfen.TallowickTest.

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
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/><arg type="o" name="handle" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="session_handle" direction="in"/><arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="ListShortcuts">
      <arg type="o" name="session_handle" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="ConfigureShortcuts">
      <arg type="o" name="session_handle" direction="in"/><arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/><arg type="a{sv}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/><arg type="a{sv}" name="options"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.host.portal.Registry">
    <method name="Register">
      <arg type="s" name="app_id" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
    <signal name="Closed"><arg type="a{sv}" name="details"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
  <interface name="io.github.merrowfen.TallowickTest">
    <method name="SetMode"><arg type="s" name="mode" direction="in"/></method>
    <method name="TakeFrontend"><arg type="b" name="answer_first" direction="in"/></method>
    <method name="DropFrontend"/>
    <method name="CloseSessions"><arg type="u" name="closed" direction="out"/></method>
    <method name="Reset"/>
    <method name="RestartBackend"/>
    <method name="InvokeAction">
      <arg type="u" name="id" direction="in"/><arg type="s" name="action" direction="in"/>
    </method>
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


def escaped(sender):
    return sender[1:].replace(".", "_")


# What GNOME 48.0 puts in the response of a bind that worked: whatever was on its stack.
GNOME48_RESPONSE = 0x7FFD3A90
FRONTEND = "org.freedesktop.portal.Desktop"
NOTIFICATIONS = "org.freedesktop.Notifications"
NOTIFICATIONS_PATH = "/org/freedesktop/Notifications"
GNOME_BACKEND = "org.freedesktop.impl.portal.desktop.gnome"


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
        self.notifications = []
        self.closed_notifications = []
        self.frontend_objects = []
        self.registered = {}  # sender -> app id given to the stand-in frontend
        self.answer_first = False
        self.portal_callers = set()
        # app id -> ids bound in any session, kept like the desktop's configuration (Plasma 6.7.4 lists them all)
        self.known = {}
        self.opened = []  # shortcut settings the desktop opened
        self.configured = []  # ConfigureShortcuts calls
        self.gnome_backend = None  # the connection that holds GNOME's backend name

    def interface(self, name):
        return self.info.lookup_interface(name)

    def start(self):
        self.bus.register_object(WATCHER_PATH, self.interface(WATCHER_NAME), self.on_watcher, self.watcher_property,
                                 None)
        self.bus.register_object(PORTAL_PATH, self.interface(SHORTCUTS), self.on_shortcuts, self.version, None)
        self.bus.register_object(CONTROL_PATH, self.interface("io.github.merrowfen.TallowickTest"), self.on_control,
                                 None, None)
        self.bus.register_object(NOTIFICATIONS_PATH, self.interface(NOTIFICATIONS), self.on_notifications, None, None)
        # The watcher first: a program that starts while only the portal is up must still find a tray.
        for name in (WATCHER_NAME, NOTIFICATIONS, self.backend_name):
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
        # A program that is gone leaves no session behind; a frontend that dies leaves its sessions held, their
        # paths in use, and no longer reached by presses.
        for path, record in list(self.sessions.items()):
            if record["closed"]:
                continue
            if name == record.get("sender"):
                self.end_session(path)
            elif name == record.get("frontend"):
                record["orphaned"] = True
        for item in [i for i in self.items if i["owner"] == name]:
            self.items.remove(item)
            bus.emit_signal(None, WATCHER_PATH, WATCHER_NAME, "StatusNotifierItemUnregistered",
                            GLib.Variant("(s)", (item["service"],)))

    # -- the desktop's side of the shortcuts portal -------------------------------
    def version(self, bus, sender, path, iface, prop):
        return GLib.Variant("u", 2 if self.mode == "version2" and iface == "org.freedesktop.portal.GlobalShortcuts"
                            else 1)

    def restart_backend(self):
        for record in self.sessions.values():
            if not record["closed"]:
                record["orphaned"] = True
        if self.gnome_backend is not None:
            self.gnome_backend.close_sync(None)
        address = Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, None)
        self.gnome_backend = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        self.gnome_backend.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "RequestName", GLib.Variant("(su)", (GNOME_BACKEND, 4)), GLib.VariantType("(u)"),
                                     Gio.DBusCallFlags.NONE, -1, None)

    def on_shortcuts(self, bus, sender, path, iface, method, params, invocation):
        args = params.unpack()
        if method == "CreateSession":
            handle, session, app_id, options = args
            if self.in_use(session):
                invocation.return_value(GLib.Variant("(ua{sv})", (2, {})))
                return
            self.sessions[session] = {"app_id": app_id, "closed": False, "shortcuts": {}, "created": time.time(),
                                      "binds": 0, "options": sorted(options), "frontend": sender}
            self.registrations[session] = bus.register_object(session, self.interface(
                "org.freedesktop.impl.portal.Session"), self.on_session, self.version, None)
            invocation.return_value(GLib.Variant("(ua{sv})", (0, {"session_id": GLib.Variant("s", session)})))
        elif method == "BindShortcuts":
            handle, session, shortcuts, parent_window, options = args
            response, results = self.bind(session, shortcuts, parent_window)
            invocation.return_value(GLib.Variant("(ua{sv})", (response, results)))
        elif method == "ListShortcuts":
            handle, session = args
            invocation.return_value(GLib.Variant("(ua{sv})", (0, self.listed(session))))

    def in_use(self, session):
        return session in self.sessions and not self.sessions[session]["closed"]

    def bind(self, session, shortcuts, parent_window):
        """The desktop's answer to a bind: (response, results)."""
        record = self.sessions.get(session)
        self.binds.append({"session": session, "parent_window": parent_window, "mode": self.mode,
                           "app_id": record["app_id"] if record else None,
                           "shortcuts": [{"id": sid, **opts} for sid, opts in shortcuts]})
        if record is None or record["closed"]:
            return 2, {}
        record["binds"] += 1
        if self.mode in ("refuse", "cancel") or record["binds"] > 1:
            return (1 if self.mode == "cancel" else 2), {}
        if self.mode == "plasma527":
            self.opened.append(f"systemsettings://kcm_keys/{record['app_id']}")
            return 0, self.listed(session)
        bound = []
        for sid, opts in shortcuts:
            untriggered = self.mode in ("untriggered", "hyprland")
            trigger = "" if untriggered else describe(opts.get("preferred_trigger", ""))
            bound.append((sid, {"description": GLib.Variant("s", opts.get("description", "")),
                                "trigger_description": GLib.Variant("s", trigger)}))
            record["shortcuts"][sid] = {"trigger": trigger}
            self.known.setdefault(record["app_id"], {})[sid] = {"trigger": trigger}
        if self.mode == "plasma64":
            return 0, {}
        return (GNOME48_RESPONSE if self.mode == "gnome48" else 0), {"shortcuts": GLib.Variant("a(sa{sv})", bound)}

    def listed(self, session):
        record = self.sessions.get(session, {"shortcuts": {}, "app_id": None})
        shortcuts = dict(record["shortcuts"])
        if self.mode == "plasma674":
            shortcuts = dict(self.known.get(record["app_id"], {}), **shortcuts)
        return {"shortcuts": GLib.Variant("a(sa{sv})", [
            (sid, {"trigger_description": GLib.Variant("s", v["trigger"])}) for sid, v in shortcuts.items()])}

    def end_session(self, path):
        if path in self.sessions:
            self.sessions[path]["closed"] = True
        reg = self.registrations.pop(path, None)
        if reg is not None:
            self.bus.unregister_object(reg)

    def on_session(self, bus, sender, path, iface, method, params, invocation):
        if self.sessions.get(path, {}).get("sender") not in (None, sender):
            invocation.return_dbus_error("org.freedesktop.DBus.Error.AccessDenied", "not your session")
            return
        invocation.return_value(None)
        self.end_session(path)

    # -- the stand-in frontend --------------------------------------------------------
    def take_frontend(self, answer_first):
        offered = [("org.freedesktop.host.portal.Registry", self.on_registry)]
        if self.mode != "no-global-shortcuts":
            offered.append(("org.freedesktop.portal.GlobalShortcuts", self.on_frontend))
        for iface, handler in offered:
            self.frontend_objects.append(self.bus.register_object(PORTAL_PATH, self.interface(iface), handler,
                                                                  self.version, None))
        reply = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "RequestName", GLib.Variant("(su)", (FRONTEND, 7)), GLib.VariantType("(u)"),
                                   Gio.DBusCallFlags.NONE, -1, None)
        if reply.unpack()[0] != 1:
            raise RuntimeError("another frontend holds the portal's name")
        self.registered = {}
        self.portal_callers = set()
        self.answer_first = answer_first

    def drop_frontend(self):
        self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
                           GLib.Variant("(s)", (FRONTEND,)), GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, -1, None)
        for reg in self.frontend_objects:
            self.bus.unregister_object(reg)
        self.frontend_objects = []
        # As a real frontend that dies: the desktop keeps the sessions and their paths.
        for record in self.sessions.values():
            if record.get("sender") and not record["closed"]:
                record["orphaned"] = True

    def on_registry(self, bus, sender, path, iface, method, params, invocation):
        app_id, options = params.unpack()
        if self.mode == "no-desktop-entry":
            self.portal_callers.add(sender)
            invocation.return_dbus_error("org.freedesktop.portal.Error.Failed",
                                         f"Could not register app ID: App info not found for '{app_id}'")
            return
        if sender in self.portal_callers:
            invocation.return_dbus_error("org.freedesktop.portal.Error.Failed",
                                         "Connection already associated with an application ID")
            return
        self.portal_callers.add(sender)
        self.registered[sender] = app_id
        invocation.return_value(None)

    def respond(self, sender, token, response, results):
        request = f"{PORTAL_PATH}/request/{escaped(sender)}/{token}"

        def emit():
            self.bus.emit_signal(sender, request, "org.freedesktop.portal.Request", "Response",
                                 GLib.Variant("(ua{sv})", (response, results)))
        if self.answer_first:
            # Sent now, the reply follows: one connection's messages reach the program in the order sent.
            emit()
        else:
            # After the method's return, as the real frontend does.
            GLib.idle_add(lambda: emit() and False)
        return request

    def owned_session(self, sender, session, invocation):
        record = self.sessions.get(session)
        if record is None or record["closed"] or record.get("orphaned") or record.get("sender") != sender:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.AccessDenied", "Invalid session")
            return None
        return record

    def on_frontend(self, bus, sender, path, iface, method, params, invocation):
        self.portal_callers.add(sender)
        args = params.unpack()
        if method == "ConfigureShortcuts":
            if self.mode != "version2":
                invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", "No such method")
            elif self.owned_session(sender, args[0], invocation) is not None:
                self.configured.append({"session": args[0], "parent_window": args[1]})
                invocation.return_value(None)
            return
        options = args[-1]
        token = options.get("handle_token")
        if not token:
            invocation.return_dbus_error("org.freedesktop.portal.Error.InvalidArgument", "Missing token")
            return
        if method == "CreateSession":
            app_id = self.registered.get(sender, "")
            if not app_id:
                invocation.return_dbus_error("org.freedesktop.portal.Error.NotAllowed",
                                             "An app id is required")
                return
            session_token = options.get("session_handle_token")
            if not session_token:
                invocation.return_dbus_error("org.freedesktop.portal.Error.InvalidArgument", "Missing token")
                return
            session = f"{PORTAL_PATH}/session/{escaped(sender)}/{session_token}"
            if self.in_use(session):
                invocation.return_value(GLib.Variant("(o)", (self.respond(sender, token, 2, {}),)))
                return
            self.sessions[session] = {"app_id": app_id, "closed": False, "shortcuts": {}, "created": time.time(),
                                      "binds": 0, "sender": sender, "options": sorted(options)}
            self.registrations[session] = bus.register_object(session, self.interface(
                "org.freedesktop.portal.Session"), self.on_session, self.version, None)
            invocation.return_value(GLib.Variant("(o)", (self.respond(sender, token, 0, {
                "session_handle": GLib.Variant("s", session)}),)))
        elif method == "ListShortcuts":
            if self.owned_session(sender, args[0], invocation) is not None:
                invocation.return_value(GLib.Variant("(o)", (self.respond(sender, token, 0,
                                                                          self.listed(args[0])),)))
        elif method == "BindShortcuts":
            session, shortcuts, parent_window, _ = args
            if self.owned_session(sender, session, invocation) is not None:
                response, results = self.bind(session, shortcuts, parent_window)
                invocation.return_value(GLib.Variant("(o)", (self.respond(sender, token, response, results),)))

    # -- notifications -------------------------------------------------------------
    def on_notifications(self, bus, sender, path, iface, method, params, invocation):
        if method == "Notify":
            app, replaces, icon, summary, body, actions, hints, timeout = params.unpack()
            nid = replaces or len(self.notifications) + 1
            self.notifications.append({"id": nid, "summary": summary, "body": body, "actions": actions,
                                       "timeout": timeout})
            invocation.return_value(GLib.Variant("(u)", (nid,)))
        elif method == "CloseNotification":
            nid = params.unpack()[0]
            self.closed_notifications.append(nid)
            invocation.return_value(None)
            bus.emit_signal(sender, NOTIFICATIONS_PATH, NOTIFICATIONS, "NotificationClosed",
                            GLib.Variant("(uu)", (nid, 3)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
        else:
            invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "tallowick", "1", "1.2")))

    # -- the test's controls -------------------------------------------------------
    def on_control(self, bus, sender, path, iface, method, params, invocation):
        if method == "SetMode":
            self.mode = params.unpack()[0]
            invocation.return_value(None)
        elif method == "TakeFrontend":
            self.take_frontend(params.unpack()[0])
            invocation.return_value(None)
        elif method == "DropFrontend":
            self.drop_frontend()
            invocation.return_value(None)
        elif method == "CloseSessions":
            # The desktop ends them: the frontend hears Closed from its backend, the stand-in frontend says so.
            closed = 0
            for handle, session in list(self.sessions.items()):
                if session["closed"]:
                    continue
                if session.get("sender"):
                    bus.emit_signal(session["sender"], handle, "org.freedesktop.portal.Session", "Closed",
                                    GLib.Variant("(a{sv})", ({},)))
                else:
                    bus.emit_signal(None, handle, "org.freedesktop.impl.portal.Session", "Closed", None)
                self.end_session(handle)
                closed += 1
            invocation.return_value(GLib.Variant("(u)", (closed,)))
        elif method == "Reset":
            self.mode = "accept"
            self.binds = []
            self.notifications = []
            self.closed_notifications = []
            self.opened = []
            self.configured = []
            self.sessions = {h: s for h, s in self.sessions.items() if not s["closed"] and not s.get("orphaned")}
            invocation.return_value(None)
        elif method == "State":
            state = {"mode": self.mode, "binds": self.binds, "sessions": self.sessions, "items": self.items,
                     "opened": self.opened, "configured": self.configured,
                     "notifications": self.notifications, "closed_notifications": self.closed_notifications}
            invocation.return_value(GLib.Variant("(s)", (json.dumps(state),)))
        elif method == "RestartBackend":
            self.restart_backend()
            invocation.return_value(None)
        elif method == "InvokeAction":
            nid, action = params.unpack()
            bus.emit_signal(None, NOTIFICATIONS_PATH, NOTIFICATIONS, "ActionInvoked", GLib.Variant("(us)", (nid, action)))
            invocation.return_value(None)
        elif method == "Activate":
            sid = params.unpack()[0]
            # Like a desktop: every open session that holds the shortcut hears the press and the release.
            reached = 0
            stamp = int(time.monotonic() * 1000)
            for handle, session in self.sessions.items():
                if session["closed"] or session.get("orphaned") or sid not in session["shortcuts"]:
                    continue
                # The stand-in frontend sends to the session's owner only, as the real one does.
                destination = session.get("sender")
                iface = "org.freedesktop.portal.GlobalShortcuts" if destination else SHORTCUTS
                for signal in ("Activated", "Deactivated"):
                    bus.emit_signal(destination, PORTAL_PATH, iface, signal, GLib.Variant(
                        "(osta{sv})", (handle, sid, stamp, {})))
                reached += 1
            invocation.return_value(GLib.Variant("(u)", (reached,)))


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    Services(bus, sys.argv[1]).start()
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
