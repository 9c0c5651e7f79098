// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The notification-area icon through Qt (StatusNotifierItem or the XEmbed tray).
#include "platform/TrayShell.h"

#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

namespace tallowick {

class QtTrayShell : public ITrayShell {
  Q_OBJECT

 public:
  explicit QtTrayShell(QObject *parent = nullptr);

  bool Available() override;
  void Add(const QIcon &icon, const QString &tip) override;
  void SetIcon(const QIcon &icon) override;
  void SetTip(const QString &tip) override;
  void Delete() override;
  void ShowBalloon(const QString &title, const QString &text, int timeoutMs) override;
  void HideBalloon() override;

  QSystemTrayIcon &Icon() { return icon_; }

 private:
  void Notify(TrayNotification notification);
  void CloseNotification();
  // Balloons become desktop notifications from when service is first seen on the session bus.
  void UseNotificationsIf(const QString &service);

  QSystemTrayIcon icon_;
  QTimer balloonTimer_;
  // On the StatusNotifierItem tray the balloon is a desktop notification of our own, so that it can be closed.
  bool notifications_ = false;
  quint32 notificationId_ = 0;
  bool closeWhenNamed_ = false;

 private slots:
  void OnNotificationAction(quint32 id, const QString &action);
};

}  // namespace tallowick
