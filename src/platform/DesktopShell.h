// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "platform/Shell.h"

namespace tallowick {

// Opens folders through the desktop's URL handler; no shell command line is ever built.
class DesktopShell : public IShell {
 public:
  void OpenFolder(const QString &path) override;
};

}  // namespace tallowick
