// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/hotkeys/HotKeysLog_p.h"

namespace tallowick {

// Info and up: the keys the desktop bound are worth a line on every start.
Q_LOGGING_CATEGORY(lcHotKeys, "tallowick.hotkeys", QtInfoMsg)

}  // namespace tallowick
