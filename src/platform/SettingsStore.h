// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The interface of the per-user settings store: text values by key, with three ways to write them.
#include "platform/Failure.h"
#include "platform/SettingsLog.h"

#include <QString>
#include <functional>
#include <optional>

namespace tallowick {

// Per-user text values of one application and section.
class ISettingsStore {
 public:
  virtual ~ISettingsStore() = default;
  // nullopt when the key does not exist; an existing empty value is "".
  virtual std::optional<QString> Read(const QString &key) = 0;
  // Throws Failure when the value did not reach the disk; the previous value then stays.
  virtual void Write(const QString &key, const QString &value) = 0;
  // For values that change many times a second (a slider being dragged): may reach the disk a moment later,
  // together with the next value. A failure then is only logged.
  virtual void WriteSoon(const QString &key, const QString &value) { Write(key, value); }
  // For a long value that changes often (the list): produce() may run later, on another thread, and of each key
  // only the newest value still waiting is written. A failure is only logged; the next call tries again.
  virtual void WriteInBackground(const QString &key, std::function<QString()> produce) {
    try {
      Write(key, produce());
    } catch (const Failure &failure) {
      qCWarning(lcSettings).noquote() << failure.Description();
    }
  }
  // Everything written so far reaches the disk before this returns; a failure is only logged.
  virtual void Flush() {}
};

}  // namespace tallowick
