// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

namespace tallowick {

// Messages for a user who is not looking at the window: nothing waits for them and nothing is raised over the
// user's work. Commands from the desktop's media controls speak this way instead of through modal boxes.
class INotices {
 public:
  virtual ~INotices() = default;
  virtual void Notify(const QString &text) = 0;
};

}  // namespace tallowick
