// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Letting the user interface handle what is pending in the middle of long work.

namespace tallowick {

// Lets the user interface handle what is pending; long work calls it in its loops.
class IEventProcessor {
 public:
  virtual ~IEventProcessor() = default;
  virtual void ProcessEvents() = 0;
  // Whether ProcessEvents would let anything through now: work that hands its results over in batches asks this
  // and hands over what it has just before.
  virtual bool Due() const { return true; }
  // Like ProcessEvents, but sleeps until at least one event arrives; for waits that have a timer of their own.
  virtual void WaitForEvents() { ProcessEvents(); }
};

}  // namespace tallowick
