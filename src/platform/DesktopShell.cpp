// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DesktopShell.h"

#include <QDesktopServices>
#include <QUrl>

namespace tallowick {

void DesktopShell::OpenFolder(const QString &path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

}  // namespace tallowick
