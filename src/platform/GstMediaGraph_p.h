// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One media graph: one playbin, for one file and whatever follows it gaplessly.
#include <gst/gst.h>
#include <gst/video/video-info.h>

#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <memory>

#include "platform/GstHandOver_p.h"
#include "platform/GstHeardPosition_p.h"
#include "platform/GstOutputLife_p.h"
#include "platform/GstPtr_p.h"
#include "platform/MediaService.h"

namespace tallowick::gstimpl {

bool InitGstreamer();

class GstMediaGraph final : public IMediaGraph {
 public:
  GstMediaGraph(QString audioSink, std::chrono::milliseconds idleRelease, std::shared_ptr<int> releases,
                std::weak_ptr<IMediaService *> service);
  ~GstMediaGraph() override;

  bool RenderFile(const QString &path) override;
  bool Run() override;
  bool Pause() override { return HoldStill(Phase::Paused); }
  // READY would lose the position; a stopped graph is a paused one that reports itself stopped.
  bool Stop() override { return HoldStill(Phase::Stopped); }
  std::optional<GraphState> GetState(int waitMs) override;
  std::optional<double> Duration() override;
  std::optional<double> CurrentPosition() override;
  bool SetCurrentPosition(double seconds) override;
  std::optional<double> Rate() override;
  bool SetRate(double rate) override;
  std::optional<int> Volume() override;
  bool SetVolume(int volume) override;
  std::optional<int> Balance() override;
  bool SetBalance(int balance) override;
  std::optional<int> SourceWidth() override;
  std::optional<int> SourceHeight() override;
  bool SetVideoOwner(quintptr window, int width, int height) override;
  bool CanQueueNext() const override;
  bool QueueNext(const QStringList &paths) override;
  void Retire() override;

 private:
  // Where the graph stands, one at a time. A stopped graph is as paused underneath as a paused one: the two
  // differ only in what they report.
  enum class Phase {
    Empty,    // no file rendered yet, or a new one on its way
    Failed,   // the render or the stream failed: an empty graph until the next render
    Stopped,  // just rendered, or stopped since
    Paused,
    Running,  // set to PLAYING by Run, at its end or not
  };

  // Where an error comes from decides what it ends: the output, the file that is heard, or a follower.
  enum class ErrorSource { Output, CurrentFile, Follower };

  // Lifetime and commands (GstMediaGraph.cpp).
  bool Usable() const { return pipeline_ && phase_ != Phase::Empty && phase_ != Phase::Failed; }
  void Reset();
  bool Fail();
  // The audio output: a new one each time, since a sink that lost its server never finds the new one.
  gst::ElementPtr MakeAudioOutput() const;
  void InstallAudioOutput(gst::ElementPtr output);
  bool BuildAudioOutput();
  bool Preroll();
  bool SeekTo(double seconds);
  void ApplyVolume();
  bool HasStream(const char *countProperty) const;
  std::optional<GstVideoInfo> VideoInfo();
  void ApplyVideoSink();
  bool RebuildVideoOutput();
  bool HoldStill(Phase phase);
  bool ResumeIfRunning();

  // The bus, read on the user-interface thread: one short handler per message type.
  void DrainBus();
  void Dispatch(GstMessage *message);
  void OnEndOfStream();
  void OnError(GstMessage *message);
  ErrorSource SourceOf(GstMessage *message) const;
  void OnWarning(GstMessage *message);
  void OnAsyncDone(GstMessage *message);
  void OnDurationChanged();
  void RecordPlayedLength();
  void NotifyEndOfStream();

  // The hand-over as the graph sees it.
  void FollowerHeard(const Follower &heard);
  void FollowerTaken(const Follower &taken);
  // At the end of the stream, followers at the output are heard: the end is the last one's.
  void AnnounceCommitted();
  // The one way into a pre-roll, a seek or a take-up: playbin holds the current file and nothing after it. A
  // follower handed over, at the output or withdrawn there goes back to the queue, and a graph that had to be put
  // back stands released where the current file stood, for Reacquire to take up.
  void BackOnCurrentFile();
  // A follower that cannot be read ends nothing: the current file plays to its real end, which playbin, its next
  // group having failed, does not announce; the end-of-track check then plays that entry the plain way.
  void OnFollowerFailed();
  void WatchOwnEnd();

  // The idle release (GstIdleRelease.cpp): a graph that stands still lets the sound output go, and takes it
  // back where it stood when it is used again.
  void ReleaseOutput();
  bool Reacquire();
  // Releases now, whatever the phase: the graph stands at READY where it stood.
  bool ReleaseHere();

  // The output's life (GstIdleRelease.cpp, beside the idle release whose release and take-up it shares).
  // Automatic output finds no server and plays into a silent fake sink instead, which nobody hears.
  bool OutputReachesNoOne() const;
  bool ReachesNoOne(GstElement *output) const;
  // A new output alone, opened and closed again: whether a sound server or device answers now.
  bool OutputAnswers() const;
  void OnOutputFailed();
  // Lets a failed output go: playbin only comes back from NULL, with its address given again.
  void DropOutput();
  bool TakeUpOutput();
  bool HoldAtStartWithoutOutput();

  gst::ElementPtr pipeline_;
  gst::ElementPtr output_;
  gst::ElementPtr panorama_;
  gst::BusPtr bus_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::shared_ptr<HandOver> handOver_;
  QString audioSink_;
  std::shared_ptr<int> releases_;
  std::weak_ptr<IMediaService *> service_;
  quintptr window_ = 0;
  quintptr appliedWindow_ = 0;
  std::optional<double> duration_;
  std::optional<double> playedLength_;
  double position_ = 0;
  // Where the heard sound stands, by the output's good answers and the clock: what a failed output leaves behind.
  HeardPosition heard_;
  double rate_ = 1.0;
  int volume_ = 0;
  QByteArray uri_;
  QByteArray file_;
  Phase phase_ = Phase::Empty;
  quint64 nextFollowerId_ = 1;
  // Independent of the phase:
  bool atEnd_ = false;          // reached by playing or by a seek, so any rendered phase can stand at the end
  bool released_ = false;       // output let go (READY) under a still or ended graph, which reports its phase unchanged
  bool stillPosition_ = false;  // a cache: position_ is where a graph that is not running stands, until it moves
  bool hasAudio_ = false;       // a fact of the file, kept from the render since n-audio reads 0 while released
  bool lengthProbed_ = false;   // a file that followed gaplessly: its length was found before, the graph's is stale
  bool unplayed_ = false;       // rendered and not run or sought since: it stands at its start
  bool retired_ = false;        // no longer the graph that plays: it announces nothing
  // What the bus handlers report to a pre-roll in progress, which may start from any phase:
  bool settled_ = false;         // the pipeline's ASYNC_DONE came
  bool reacquiring_ = false;     // errors on the way back are the output's, not the file's
  bool outputFailed_ = false;    // such an error came; left set until the next way back
  bool outputLost_ = false;      // it was the output's own
  bool followerFailed_ = false;  // a follower's group failed: the current file's end is watched for here
  QTimer releaseTimer_;
  QTimer ownEnd_;
  std::unique_ptr<OutputLife> outputLife_;
  gst::SignalConnection aboutToFinish_;
};

}  // namespace tallowick::gstimpl
