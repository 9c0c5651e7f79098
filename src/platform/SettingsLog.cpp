// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SettingsLog.h"

namespace tallowick {

Q_LOGGING_CATEGORY(lcSettings, "tallowick.settings", QtWarningMsg)

}  // namespace tallowick
