// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DesktopShell.h"

#include "platform/LocalPath.h"

#include <QDesktopServices>
#include <QUrl>

namespace tallowick {

// fromEncoded reads UrlFromPath's result as an already encoded URL, so nothing is escaped twice.
void DesktopShell::OpenFolder(const QString &path) { QDesktopServices::openUrl(QUrl::fromEncoded(UrlFromPath(path))); }

}  // namespace tallowick
