// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Notices as the desktop shows them: a line in the log and a notification bubble, asked of whatever
// notification server the session has. Without one the log line is all there is.
#include "platform/Notices.h"

#include <QDBusConnection>
#include <QLoggingCategory>

namespace tallowick {

Q_DECLARE_LOGGING_CATEGORY(lcMediaControls)

class DesktopNotices : public INotices {
 public:
  explicit DesktopNotices(QDBusConnection bus = QDBusConnection::sessionBus()) : bus_(std::move(bus)) {}
  // Sent without waiting for an answer: a server that hangs must not hold up a command.
  void Notify(const QString &text) override;

 private:
  QDBusConnection bus_;
  // Each notice replaces the last one, so repeated presses do not stack bubbles.
  quint32 lastId_ = 0;
};

}  // namespace tallowick
