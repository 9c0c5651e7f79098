// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One icon in the notification area: its picture, tip, balloon and mouse events.
#include "platform/Clock.h"
#include "platform/EventProcessor.h"
#include "platform/TrayShell.h"

#include <QIcon>
#include <QObject>
#include <QString>
#include <cstdint>

namespace tallowick {

// What the shell shows of text in one of its fixed fields of fieldBytes, terminating NUL included: the
// longest start whose UTF-8 form fits, never cut inside a character.
QString CutToField(const QString &text, int fieldBytes);

class cSysTray : public QObject {
  Q_OBJECT

 public:
  // shell, events and clock must outlive the component.
  cSysTray(ITrayShell &shell, IEventProcessor &events, IClock &clock, QObject *parent = nullptr);
  ~cSysTray() override;

  QIcon TrayIcon() const { return icon_; }
  // A null icon changes nothing.
  void SetTrayIcon(const QIcon &icon);
  QString TrayTip() const { return tip_; }
  void SetTrayTip(const QString &tip);
  bool InTray() const { return inTray_; }
  void SetInTray(bool inTray);

  // Seconds above 2147483 fail with an overflow Failure before anything is shown.
  void ShowBalloon(const QString &BalloonText, const QString &BalloonTitle, std::int32_t Seconds, bool ShowOnce);
  std::int32_t BalloonCount() const { return balloonCount_; }
  bool BalloonOpen() const { return balloonOpen_; }

  // Whether a tray host is there to show the icon.
  bool TrayAvailable() const { return shell_.Available(); }
  std::int32_t IconId() const { return iconId_; }

 signals:
  void MouseMove(std::int32_t IconId);
  void MouseDown(std::int16_t MouseButton, std::int32_t IconId);
  void MouseUp(std::int16_t MouseButton, std::int32_t IconId);
  void MouseDblClick(std::int16_t MouseButton, std::int32_t IconId);
  void PropertyChanged(const QString &name);
  // The open balloon was clicked.
  void BalloonClick();

 private:
  void AddTrayIcon();
  void DeleteTrayIcon();
  void DispatchTrayMessage(TrayNotification notification);

  ITrayShell &shell_;
  IEventProcessor &events_;
  IClock &clock_;
  bool inTray_ = false;
  const std::int32_t iconId_ = 0;
  QString tip_;
  QIcon icon_;
  bool iconAdded_ = false;
  bool balloonOpen_ = false;
  std::int32_t balloonCount_ = 0;
};

}  // namespace tallowick
