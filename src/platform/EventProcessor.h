// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace tallowick {

// Lets the user interface handle what is pending; long work calls it in its loops.
class IEventProcessor {
 public:
  virtual ~IEventProcessor() = default;
  virtual void ProcessEvents() = 0;
  // Like ProcessEvents, but sleeps until at least one event arrives; for waits that have a timer of their own.
  virtual void WaitForEvents() { ProcessEvents(); }
};

}  // namespace tallowick
