// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/GstHandOver_p.h"

#include <QMetaObject>
#include <algorithm>

#include "platform/GstFormatProbe_p.h"
#include "platform/GstPtr_p.h"

namespace tallowick::gstimpl {

namespace {
struct WaitContext {
  std::shared_ptr<HandOver> owner;
  quint64 follower;
};
}  // namespace

std::shared_ptr<HandOver> HandOver::Create(GstElement *playbin, QObject *receiver, Told taken, Told heard) {
  return std::shared_ptr<HandOver>(new HandOver(playbin, receiver, std::move(taken), std::move(heard)));
}

HandOver::HandOver(GstElement *playbin, QObject *receiver, Told taken, Told heard)
    : playbin_(playbin), receiver_(receiver), taken_(std::move(taken)), heard_(std::move(heard)) {}

HandOver::~HandOver() = default;

void HandOver::Detach() {
  const std::lock_guard lock(mutex_);
  ClearOutputLocked();
  handedOver_.clear();
  queued_.clear();
  receiver_ = nullptr;
  playbin_ = nullptr;
}

void HandOver::NewFile(const QByteArray &file, const QByteArray &uri) {
  {
    const std::lock_guard lock(mutex_);
    current_ = tail_ = {file, uri};
    handedOver_.clear();
    ClearOutputLocked();
    dropping_ = endedByWithdrawal_ = awaitingSegment_ = false;
  }
  RequestProbes({{file, uri}});
}

void HandOver::Adopt(const Follower &heard) {
  const std::lock_guard lock(mutex_);
  current_ = {heard.file, heard.uri};
}

bool HandOver::Queue(std::deque<Follower> chosen) {
  std::unique_lock lock(mutex_);
  // Those on their way, in the order they will be heard: at the output first, then handed over.
  std::size_t kept = 0;
  bool stillChosen = true;
  const auto next = [&](const Follower &onItsWay) {
    stillChosen = stillChosen && kept < chosen.size() && chosen[kept].name == onItsWay.name;
    if (stillChosen) ++kept;
    return stillChosen;
  };
  for (const AtOutput &entry : atOutput_) next(entry.follower);
  for (Handed &handed : handedOver_) handed.wanted = next(handed.follower);
  const std::size_t onTheirWay = atOutput_.size() + handedOver_.size();
  const QString first = chosen.empty() ? QString() : chosen.front().name;
  chosen.erase(chosen.begin(), chosen.begin() + static_cast<std::ptrdiff_t>(std::min(kept, chosen.size())));
  queued_ = kept == onTheirWay ? std::move(chosen) : std::deque<Follower>{};
  const bool firstFollows = first.isEmpty() || kept > 0 || (!queued_.empty() && queued_.front().name == first);
  const auto wanted = ProbesWantedLocked();
  lock.unlock();
  RequestProbes(wanted);
  return firstFollows;
}

void HandOver::Withdraw() {
  const std::lock_guard lock(mutex_);
  queued_.clear();
  for (Handed &handed : handedOver_) handed.wanted = false;
}

void HandOver::ExpectOwnStream() {
  const std::lock_guard lock(mutex_);
  expectOwnStream_ = true;
  dropping_ = awaitingSegment_ = false;
}

std::vector<Follower> HandOver::TakeCommitted() {
  const std::lock_guard lock(mutex_);
  std::vector<Follower> committed;
  for (AtOutput &entry : atOutput_) {
    UnscheduleLocked(entry);
    committed.push_back(std::move(entry.follower));
  }
  atOutput_.clear();
  awaitingSegment_ = false;
  return committed;
}

bool HandOver::OffCurrentFile() const {
  const std::lock_guard lock(mutex_);
  return !handedOver_.empty() || !atOutput_.empty() || tail_.file != current_.file || tail_.uri != current_.uri;
}

void HandOver::BackToCurrentFile() {
  const std::lock_guard lock(mutex_);
  RequeueLocked({});
  // Whatever the output last saw was another stream's: the next to start there is the current file's own.
  ClearOutputLocked();
  expectOwnStream_ = true;
  dropping_ = awaitingSegment_ = endedByWithdrawal_ = false;
  if (playbin_) g_object_set(playbin_, "uri", current_.uri.constData(), nullptr);
}

// In order, ahead of those still queued; a withdrawn one and all after it go.
void HandOver::RequeueLocked(std::deque<Follower> again) {
  bool allWanted = true;
  for (Handed &handed : handedOver_) {
    if (!(allWanted = handed.wanted)) break;
    again.push_back(std::move(handed.follower));
  }
  if (allWanted) again.insert(again.end(), queued_.begin(), queued_.end());
  queued_ = std::move(again);
  handedOver_.clear();
  tail_ = current_;
}

void HandOver::HoldUntilFlush() {
  const std::lock_guard lock(mutex_);
  held_ = true;
}

void HandOver::EndHold() {
  const std::lock_guard lock(mutex_);
  held_ = false;
}

bool HandOver::HasCommitted() const {
  const std::lock_guard lock(mutex_);
  return !atOutput_.empty();
}

double HandOver::MeasureHeldAndTakeBackAll() {
  double held = 0;
  {
    const std::lock_guard lock(mutex_);
    if (!atOutput_.empty() && playbin_ && GST_CLOCK_TIME_IS_VALID(atOutput_.front().start)) {
      GstClockTime latency = gst_pipeline_get_latency(GST_PIPELINE(playbin_));
      if (!GST_CLOCK_TIME_IS_VALID(latency)) latency = 0;
      // A paused pipeline's start time is the running time at which it stopped.
      const GstClockTime stood = gst_element_get_start_time(playbin_);
      const GstClockTime heardAt = atOutput_.front().start + latency;
      if (GST_CLOCK_TIME_IS_VALID(stood) && heardAt > stood) held = static_cast<double>(heardAt - stood) / GST_SECOND;
    }
    std::deque<Follower> again;
    for (AtOutput &entry : atOutput_) {
      UnscheduleLocked(entry);
      again.push_back(std::move(entry.follower));
    }
    atOutput_.clear();
    awaitingSegment_ = false;
    RequeueLocked(std::move(again));
  }
  return std::min(held, 1.0);
}

bool HandOver::InFlight() const {
  const std::lock_guard lock(mutex_);
  return !handedOver_.empty() || !atOutput_.empty();
}

bool HandOver::EndedByWithdrawal() const {
  const std::lock_guard lock(mutex_);
  return endedByWithdrawal_;
}

void HandOver::SetRunning(bool running) {
  const std::lock_guard lock(mutex_);
  running_ = running;
  for (AtOutput &entry : atOutput_) {
    if (running)
      ScheduleLocked(entry);
    else
      UnscheduleLocked(entry);
  }
}

std::optional<double> HandOver::PassedToOutput() const {
  const gint64 passed = passed_;
  if (passed < 0) return std::nullopt;
  const std::lock_guard lock(mutex_);
  GstClockTime latency = playbin_ ? gst_pipeline_get_latency(GST_PIPELINE(playbin_)) : 0;
  if (!GST_CLOCK_TIME_IS_VALID(latency)) latency = 0;
  return std::max<gint64>(0, passed - static_cast<gint64>(latency)) / static_cast<double>(GST_SECOND);
}

std::tuple<int, int, int> HandOver::Stages() const {
  const std::lock_guard lock(mutex_);
  return {static_cast<int>(queued_.size()), static_cast<int>(handedOver_.size()), static_cast<int>(atOutput_.size())};
}

gpointer HandOver::NewProbeData() { return new std::shared_ptr<HandOver>(shared_from_this()); }

void HandOver::ReleaseProbeData(gpointer data) { delete static_cast<std::shared_ptr<HandOver> *>(data); }

void HandOver::OnAboutToFinish(GstElement *playbin, gpointer self) {
  static_cast<HandOver *>(self)->AboutToFinish(playbin);
}

GstPadProbeReturn HandOver::OnOutputData(GstPad *, GstPadProbeInfo *info, gpointer data) {
  return (*static_cast<std::shared_ptr<HandOver> *>(data))->OutputData(info);
}

// On a streaming thread, when the data before the output has all been read (for a short file, as soon as it
// starts). Whatever is still buffered is all the time there is: a wait here would be lost sound, not a gap, so a
// follower whose probe has not answered is left for the end-of-track check to play the plain way.
void HandOver::AboutToFinish(GstElement *playbin) {
  Follower follower;
  Current before;
  {
    const std::lock_guard lock(mutex_);
    if (queued_.empty() || !playbin_ || held_) return;
    follower = queued_.front();
    before = tail_;
  }
  // The probe reads each file's status: outside the lock, which the user-interface thread takes too.
  auto &probe = FormatProbe::Shared();
  const ProbeAnswer previous = probe.KnownOrHeader(before.file);
  const ProbeAnswer next = probe.KnownOrHeader(follower.file);
  const std::lock_guard lock(mutex_);
  if (queued_.empty() || queued_.front().id != follower.id || !playbin_ || held_) return;  // chosen again meanwhile
  // Not known yet, gone, unplayable, or another sample format: the current file ends as usual and the end plays
  // that same entry the ordinary way; nothing after it can follow either.
  if (!previous.IsPlayable() || !next.IsPlayable() || previous.playable.format != next.playable.format) {
    queued_.clear();
    return;
  }
  follower.length = next.playable.length;
  queued_.pop_front();
  g_object_set(playbin, "uri", follower.uri.constData(), nullptr);
  tail_ = {follower.file, follower.uri};
  TellLocked(taken_, follower);
  handedOver_.push_back({std::move(follower), true});
}

// On a streaming thread, at the output's input: past this point a stream is heard after the output's latency.
GstPadProbeReturn HandOver::OutputData(GstPadProbeInfo *info) {
  if (!(info->type & (GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_FLUSH))) {
    if (dropping_) return GST_PAD_PROBE_DROP;
    GstBuffer *buffer = (info->type & GST_PAD_PROBE_TYPE_BUFFER)
                            ? GST_PAD_PROBE_INFO_BUFFER(info)
                            : gst_buffer_list_get(GST_PAD_PROBE_INFO_BUFFER_LIST(info), 0);
    const gint64 start = segmentStart_;
    if (buffer && start >= 0 && GST_BUFFER_PTS_IS_VALID(buffer) && static_cast<gint64>(GST_BUFFER_PTS(buffer)) >= start)
      passed_ = segmentTime_ + (static_cast<gint64>(GST_BUFFER_PTS(buffer)) - start);
    return GST_PAD_PROBE_OK;
  }
  const std::lock_guard lock(mutex_);
  GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
  switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_FLUSH_STOP:
      // The seek that was waited for has flushed: the drain after it may hand over.
      dropping_ = held_ = false;
      return GST_PAD_PROBE_OK;
    case GST_EVENT_STREAM_START: {
      if (expectOwnStream_) {
        expectOwnStream_ = dropping_ = false;
        return GST_PAD_PROBE_OK;
      }
      if (handedOver_.empty()) return dropping_ ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
      Handed arriving = std::move(handedOver_.front());
      handedOver_.pop_front();
      if (!arriving.wanted) {
        // Chosen no longer: not one sample of it reaches the output, and the file before it ends here.
        handedOver_.clear();
        queued_.clear();
        dropping_ = endedByWithdrawal_ = true;
        GstEvent *eos = gst_event_new_eos();
        gst_event_set_seqnum(eos, gst_event_get_seqnum(event));
        gst_event_unref(event);
        GST_PAD_PROBE_INFO_DATA(info) = eos;
        return GST_PAD_PROBE_OK;
      }
      atOutput_.push_back({std::move(arriving.follower)});
      awaitingSegment_ = true;
      return GST_PAD_PROBE_OK;
    }
    case GST_EVENT_SEGMENT: {
      if (dropping_) return GST_PAD_PROBE_DROP;
      // Where the sound stands is the current file's: a follower's segment counts once it is heard.
      if (!awaitingSegment_ && atOutput_.empty()) {
        const GstSegment *own = nullptr;
        gst_event_parse_segment(event, &own);
        if (own->format == GST_FORMAT_TIME) {
          segmentStart_ = static_cast<gint64>(own->start);
          segmentTime_ = static_cast<gint64>(own->time);
          passed_ = -1;
        }
      }
      if (!awaitingSegment_ || atOutput_.empty()) return GST_PAD_PROBE_OK;
      awaitingSegment_ = false;
      const GstSegment *segment = nullptr;
      gst_event_parse_segment(event, &segment);
      atOutput_.back().start = gst_segment_to_running_time(segment, GST_FORMAT_TIME, segment->start);
      if (running_) ScheduleLocked(atOutput_.back());
      return GST_PAD_PROBE_OK;
    }
    default:
      return dropping_ ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
  }
}

// The moment the clock reaches the stream's start plus the pipeline's latency.
void HandOver::ScheduleLocked(AtOutput &entry) {
  if (entry.wait || !playbin_ || !GST_CLOCK_TIME_IS_VALID(entry.start)) return;
  gst::ObjectPtr<GstClock> clock(gst_element_get_clock(playbin_));
  if (!clock) return;
  GstClockTime latency = gst_pipeline_get_latency(GST_PIPELINE(playbin_));
  if (!GST_CLOCK_TIME_IS_VALID(latency)) latency = 0;
  entry.wait = gst_clock_new_single_shot_id(clock.get(), gst_element_get_base_time(playbin_) + entry.start + latency);
  gst_clock_id_wait_async(entry.wait, &HandOver::OnClock, new WaitContext{shared_from_this(), entry.follower.id},
                          [](gpointer context) { delete static_cast<WaitContext *>(context); });
}

void HandOver::UnscheduleLocked(AtOutput &entry) {
  if (!entry.wait) return;
  gst_clock_id_unschedule(entry.wait);
  gst_clock_id_unref(entry.wait);
  entry.wait = nullptr;
}

void HandOver::ClearOutputLocked() {
  for (AtOutput &entry : atOutput_) UnscheduleLocked(entry);
  atOutput_.clear();
}

std::vector<std::pair<QByteArray, QByteArray>> HandOver::ProbesWantedLocked() const {
  std::vector<std::pair<QByteArray, QByteArray>> files;
  for (const Follower &follower : queued_) files.emplace_back(follower.file, follower.uri);
  files.emplace_back(tail_.file, tail_.uri);
  return files;
}

void HandOver::RequestProbes(const std::vector<std::pair<QByteArray, QByteArray>> &files) {
  for (const auto &[file, uri] : files) FormatProbe::Shared().Request(file, uri);
}

void HandOver::TellLocked(const Told &told, const Follower &follower) const {
  if (receiver_)
    QMetaObject::invokeMethod(
        receiver_, [told, follower] { told(follower); }, Qt::QueuedConnection);
}

// On the clock's thread. A wait that was unscheduled, or one for a follower no longer at the output, finds
// nothing to do; the context keeps this object alive until the clock lets go of it.
gboolean HandOver::OnClock(GstClock *, GstClockTime, GstClockID id, gpointer context) {
  const auto *wait = static_cast<WaitContext *>(context);
  HandOver &self = *wait->owner;
  const std::lock_guard lock(self.mutex_);
  if (self.atOutput_.empty()) return TRUE;
  AtOutput &first = self.atOutput_.front();
  if (first.wait != id || first.follower.id != wait->follower) return TRUE;
  Follower heard = std::move(first.follower);
  gst_clock_id_unref(first.wait);
  self.atOutput_.pop_front();
  self.TellLocked(self.heard_, heard);
  return TRUE;
}

}  // namespace tallowick::gstimpl
