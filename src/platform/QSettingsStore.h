// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "platform/SettingsStore.h"

#include <QtGlobal>
#include <array>
#include <future>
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
  // Writes everything still pending to disk; throws Failure when that fails.
  void Flush();
  QString FileName() const;

 private:
  using Stamp = std::array<qint64, 4>;
  Stamp FileStamp() const;
  bool AlreadyStored(const QString &key, const QString &value) const;
  void Sync();
  void FlushSoonWrites();
  std::unique_ptr<QSettings> settings_;
  Stamp stamp_{};
  bool pending_ = false;
  std::unique_ptr<QTimer> soon_;
};

// The store read on a thread of its own from the moment it is made; the first use waits for it.
class BackgroundSettingsStore : public ISettingsStore {
 public:
  BackgroundSettingsStore();
  std::optional<QString> Read(const QString &key) override { return Store().Read(key); }
  void Write(const QString &key, const QString &value) override { Store().Write(key, value); }
  void WriteSoon(const QString &key, const QString &value) override { Store().WriteSoon(key, value); }
  QSettingsStore &Store();

 private:
  std::future<std::unique_ptr<QSettingsStore>> loading_;
  std::unique_ptr<QSettingsStore> store_;
};

}  // namespace tallowick
