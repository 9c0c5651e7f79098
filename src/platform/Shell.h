// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

namespace tallowick {

// The desktop's "open this folder in the file browser"; never a command line.
class IShell {
 public:
  virtual ~IShell() = default;
  virtual void OpenFolder(const QString &path) = 0;
};

}  // namespace tallowick
