// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The files that follow the current one in the same playbin, each right after the last sample of the one
// before. One object owns every stage a follower goes through:
//
//   queued --about-to-finish--> handed over --its stream starts at the output--> at the output --clock--> heard
//
// A follower that is no longer the choice once its stream reaches the output is withdrawn there: its data is
// dropped and its stream ends, so the current file plays out and ends as if nothing had followed. Every
// transition happens under one lock, on whichever thread drives it, and nothing under that lock touches the disk;
// the sound's buffers pass without it. The user-interface thread is told once per follower handed over and once
// per follower heard, with that follower's identity.
//
// About-to-finish never waits: a follower whose probe has not answered, or whose format differs, is not handed
// over, and the current file ends as usual for the end-of-track check to play the next entry the plain way.
#include <gst/gst.h>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tallowick::gstimpl {

struct Follower {
  quint64 id = 0;   // one per queued file, so a late answer can never be taken for another's
  QString name;     // as queued, for the announcement
  QByteArray file;  // file-system path
  QByteArray uri;
  std::optional<double> length;  // found before it was handed over: the graph reports the old one for a while
};

class HandOver : public std::enable_shared_from_this<HandOver> {
 public:
  using Told = std::function<void(const Follower &)>;

  // playbin is the graph's own; taken and heard run on receiver's thread, and not at all once receiver is gone.
  static std::shared_ptr<HandOver> Create(GstElement *playbin, QObject *receiver, Told taken, Told heard);
  ~HandOver();
  HandOver(const HandOver &) = delete;
  HandOver &operator=(const HandOver &) = delete;

  // The graph is going: no callback reaches it any more, and no wait is left on the clock.
  void Detach();

  // A file was rendered anew, or a follower is heard: it is the current file. Handed-over followers are gone
  // with the old stream; queued ones stay.
  void NewFile(const QByteArray &file, const QByteArray &uri);
  void Adopt(const Follower &heard);

  // The followers chosen now, in order. Those on their way stay while they are still the first chosen; one that
  // is not is withdrawn. False when the first chosen will not follow from here.
  bool Queue(std::deque<Follower> chosen);
  // Followers that will never follow from here (another speed, a graph that failed).
  void Withdraw();

  // The pipeline is about to pre-roll from READY or NULL: the next stream to start at the output is the
  // current file's own.
  void ExpectOwnStream();
  // Followers whose stream has reached the output cannot be taken back: they are as good as heard. Taken out
  // of the hand-over, in order, for the graph to announce now.
  std::vector<Follower> TakeCommitted();
  // Whether playbin was given another file than the current one since that became current: handed over, at the
  // output, or withdrawn there. Playbin must then be put back on the current file before it pre-rolls or seeks.
  bool OffCurrentFile() const;
  // Puts a playbin that stands at READY or NULL back on the current file: what was handed over is queued again
  // (a withdrawn one and all after it go), and playbin's address is the current file's.
  void BackToCurrentFile();
  // While the graph pre-rolls to seek somewhere, nothing is handed over: a flushing seek after a hand-over would
  // land in the follower. The hold ends with the seek's flush at the output, so the drain that follows the seek
  // hands over as usual; EndHold ends it when no seek came.
  void HoldUntilFlush();
  void EndHold();
  // A follower's stream is at the output, not heard yet.
  bool HasCommitted() const;
  // For a graph that must go back to its current file while a follower is at the output (it stands still and
  // lets its output go, its speed changes, its output failed): every follower, at the output or handed over,
  // goes back to the queue, and the file before them is to be played out again from where the output stood.
  // Measures and returns the seconds of that file the output still held.
  double MeasureHeldAndTakeBackAll();
  // A follower is on its way: handed over, or at the output and not heard yet.
  bool InFlight() const;
  // The last end of stream was made by withdrawing a follower at the output.
  bool EndedByWithdrawal() const;

  // The clock runs only while the graph plays: waits for a follower to be heard exist only then.
  void SetRunning(bool running);

  // Connected by the graph: the streaming threads' entry points.
  static void OnAboutToFinish(GstElement *playbin, gpointer self);
  static GstPadProbeReturn OnOutputData(GstPad *pad, GstPadProbeInfo *info, gpointer self);
  static void ReleaseProbeData(gpointer data);
  // What a probe on the output needs to hold this object alive.
  gpointer NewProbeData();

  // The stream time of the current file's last sample that reached the output, less the output's latency: about
  // where the sound stands, when the output itself can no longer say (its server is gone).
  std::optional<double> PassedToOutput() const;

  // For tests: the stage counts as (queued, handed over, at the output).
  std::tuple<int, int, int> Stages() const;

 private:
  struct Handed {
    Follower follower;
    bool wanted = true;
  };
  struct AtOutput {
    Follower follower;
    GstClockTime start = GST_CLOCK_TIME_NONE;  // running time of its first sample
    GstClockID wait = nullptr;
  };
  struct Current {
    QByteArray file, uri;
  };

  HandOver(GstElement *playbin, QObject *receiver, Told taken, Told heard);
  void AboutToFinish(GstElement *playbin);
  GstPadProbeReturn OutputData(GstPadProbeInfo *info);
  static gboolean OnClock(GstClock *clock, GstClockTime time, GstClockID id, gpointer context);
  // Under the lock:
  void ScheduleLocked(AtOutput &entry);
  void UnscheduleLocked(AtOutput &entry);
  void ClearOutputLocked();
  // Followers handed over go back to the queue after again, in order.
  void RequeueLocked(std::deque<Follower> again);
  // The files whose probe answers are needed next; asked for outside the lock, since the probe reads the disk.
  std::vector<std::pair<QByteArray, QByteArray>> ProbesWantedLocked() const;
  static void RequestProbes(const std::vector<std::pair<QByteArray, QByteArray>> &files);
  void TellLocked(const Told &told, const Follower &follower) const;

  mutable std::mutex mutex_;
  GstElement *playbin_;
  QObject *receiver_;
  Told taken_;
  Told heard_;
  Current current_;
  Current tail_;  // the last file playbin was given: what the next follower must match
  std::deque<Follower> queued_;
  std::deque<Handed> handedOver_;
  std::deque<AtOutput> atOutput_;
  bool expectOwnStream_ = true;
  bool awaitingSegment_ = false;
  // Read by every buffer without the lock; written under it.
  std::atomic<bool> dropping_ = false;
  // The current segment's start and stream time, and the stream time last passed, in nanoseconds (-1: none).
  std::atomic<gint64> segmentStart_ = -1;
  std::atomic<gint64> segmentTime_ = 0;
  std::atomic<gint64> passed_ = -1;
  bool endedByWithdrawal_ = false;
  bool running_ = false;
  bool held_ = false;
};

}  // namespace tallowick::gstimpl
