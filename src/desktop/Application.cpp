// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/Application.h"

#include <QDebug>
#include <QLoggingCategory>
#include <exception>

namespace tallowick {

namespace {
// A failure no handler caught: the event is dropped and the program goes on, so the log is all that is left of it.
Q_LOGGING_CATEGORY(lcEvents, "tallowick.events", QtWarningMsg)
}  // namespace

bool Application::notify(QObject *receiver, QEvent *event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception &error) {
    qCCritical(lcEvents).noquote() << "Unhandled failure in an event handler of" << receiver << ":" << error.what();
  } catch (...) {
    qCCritical(lcEvents).noquote() << "Unhandled failure of unknown kind in an event handler of" << receiver;
  }
  return false;
}

}  // namespace tallowick
