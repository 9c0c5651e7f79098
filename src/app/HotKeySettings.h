// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The user's global hot keys in the settings store: one value a key, in Qt's portable key text ("Ctrl+Shift+X"),
// and what the program remembers having told about them.
#include "platform/HotKeys.h"
#include "platform/SettingsStore.h"

#include <QString>
#include <array>
#include <vector>

namespace tallowick {

namespace key {
// No '/' in these: QSettings would read it as a group.
inline const QString kHotKeyStartStop = QStringLiteral("Hot Key Start or Stop");
inline const QString kHotKeyStartStopSecond = QStringLiteral("Hot Key Start or Stop 2");
inline const QString kHotKeyPauseResume = QStringLiteral("Hot Key Pause or Resume");
inline const QString kHotKeyPrevious = QStringLiteral("Hot Key Previous");
inline const QString kHotKeyNext = QStringLiteral("Hot Key Next");
// The notices about the hot keys already shown, one a line: each is shown once per install.
inline const QString kHotKeyNoticesShown = QStringLiteral("Hot Key Notices Shown");
// "declined" once the user said no in the desktop's hot-key dialog: the program asks no more. Empty or "ask" asks
// again at the next start.
inline const QString kHotKeysOnDesktop = QStringLiteral("Hot Keys On Desktop");
}  // namespace key

inline const QString kHotKeysDeclined = QStringLiteral("declined");

// A default combination and the setting that may replace it.
struct HotKeySetting {
  char key;
  const QString &settingKey;
};
inline const std::array<HotKeySetting, 5> kHotKeySettings{{{'X', key::kHotKeyStartStop},
                                                           {'V', key::kHotKeyStartStopSecond},
                                                           {'C', key::kHotKeyPauseResume},
                                                           {'Z', key::kHotKeyPrevious},
                                                           {'B', key::kHotKeyNext}}};

// The user's choices for the five Ctrl+Shift defaults: a missing value keeps the default, an empty one switches
// the key off, one that names no single key is logged and keeps the default.
std::vector<ChosenHotKey> ReadHotKeyChoices(ISettingsStore &store);

}  // namespace tallowick
