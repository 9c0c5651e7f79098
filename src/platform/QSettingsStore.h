// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "platform/SettingsStore.h"

#include <QtGlobal>
#include <array>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

class QObject;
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

// The store on a thread of its own: read there from the moment it is made, and written there, so a long list
// is neither parsed nor written on the UI thread. Call it from one thread only, once the application exists.
class ThreadedSettingsStore : public ISettingsStore {
 public:
  // May be made before the application object; the thread's event loop starts at the first use.
  ThreadedSettingsStore();
  ~ThreadedSettingsStore() override;
  ThreadedSettingsStore(const ThreadedSettingsStore &) = delete;
  ThreadedSettingsStore &operator=(const ThreadedSettingsStore &) = delete;

  // These wait for the store's thread; Write rethrows its Failure here.
  std::optional<QString> Read(const QString &key) override;
  void Write(const QString &key, const QString &value) override;
  void Flush() override;
  QString FileName();
  // These return at once.
  void WriteSoon(const QString &key, const QString &value) override;
  void WriteInBackground(const QString &key, std::function<QString()> produce) override;
  // Writes what is pending and stops the thread; call before the application object goes. Later calls do nothing.
  void Close();

 private:
  void Start();
  // Runs work on the store's thread and waits for it; a Failure thrown there is thrown here.
  void Run(const std::function<void(QSettingsStore &)> &work);
  void Post(std::function<void(QSettingsStore &)> work);
  void WriteNewestWaiting();

  std::unique_ptr<QThread> thread_;
  std::unique_ptr<QObject> context_;  // lives on thread_: what the work is queued to
  std::future<std::unique_ptr<QSettingsStore>> loading_;
  std::unique_ptr<QSettingsStore> store_;  // used on thread_ only, once started
  bool closed_ = false;

  std::mutex waitingMutex_;
  QString waitingKey_;
  std::function<QString()> waiting_;  // the newest background value not yet taken
};

}  // namespace tallowick
