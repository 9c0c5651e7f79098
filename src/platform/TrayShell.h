// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QIcon>
#include <QObject>
#include <QString>

namespace tallowick {

// What the desktop's notification area reports about our icon.
enum class TrayNotification {
  MouseMove,
  LeftDown,
  LeftUp,
  RightDown,
  RightUp,
  LeftDoubleClick,
  BalloonClicked,
  BalloonTimedOut
};

// One icon in the notification area.
class ITrayShell : public QObject {
  Q_OBJECT
 public:
  virtual bool Available() = 0;
  virtual void Add(const QIcon &icon, const QString &tip) = 0;
  virtual void SetIcon(const QIcon &icon) = 0;
  virtual void SetTip(const QString &tip) = 0;
  virtual void Delete() = 0;
  // timeoutMs 0: the desktop's own timeout.
  virtual void ShowBalloon(const QString &title, const QString &text, int timeoutMs) = 0;
  virtual void HideBalloon() = 0;

 signals:
  // What the desktop reported about the icon or its balloon.
  void Notified(tallowick::TrayNotification notification);
};

}  // namespace tallowick
