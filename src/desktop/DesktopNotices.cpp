// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/DesktopNotices.h"

#include "platform/ProgramIdentity.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace tallowick {

// Defined here and declared in the header, so other files can log under it too.
Q_LOGGING_CATEGORY(lcMediaControls, "tallowick.mediacontrols")

namespace {
constexpr int kShownForMs = 5000;
}

void DesktopNotices::Notify(const QString &text) {
  qCWarning(lcMediaControls).noquote() << text;
  if (!bus_.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  // The desktop entry names the program, so the bubble carries its icon and groups with it.
  const QVariantMap hints{{QStringLiteral("desktop-entry"), kAppId}};
  // Notify's arguments in order: application name, id to replace (0 asks for a new one), icon,
  // summary, body, no actions, hints, timeout in ms.
  call << kDisplayName << lastId_ << QStringLiteral("tallowick") << kDisplayName << text << QStringList() << hints
       << kShownForMs;
  // Lets the bus start the notification server if it is not yet running.
  call.setAutoStartService(true);
  // The watcher has no parent; it is deleted once the reply arrives.
  auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [this, watcher] {
    const QDBusPendingReply<quint32> reply = *watcher;
    // A failed or missing reply keeps the previous id.
    if (reply.isValid()) lastId_ = reply.value();
    watcher->deleteLater();
  });
}

}  // namespace tallowick
