// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlist/ListAutoSave.h"

#include "app/Settings.h"

namespace tallowick {

ListAutoSave::ListAutoSave(Playlist &list, ISettingsStore &settings, std::chrono::milliseconds delay, QObject *parent)
    : QObject(parent), list_(list), settings_(settings) {
  timer_.setSingleShot(true);
  timer_.setInterval(delay);
  connect(&timer_, &QTimer::timeout, this, &ListAutoSave::Save);
  connect(&list_, &QAbstractItemModel::rowsInserted, this, &ListAutoSave::Changed);
  connect(&list_, &QAbstractItemModel::modelReset, this, &ListAutoSave::Changed);
  connect(&list_, &QAbstractItemModel::dataChanged, this, &ListAutoSave::Changed);
}

void ListAutoSave::Stop() {
  stopped_ = true;
  timer_.stop();
}

void ListAutoSave::Changed() {
  if (!stopped_) timer_.start();
}

void ListAutoSave::Save() {
  if (stopped_) return;
  // Only the snapshot is taken here; the long join and the write happen where the store writes.
  settings_.WriteInBackground(key::kFiles,
                              [snapshot = list_.Snapshot()] { return snapshot.JoinedWithSeparator(kListSeparator); });
}

}  // namespace tallowick
