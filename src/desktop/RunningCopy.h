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

// What this start is, once it has asked for the name of its settings file.
enum class ThisStart {
  // No other copy runs on the settings file: this one runs.
  First,
  // Another copy was closing when this one started, and has gone: this one runs, but must read the settings
  // again, since the copy that closed saved its list after this one had read them.
  AfterAClose,
  // Another copy shows its window instead, or cannot be reached and is not going away: this one ends without
  // touching anything.
  Raised,
};

// Takes the name of the settings file for this process. When another copy holds it, asks that copy to show its
// window, handing over the focus the desktop granted this start. A copy that is closing, or that ends without
// answering, is waited for. First also without a session bus (nothing can tell then).
// startupId: DESKTOP_STARTUP_ID as this process was started with it.
ThisStart RaiseRunningCopy(const QString &startupId, const QString &settingsFile = SettingsFileOfThisProcess(),
                           QDBusConnection bus = QDBusConnection::sessionBus());

}  // namespace tallowick
