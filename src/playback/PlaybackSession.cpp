// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/PlaybackSession.h"

#include "playlist/ListAutoSave.h"

namespace tallowick {

// transport_ is declared after gate_, list_, player_ and sound_, so every reference it is handed
// here names a member that is already built; reordering those fields in the header would hand it
// unbuilt objects.
PlaybackSession::PlaybackSession(PlaybackServices services)
    : s_(services),
      player_(s_.media),
      sound_(player_, s_.settings),
      transport_(player_, list_, s_.boxes, s_.random, s_.files, sound_, gate_) {
  // The next track starts as soon as the stream ends instead of at the next tick.
  QObject::connect(&s_.media, &IMediaService::EndOfStream, &transport_, &tallowick::Transport::EndOfStream);
  // The lambda sends NextStarted through the gate like other handlers. Because transport_ is the
  // context object, Qt drops the connection once transport_ is destroyed.
  QObject::connect(&s_.media, &IMediaService::NextStarted, &transport_,
                   [this](const QString &path) { gate_.Run([&] { transport_.NextStarted(path); }); });
  QObject::connect(&s_.media, &IMediaService::NextHandedOver, &transport_, &tallowick::Transport::NextHandedOver);
}

PlaybackSession::~PlaybackSession() = default;

void PlaybackSession::StartSavingListChanges() {
  // A repeated call keeps the one saver already made instead of building a second one on the same
  // list.
  if (!autoSave_) autoSave_ = std::make_unique<ListAutoSave>(list_, s_.settings);
}

void PlaybackSession::StopSavingListChanges() {
  // Before StartSavingListChanges has run there is no saver, so this does nothing.
  if (autoSave_) autoSave_->Stop();
}

}  // namespace tallowick
