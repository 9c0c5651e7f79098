// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/QtTrayShell.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace tallowick {

namespace {
// What Qt itself uses when no time is given.
constexpr int kDesktopBalloonMs = 10000;
const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
}  // namespace

QtTrayShell::QtTrayShell(QObject *parent) : icon_(this) {
  setParent(parent);
  balloonTimer_.setSingleShot(true);
  connect(&balloonTimer_, &QTimer::timeout, this, [this] {
    // The desktop takes its notification away at the same time.
    notificationId_ = 0;
    Notify(TrayNotification::BalloonTimedOut);
  });
  // Qt reports clicks on press only, so each click stands for both halves.
  connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
      case QSystemTrayIcon::Trigger:
        Notify(TrayNotification::LeftDown);
        Notify(TrayNotification::LeftUp);
        break;
      case QSystemTrayIcon::Context:
        Notify(TrayNotification::RightDown);
        Notify(TrayNotification::RightUp);
        break;
      case QSystemTrayIcon::DoubleClick:
        Notify(TrayNotification::LeftDoubleClick);
        break;
      default:
        break;
    }
  });
  connect(&icon_, &QSystemTrayIcon::messageClicked, this, [this] {
    // Qt's StatusNotifierItem reports a click on any notification: only the open balloon counts.
    if (!balloonTimer_.isActive()) return;
    balloonTimer_.stop();
    Notify(TrayNotification::BalloonClicked);
  });
}

void QtTrayShell::Notify(TrayNotification notification) { emit Notified(notification); }

bool QtTrayShell::Available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void QtTrayShell::Add(const QIcon &icon, const QString &tip) {
  // Qt chooses the StatusNotifierItem tray, the only one on Wayland, while this watcher is on the bus; its own
  // notifications cannot be closed, and an empty one sent in their place stays on the screen.
  UseNotificationsIf(kWatcher);
  if (!icon.isNull()) icon_.setIcon(icon);
  icon_.setToolTip(tip);
  icon_.show();
}

void QtTrayShell::UseNotificationsIf(const QString &service) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (notifications_ || !bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service))
    return;
  notifications_ = true;
  bus.connect(kNotifications, kNotificationsPath, kNotifications, QStringLiteral("ActionInvoked"), this,
              SLOT(OnNotificationAction(quint32, QString)));
}

void QtTrayShell::SetIcon(const QIcon &icon) { icon_.setIcon(icon); }

void QtTrayShell::SetTip(const QString &tip) { icon_.setToolTip(tip); }

void QtTrayShell::Delete() {
  if (balloonTimer_.isActive()) CloseNotification();
  balloonTimer_.stop();
  icon_.hide();
}

void QtTrayShell::ShowBalloon(const QString &title, const QString &text, int timeoutMs) {
  const int shownMs = timeoutMs > 0 ? timeoutMs : kDesktopBalloonMs;
  balloonTimer_.start(shownMs);
  // With no tray to show a balloon (GNOME has none), a desktop notification still reaches the user.
  if (!Available()) UseNotificationsIf(kNotifications);
  if (!notifications_) {
    icon_.showMessage(title, text, QSystemTrayIcon::NoIcon, shownMs);
    return;
  }
  CloseNotification();
  closeWhenNamed_ = false;
  // The "default" action is what a click on the notification invokes.
  const QDBusMessage notify =
      QDBusMessage::createMethodCall(kNotifications, kNotificationsPath, kNotifications, QStringLiteral("Notify"))
      << QCoreApplication::applicationName() << quint32(0) << QString() << title << text
      << QStringList{QStringLiteral("default"), QString()} << QVariantMap() << qint32(shownMs);
  auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(notify), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
    watcher->deleteLater();
    const QDBusPendingReply<quint32> reply = *watcher;
    if (reply.isError()) return;
    notificationId_ = reply.value();
    // Hidden before the desktop had named it.
    if (closeWhenNamed_) CloseNotification();
  });
}

void QtTrayShell::CloseNotification() {
  if (!notifications_) return;
  if (notificationId_ == 0) {
    closeWhenNamed_ = true;
    return;
  }
  QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(kNotifications, kNotificationsPath, kNotifications,
                                                                    QStringLiteral("CloseNotification"))
                                         << notificationId_,
                                     QDBus::NoBlock);
  notificationId_ = 0;
  closeWhenNamed_ = false;
}

void QtTrayShell::OnNotificationAction(quint32 id, const QString &) {
  if (id == 0 || id != notificationId_ || !balloonTimer_.isActive()) return;
  balloonTimer_.stop();
  notificationId_ = 0;
  Notify(TrayNotification::BalloonClicked);
}

void QtTrayShell::HideBalloon() {
  if (!balloonTimer_.isActive()) return;  // already clicked away or timed out
  balloonTimer_.stop();
  if (notifications_) {
    CloseNotification();
  } else {
    // An empty message takes Qt's own balloon away.
    icon_.showMessage(QString(), QString(), QSystemTrayIcon::NoIcon, 1);
  }
  Notify(TrayNotification::BalloonTimedOut);
}

}  // namespace tallowick
