// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/SkinFramework.h"

#include "platform/Failure.h"

#include <QFile>

namespace tallowick {

// The ini argument is ignored; the whole file is read as a UTF-8 style sheet.
void SkinFramework::LoadSkin(const QString &path, const QString & /*ini*/) {
  QFile file(path);
  // On failure sheet_ keeps its previous content.
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
    throw Failure(QStringLiteral("Could not load the skin file %1").arg(path), kErrFileNotFound);
  sheet_ = QString::fromUtf8(file.readAll());
}

void SkinFramework::ApplyWindow() {
  // With the window gone nothing is applied; the stored options and flags play no part here.
  if (window_) window_->setStyleSheet(sheet_);
}

}  // namespace tallowick
