// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One copy of the program per settings file: two would fight over the hot keys and over the stored list. A
// desktop starts the program again to raise it (a media card, a launcher), and a user may too.
#include <QDBusConnection>
#include <QString>

namespace tallowick {

// Where the first copy takes a second start's call, and its answer while it closes.
inline const QString kRunningCopyInterface = QStringLiteral("io.github.merrowfen.Tallowick.RunningCopy");
inline const QString kRunningCopyClosingError = QStringLiteral("io.github.merrowfen.Tallowick.Error.Closing");

// The bus name that stands for one settings file.
QString RunningCopyName(const QString &settingsFile);
// The settings file this process uses: ~/.config/Merrowfen/Tallowick.conf, or under $XDG_CONFIG_HOME.
QString SettingsFileOfThisProcess();

// Takes the name of the settings file for this process. When another copy holds it, asks that copy to show its
// window, handing over the focus the desktop granted this start, and returns true: this process then ends without
// touching anything. False when this is the first copy, and also without a session bus (nothing can tell then).
// startupId: DESKTOP_STARTUP_ID as this process was started with it.
bool RaiseRunningCopy(const QString &startupId, const QString &settingsFile = SettingsFileOfThisProcess(),
                      QDBusConnection bus = QDBusConnection::sessionBus());

}  // namespace tallowick
