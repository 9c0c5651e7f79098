#pragma once
#include "platform/SettingsStore.h"

#include <memory>

class QSettings;

namespace tallowick {

// The per-user store: ~/.config/Merrowfen/Tallowick.conf, group "Tallowick", readable only by its owner.
class QSettingsStore : public ISettingsStore {
 public:
  QSettingsStore();
  ~QSettingsStore() override;
  std::optional<QString> Read(const QString &key) override;
  void Write(const QString &key, const QString &value) override;
  // Writes everything still pending to disk; throws Failure when that fails.
  void Flush();
  QString FileName() const;

 private:
  void Sync();
  std::unique_ptr<QSettings> settings_;
};

}  // namespace tallowick
