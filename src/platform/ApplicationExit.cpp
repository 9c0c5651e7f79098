// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ApplicationExit.h"

#include <QCoreApplication>

#include <unistd.h>

namespace tallowick {

// With immediately, _exit skips destructors and atexit handlers; otherwise the loop returns.
void QtApplicationExit::Exit(bool immediately) {
  if (immediately) ::_exit(0);
  QCoreApplication::exit(0);
}

}  // namespace tallowick
