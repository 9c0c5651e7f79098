// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Activation.h"

#include <xcb/xcb.h>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTimer>
#include <chrono>
#include <cstring>

namespace tallowick {

namespace {

Q_LOGGING_CATEGORY(lcActivation, "tallowick.activation")

// Long enough for the window the token was handed for to be shown and activated from the tray.
constexpr std::chrono::seconds kTokenLifetime{2};

xcb_atom_t Atom(xcb_connection_t *connection, const char *name) {
  xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

// The startup-notification protocol: the message goes to the root window in pieces of 20 bytes, the first
// under _NET_STARTUP_INFO_BEGIN, the rest under _NET_STARTUP_INFO, the last one ending in a NUL. A listener
// joins the pieces by their window field, so each message names a window of its own, made for it and destroyed
// after it: with the root window there, two programs ending their launch feedback at once (Qt sends its own
// "remove" that way) would have their pieces joined into one garbled message.
void SendStartupRemove(const QString &startupId) {
  const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11) return;
  xcb_connection_t *connection = x11->connection();
  const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const xcb_atom_t begin = Atom(connection, "_NET_STARTUP_INFO_BEGIN");
  const xcb_atom_t more = Atom(connection, "_NET_STARTUP_INFO");
  if (!screen || begin == XCB_ATOM_NONE || more == XCB_ATOM_NONE) return;
  const xcb_window_t sender = xcb_generate_id(connection);
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, sender, screen->root, -100, -100, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  QByteArray id = startupId.toUtf8();
  id.replace('\\', "\\\\").replace('"', "\\\"").replace(' ', "\\ ");
  const QByteArray message = "remove: ID=" + id + '\0';
  for (qsizetype at = 0; at < message.size(); at += 20) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 8;
    event.window = sender;
    event.type = at == 0 ? begin : more;
    std::memcpy(event.data.data8, message.constData() + at, std::size_t(std::min<qsizetype>(20, message.size() - at)));
    xcb_send_event(connection, 0, screen->root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char *>(&event));
  }
  xcb_destroy_window(connection, sender);
  xcb_flush(connection);
}

}  // namespace

void TakeActivation(const QString &token, const QString &startupId) {
  if (!token.isEmpty()) {
    qCInfo(lcActivation).noquote() << "activation token handed over:" << token;
    // Qt's Wayland backend activates the next window with this token, and then forgets it.
    qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
    // Where nothing takes it (X11, a compositor without xdg-activation), a program opened later through xdg-open
    // would inherit a token that was never its own.
    QTimer::singleShot(kTokenLifetime, [token] {
      if (qEnvironmentVariable("XDG_ACTIVATION_TOKEN") == token) qunsetenv("XDG_ACTIVATION_TOKEN");
    });
  }
  if (!startupId.isEmpty()) {
    qCInfo(lcActivation).noquote() << "startup id handed over:" << startupId;
    SendStartupRemove(startupId);
  }
}

}  // namespace tallowick
