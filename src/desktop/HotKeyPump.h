// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The five global hot keys: their registration at the first tick of Timer1 and their dispatch
// from the event loop, which is the message pump.
#include "app/HandlerGate.h"
#include "platform/HotKeys.h"
#include "platform/MessageBoxes.h"
#include "platform/SettingsStore.h"

#include <QMetaObject>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>

namespace tallowick {

// The window's handlers that the hot keys run.
struct HotKeyHandlers {
  std::function<void()> next;           // B
  std::function<void()> startOrStop;    // V and X
  std::function<void()> pauseOrResume;  // C
  std::function<void()> previous;       // Z
  // Shows the user a notice of the program's own, once a run at most: here, that there are no global keys.
  std::function<void(const QString &title, const QString &text)> tell;
};

class HotKeyPump {
 public:
  // hotKeys, boxes, settings and gate must outlive the pump; it listens to hotKeys until it goes. A hot key that
  // arrives while the gate is busy is dropped. settings remembers the notices shown once per install.
  HotKeyPump(IHotKeys &hotKeys, IMessageBoxes &boxes, ISettingsStore &settings, HandlerGate &gate,
             HotKeyHandlers handlers);
  ~HotKeyPump();
  HotKeyPump(const HotKeyPump &) = delete;
  HotKeyPump &operator=(const HotKeyPump &) = delete;

  // Runs once (later calls do nothing): atoms, registration, showWindow, then the pump.
  void Timer1_Timer(const std::function<void()> &showWindow);
  // Starts taking hot keys and returns at once: the application's event loop is the pump.
  void ProcessMessages();
  // The user clicked the last notice the pump told: where it offered the desktop's own dialog, that opens.
  void NoticeClicked();
  // What the pump does with one hot key taken from the queue.
  void DispatchHotKey(std::uint32_t id);

  std::array<std::uint32_t, 5> HotKeyIds{};

  // The combination of each slot: modifiers and key.
  static constexpr std::array<char, 5> kKeys{'B', 'V', 'C', 'X', 'Z'};

 private:
  void OnHotKey(std::uint32_t id);
  void OnUnavailable(const QStringList &untriggered);
  void OnTold(const HotKeyNotice &notice);
  // True the first time a notice is seen on this install; it is remembered in the settings.
  bool Remember(const QString &signature);
  // Shows a text once a run at most.
  void Tell(const QString &text);

  IHotKeys &hotKeys_;
  IMessageBoxes &boxes_;
  ISettingsStore &settings_;
  std::array<std::function<void()>, 5> slotHandlers_;
  std::function<void(const QString &, const QString &)> tell_;
  bool told_ = false;
  bool offerConfigure_ = false;
  QMetaObject::Connection unavailable_;
  QMetaObject::Connection notices_;
  QStringList shownThisRun_;
  bool timerRan_ = false;
  QMetaObject::Connection subscription_;
  HandlerGate &gate_;
};

}  // namespace tallowick
