// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The five global hot keys: their registration at the first tick of Timer1 and their dispatch
// from the event loop, which is the message pump.
#include "platform/HotKeys.h"
#include "platform/MessageBoxes.h"

#include <array>
#include <cstdint>
#include <functional>

namespace tallowick {

// The click handlers that the hot keys run.
struct HotKeyHandlers {
  std::function<void()> PushButton7_Click;  // next (B)
  std::function<void()> PushButton1_Click;  // start/stop (V and X)
  std::function<void()> PushButton4_Click;  // pause/resume (C)
  std::function<void()> PushButton6_Click;  // previous (Z)
};

class HotKeyPump {
 public:
  // hotKeys and boxes must outlive the pump; it takes over hotKeys.onHotKey.
  HotKeyPump(IHotKeys &hotKeys, IMessageBoxes &boxes, HotKeyHandlers handlers);
  ~HotKeyPump();
  HotKeyPump(const HotKeyPump &) = delete;
  HotKeyPump &operator=(const HotKeyPump &) = delete;

  // Held by every handler of the main window: a hot key that arrives meanwhile (from a modal box,
  // the folder scan or the balloon wait processing events) is dropped.
  class HandlerGuard {
   public:
    explicit HandlerGuard(HotKeyPump &pump) : pump_(pump) { ++pump_.handlerDepth_; }
    ~HandlerGuard() { --pump_.handlerDepth_; }
    HandlerGuard(const HandlerGuard &) = delete;
    HandlerGuard &operator=(const HandlerGuard &) = delete;

   private:
    HotKeyPump &pump_;
  };
  bool HandlerRunning() const { return handlerDepth_ > 0; }

  // Runs once (later calls do nothing): atoms, registration, showWindow, then the pump.
  void Timer1_Timer(const std::function<void()> &showWindow);
  // Starts taking hot keys and returns at once: the application's event loop is the pump.
  void ProcessMessages();
  // What the pump does with one hot key taken from the queue.
  void DispatchHotKey(std::uint32_t id);

  std::array<std::uint32_t, 5> HotKeyIds{};

  // The combination of each slot: modifiers and key.
  static constexpr std::array<char, 5> kKeys{'B', 'V', 'C', 'X', 'Z'};

 private:
  void OnHotKey(std::uint32_t id);

  IHotKeys &hotKeys_;
  IMessageBoxes &boxes_;
  std::array<std::function<void()>, 5> slotHandlers_;
  bool timerRan_ = false;
  bool pumping_ = false;
  int handlerDepth_ = 0;
};

}  // namespace tallowick
