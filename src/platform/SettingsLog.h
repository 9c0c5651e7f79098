// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The logging category of the settings store: a write that failed where nobody waits for it is logged here.
#include <QLoggingCategory>

namespace tallowick {

Q_DECLARE_LOGGING_CATEGORY(lcSettings)

}  // namespace tallowick
