// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Saves the list shortly after it changes, so a crash or a power cut loses at most the last moment's edits.
// The close saves it too.
#include "platform/SettingsStore.h"
#include "playlist/Playlist.h"

#include <QObject>
#include <QTimer>
#include <chrono>

namespace tallowick {

class ListAutoSave : public QObject {
  Q_OBJECT
 public:
  // A burst of changes closer together than delay is saved once, delay after the last of them.
  ListAutoSave(Playlist &list, ISettingsStore &settings,
               std::chrono::milliseconds delay = std::chrono::milliseconds(500), QObject *parent = nullptr);

  // No further saves: the close path writes the list itself.
  void Stop();

 private:
  void Changed();
  void Save();

  Playlist &list_;
  ISettingsStore &settings_;
  QTimer timer_;
  bool stopped_ = false;
};

}  // namespace tallowick
