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
};

}  // namespace tallowick
