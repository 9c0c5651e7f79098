// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace tallowick {

// What a graph reports itself doing.
enum class GraphState { Stopped, Paused, Running };

// One media graph: one opened file. Every operation may fail; failures are reported by return
// value (false / nullopt), never by throwing, so the player can absorb them.
class IMediaGraph {
 public:
  virtual ~IMediaGraph() = default;
  // Builds the playback chain for path and pre-rolls it (bounded wait). False when it cannot.
  virtual bool RenderFile(const QString &path) = 0;
  virtual bool Run() = 0;
  virtual bool Pause() = 0;
  // Keeps the position.
  virtual bool Stop() = 0;
  virtual std::optional<GraphState> GetState(int waitMs) = 0;
  virtual std::optional<double> Duration() = 0;
  // Reads exactly Duration() once the stream has reached its end.
  virtual std::optional<double> CurrentPosition() = 0;
  virtual bool SetCurrentPosition(double seconds) = 0;
  virtual std::optional<double> Rate() = 0;
  virtual bool SetRate(double rate) = 0;
  // Hundredths of a decibel, -10000..0; nullopt when the graph has no audio output.
  virtual std::optional<int> Volume() = 0;
  virtual bool SetVolume(int volume) = 0;
  virtual std::optional<int> Balance() = 0;
  virtual bool SetBalance(int balance) = 0;
  // Video source size; nullopt when the graph has no video output.
  virtual std::optional<int> SourceWidth() = 0;
  virtual std::optional<int> SourceHeight() = 0;
  // Places the video output in the host window (a native window id); 0 shows no video.
  virtual bool SetVideoOwner(quintptr window, int width, int height) = 0;
  // The files to play in this graph one after the other, each right after the last sample of the one before,
  // when the current one ends by playing; an empty list withdraws them. Whether each can follow (present,
  // playable, in the same sample format) is settled when it is due: one that cannot ends the file before it as
  // usual, and nothing after it follows. False when the graph takes no followers now. A follower withdrawn
  // before its stream reaches the output is never heard.
  virtual bool QueueNext(const QStringList &paths) { return paths.isEmpty(); }
  // Whether a file could be queued now, asked before a choice is made for it. A graph may be given its follower
  // before it renders its own file: a short file is read whole while it pre-rolls.
  virtual bool CanQueueNext() const { return false; }
  // No longer the graph that plays: from here on it announces nothing, neither an end nor a follower heard.
  virtual void Retire() {}
};

class IMediaService : public QObject {
  Q_OBJECT
 public:
  virtual std::unique_ptr<IMediaGraph> CreateGraph() = 0;
  // Its graphs can play a queued file right after the current one.
  virtual bool SupportsGapless() const { return false; }
  // The length of the file at path if it is known without waiting; nullopt when it is not (yet).
  virtual std::optional<double> KnownLength(const QString &path) const {
    Q_UNUSED(path);
    return std::nullopt;
  }

 signals:
  // On the user-interface thread: the current graph's stream has reached its end.
  void EndOfStream();
  // On the user-interface thread: the file queued with QueueNext is now heard in place of the last one.
  void NextStarted(const QString &path);
  // On the user-interface thread: the first file queued is on its way and no longer in the queue; it will be
  // heard unless withdrawn. A run of short files needs the next one queued before this one is read whole.
  void NextHandedOver(const QString &path);
};

}  // namespace tallowick
