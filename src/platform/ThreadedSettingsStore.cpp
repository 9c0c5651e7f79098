// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ThreadedSettingsStore.h"

#include "platform/Failure.h"
#include "platform/SettingsLog.h"

#include <QThread>

namespace tallowick {

ThreadedSettingsStore::ThreadedSettingsStore()
    : thread_(std::make_unique<QThread>()), context_(std::make_unique<QObject>()) {
  thread_->setObjectName(QStringLiteral("settings"));
  context_->moveToThread(thread_.get());
  QThread *owner = thread_.get();
  // The store is built on a std::async task so this constructor returns before the file is read;
  // owner is the thread the store will be used on.
  loading_ = std::async(std::launch::async, [owner] { return std::make_unique<QSettingsStore>(owner); });
}

ThreadedSettingsStore::~ThreadedSettingsStore() { Close(); }

void ThreadedSettingsStore::Start() {
  if (store_) return;
  // get() waits for the load if it is still running. The thread starts only once store_ is set, so
  // no work queued to context_ can see a null store.
  store_ = loading_.get();
  thread_->start();
}

void ThreadedSettingsStore::Run(const std::function<void(QSettingsStore &)> &work) {
  // Throws rather than returning, since callers of Read, Write and FileName wait for an answer
  // that cannot come once closed.
  if (closed_) throw Failure(QStringLiteral("Settings store closed"), kErrInvalidProcedureCall);
  Start();
  std::exception_ptr failure;
  // BlockingQueuedConnection makes the caller wait until the lambda has run on thread_, which is
  // why work and failure may be captured by reference.
  QMetaObject::invokeMethod(
      context_.get(),
      [&] {
        try {
          work(*store_);
        } catch (...) {
          failure = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (failure) std::rethrow_exception(failure);
}

void ThreadedSettingsStore::Post(std::function<void(QSettingsStore &)> work) {
  // After Close a posted write is dropped without a word.
  if (closed_) return;
  Start();
  QMetaObject::invokeMethod(
      context_.get(),
      [this, work = std::move(work)] {
        try {
          work(*store_);
        } catch (const Failure &failure) {
          qCWarning(lcSettings).noquote() << failure.Description();
        }
      },
      Qt::QueuedConnection);
}

std::optional<QString> ThreadedSettingsStore::Read(const QString &key) {
  std::optional<QString> value;
  Run([&](QSettingsStore &store) { value = store.Read(key); });
  return value;
}

void ThreadedSettingsStore::Write(const QString &key, const QString &value) {
  Run([&](QSettingsStore &store) { store.Write(key, value); });
}

void ThreadedSettingsStore::Flush() {
  if (closed_) return;
  Run([](QSettingsStore &store) { store.Flush(); });
}

QString ThreadedSettingsStore::FileName() {
  QString name;
  Run([&](QSettingsStore &store) { name = store.FileName(); });
  return name;
}

void ThreadedSettingsStore::WriteSoon(const QString &key, const QString &value) {
  Post([key, value](QSettingsStore &store) { store.WriteSoon(key, value); });
}

void ThreadedSettingsStore::WriteInBackground(const QString &key, std::function<QString()> produce) {
  bool alreadyQueued = false;
  {
    const std::lock_guard lock(waitingMutex_);
    // operator[] makes an empty function for a new key, so alreadyQueued is false only when no job
    // for this key is pending. Example: three calls before the thread gets to it: the first posts
    // a job, the other two only replace produce, and one write of the third value follows.
    auto &waiting = waiting_[key];
    alreadyQueued = static_cast<bool>(waiting);
    waiting = std::move(produce);
  }
  // A burst of changes to a key while a long value is being written leaves one more write, of its newest value.
  if (!alreadyQueued) Post([this, key](QSettingsStore &) { WriteNewestWaiting(key); });
}

void ThreadedSettingsStore::WriteNewestWaiting(const QString &key) {
  std::function<QString()> produce;
  {
    const std::lock_guard lock(waitingMutex_);
    const auto it = waiting_.find(key);
    if (it == waiting_.end()) return;
    produce = std::move(it->second);
    waiting_.erase(it);
  }
  // produce runs outside the lock, so new values can be queued while a long one is made; a Failure
  // from Write is logged by Post's catch.
  if (produce) store_->Write(key, produce());
}

void ThreadedSettingsStore::Close() {
  if (closed_) return;
  if (store_) {
    Run([](QSettingsStore &store) { store.Flush(); });
    // The store's timer belongs to its thread: it goes there.
    Run([this](QSettingsStore &) { store_.reset(); });
    thread_->quit();
    thread_->wait();
  } else {
    // Never started: the load is waited for and the store is destroyed here, as thread_ never ran.
    store_ = loading_.get();
    store_.reset();
  }
  // Set only after the Runs above, because Run throws once closed_ is set.
  closed_ = true;
}

}  // namespace tallowick
