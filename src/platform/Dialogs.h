// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <QStringList>

namespace tallowick {

class IDialogs {
 public:
  virtual ~IDialogs() = default;
  // Multi-selection file-open dialog; the chosen full paths in the dialog's order, empty on cancel.
  virtual QStringList OpenFiles(const QString &title, const QString &filter) = 0;
  // Directory-only dialog opening at start; "" on cancel.
  virtual QString BrowseForFolder(const QString &title, const QString &start) = 0;
};

}  // namespace tallowick
