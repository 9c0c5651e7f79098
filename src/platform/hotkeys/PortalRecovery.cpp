// SPDX-License-Identifier: GPL-3.0-or-later
// The recovery: the first copy keeps the keys, and a portal or session that goes is set up again.
#include "platform/hotkeys/PortalClient_p.h"

#include "platform/hotkeys/HotKeysLog_p.h"

#include <QDBusServiceWatcher>

namespace tallowick {

using namespace portal;

// The first copy keeps the keys, as with X11 grabs: the application id as a bus name marks it.
void PortalHotKeys::Client::Start() {
  if (!marker_.isConnected()) return GiveUp(QStringLiteral("no session bus"), false, true);
  auto *watcher = new QDBusServiceWatcher(kService, marker_, QDBusServiceWatcher::WatchForOwnerChange, this);
  connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &Client::OnPortalOwnerChanged);
  // GNOME's backend keeps the grabs of a session whose frontend died, and a backend that restarts alone sends no
  // Closed: the session is built again whenever the desktop's own backend changes hands.
  auto *backends = new QDBusServiceWatcher(this);
  backends->setConnection(marker_);
  backends->setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
  for (const char *desktop : {"gnome", "kde", "hyprland"})
    backends->addWatchedService(QStringLiteral("org.freedesktop.impl.portal.desktop.%1").arg(QLatin1String(desktop)));
  connect(backends, &QDBusServiceWatcher::serviceOwnerChanged, this, &Client::OnBackendOwnerChanged);
  const QDBusMessage request =
      QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"))
      << appId_ << kDoNotQueue;
  Await(
      request,
      [this](const QDBusMessage &reply) {
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
          const uint result = reply.arguments().constFirst().toUInt();
          if (result != kPrimaryOwner && result != kAlreadyOwner)
            return GiveUp(QStringLiteral("another copy of the program holds them"), false, false);
        }
        SetUp();
      },
      marker_);
}

void PortalHotKeys::Client::OnSessionClosed(const QVariantMap &) {
  // The desktop ended it (a reset, a restart of its side): ask again, quietly.
  DropSession();
  if (phase_ != Phase::Off) SetUp();
}

void PortalHotKeys::Client::OnBackendOwnerChanged(const QString &backend, const QString &oldOwner, const QString &) {
  if (phase_ == Phase::Idle || phase_ == Phase::Starting) return;
  if (phase_ == Phase::Off && !retryOnReturn_) return;
  // A backend coming for the first time answers the session we are about to make; one that comes back after a
  // failure gets another chance. One that goes is set up again at once: the frontend's next call starts it
  // again where it is started on demand, and a new owner in its place is the restart itself.
  if (oldOwner.isEmpty() && phase_ != Phase::Off) return;
  qCInfo(lcHotKeys).noquote() << "Global hot keys:" << backend << "restarted; setting up again";
  CloseSession();
  registered_ = false;
  SetUp();
}

void PortalHotKeys::Client::OnPortalOwnerChanged(const QString &, const QString &oldOwner, const QString &newOwner) {
  // Start sets up once it knows this copy may hold the keys.
  if (phase_ == Phase::Idle || phase_ == Phase::Starting) return;
  // Our own call started it: that call is answered by the new owner.
  if (oldOwner.isEmpty() && (phase_ == Phase::Registering || phase_ == Phase::Opening)) return;
  // A restarted portal knows neither our app id nor our session.
  DropSession();
  registered_ = false;
  if (phase_ == Phase::Off && !retryOnReturn_) return;
  if (newOwner.isEmpty()) {
    phase_ = Phase::Waiting;
    return;
  }
  SetUp();
}

}  // namespace tallowick
