// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/cSysTray.h"

#include "platform/Failure.h"

#include <QTimer>

namespace tallowick {

namespace {
constexpr std::int16_t kLeftButton = 1;
constexpr std::int16_t kRightButton = 2;
// The largest number of seconds whose milliseconds fit a 32-bit signed value.
constexpr std::int32_t kMaxBalloonSeconds = 2147483;
// Widths of the shell's text fields in bytes, the terminating NUL included.
constexpr int kTipField = 128;
constexpr int kInfoField = 256;
constexpr int kInfoTitleField = 64;

int Utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }
}  // namespace

QString CutToField(const QString &text, int fieldBytes) {
  int used = 0;
  qsizetype end = 0;
  for (auto it = text.begin(); it != text.end();) {
    const char32_t c = it->isHighSurrogate() && it + 1 != text.end() && (it + 1)->isLowSurrogate()
                           ? QChar::surrogateToUcs4(*it, *(it + 1))
                           : it->unicode();
    const int step = c > 0xFFFF ? 2 : 1;
    used += Utf8Length(c);
    if (used > fieldBytes - 1) break;
    it += step;
    end += step;
  }
  return end == text.size() ? text : text.left(end);
}

cSysTray::cSysTray(ITrayShell &shell, IEventProcessor &events, IClock &clock, QObject *parent)
    : QObject(parent), shell_(shell), events_(events), clock_(clock) {
  // A newly placed component starts out of the tray with the tip "Telnet Server".
  SetInTray(false);
  SetTrayTip(QStringLiteral("Telnet Server"));
  connect(&shell_, &ITrayShell::Notified, this, &cSysTray::DispatchTrayMessage);
}

cSysTray::~cSysTray() {
  if (inTray_) SetInTray(false);
}

void cSysTray::SetTrayIcon(const QIcon &icon) {
  if (icon.isNull()) return;
  if (iconAdded_) shell_.SetIcon(icon);
  icon_ = icon;
  emit PropertyChanged(QStringLiteral("TrayIcon"));
}

void cSysTray::SetTrayTip(const QString &tip) {
  if (iconAdded_) shell_.SetTip(CutToField(tip, kTipField));
  tip_ = tip;
  emit PropertyChanged(QStringLiteral("TrayTip"));
}

void cSysTray::SetInTray(bool inTray) {
  if (inTray == inTray_) return;
  if (inTray) {
    AddTrayIcon();
    iconAdded_ = true;
  } else if (iconAdded_) {
    DeleteTrayIcon();
    iconAdded_ = false;
  }
  inTray_ = inTray;
  emit PropertyChanged(QStringLiteral("InTray"));
}

void cSysTray::AddTrayIcon() {
  // An empty tip is left out of the add: the shell gets no tip at all.
  shell_.Add(icon_, tip_.isEmpty() ? QString() : CutToField(tip_, kTipField));
}

void cSysTray::DeleteTrayIcon() {
  shell_.Delete();
  // The balloon goes with its icon, as the shell would report; a wait for it ends, so a close during the wait
  // is not held up by it.
  balloonOpen_ = false;
}

void cSysTray::DispatchTrayMessage(TrayNotification notification) {
  if (!iconAdded_) return;
  switch (notification) {
    case TrayNotification::MouseMove:
      emit MouseMove(iconId_);
      break;
    case TrayNotification::LeftDown:
      emit MouseDown(kLeftButton, iconId_);
      break;
    case TrayNotification::LeftUp:
      emit MouseUp(kLeftButton, iconId_);
      break;
    case TrayNotification::RightDown:
      emit MouseDown(kRightButton, iconId_);
      break;
    case TrayNotification::RightUp:
      emit MouseUp(kRightButton, iconId_);
      break;
    case TrayNotification::LeftDoubleClick:
      emit MouseDblClick(kLeftButton, iconId_);
      break;
    case TrayNotification::BalloonClicked:
      balloonOpen_ = false;
      emit BalloonClick();
      break;
    case TrayNotification::BalloonTimedOut:
      balloonOpen_ = false;
      break;
  }
}

void cSysTray::ShowBalloon(const QString &BalloonText, const QString &BalloonTitle, std::int32_t Seconds,
                           bool ShowOnce) {
  if (ShowOnce && balloonCount_ >= 1) return;
  if (Seconds > kMaxBalloonSeconds) throw Failure(QStringLiteral("Overflow"), kErrOverflow);
  const int timeoutMs = Seconds > 0 ? Seconds * 1000 : 0;
  shell_.ShowBalloon(CutToField(BalloonTitle, kInfoTitleField), CutToField(BalloonText, kInfoField), timeoutMs);

  balloonOpen_ = true;
  if (ShowOnce) ++balloonCount_;

  // Without a time of its own the balloon is left to the shell.
  if (Seconds <= 0) return;
  if (balloonOpen_) {
    // The event processor sleeps until the next event: something must wake it when the time is up, also
    // when a timer fires a little before the clock says so.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    const std::int64_t start = clock_.NowMs();
    while (balloonOpen_) {
      const std::int64_t left = std::int64_t(timeoutMs) - (clock_.NowMs() - start);
      if (left <= 0) break;
      if (!deadline.isActive()) deadline.start(static_cast<int>(left));
      events_.WaitForEvents();
    }
  }
  if (balloonOpen_) shell_.HideBalloon();
}

}  // namespace tallowick
