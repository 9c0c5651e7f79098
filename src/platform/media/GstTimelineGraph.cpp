// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/GstTimelineGraph_p.h"

#include <QMetaObject>
#include <algorithm>
#include <cmath>

#include "platform/LocalPath.h"

namespace tallowick::media {

namespace {
using namespace std::chrono_literals;
// Opening a local file takes milliseconds; one that has not started decoding by then never will.
constexpr auto kOpenTimeout = 5s;
constexpr int kSilent = -10000;
// A pause is carried out on the output's thread within a tick; a busy machine gets this long before the UI goes on.
constexpr auto kHoldSettle = 50ms;

// Hundredths of a decibel to an amplitude; the bottom of the scale is silence, not merely quiet.
double Amplitude(int volume) { return volume <= kSilent ? 0.0 : std::pow(10.0, volume / 2000.0); }
}  // namespace

GstTimelineGraph::GstTimelineGraph(std::shared_ptr<Output> output, std::weak_ptr<IMediaService *> service)
    : output_(std::move(output)), service_(std::move(service)) {}

GstTimelineGraph::~GstTimelineGraph() { Reset(); }

IMediaService *GstTimelineGraph::Service() const {
  const auto service = service_.lock();
  return service ? *service : nullptr;
}

void GstTimelineGraph::Reset() {
  if (timeline_) {
    // No thread posts to this graph after this: the listener is cleared under the lock the threads post under.
    timeline_->Listen({});
    output_->Leave(timeline_.get());
  }
  feeder_.reset();
  timeline_.reset();
  receiver_ = std::make_unique<QObject>();
  files_.clear();
  handedOver_.clear();
  current_ = -1;
  atEnd_ = false;
  state_ = GraphState::Stopped;
}

bool GstTimelineGraph::RenderFile(const QString &path) {
  Reset();
  rendered_ = true;
  const QByteArray bytes = PathToBytes(path);
  auto decoder = Decoder::Open(bytes, kOpenTimeout);
  if (!decoder) return false;
  const int id = nextId_++;
  files_[id] = {path, decoder->Facts()};
  current_ = id;
  timeline_ = std::make_shared<Timeline>(id);
  QObject *receiver = receiver_.get();
  TimelineListener listener;
  listener.heard = [this, receiver](HeardEvent event, int fileId) {
    QMetaObject::invokeMethod(
        receiver, [this, event, fileId] { OnHeard(event, fileId); }, Qt::QueuedConnection);
  };
  listener.decoded = [this, receiver](DecodeEvent event, int fileId, const FileFacts &facts) {
    QMetaObject::invokeMethod(
        receiver, [this, event, fileId, facts] { OnDecoded(event, fileId, facts); }, Qt::QueuedConnection);
  };
  timeline_->Listen(std::move(listener));
  if (!queued_.empty()) timeline_->AppendFollowers(std::exchange(queued_, {}));
  feeder_ = std::make_unique<Feeder>(timeline_, id, bytes, std::move(decoder));
  return true;
}

bool GstTimelineGraph::Run() {
  if (!Usable()) return false;
  output_->Play(timeline_, rate_, Amplitude(volume_), balance_ / 10000.0);
  state_ = GraphState::Running;
  return true;
}

bool GstTimelineGraph::HoldStill(GraphState state) {
  if (!Usable()) return false;
  output_->Hold(timeline_.get());
  state_ = state;
  // The position read next is where the sound stopped, which only the output's thread knows for sure; it pauses
  // within a tick.
  output_->WaitApplied(kHoldSettle);
  return true;
}

// The state asked for is the state: only its carrying out on the output's thread is waited for.
std::optional<GraphState> GstTimelineGraph::GetState(int waitMs) {
  if (!Usable()) return GraphState::Stopped;
  if (waitMs > 0) output_->WaitApplied(std::chrono::milliseconds(waitMs));
  return state_;
}

const GstTimelineGraph::File *GstTimelineGraph::Current() const {
  const auto found = files_.find(current_);
  return found == files_.end() ? nullptr : &found->second;
}

std::optional<double> GstTimelineGraph::Duration() {
  if (!Usable() || !Current()) return std::nullopt;
  return Current()->facts.duration;
}

std::optional<double> GstTimelineGraph::CurrentPosition() {
  if (!Usable()) return std::nullopt;
  const auto duration = Duration();
  const Timeline::Heard heard = timeline_->Now();
  // The end, or a follower already heard whose news is on its way: this file was played whole.
  if (atEnd_ || heard.ended || heard.fileId != current_) return duration.value_or(0.0);
  const double seconds = static_cast<double>(heard.fileFrame) / kRate;
  return duration ? std::min(seconds, *duration) : seconds;
}

bool GstTimelineGraph::SetCurrentPosition(double seconds) {
  if (!Usable()) return false;
  const double target = std::clamp(seconds, 0.0, Duration().value_or(seconds));
  if (!timeline_->Seek(current_, std::llround(target * kRate))) return true;
  output_->Poke();
  atEnd_ = false;
  return true;
}

std::optional<double> GstTimelineGraph::Rate() {
  if (!Usable()) return std::nullopt;
  return rate_;
}

bool GstTimelineGraph::SetRate(double rate) {
  if (!Usable() || !(rate > 0)) return false;
  rate_ = rate;
  output_->SetRate(timeline_.get(), rate);
  return true;
}

std::optional<int> GstTimelineGraph::Volume() {
  if (!Usable() || !Current() || !Current()->facts.hasAudio) return std::nullopt;
  return volume_;
}

bool GstTimelineGraph::SetVolume(int volume) {
  if (!Usable()) return false;
  volume_ = std::clamp(volume, kSilent, 0);
  ApplyLevels();
  return true;
}

std::optional<int> GstTimelineGraph::Balance() {
  if (!Usable() || !Current() || !Current()->facts.hasAudio) return std::nullopt;
  return balance_;
}

bool GstTimelineGraph::SetBalance(int balance) {
  if (!Usable()) return false;
  balance_ = std::clamp(balance, -10000, 10000);
  ApplyLevels();
  return true;
}

void GstTimelineGraph::ApplyLevels() { output_->SetLevels(timeline_.get(), Amplitude(volume_), balance_ / 10000.0); }

std::optional<int> GstTimelineGraph::SourceWidth() {
  if (!Usable() || !Current() || !Current()->facts.videoSize) return std::nullopt;
  return Current()->facts.videoSize->first;
}

std::optional<int> GstTimelineGraph::SourceHeight() {
  if (!Usable() || !Current() || !Current()->facts.videoSize) return std::nullopt;
  return Current()->facts.videoSize->second;
}

// Pictures are decoded and dropped: this output plays sound only. Showing no picture is all it can do, and only a
// file that has one can be asked that.
bool GstTimelineGraph::SetVideoOwner(quintptr window, int, int) {
  return window == 0 && Usable() && Current() && Current()->facts.videoSize;
}

bool GstTimelineGraph::CanQueueNext() const {
  // Another speed is set anew for each file the player opens, which a file that follows without a gap would not get.
  if (retired_ || (rendered_ && !Usable()) || rate_ != 1.0) return false;
  // Until the last sample is heard: one whose end the output holds already starts again from what is heard.
  return !timeline_ || !timeline_->Ended();
}

// The list replaces every follower not yet heard. Those queued already that it starts with stay where they are,
// queued, being decoded or at the output; any other one is withdrawn. Which of them the decoding thread has taken is
// settled under the timeline's lock, so one taken a moment ago is not read twice.
bool GstTimelineGraph::QueueNext(const QStringList &paths) {
  if (!paths.isEmpty() && !CanQueueNext()) return false;
  qsizetype kept = 0;
  std::set<int> withdrawn;
  for (const auto &[id, path] : queuedPaths_) {  // in queue order: ids rise
    if (withdrawn.empty() && kept < paths.size() && path == paths[kept])
      ++kept;
    else
      withdrawn.insert(id);
  }
  for (const int id : withdrawn) {
    queuedPaths_.erase(id);
    files_.erase(id);
  }
  std::erase_if(handedOver_, [&](int id) { return withdrawn.contains(id); });
  std::deque<QueuedFollower> followers;
  for (qsizetype i = kept; i < paths.size(); ++i) {
    const int id = nextId_++;
    queuedPaths_[id] = paths[i];
    followers.push_back({id, PathToBytes(paths[i])});
  }
  if (!timeline_) {
    std::erase_if(queued_, [&](const QueuedFollower &f) { return withdrawn.contains(f.id); });
    for (QueuedFollower &follower : followers) queued_.push_back(std::move(follower));
    return true;
  }
  if (!withdrawn.empty()) timeline_->Withdraw(withdrawn);
  if (!followers.empty()) timeline_->AppendFollowers(std::move(followers));
  return true;
}

void GstTimelineGraph::Retire() {
  QueueNext({});
  retired_ = true;
}

void GstTimelineGraph::OnHeard(HeardEvent event, int fileId) {
  if (event == HeardEvent::FileStarted) {
    if (fileId == current_ || !files_.contains(fileId)) return;
    current_ = fileId;
    // Heard: neither it nor any file before it can be withdrawn any more.
    std::erase_if(handedOver_, [fileId](int id) { return id <= fileId; });
    std::erase_if(queuedPaths_, [fileId](const auto &entry) { return entry.first <= fileId; });
    std::erase_if(files_, [fileId](const auto &entry) { return entry.first < fileId; });
    atEnd_ = false;
    if (IMediaService *service = Service(); service && !retired_) emit service->NextStarted(files_[fileId].path);
    return;
  }
  atEnd_ = true;
  if (IMediaService *service = Service(); service && !retired_) emit service->EndOfStream();
}

void GstTimelineGraph::OnDecoded(DecodeEvent event, int fileId, const FileFacts &facts) {
  if (event == DecodeEvent::Measured) {
    // Only a length that was wrong is corrected: one read before stays what it was to within a few samples.
    constexpr double kTolerance = 0.005;
    const auto found = files_.find(fileId);
    if (found != files_.end() && facts.duration &&
        std::abs(found->second.facts.duration.value_or(0.0) - *facts.duration) > kTolerance)
      found->second.facts.duration = facts.duration;
    return;
  }
  if (event != DecodeEvent::HandedOver) return;
  // One withdrawn since is never heard: its news is stale.
  const auto found = queuedPaths_.find(fileId);
  if (found == queuedPaths_.end()) return;
  const QString path = found->second;
  files_[fileId] = {path, facts};
  handedOver_.push_back(fileId);
  if (IMediaService *service = Service(); service && !retired_) emit service->NextHandedOver(path);
}

}  // namespace tallowick::media
