// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/QtTrayShell.h"

namespace tallowick {

namespace {
// What Qt itself uses when no time is given.
constexpr int kDesktopBalloonMs = 10000;
}  // namespace

QtTrayShell::QtTrayShell(QObject *parent) : icon_(this) {
  setParent(parent);
  balloonTimer_.setSingleShot(true);
  connect(&balloonTimer_, &QTimer::timeout, this, [this] { Notify(TrayNotification::BalloonTimedOut); });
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
    balloonTimer_.stop();
    Notify(TrayNotification::BalloonClicked);
  });
}

void QtTrayShell::Notify(TrayNotification notification) { emit Notified(notification); }

bool QtTrayShell::Available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void QtTrayShell::Add(const QIcon &icon, const QString &tip) {
  if (!icon.isNull()) icon_.setIcon(icon);
  icon_.setToolTip(tip);
  icon_.show();
}

void QtTrayShell::SetIcon(const QIcon &icon) { icon_.setIcon(icon); }

void QtTrayShell::SetTip(const QString &tip) { icon_.setToolTip(tip); }

void QtTrayShell::Delete() {
  balloonTimer_.stop();
  icon_.hide();
}

void QtTrayShell::ShowBalloon(const QString &title, const QString &text, int timeoutMs) {
  const int shownMs = timeoutMs > 0 ? timeoutMs : kDesktopBalloonMs;
  icon_.showMessage(title, text, QSystemTrayIcon::NoIcon, shownMs);
  balloonTimer_.start(shownMs);
}

void QtTrayShell::HideBalloon() {
  if (!balloonTimer_.isActive()) return;  // already clicked away or timed out
  balloonTimer_.stop();
  // An empty message takes Qt's balloon away.
  icon_.showMessage(QString(), QString(), QSystemTrayIcon::NoIcon, 1);
  Notify(TrayNotification::BalloonTimedOut);
}

}  // namespace tallowick
