// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace tallowick {

// How the program's run ends once the close path has run.
class IApplicationExit {
 public:
  virtual ~IApplicationExit() = default;
  // immediately: the process ends here, nothing of the program runs after (the close interrupted a loop that
  // would otherwise carry on). Otherwise the event loop returns and the program unwinds.
  virtual void Exit(bool immediately) = 0;
};

// The real end: _exit or leaving the application's event loop.
class QtApplicationExit : public IApplicationExit {
 public:
  void Exit(bool immediately) override;
};

}  // namespace tallowick
