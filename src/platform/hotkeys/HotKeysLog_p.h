// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The logging category of the D-Bus hot keys: which keys the desktop holds for us, and why none are held.
#include <QLoggingCategory>

namespace tallowick {

Q_DECLARE_LOGGING_CATEGORY(lcHotKeys)

}  // namespace tallowick
