// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The playback objects of one run, built by the composition root and handed to the window and the media
// controls: the list, the one player, the sound settings, the transport, and the gate every handler passes.
#include "app/HandlerGate.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/MediaService.h"
#include "platform/MessageBoxes.h"
#include "platform/SettingsStore.h"
#include "playback/SoundSettings.h"
#include "playback/Transport.h"
#include "playback/clsMusic.h"
#include "playlist/Playlist.h"

#include <memory>

namespace tallowick {

class ListAutoSave;

struct PlaybackServices {
  IMediaService &media;
  ISettingsStore &settings;
  IMessageBoxes &boxes;
  IRandom &random;
  IFileSystem &files;
};

class PlaybackSession {
 public:
  explicit PlaybackSession(PlaybackServices services);
  ~PlaybackSession();
  PlaybackSession(const PlaybackSession &) = delete;
  PlaybackSession &operator=(const PlaybackSession &) = delete;

  HandlerGate &Gate() { return gate_; }
  Playlist &List() { return list_; }
  clsMusic &Player() { return player_; }
  SoundSettings &Sound() { return sound_; }
  tallowick::Transport &Transport() { return transport_; }

  // From now on a changed list is saved shortly after the change, not only at close. Start it once the stored
  // list is restored; stop it when the close saves the list itself.
  void StartSavingListChanges();
  void StopSavingListChanges();

 private:
  PlaybackServices s_;
  HandlerGate gate_;
  Playlist list_;
  clsMusic player_;
  SoundSettings sound_;
  tallowick::Transport transport_;
  std::unique_ptr<ListAutoSave> autoSave_;
};

}  // namespace tallowick
