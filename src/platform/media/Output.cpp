// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/Output_p.h"

#include "platform/media/GstTime_p.h"

#include <gst/app/gstappsrc.h>
#include <gst/audio/gstaudiobasesink.h>
#include <gst/base/gstbasesink.h>
#include <gst/base/gstbasetransform.h>

#include <algorithm>

namespace tallowick::media {

namespace {
using namespace std::chrono_literals;
// How far pushing runs ahead of what is heard: the sink's own buffer and a little more. A flush throws it away,
// so a seek or a withdrawal costs no more than this.
constexpr std::int64_t kAhead = kRate * 250 / 1000;
// Pushed in pieces of 20 ms: a sink with a small buffer stays silent when handed a long one at once.
constexpr std::int64_t kPiece = kRate / 50;
constexpr auto kTick = 5ms;
// Between the moments that change what the user hears, the thread only tops the sink up: kAhead less this stays
// queued, and asking the sound server how far it played is the dearest thing the thread does.
constexpr auto kSteadyTick = 100ms;
// A sink that has sound queued pre-rolls on it as soon as it pauses; one that has none never will.
constexpr auto kPauseSettle = 20ms;
// A device's clock may run a little fast against ours, and a reading lands a little late: a bound, not a measure.
constexpr double kFastestClock = 1.05;
constexpr std::int64_t kClockSlack = kRate * 2 / 1000;

gst::ElementPtr Make(const char *factory) { return gst::AdoptFloating(gst_element_factory_make(factory, nullptr)); }

// A real sound device keeps only tens of milliseconds ahead of the ear, so what is heard trails what is pushed
// by no more than that.
void OnElementAdded(GstBin *, GstBin *, GstElement *element, gpointer sink) {
  if (GST_IS_AUDIO_BASE_SINK(element))
    g_object_set(element, "buffer-time", gint64{100000}, "latency-time", gint64{10000}, nullptr);
  // How far the sound got is asked of the sink itself: asked of the pipeline, every bin on the way iterates its
  // children at every tick.
  auto *positionSink = static_cast<gst::ElementPtr *>(sink);
  if (GST_IS_BASE_SINK(element) && !*positionSink) positionSink->reset(GST_ELEMENT(gst_object_ref(element)));
}

// autoaudiosink takes out a sink that would not open and tries the next.
void OnElementRemoved(GstBin *, GstBin *, GstElement *element, gpointer sink) {
  auto *positionSink = static_cast<gst::ElementPtr *>(sink);
  if (positionSink->get() == element) positionSink->reset();
}

gboolean AcceptSeek(GstAppSrc *, guint64, gpointer) { return TRUE; }

std::int64_t SteadyNs(std::chrono::steady_clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

}  // namespace

Output::Output(QString sink, std::chrono::milliseconds idleRelease, std::chrono::milliseconds retry)
    : sinkDescription_(std::move(sink)), idleRelease_(idleRelease), retry_(retry) {
  thread_ = std::thread([this] { Run(); });
  // Only the system's own output waits for a sound server; a sink named outright is opened as it is.
  if (sinkDescription_.isEmpty()) serverWatch_ = std::make_unique<SoundServerWatch>([this] { Poke(); });
}

Output::~Output() {
  serverWatch_.reset();
  {
    std::lock_guard lock(mutex_);
    wish_.quit = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Output::Play(std::shared_ptr<Timeline> timeline, double rate, double volume, double balance) {
  {
    std::lock_guard lock(mutex_);
    if (wish_.timeline == timeline && wish_.rate != rate) ++wish_.rateChange;
    wish_.timeline = std::move(timeline);
    wish_.playing = true;
    wish_.rate = rate;
    wish_.volume = volume;
    wish_.balance = balance;
    ++wish_.changes;
  }
  changed_.notify_all();
}

void Output::Hold(const Timeline *timeline) {
  {
    std::lock_guard lock(mutex_);
    if (wish_.timeline.get() != timeline) return;
    wish_.playing = false;
    ++wish_.changes;
  }
  changed_.notify_all();
}

void Output::Leave(const Timeline *timeline) {
  {
    std::lock_guard lock(mutex_);
    if (wish_.timeline.get() != timeline) return;
    wish_.timeline.reset();
    wish_.playing = false;
    ++wish_.changes;
  }
  changed_.notify_all();
}

void Output::SetRate(const Timeline *timeline, double rate) {
  {
    std::lock_guard lock(mutex_);
    if (wish_.timeline.get() != timeline || wish_.rate == rate) return;
    wish_.rate = rate;
    ++wish_.rateChange;
    ++wish_.changes;
  }
  changed_.notify_all();
}

void Output::SetLevels(const Timeline *timeline, double volume, double balance) {
  {
    std::lock_guard lock(mutex_);
    if (wish_.timeline.get() != timeline) return;
    wish_.volume = volume;
    wish_.balance = balance;
    ++wish_.changes;
  }
  changed_.notify_all();
}

void Output::Poke() {
  {
    std::lock_guard lock(mutex_);
    ++wish_.pokes;
  }
  changed_.notify_all();
}

OutputReport Output::Report() const {
  std::lock_guard lock(mutex_);
  return report_;
}

bool Output::WaitApplied(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return report_.applied >= wish_.changes; });
}

// The thread sleeps unless sound is playing: a paused output wakes once more to let the sink go, one waiting for
// its server once per retry, and an idle one not at all.
void Output::Run() {
  std::unique_lock lock(mutex_);
  std::uint64_t pokes = wish_.pokes;
  while (!wish_.quit) {
    const OutputWish wish = wish_;
    const bool poked = wish.pokes != pokes;
    pokes = wish.pokes;
    lock.unlock();
    const auto next = Step(wish, poked);
    lock.lock();
    report_.open = pipeline_ != nullptr;
    report_.waiting = report_.lost && wish.timeline && wish.playing;
    report_.applied = wish.changes;
    changed_.notify_all();
    const auto asked = [&] { return wish_.quit || wish_.changes != wish.changes || wish_.pokes != pokes; };
    if (next)
      changed_.wait_until(lock, *next, asked);
    else
      changed_.wait(lock, asked);
  }
  lock.unlock();
  Close();
  if (timeline_) timeline_->SetOutputWaker({});
  timeline_.reset();
}

std::optional<Output::TimePoint> Output::Step(const OutputWish &wish, bool poked) {
  const auto now = std::chrono::steady_clock::now();
  if (wish.timeline != timeline_) {
    if (timeline_) {
      timeline_->SetOutputWaker({});
      timeline_->StandStill();
    }
    // What the old timeline left in the sink goes while the sink still plays.
    if (pipeline_ && playing_ && StaleInSink()) FlushSink(rate_);
    timeline_ = wish.timeline;
    if (timeline_) timeline_->SetOutputWaker([this] { Poke(); });
    epoch_ = 0;
    rateChange_ = wish.rateChange;
    if (timeline_) timeline_->Replay();
  } else if (pipeline_ && timeline_ && playing_) {
    // Read before anything starts the sound again from what was heard: between readings it is up to a tick old.
    // A paused sink is read once, as it stops; after that it answers with what it holds, not what it played.
    ReadBus();
    if (pipeline_) UpdateHeard();
  }
  if (wish.rateChange != rateChange_) {
    rateChange_ = wish.rateChange;
    if (timeline_) timeline_->Replay();
  }
  rate_ = wish.rate;
  // A sink that has played is never flushed while it stands paused: started again, pulsesink can then stand at 0,
  // silent for good. What it holds goes with it instead, and it is opened afresh when wanted.
  if (pipeline_ && !playing_ && sinkStarted_ && timeline_ && timeline_->FlushNeeded(epoch_) &&
      (StaleInSink() || rate_ != flushedRate_))
    Close();
  // A timeline played to its end wants nothing more of the sink until it is sought or replaced.
  const bool wanted = timeline_ && wish.playing && !timeline_->Ended();
  // Idle from the moment it stops playing, not from its last tick.
  if (wanted || playing_) idleSince_ = now;
  if (wanted && !pipeline_) {
    bool lost = false;
    {
      std::lock_guard lock(mutex_);
      lost = report_.lost;
    }
    // A server known to be away is not worth a pipeline; a change in its folder may be its return.
    if (!lost || poked || now - lastAttempt_ >= retry_) {
      lastAttempt_ = now;
      const bool away = lost && sinkDescription_.isEmpty() && SoundServerAway();
      const bool opened = !away && Open();
      if (!opened) Close();
      std::lock_guard lock(mutex_);
      if (!away) ++report_.attempts;
      report_.lost = !opened;
    }
    if (!pipeline_) return lastAttempt_ + retry_;
  }
  if (!pipeline_) return std::nullopt;
  ReadBus();
  if (!pipeline_) return wanted ? std::optional(lastAttempt_ + retry_) : std::nullopt;
  if (!wanted && now - idleSince_ >= idleRelease_) {
    Close();
    std::lock_guard lock(mutex_);
    ++report_.releases;
    report_.open = false;
    return std::nullopt;
  }
  // Set only when changed: a property set takes the element's locks and tells its listeners, at every tick.
  if (levelsSet_ != std::make_pair(wish.volume, wish.balance)) {
    g_object_set(volume_.get(), "volume", wish.volume, nullptr);
    g_object_set(panorama_.get(), "panorama", static_cast<gfloat>(wish.balance), nullptr);
    // Centred, the balance leaves every sample as it is, but the element would still copy each buffer.
    gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(panorama_.get()), wish.balance == 0.0);
    levelsSet_ = {wish.volume, wish.balance};
  }
  if (timeline_) {
    if (const auto flush = timeline_->FlushNeeded(epoch_)) Flush(flush->first, flush->second, rate_);
    PushAhead();
  }
  // A sink is set playing once it holds some sound, so that it starts on it rather than pre-rolling late.
  const bool canStart = pushed_ > base_ || eosPushed_;
  if (playing_ != wanted && (playing_ || canStart)) {
    gst_element_set_state(pipeline_.get(), wanted ? GST_STATE_PLAYING : GST_STATE_PAUSED);
    playing_ = wanted;
    if (wanted) {
      sinkStarted_ = true;
      startedFrom_ = heard_;
      startedAt_ = readAt_ = std::chrono::steady_clock::now();
    }
    // Where a pause stopped the sound is where it stays: read once the sink stands still, not a tick before.
    if (!wanted && timeline_) {
      gst_element_get_state(pipeline_.get(), nullptr, nullptr, gst::ClockTime(kPauseSettle));
      UpdateHeard();
      timeline_->StandStill();
    }
  }
  if (wanted) return now + NextWake();
  return idleSince_ + idleRelease_;
}

bool Output::Open() {
  pipeline_ = gst::AdoptFloating(gst_pipeline_new(nullptr));
  source_ = Make("appsrc");
  auto convertIn = Make("audioconvert");
  volume_ = Make("volume");
  panorama_ = Make("audiopanorama");
  auto convertOut = Make("audioconvert");
  auto resample = Make("audioresample");
  gst::ElementPtr sink;
  if (sinkDescription_.isEmpty()) {
    sink = Make("autoaudiosink");
  } else {
    GError *rawError = nullptr;
    sink = gst::AdoptFloating(gst_parse_bin_from_description(sinkDescription_.toUtf8().constData(), TRUE, &rawError));
    gst::ErrorPtr error(rawError);
    if (error) sink.reset();
  }
  if (!pipeline_ || !source_ || !convertIn || !volume_ || !panorama_ || !convertOut || !resample || !sink) return false;
  gst::CapsPtr caps(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "F32LE", "layout", G_TYPE_STRING,
                                        "interleaved", "channels", G_TYPE_INT, kChannels, "rate", G_TYPE_INT, kRate,
                                        nullptr));
  // Seekable only so that a flushing seek can throw away what was pushed; the data itself is always ours to push.
  g_object_set(source_.get(), "caps", caps.get(), "format", GST_FORMAT_TIME, "is-live", FALSE, "block", FALSE,
               "max-bytes", guint64{0}, nullptr);
  gst_app_src_set_stream_type(GST_APP_SRC(source_.get()), GST_APP_STREAM_TYPE_SEEKABLE);
  GstAppSrcCallbacks callbacks{};
  callbacks.seek_data = &AcceptSeek;
  gst_app_src_set_callbacks(GST_APP_SRC(source_.get()), &callbacks, nullptr, nullptr);
  g_object_set(panorama_.get(), "method", 1 /* simple: a balance, no mixing of one channel into the other */, nullptr);
  g_signal_connect(pipeline_.get(), "deep-element-added", G_CALLBACK(&OnElementAdded), &positionSink_);
  g_signal_connect(pipeline_.get(), "deep-element-removed", G_CALLBACK(&OnElementRemoved), &positionSink_);
  GstBin *bin = GST_BIN(pipeline_.get());
  for (GstElement *e :
       {source_.get(), convertIn.get(), volume_.get(), panorama_.get(), convertOut.get(), resample.get(), sink.get()})
    gst_bin_add(bin, e);  // not floating any more: the bin takes a reference of its own beside ours
  if (!gst_element_link_many(source_.get(), convertIn.get(), volume_.get(), panorama_.get(), convertOut.get(),
                             resample.get(), sink.get(), nullptr))
    return false;
  bus_.reset(gst_element_get_bus(pipeline_.get()));
  alarm_.failedAtNs = 0;
  gst_bus_set_sync_handler(bus_.get(), &Output::OnBusMessage, this, nullptr);
  playing_ = false;
  sinkStarted_ = false;
  levelsSet_.reset();
  if (gst_element_set_state(pipeline_.get(), GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) return false;
  // With no server, the system's output falls back to a sink that plays to no one, in real time: sound played
  // there would be lost, so it counts as no output at all.
  if (ReachesNoOne()) return false;
  // Whatever was pushed before is gone with the old sink: the output goes on from what was heard.
  epoch_ = 0;
  if (timeline_) timeline_->Replay();
  return true;
}

// Runs on the thread that posts: the moment a sink fails is when its sound stopped, and the output's thread, asleep
// between readings, is woken to act on it.
GstBusSyncReply Output::OnBusMessage(GstBus *, GstMessage *message, gpointer self) {
  auto *output = static_cast<Output *>(self);
  const GstMessageType type = GST_MESSAGE_TYPE(message);
  if (type == GST_MESSAGE_ERROR) {
    std::int64_t none = 0;
    output->alarm_.failedAtNs.compare_exchange_strong(none, SteadyNs(std::chrono::steady_clock::now()));
  }
  if (type == GST_MESSAGE_ERROR || type == GST_MESSAGE_EOS) output->Poke();
  return GST_BUS_PASS;
}

bool Output::ReachesNoOne() const {
  if (!sinkDescription_.isEmpty()) return false;  // a sink named outright fails instead of falling back
  bool silent = false;
  GstIterator *elements = gst_bin_iterate_recurse(GST_BIN(pipeline_.get()));
  GValue item = G_VALUE_INIT;
  while (!silent && gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
    auto *element = GST_ELEMENT(g_value_get_object(&item));
    GstElementFactory *factory = gst_element_get_factory(element);
    gst::ObjectPtr<GstObject> parent(gst_object_get_parent(GST_OBJECT(element)));
    // autoaudiosink's last resort when no real sink opens: a fake sink inside it.
    silent = factory && g_strcmp0(GST_OBJECT_NAME(factory), "fakesink") == 0 && parent &&
             g_strcmp0(G_OBJECT_TYPE_NAME(parent.get()), "GstAutoAudioSink") == 0;
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(elements);
  return silent;
}

void Output::Close() {
  if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
  if (bus_) gst_bus_set_sync_handler(bus_.get(), nullptr, nullptr, nullptr);
  bus_.reset();
  positionSink_.reset();
  source_.reset();
  volume_.reset();
  panorama_.reset();
  pipeline_.reset();
  playing_ = false;
  sinkStarted_ = false;
  eosPushed_ = false;
  flushedRate_ = 0;
  pushed_ = heard_;
}

void Output::Flush(std::uint64_t epoch, std::int64_t origin, double rate) {
  // A sink that holds nothing of the old segment at this rate needs no flush: flushing it costs a pre-roll.
  if (StaleInSink() || rate != flushedRate_) FlushSink(rate);
  epoch_ = epoch;
  base_ = pushed_ = heard_ = startedFrom_ = origin;
  startedAt_ = readAt_ = std::chrono::steady_clock::now();
  eosPushed_ = false;
}

bool Output::StaleInSink() const { return pushed_ != base_ || eosPushed_; }

void Output::FlushSink(double rate) {
  // The rate goes with the new segment: the sink plays the same samples faster or slower, pitch and all.
  gst_element_seek(pipeline_.get(), rate, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_SET, 0,
                   GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
  // An end reached before the flush is not this segment's.
  while (gst::MessagePtr stale{gst_bus_pop_filtered(bus_.get(), GST_MESSAGE_EOS)}) {
  }
  flushedRate_ = rate;
  base_ = pushed_ = heard_;
  eosPushed_ = false;
}

void Output::ReadBus() {
  while (gst::MessagePtr message{gst_bus_pop(bus_.get())}) {
    switch (GST_MESSAGE_TYPE(message.get())) {
      case GST_MESSAGE_ERROR: {
        // The sink is gone (a sound server that went away): what it says from now on means nothing. It played on
        // from the last reading until it failed, and is opened again from there.
        if (playing_ && timeline_) {
          const std::int64_t failedAt = alarm_.failedAtNs.load();
          const double since = std::max(0.0, static_cast<double>(failedAt - SteadyNs(readAt_)) / 1e9);
          heard_ = std::clamp(heard_ + static_cast<std::int64_t>(since * kRate * rate_), heard_, pushed_);
          Announce(timeline_->SetHeard(epoch_, heard_));
        }
        if (timeline_) timeline_->StandStill();
        Close();
        std::lock_guard lock(mutex_);
        report_.lost = true;
        lastAttempt_ = std::chrono::steady_clock::now();
        return;
      }
      case GST_MESSAGE_EOS:
        if (timeline_ && eosPushed_) {
          heard_ = pushed_;
          Announce(timeline_->SetEnded(epoch_));
        }
        break;
      default:
        break;
    }
  }
}

void Output::UpdateHeard() {
  GstState current = GST_STATE_VOID_PENDING;
  GstState pending = GST_STATE_VOID_PENDING;
  // While it pre-rolls after a flush the sink has no segment of its own, and the answer would come from upstream.
  if (gst_element_get_state(pipeline_.get(), &current, &pending, 0) != GST_STATE_CHANGE_SUCCESS ||
      current < GST_STATE_PAUSED)
    return;
  gint64 ns = -1;
  if (!gst_element_query_position(positionSink_ ? positionSink_.get() : pipeline_.get(), GST_FORMAT_TIME, &ns) ||
      ns < 0)
    return;
  const auto played =
      static_cast<std::int64_t>(gst_util_uint64_scale_round(static_cast<guint64>(ns), kRate, GST_SECOND));
  // No sink plays faster than time passes. A stream the server has just taken on can answer far ahead of what it
  // played (seen behind PipeWire's server at its return); believed, it would skip that much of the file unheard.
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt_).count();
  const auto most = startedFrom_ + static_cast<std::int64_t>(elapsed * kRate * rate_ * kFastestClock) + kClockSlack;
  heard_ = std::clamp(std::min(base_ + played, most), heard_, pushed_);
  readAt_ = std::chrono::steady_clock::now();
  Announce(timeline_->SetHeard(epoch_, heard_, playing_ ? kRate * rate_ : 0.0));
}

void Output::PushAhead() {
  auto *source = GST_APP_SRC(source_.get());
  while (!eosPushed_ && pushed_ - heard_ < kAhead) {
    Timeline::PushSlice slice = timeline_->Slice(epoch_, pushed_, kPiece);
    if (!slice.samples) {
      if (slice.endOfStream) {
        gst_app_src_end_of_stream(source);
        timeline_->NoteEndOfStreamPushed(epoch_);
        eosPushed_ = true;
      }
      return;
    }
    GstBuffer *buffer = slice.samples.release();
    const guint64 start = gst_util_uint64_scale(static_cast<guint64>(pushed_ - base_), GST_SECOND, kRate);
    const guint64 end = gst_util_uint64_scale(static_cast<guint64>(pushed_ - base_ + slice.frames), GST_SECOND, kRate);
    GST_BUFFER_PTS(buffer) = start;
    GST_BUFFER_DURATION(buffer) = end - start;
    if (gst_app_src_push_buffer(source, buffer) != GST_FLOW_OK) return;
    pushed_ += slice.frames;
  }
}

// A file's start or the end is told to the user within a tick of being heard; the rest of the time the thread only
// has to keep the sink fed, at the speed it plays.
std::chrono::microseconds Output::NextWake() const {
  const double speed = std::max(rate_, 1.0);
  auto wake = std::chrono::duration_cast<std::chrono::microseconds>(kSteadyTick / speed);
  if (timeline_) {
    if (const auto mark = timeline_->NextMark(epoch_, heard_)) {
      const auto untilMark = std::chrono::microseconds(
          static_cast<std::int64_t>(static_cast<double>(*mark - heard_) * 1e6 / (kRate * speed)));
      wake = std::min(wake, untilMark);
    }
  }
  return std::max<std::chrono::microseconds>(wake, kTick);
}

void Output::Announce(const std::vector<std::pair<HeardEvent, int>> &events) {
  for (const auto &[event, fileId] : events) timeline_->PostHeard(event, fileId);
}

}  // namespace tallowick::media
