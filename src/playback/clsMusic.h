// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The media player: at most one open file, each in a graph of its own. It never reports a failure:
// a step that fails is skipped and a getter whose query failed returns 0.
#include "platform/MediaService.h"
#include "playback/PlayerState.h"

#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>

namespace tallowick {

class clsMusic {
 public:
  explicit clsMusic(IMediaService &service);
  ~clsMusic();
  clsMusic(const clsMusic &) = delete;
  clsMusic &operator=(const clsMusic &) = delete;

  int Width() const;
  int Height() const;
  quintptr Window() const { return window_; }
  void SetWindow(quintptr window) { window_ = window; }
  QString FileName() const { return fileName_; }
  // Opens the file in a fresh graph; the previous one is stopped and released first. Followers are queued to
  // play after it without a gap (see QueueNext); returns whether the first was.
  bool SetFileName(const QString &path, const QStringList &followers = {});
  void Play();
  void Pause();
  void StopPlaying();
  double Position() const;
  void SetPosition(double seconds);
  // The player's own numbering, which callers compare with the constants in PlayerState.h.
  int State() const;
  double Speed() const;
  void SetSpeed(double rate);
  double duration() const;
  int Volume() const;
  void SetVolume(int volume);
  int Balance() const;
  void SetBalance(int balance);
  bool HasAudio() const { return hasAudio_; }
  bool HasVideo() const { return hasVideo_; }

  // The files to follow the open one without a gap when it plays to its end, in order; none withdraws them.
  // False when the first cannot follow that way (a speed other than 1, a file that cannot be played).
  bool QueueNext(const QStringList &paths);
  // Followers can be queued for the open file now, or (opening) for the next file opened.
  bool CanQueueNext() const { return graph_ && graph_->CanQueueNext(); }
  bool CanQueueForNewFile() const { return service_.SupportsGapless(); }
  // The length of a file not open yet, when the media service knows it without waiting.
  std::optional<double> KnownLength(const QString &path) const { return service_.KnownLength(path); }
  // The queued file is now heard: it is the open file from here on, in the same graph.
  void AdoptNext(const QString &path);

 private:
  IMediaService &service_;
  std::unique_ptr<IMediaGraph> graph_;
  // The graph just replaced: letting its output go takes a while, so it goes once the next file has started.
  // Held here, so it never outlives the player, nor the service the player is given.
  std::unique_ptr<IMediaGraph> retired_;
  QTimer retire_;
  quintptr window_ = 0;
  QString fileName_;
  bool hasAudio_ = false;
  bool hasVideo_ = false;
};

}  // namespace tallowick
