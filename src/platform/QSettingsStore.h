// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings store over QSettings, used from one thread: the per-user file, kept owner-only, and written
// only when a value changes.
#include "platform/SettingsStore.h"

#include <QtGlobal>
#include <array>
#include <memory>

class QSettings;
class QThread;
class QTimer;

namespace tallowick {

// The per-user store: ~/.config/Merrowfen/Tallowick.conf, group "Tallowick", readable only by its owner.
class QSettingsStore : public ISettingsStore {
 public:
  // Reads the file at once. May be built on another thread; it then hands itself over to owner.
  explicit QSettingsStore(QThread *owner = nullptr);
  ~QSettingsStore() override;
  std::optional<QString> Read(const QString &key) override;
  void Write(const QString &key, const QString &value) override;
  void WriteSoon(const QString &key, const QString &value) override;
  void Flush() override;
  QString FileName() const;

 private:
  using Stamp = std::array<qint64, 4>;
  Stamp FileStamp() const;
  bool AlreadyStored(const QString &key, const QString &value) const;
  void Sync();
  std::unique_ptr<QSettings> settings_;
  Stamp stamp_{};
  bool pending_ = false;
  std::unique_ptr<QTimer> soon_;
};

}  // namespace tallowick
