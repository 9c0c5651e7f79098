// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QIcon>
#include <QString>

namespace tallowick {

// The blue "M": the icon file next to the executable, or the same drawn when the file is missing.
QIcon LoadAppIcon(const QString &programFolder);

}  // namespace tallowick
