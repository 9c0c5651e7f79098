// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings store the program uses: a QSettingsStore on a thread of its own, so a long list is neither
// parsed nor written on the UI thread.
#include "platform/QSettingsStore.h"

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>

class QObject;
class QThread;

namespace tallowick {

// Read on its thread from the moment it is made, and written there. Call it from one thread only, once the
// application exists.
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
  void WriteNewestWaiting(const QString &key);

  std::unique_ptr<QThread> thread_;
  std::unique_ptr<QObject> context_;  // lives on thread_: what the work is queued to
  std::future<std::unique_ptr<QSettingsStore>> loading_;
  std::unique_ptr<QSettingsStore> store_;  // used on thread_ only, once started
  bool closed_ = false;

  std::mutex waitingMutex_;
  // Per key, the newest background value not yet taken: one key's burst never drops another key's value.
  std::map<QString, std::function<QString()>> waiting_;
};

}  // namespace tallowick
