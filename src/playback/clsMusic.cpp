// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/clsMusic.h"

#include <algorithm>
#include <memory>

namespace tallowick {

namespace {
// How many settle waits SetPosition gives a video graph to pass the target frame before it gives up.
constexpr int kFrameStepAttempts = 200;
}  // namespace

// The timer is single-shot with a zero interval, so the graph in retired_ is released on the first
// pass of the event loop after the SetFileName that retired it returns. A second SetFileName
// before then replaces retired_, which releases the older graph at once, and restarts the timer.
clsMusic::clsMusic(IMediaService &service) : service_(service) {
  retire_.setSingleShot(true);
  retire_.setInterval(0);
  QObject::connect(&retire_, &QTimer::timeout, &retire_, [this] { retired_.reset(); });
}

// The retired graph goes first, then the open one is stopped. The timer dies with the player, so
// its lambda never runs on a destroyed object.
clsMusic::~clsMusic() {
  retired_.reset();
  if (graph_) graph_->Stop();
}

// Returns 0 for an audio-only file, with no graph, or when the size query fails.
int clsMusic::Width() const {
  if (!hasVideo_ || !graph_) return 0;
  return graph_->SourceWidth().value_or(0);
}

int clsMusic::Height() const {
  if (!hasVideo_ || !graph_) return 0;
  return graph_->SourceHeight().value_or(0);
}

bool clsMusic::SetFileName(const QString &path, const QStringList &followers) {
  fileName_ = path;
  if (graph_) {
    // One that has played to its end is silent already; stopping it would only wait on the sound server.
    if (!(duration() > 0 && Position() == duration())) graph_->Stop();
    // Retire is called while the graph is still graph_, before ownership moves to retired_.
    graph_->Retire();
    retired_ = std::move(graph_);
    retire_.start();
  }
  graph_ = service_.CreateGraph();
  if (!graph_) {
    hasAudio_ = hasVideo_ = false;
    return false;
  }
  // Followers are queued before the file is rendered. An empty list is never offered to the graph,
  // so it returns false.
  const bool followerQueued = !followers.isEmpty() && graph_->QueueNext(followers);
  graph_->RenderFile(fileName_);
  // Each flag comes from whether a query succeeds: a readable volume means audio, a readable
  // source width means video.
  hasAudio_ = graph_->Volume().has_value();
  hasVideo_ = graph_->SourceWidth().has_value();
  if (!hasVideo_) return followerQueued;
  graph_->SetVideoOwner(window_, 0, 0);
  // Seeking to 0 on a video graph shows its first frame and leaves the graph stopped.
  SetPosition(0);
  return followerQueued;
}

bool clsMusic::QueueNext(const QStringList &paths) {
  // With no graph, only an empty list counts as queued.
  if (!graph_) return paths.isEmpty();
  return graph_->QueueNext(paths);
}

// The graph stays as it is, with no re-render and no new video owner; only the name and the two
// flags follow the new file.
void clsMusic::AdoptNext(const QString &path) {
  fileName_ = path;
  if (!graph_) return;
  hasAudio_ = graph_->Volume().has_value();
  hasVideo_ = graph_->SourceWidth().has_value();
}

void clsMusic::Play() {
  if (fileName_.isEmpty() || !graph_) return;
  // When both queries fail, both read 0, so this seeks to 0 as well.
  if (Position() == duration()) SetPosition(0);
  graph_->Run();
}

void clsMusic::Pause() {
  if (graph_) graph_->Pause();
}

void clsMusic::StopPlaying() {
  if (graph_) graph_->Stop();
}

double clsMusic::Position() const { return graph_ ? graph_->CurrentPosition().value_or(0.0) : 0.0; }

// Example: -3 becomes 0, and 250 with a duration of 200 becomes 200. With an unknown duration d is
// 0, so every positive target becomes 0.
void clsMusic::SetPosition(double seconds) {
  if (!graph_) return;
  double p = seconds;
  if (p < 0) {
    p = 0;
  } else {
    const double d = graph_->Duration().value_or(0.0);
    if (p > d) p = d;
  }
  graph_->SetCurrentPosition(p);
  if (!hasVideo_) return;
  // Show the frame at p: run until the position passes it, bounded for a stream that stops short.
  graph_->Run();
  // The loop stops when the position passes p or can no longer be read, and after at most
  // kFrameStepAttempts GetState(5) calls otherwise.
  for (int i = 0; i < kFrameStepAttempts; ++i) {
    const auto now = graph_->CurrentPosition();
    if (!now || *now > p) break;
    graph_->GetState(5);
  }
  graph_->SetCurrentPosition(p);
  graph_->Stop();
}

// A failed state query counts as stopped. Every state other than Stopped or Paused counts as
// playing.
int clsMusic::State() const {
  if (!graph_) return kPlayerStopped;
  const auto s = graph_->GetState(100);
  if (!s || *s == GraphState::Stopped) return kPlayerStopped;
  return *s == GraphState::Paused ? kPlayerPaused : kPlayerPlaying;
}

double clsMusic::Speed() const { return graph_ ? graph_->Rate().value_or(0.0) : 0.0; }

void clsMusic::SetSpeed(double rate) {
  // There is a floor but no ceiling: 0 or -2 becomes 0.1, while 8 passes unchanged.
  const double r = rate < 0.1 ? 0.1 : rate;
  if (graph_) graph_->SetRate(r);
}

double clsMusic::duration() const { return graph_ ? graph_->Duration().value_or(0.0) : 0.0; }

int clsMusic::Volume() const { return graph_ ? graph_->Volume().value_or(0) : 0; }

void clsMusic::SetVolume(int volume) {
  // Example: 500 becomes 0 and -20000 becomes -10000.
  const int v = std::clamp(volume, -10000, 0);
  if (graph_) graph_->SetVolume(v);
}

int clsMusic::Balance() const { return graph_ ? graph_->Balance().value_or(0) : 0; }

void clsMusic::SetBalance(int balance) {
  const int b = std::clamp(balance, -10000, 10000);
  if (graph_) graph_->SetBalance(b);
}

}  // namespace tallowick
