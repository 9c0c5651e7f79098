// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Re-entrancy: the one rule.
//
// Everything runs on the UI thread, but not one thing after another: a handler that waits (a message box, a
// file dialog, the folder scan, the sample scrambler, the balloon, the close path) processes events, and so
// other handlers can run in the middle of it. Every entry point that acts on the user's behalf (the window's
// handlers, a hot key, a media-controls command, the end-of-track check) therefore goes through one gate:
//   - a hot key that arrives while any handler runs is dropped (Busy());
//   - once the close has begun (Close()), nothing runs any more, whatever delivered it;
//   - a close that arrives while a handler runs must end the process itself: the loop it interrupted would
//     otherwise carry on with the program half closed (Close() tells).
// Only the end-of-track check adds a rule of its own (Transport): it never enters PlayTheFile again while one
// of its messages is open.
namespace tallowick {

class HandlerGate {
 public:
  // Runs body unless the close has begun; true when it ran.
  template <class Body>
  bool Run(Body &&body) {
    if (closed_) return false;
    const Depth depth(*this);
    body();
    return true;
  }

  // A handler is running: whatever runs now was delivered by its event processing.
  bool Busy() const { return depth_ > 0; }
  bool Closed() const { return closed_; }

  // Begins the close: from here on nothing runs. Returns whether it interrupted a running handler.
  bool Close() {
    closed_ = true;
    return Busy();
  }

  // For the close path itself and start-up: they are not handlers the gate may refuse, but hot keys must still
  // wait for them.
  class Hold {
   public:
    explicit Hold(HandlerGate &gate) : gate_(gate) { ++gate_.depth_; }
    ~Hold() { --gate_.depth_; }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

   private:
    HandlerGate &gate_;
  };

 private:
  using Depth = Hold;
  int depth_ = 0;
  bool closed_ = false;
};

}  // namespace tallowick
