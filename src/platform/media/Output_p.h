// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one sound output of a service: appsrc ! audioconvert ! volume ! audiopanorama ! audioconvert !
// audioresample ! sink, fed from the timeline of the graph that plays, on a thread of its own. It counts the
// frames it pushes since its last flush and reads how far the sink got, so what is heard is known even when the
// sink fails; it lets the sink go when idle and opens it again when it is wanted.
//
// Its life, every state it can be in (pipeline_ = the sink is open, wanted = a timeline to play and Play asked):
//   closed   no sink, not wanted: the thread sleeps until asked; nothing wakes it (released, or never opened)
//   waiting  no sink, wanted, the last open failed (report_.lost): one try every retry, or at once when the server's
//            socket folder changes; none while the socket is there and refuses
//   playing  sink open, wanted: every tick it reads how far the sink got and pushes at most kAhead beyond it; it
//            ticks often only near a file's start or the end, where what is heard changes
//   held     sink open, not wanted (paused, stopped, or the timeline played to its end): it wakes once more, after
//            the idle release, to close the sink. A sink that has played is never flushed while held: one that needs
//            it (a change of speed or of what follows) is closed, and opened afresh when wanted
// and the moves between them:
//   closed -Play-> playing (or waiting when the sink will not open); held -Play-> playing; playing -Hold-> held;
//   held -idle release-> closed; playing -the sink fails, or only the silent fallback answers-> waiting, keeping
//   the count of what was heard; waiting -a sink opens-> playing from the frame heard; waiting -Hold or Leave->
//   closed.
#include <QString>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/media/GstPtr_p.h"
#include "platform/media/SharedState_p.h"
#include "platform/media/SoundServer_p.h"
#include "platform/media/Timeline_p.h"

namespace tallowick::media {

class Output {
 public:
  // sink is a bin description ("fakesink sync=true"); empty for the system's default output.
  Output(QString sink, std::chrono::milliseconds idleRelease, std::chrono::milliseconds retry);
  ~Output();
  Output(const Output &) = delete;
  Output &operator=(const Output &) = delete;

  // The user-interface thread's wishes; the output's thread carries them out.
  void Play(std::shared_ptr<Timeline> timeline, double rate, double volume, double balance);
  // Holds still, if timeline is the one it plays.
  void Hold(const Timeline *timeline);
  // Plays nothing of timeline any more.
  void Leave(const Timeline *timeline);
  void SetRate(const Timeline *timeline, double rate);
  void SetLevels(const Timeline *timeline, double volume, double balance);
  // The timeline changed in a way the thread must act on even while it rests (a seek).
  void Poke();
  OutputReport Report() const;
  // Waits up to timeout until every wish made so far has been carried out; false when it has not.
  bool WaitApplied(std::chrono::milliseconds timeout) const;

 private:
  using TimePoint = std::chrono::steady_clock::time_point;
  void Run();
  // Returns when the thread has something to do next without being asked; nothing: only when asked.
  std::optional<TimePoint> Step(const OutputWish &wish, bool poked);
  bool Open();
  bool ReachesNoOne() const;
  static GstBusSyncReply OnBusMessage(GstBus *bus, GstMessage *message, gpointer self);
  void Close();
  void Flush(std::uint64_t epoch, std::int64_t origin, double rate);
  void FlushSink(double rate);
  // Something of the segment since the last flush went into the sink.
  bool StaleInSink() const;
  void ReadBus();
  void UpdateHeard();
  void PushAhead();
  std::chrono::microseconds NextWake() const;
  void Announce(const std::vector<std::pair<HeardEvent, int>> &events);

  QString sinkDescription_;
  std::chrono::milliseconds idleRelease_;
  std::chrono::milliseconds retry_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  OutputWish wish_;
  OutputReport report_;

  // The output thread's own.
  gst::ElementPtr pipeline_;
  gst::ElementPtr source_;
  gst::ElementPtr volume_;
  gst::ElementPtr panorama_;
  gst::BusPtr bus_;
  gst::ElementPtr positionSink_;  // the sink inside, found as it is added; asked how far it played
  std::shared_ptr<Timeline> timeline_;
  std::uint64_t epoch_ = 0;  // of the timeline, last flushed to
  std::int64_t base_ = 0;    // the timeline frame at the output's time 0 since that flush
  std::int64_t pushed_ = 0;  // the timeline frame after the last one pushed
  std::int64_t heard_ = 0;   // the timeline frame after the last one played, as counted here
  // Where the sound stood when it last began to play (a flush, or a start from still), and when: no sink can have
  // played more since than the time that passed.
  std::int64_t startedFrom_ = 0;
  TimePoint startedAt_;
  TimePoint readAt_;  // when heard_ was last read from the sink (or set by a flush or a start)
  OutputAlarm alarm_;
  bool eosPushed_ = false;
  double flushedRate_ = 0;  // the rate of the sink's segment since its last flush; 0: none since it opened
  bool playing_ = false;
  bool sinkStarted_ = false;                            // the open sink has been set playing at least once
  std::optional<std::pair<double, double>> levelsSet_;  // volume and balance last set on the open sink
  double rate_ = 1.0;
  std::uint64_t rateChange_ = 0;
  TimePoint idleSince_;
  TimePoint lastAttempt_;
  std::thread thread_;
  // Last: its thread calls Poke, so it goes first.
  std::unique_ptr<SoundServerWatch> serverWatch_;
};

}  // namespace tallowick::media
