// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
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
};

}  // namespace tallowick
