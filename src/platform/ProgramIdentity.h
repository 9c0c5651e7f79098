// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's names, used for its window, its tray icon, its message boxes and its settings.
#include <QString>

namespace tallowick {

inline const QString kOrganizationName = QStringLiteral("Merrowfen");
// The window's caption and tray tip; also the settings' application name and section.
inline const QString kDisplayName = QStringLiteral("Tallowick");
// The one application id: desktop entry, AppStream, media controls, the portal and the Wayland app id.
inline const QString kAppId = QStringLiteral("io.github.merrowfen.Tallowick");

}  // namespace tallowick
