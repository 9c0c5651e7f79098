// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/Application.h"

#include <QDebug>
#include <exception>

namespace tallowick {

bool Application::notify(QObject *receiver, QEvent *event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception &error) {
    qCritical().noquote() << "Unhandled failure in an event handler of" << receiver << ":" << error.what();
  } catch (...) {
    qCritical().noquote() << "Unhandled failure of unknown kind in an event handler of" << receiver;
  }
  return false;
}

}  // namespace tallowick
