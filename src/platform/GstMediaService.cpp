// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/GstMediaService.h"

#include <gst/pbutils/pbutils.h>
#include <gst/video/video-info.h>
#include <gst/video/videooverlay.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

#include <QHash>

#include <sys/stat.h>

#include "platform/GstPtr_p.h"

Q_LOGGING_CATEGORY(lcMedia, "tallowick.media", QtWarningMsg)

namespace tallowick {

namespace {

// Pre-roll of a local file takes milliseconds; a graph that has not settled by then never will.
constexpr int kSettleTimeoutMs = 5000;
// A flushing seek re-prerolls; the position is only meaningful once that is done.
constexpr GstClockTime kSeekSettleTimeout = 2 * GST_SECOND;
constexpr int kSilentVolume = -10000;

bool InitGstreamer() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    gst::ErrorPtr error;
    GError *raw = nullptr;
    ok = gst_init_check(nullptr, nullptr, &raw);
    error.reset(raw);
    if (!ok) qCWarning(lcMedia) << "GStreamer unavailable:" << (error ? error->message : "");
  });
  return ok;
}

gst::ElementPtr MakeElement(const char *factory) {
  return gst::AdoptFloating(gst_element_factory_make(factory, nullptr));
}

// What a file holds when it can be played, found without playing it: a file queued to follow cannot tell its
// length through the graph until a while after it is heard, one that cannot be played must not be queued, and
// one in another sample format would make the output reconfigure in the middle of the stream. Kept while the file
// stays as it was, since the same follower is asked for again whenever the list changes.
struct Playable {
  double length = 0;
  std::tuple<int, int, int> format;  // sample rate, channels, bits per sample
};

std::optional<Playable> ProbePlayable(const QByteArray &file, const QByteArray &uri) {
  struct stat st {};
  if (::stat(file.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  struct Known {
    qint64 size, seconds, nanoseconds;
    std::optional<Playable> playable;
  };
  static QHash<QByteArray, Known> known;
  if (const auto it = known.constFind(file); it != known.cend() && it->size == st.st_size &&
                                             it->seconds == st.st_mtim.tv_sec &&
                                             it->nanoseconds == st.st_mtim.tv_nsec) {
    return it->playable;
  }
  std::optional<Playable> playable;
  GError *rawError = nullptr;
  gst::GObjectPtr<GstDiscoverer> discoverer(gst_discoverer_new(2 * GST_SECOND, &rawError));
  gst::ErrorPtr error(rawError);
  if (discoverer) {
    rawError = nullptr;
    gst::GObjectPtr<GstDiscovererInfo> info(gst_discoverer_discover_uri(discoverer.get(), uri.constData(), &rawError));
    error.reset(rawError);
    if (info && gst_discoverer_info_get_result(info.get()) == GST_DISCOVERER_OK) {
      GList *audio = gst_discoverer_info_get_audio_streams(info.get());
      const GstClockTime ns = gst_discoverer_info_get_duration(info.get());
      if (audio && GST_CLOCK_TIME_IS_VALID(ns)) {
        auto *stream = static_cast<GstDiscovererAudioInfo *>(audio->data);
        playable = Playable{static_cast<double>(ns) / GST_SECOND,
                            {static_cast<int>(gst_discoverer_audio_info_get_sample_rate(stream)),
                             static_cast<int>(gst_discoverer_audio_info_get_channels(stream)),
                             static_cast<int>(gst_discoverer_audio_info_get_depth(stream))}};
      }
      gst_discoverer_stream_info_list_free(audio);
    }
  }
  if (known.size() > 4096) known.clear();
  known.insert(file, {st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, playable});
  return playable;
}

class GstMediaGraph final : public IMediaGraph {
 public:
  GstMediaGraph(QString audioSink, int idleReleaseMs, std::shared_ptr<int> releases,
                std::weak_ptr<IMediaService *> service)
      : audioSink_(std::move(audioSink)), releases_(std::move(releases)), service_(std::move(service)) {
    pipeline_ = MakeElement("playbin");
    if (!pipeline_) return;
    releaseTimer_.setSingleShot(true);
    releaseTimer_.setTimerType(Qt::CoarseTimer);
    releaseTimer_.setInterval(idleReleaseMs);
    QObject::connect(&releaseTimer_, &QTimer::timeout, [this] { ReleaseOutput(); });
    bus_.reset(gst_element_get_bus(pipeline_.get()));
    GPollFD pollFd{};
    gst_bus_get_pollfd(bus_.get(), &pollFd);
    notifier_ = std::make_unique<QSocketNotifier>(pollFd.fd, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { DrainBus(); });
    aboutToFinish_ =
        g_signal_connect(pipeline_.get(), "about-to-finish", G_CALLBACK(&GstMediaGraph::OnAboutToFinish), next_.get());
    next_->pipeline = pipeline_.get();
    next_->receiver = notifier_.get();
    next_->heard = [this] { FollowerHeard(); };
  }

  ~GstMediaGraph() override {
    releaseTimer_.stop();
    // Streaming threads must be gone before anything they might touch is released.
    if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    if (pipeline_ && aboutToFinish_) g_signal_handler_disconnect(pipeline_.get(), aboutToFinish_);
    CancelHeardWaits();
    {
      const std::lock_guard lock(next_->mutex);
      next_->receiver = nullptr;
    }
    notifier_.reset();
    if (bus_) gst_bus_set_flushing(bus_.get(), TRUE);
    bus_.reset();
    panorama_.reset();
    pipeline_.reset();
  }

  bool RenderFile(const QString &path) override {
    if (!pipeline_) return false;
    Reset();
    GError *rawError = nullptr;
    gst::CharPtr uri(gst_filename_to_uri(QFile::encodeName(path).constData(), &rawError));
    gst::ErrorPtr error(rawError);
    if (!uri) return Fail();
    if (!BuildAudioOutput()) return Fail();
    ApplyVideoSink();
    g_object_set(pipeline_.get(), "uri", uri.get(), nullptr);
    uri_ = uri.get();
    file_ = QFile::encodeName(path);
    KeepFollowersOfTheSameFormat();
    if (!Preroll()) return Fail();
    phase_ = Phase::Stopped;
    hasAudio_ = HasStream("n-audio");
    unplayed_ = true;
    releaseTimer_.start();
    return true;
  }

  bool Run() override {
    if (!Usable() || !Reacquire()) return false;
    releaseTimer_.stop();
    phase_ = Phase::Running;
    stillPosition_ = unplayed_ = false;
    const bool ok = gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    ResumeHeardWaits();
    return ok;
  }

  bool Pause() override { return HoldStill(Phase::Paused); }

  // READY would lose the position; a stopped graph is a paused one that reports itself stopped.
  bool Stop() override { return HoldStill(Phase::Stopped); }

  std::optional<GraphState> GetState(int waitMs) override {
    if (!Usable() || phase_ == Phase::Stopped) return GraphState::Stopped;
    if (released_) return phase_ == Phase::Running ? GraphState::Running : GraphState::Paused;
    GstState current = GST_STATE_VOID_PENDING;
    GstState pending = GST_STATE_VOID_PENDING;
    const auto result = gst_element_get_state(pipeline_.get(), &current, &pending, std::max(0, waitMs) * GST_MSECOND);
    if (result == GST_STATE_CHANGE_FAILURE) return std::nullopt;
    const GstState state = result == GST_STATE_CHANGE_ASYNC ? pending : current;
    if (state == GST_STATE_PLAYING) return GraphState::Running;
    if (state == GST_STATE_PAUSED) return GraphState::Paused;
    return GraphState::Stopped;
  }

  std::optional<double> Duration() override {
    if (!Usable()) return std::nullopt;
    // Asked ten times a second by the end-of-track check: the length is kept until the stream says it changed.
    gint64 ns = -1;
    if (!duration_ && gst_element_query_duration(pipeline_.get(), GST_FORMAT_TIME, &ns) && ns >= 0) {
      duration_ = static_cast<double>(ns) / GST_SECOND;
    }
    // Some ADPCM headers make the parser report too short a length; the end settles it.
    if (playedLength_ && (!duration_ || *playedLength_ > *duration_)) return playedLength_;
    return duration_;
  }

  std::optional<double> CurrentPosition() override {
    if (!Usable()) return std::nullopt;
    // The position query can stop short of the duration at the end of a compressed stream.
    if (atEnd_) return Duration();
    // A graph that is not running stays where it was: one query after it stopped moving is enough.
    if (stillPosition_ || released_) return position_;
    gint64 ns = -1;
    if (gst_element_query_position(pipeline_.get(), GST_FORMAT_TIME, &ns) && ns >= 0) {
      position_ = static_cast<double>(ns) / GST_SECOND;
      stillPosition_ = phase_ != Phase::Running;
    }
    return position_;
  }

  bool SetCurrentPosition(double seconds) override {
    if (!Usable() || !Reacquire()) return false;
    // A file just rendered stands at its start already; a flushing seek there would also throw away a follower
    // that was handed over while it pre-rolled.
    if (unplayed_ && seconds <= 0) return true;
    return SeekTo(seconds);
  }

  std::optional<double> Rate() override {
    if (!Usable()) return std::nullopt;
    return rate_;
  }

  bool SetRate(double rate) override {
    if (!Usable() || !(rate > 0)) return false;
    rate_ = rate;
    if (rate_ != 1.0) WithdrawNext();
    // At the end there is nothing left to play faster; the next seek carries the rate.
    if (atEnd_ || released_) return true;
    return SeekTo(CurrentPosition().value_or(0.0));
  }

  std::optional<int> Volume() override {
    if (!Usable() || !HasAudio()) return std::nullopt;
    return volume_;
  }

  bool SetVolume(int volume) override {
    if (!Usable() || !HasAudio()) return false;
    volume_ = std::clamp(volume, kSilentVolume, 0);
    ApplyVolume();
    return true;
  }

  std::optional<int> Balance() override {
    if (!Usable() || !panorama_ || !HasAudio()) return std::nullopt;
    gfloat panorama = 0;
    g_object_get(panorama_.get(), "panorama", &panorama, nullptr);
    return static_cast<int>(std::lround(panorama * 10000.0));
  }

  bool SetBalance(int balance) override {
    if (!Usable() || !panorama_ || !HasAudio()) return false;
    const double panorama = std::clamp(balance, -10000, 10000) / 10000.0;
    g_object_set(panorama_.get(), "panorama", static_cast<gfloat>(panorama), nullptr);
    return true;
  }

  std::optional<int> SourceWidth() override {
    const auto info = VideoInfo();
    if (!info) return std::nullopt;
    return GST_VIDEO_INFO_WIDTH(&*info);
  }

  std::optional<int> SourceHeight() override {
    const auto info = VideoInfo();
    if (!info) return std::nullopt;
    return GST_VIDEO_INFO_HEIGHT(&*info);
  }

  bool CanQueueNext() const override { return pipeline_ && phase_ != Phase::Failed && rate_ == 1.0; }

  bool QueueNext(const QStringList &paths) override {
    if (!paths.isEmpty() && !CanQueueNext()) {
      WithdrawNext();
      return false;
    }
    std::deque<Follower> followers;
    // Each follows the one before it without a gap only in the same sample format; at a change of format the
    // output is opened anew, which costs less than reconfiguring it in the middle of the stream.
    std::optional<std::tuple<int, int, int>> before;
    if (const auto current = ProbePlayable(file_, uri_)) before = current->format;
    for (const QString &path : paths) {
      GError *rawError = nullptr;
      gst::CharPtr uri(gst_filename_to_uri(QFile::encodeName(path).constData(), &rawError));
      gst::ErrorPtr error(rawError);
      if (!uri) break;
      const QByteArray file = QFile::encodeName(path);
      const auto playable = ProbePlayable(file, uri.get());
      if (!playable || (before && playable->format != *before)) break;  // nor anything after it
      before = playable->format;
      followers.push_back({path, file, uri.get(), playable->length});
    }
    const std::lock_guard lock(next_->mutex);
    // The first of them may be on their way already (started, or handed over): those stay as long as they are
    // still the ones chosen, in order; one that is not ends the file before it instead, when it would be heard.
    std::vector<Follower *> onTheirWay;
    for (Follower &started : notYetHeard_) onTheirWay.push_back(&started);
    for (Follower &given : next_->handedOver) onTheirWay.push_back(&given);
    std::size_t kept = 0;
    bool stillChosen = true;
    for (Follower *pending : onTheirWay) {
      stillChosen = stillChosen && kept < followers.size() && followers[kept].name == pending->name;
      pending->wanted = stillChosen;
      if (stillChosen) ++kept;
    }
    const bool allKept = kept == onTheirWay.size();
    followers.erase(followers.begin(),
                    followers.begin() + static_cast<std::ptrdiff_t>(std::min(kept, followers.size())));
    const bool firstQueued =
        !paths.isEmpty() && (kept > 0 || (!followers.empty() && followers.front().name == paths.front()));
    next_->queued = allKept ? std::move(followers) : std::deque<Follower>{};
    return paths.isEmpty() || firstQueued;
  }

  bool SetVideoOwner(quintptr window, int width, int height) override {
    if (!pipeline_ || phase_ == Phase::Failed) return false;
    window_ = window;
    if (phase_ == Phase::Empty) return true;  // taken into account by RenderFile
    if (!Reacquire()) return false;
    if (!HasStream("n-video")) return false;
    if (window_ != appliedWindow_ && !RebuildVideoOutput()) return false;
    if (window_ && width > 0 && height > 0 && GST_IS_VIDEO_OVERLAY(pipeline_.get())) {
      gst_video_overlay_set_render_rectangle(GST_VIDEO_OVERLAY(pipeline_.get()), 0, 0, width, height);
    }
    return true;
  }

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

  struct Follower {
    QString name;  // as queued, for the announcement
    QByteArray file;
    QByteArray uri;
    std::optional<double> length;
    bool wanted = true;  // no longer, once the choice changed after it was handed over
  };
  // What the streaming thread that asks for the next file shares with the graph, and nothing else.
  struct NextFiles {
    std::mutex mutex;
    std::deque<Follower> queued;      // to hand over, in order
    std::deque<Follower> handedOver;  // given to playbin, its stream not started yet
    // At the output: streams started there since the render, and the waits for a follower to be heard.
    int streamsAtOutput = 0;
    bool awaitingSegment = false;
    // A follower's stream begins at start (running time); its wait is dropped while the graph stands still,
    // since the clock of a stopped output no longer moves, and made again when it runs.
    struct HeardWait {
      GstClockTime start;
      GstClockID id;
    };
    std::vector<HeardWait> heardWaits;
    GstElement *pipeline = nullptr;
    QObject *receiver = nullptr;  // where "heard" goes, on the UI thread; null once the graph goes
    std::function<void()> heard;
  };

  // On a streaming thread, at the output's input: a follower's stream begins at a running time that the clock
  // reaches, plus the pipeline's latency, when its first sample is heard. Waits for that moment on the clock.
  static GstPadProbeReturn OnOutputEvent(GstPad *, GstPadProbeInfo *info, gpointer data) {
    auto *next = static_cast<NextFiles *>(data);
    GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
    const std::lock_guard lock(next->mutex);
    if (GST_EVENT_TYPE(event) == GST_EVENT_STREAM_START) {
      next->awaitingSegment = next->streamsAtOutput++ > 0;
    } else if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT && next->awaitingSegment && next->pipeline) {
      next->awaitingSegment = false;
      const GstSegment *segment = nullptr;
      gst_event_parse_segment(event, &segment);
      const GstClockTime start = gst_segment_to_running_time(segment, GST_FORMAT_TIME, segment->start);
      if (!GST_CLOCK_TIME_IS_VALID(start)) return GST_PAD_PROBE_OK;
      next->heardWaits.push_back({start, ScheduleHeard(next, start)});
    }
    return GST_PAD_PROBE_OK;
  }

  // The moment the clock reaches the stream's start plus the pipeline's latency; null without a clock.
  static GstClockID ScheduleHeard(NextFiles *next, GstClockTime start) {
    gst::ObjectPtr<GstClock> clock(gst_element_get_clock(next->pipeline));
    if (!clock) return nullptr;
    GstClockTime latency = gst_pipeline_get_latency(GST_PIPELINE(next->pipeline));
    if (!GST_CLOCK_TIME_IS_VALID(latency)) latency = 0;
    GstClockID wait =
        gst_clock_new_single_shot_id(clock.get(), gst_element_get_base_time(next->pipeline) + start + latency);
    gst_clock_id_wait_async(wait, &GstMediaGraph::OnFollowerHeard, next, nullptr);
    return wait;
  }

  // The graph stands still: no wait may spin on a clock that does not move.
  void SuspendHeardWaits() {
    const std::lock_guard lock(next_->mutex);
    for (auto &wait : next_->heardWaits) {
      if (!wait.id) continue;
      gst_clock_id_unschedule(wait.id);
      gst_clock_id_unref(wait.id);
      wait.id = nullptr;
    }
  }

  void ResumeHeardWaits() {
    const std::lock_guard lock(next_->mutex);
    for (auto &wait : next_->heardWaits)
      if (!wait.id) wait.id = ScheduleHeard(next_.get(), wait.start);
  }

  // On the clock's thread: hands the moment to the UI thread.
  static gboolean OnFollowerHeard(GstClock *, GstClockTime, GstClockID id, gpointer data) {
    auto *next = static_cast<NextFiles *>(data);
    const std::lock_guard lock(next->mutex);
    const auto it = std::find_if(next->heardWaits.begin(), next->heardWaits.end(),
                                 [id](const auto &wait) { return wait.id == id; });
    if (it == next->heardWaits.end()) return TRUE;
    next->heardWaits.erase(it);
    gst_clock_id_unref(id);
    if (next->receiver) QMetaObject::invokeMethod(next->receiver, next->heard, Qt::QueuedConnection);
    return TRUE;
  }

  // No wait may call into a graph that is going, or hand an old moment to a new file.
  void CancelHeardWaits() {
    SuspendHeardWaits();
    const std::lock_guard lock(next_->mutex);
    next_->heardWaits.clear();
    next_->streamsAtOutput = 0;
    next_->awaitingSegment = false;
  }

  // On a streaming thread, when the current file's data has all been read (for a short file, as soon as it
  // starts): hands over the first queued file. It never waits for the UI thread, which chose beforehand.
  static void OnAboutToFinish(GstElement *playbin, gpointer data) {
    auto *next = static_cast<NextFiles *>(data);
    const std::lock_guard lock(next->mutex);
    if (next->queued.empty()) return;
    Follower follower = std::move(next->queued.front());
    next->queued.pop_front();
    struct stat st {};
    // Gone or no longer a file: the current one ends as usual, and the choice is made again then.
    if (::stat(follower.file.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
      next->queued.clear();
      return;
    }
    g_object_set(playbin, "uri", follower.uri.constData(), nullptr);
    next->handedOver.push_back(std::move(follower));
  }

  // Followers queued before the file itself was known: only a run in its sample format stays.
  void KeepFollowersOfTheSameFormat() {
    const auto current = ProbePlayable(file_, uri_);
    const std::lock_guard lock(next_->mutex);
    auto &queued = next_->queued;
    std::size_t keep = 0;
    while (current && keep < queued.size()) {
      const auto follower = ProbePlayable(queued[keep].file, queued[keep].uri);
      if (!follower || follower->format != current->format) break;
      ++keep;
    }
    queued.erase(queued.begin() + static_cast<std::ptrdiff_t>(keep), queued.end());
  }

  void WithdrawNext() {
    const std::lock_guard lock(next_->mutex);
    next_->queued.clear();
  }

  // A rendered file that has not failed since.
  bool Usable() const { return pipeline_ && phase_ != Phase::Empty && phase_ != Phase::Failed; }

  void Reset() {
    releaseTimer_.stop();
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    DrainBus();
    {
      // Followers queued before the render stay queued.
      const std::lock_guard lock(next_->mutex);
      next_->handedOver.clear();
    }
    notYetHeard_.clear();
    CancelHeardWaits();
    phase_ = Phase::Empty;
    atEnd_ = settled_ = stillPosition_ = released_ = lengthProbed_ = unplayed_ = false;
    duration_.reset();
    playedLength_.reset();
    position_ = 0;
    rate_ = 1.0;
    volume_ = 0;
  }

  // From here on the graph behaves as an empty one.
  bool Fail() {
    releaseTimer_.stop();
    phase_ = Phase::Failed;
    released_ = false;
    if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    return false;
  }

  // Balance acts just ahead of the output: as playbin's audio-filter it would sit before a second
  // of queued sound, and a change would be heard only that much later.
  bool BuildAudioOutput() {
    const QString output = audioSink_.isEmpty() ? QStringLiteral("autoaudiosink") : audioSink_;
    // The default method mixes one channel into the other; simple only attenuates one side.
    const QString withBalance = QStringLiteral(
                                    "audiopanorama method=simple name=balance ! audioconvert ! "
                                    "audioresample ! ") +
                                output;
    panorama_.reset();
    auto sink = ParseBin(withBalance);
    if (sink) {
      panorama_.reset(gst_bin_get_by_name(GST_BIN(sink.get()), "balance"));
    } else {
      sink = ParseBin(output);  // without the balance element, still play
      if (!sink) return false;
    }
    if (gst::PadPtr input{gst_element_get_static_pad(sink.get(), "sink")}) {
      gst_pad_add_probe(input.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &GstMediaGraph::OnOutputEvent, next_.get(),
                        nullptr);
    }
    g_object_set(pipeline_.get(), "audio-sink", sink.get(), nullptr);
    return true;
  }

  static gst::ElementPtr ParseBin(const QString &description) {
    GError *rawError = nullptr;
    auto bin = gst::AdoptFloating(gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &rawError));
    gst::ErrorPtr error(rawError);
    if (error) {
      qCInfo(lcMedia) << "audio output" << description << "not usable:" << error->message;
      return nullptr;
    }
    return bin;
  }

  // Pauses the pipeline and waits, bounded, for it to settle or fail.
  bool Preroll() {
    DrainBus();
    settled_ = false;
    const auto change = gst_element_set_state(pipeline_.get(), GST_STATE_PAUSED);
    if (change == GST_STATE_CHANGE_FAILURE) {
      DrainBus();
      return false;
    }
    if (change == GST_STATE_CHANGE_ASYNC) {
      // Popped here rather than left for the notifier: an error may mean no ASYNC_DONE ever comes.
      QDeadlineTimer deadline(kSettleTimeoutMs);
      while (!settled_ && phase_ != Phase::Failed && !outputFailed_ && !deadline.hasExpired()) {
        gst::MessagePtr message(gst_bus_timed_pop(bus_.get(), deadline.remainingTime() * GST_MSECOND));
        if (message) Dispatch(message.get());
      }
      if (!settled_) return false;
    }
    return phase_ != Phase::Failed && !outputFailed_;
  }

  bool SeekTo(double seconds) {
    // An end-of-stream notice still queued belongs to the old segment: handle it before the seek
    // clears the mark, not after.
    DrainBus();
    const double end = Duration().value_or(0.0);
    double target = std::max(0.0, seconds);
    const bool toEnd = end > 0 && target >= end;
    if (toEnd) target = end;
    const auto ns = static_cast<gint64>(std::llround(target * GST_SECOND));
    const bool ok = gst_element_seek(pipeline_.get(), rate_, GST_FORMAT_TIME,
                                     static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                     GST_SEEK_TYPE_SET, ns, GST_SEEK_TYPE_NONE, -1);
    if (!ok) return false;
    gst_element_get_state(pipeline_.get(), nullptr, nullptr, kSeekSettleTimeout);
    unplayed_ = false;
    atEnd_ = toEnd;
    position_ = target;
    stillPosition_ = false;
    return true;
  }

  bool HasAudio() const { return hasAudio_; }

  void ApplyVolume() {
    // Hundredths of a decibel to amplitude; the bottom of the range is silence, not -100 dB.
    const double amplitude = volume_ <= kSilentVolume ? 0.0 : std::pow(10.0, volume_ / 2000.0);
    g_object_set(pipeline_.get(), "volume", amplitude, nullptr);
  }

  bool HasStream(const char *countProperty) const {
    gint count = 0;
    g_object_get(pipeline_.get(), countProperty, &count, nullptr);
    return count > 0;
  }

  std::optional<GstVideoInfo> VideoInfo() {
    if (!Usable() || !Reacquire() || !HasStream("n-video")) return std::nullopt;
    GstPad *rawPad = nullptr;
    g_signal_emit_by_name(pipeline_.get(), "get-video-pad", 0, &rawPad);
    gst::PadPtr pad(rawPad);
    if (!pad) return std::nullopt;
    gst::CapsPtr caps(gst_pad_get_current_caps(pad.get()));
    if (!caps) return std::nullopt;
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, caps.get())) return std::nullopt;
    return info;
  }

  // Without a host window the picture goes nowhere: a window of its own would be a stray one.
  void ApplyVideoSink() {
    if (window_ == 0) {
      auto sink = MakeElement("fakesink");
      if (sink) g_object_set(sink.get(), "sync", TRUE, nullptr);
      g_object_set(pipeline_.get(), "video-sink", sink.get(), nullptr);
    } else {
      g_object_set(pipeline_.get(), "video-sink", nullptr, nullptr);
      if (GST_IS_VIDEO_OVERLAY(pipeline_.get())) {
        gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(pipeline_.get()), static_cast<guintptr>(window_));
      }
    }
    appliedWindow_ = window_;
  }

  // The video sink can only be exchanged below PAUSED, which loses the position: restore it.
  bool RebuildVideoOutput() {
    const double position = CurrentPosition().value_or(0.0);
    const bool wasAtEnd = atEnd_;
    gst_element_set_state(pipeline_.get(), GST_STATE_READY);
    ApplyVideoSink();
    if (!Preroll()) return Fail();
    phase_ = Phase::Stopped;
    stillPosition_ = false;
    if (position > 0 || wasAtEnd) SeekTo(position);
    return true;
  }

  // Pauses the graph, reporting it as phase, and lets the sound device go if it stays that way for a while.
  bool HoldStill(Phase phase) {
    if (!Usable()) return false;
    phase_ = phase;
    SuspendHeardWaits();
    if (released_) return true;  // a released graph already stands still where it was
    stillPosition_ = false;
    releaseTimer_.start();
    return gst_element_set_state(pipeline_.get(), GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
  }

  // A paused or stopped graph, or one that has played to its end, keeps the sound server's stream open, and
  // the server's timing updates wake the program up for as long as it does. READY closes the stream; what the
  // graph reports stays as it was.
  void ReleaseOutput() {
    if (!Usable() || released_ || (phase_ == Phase::Running && !atEnd_)) return;
    if (!Duration()) return;  // nothing to report the length from while released
    // A picture on show would go blank.
    if (window_ != 0 && HasStream("n-video")) return;
    CurrentPosition();
    if (gst_element_set_state(pipeline_.get(), GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) return;
    DrainBus();
    released_ = true;
    ++*releases_;
  }

  // Back to a paused graph where the released one stood, at the same rate. When the output will not come
  // back (the device taken meanwhile, say), the graph stays released where it stood, for the next use to try
  // again: the file is not lost.
  bool Reacquire() {
    if (!released_) return true;
    const double position = atEnd_ ? Duration().value_or(0.0) : position_;
    reacquiring_ = true;
    outputFailed_ = false;
    const bool back = Preroll() && SeekTo(position) && !outputFailed_;
    if (!back) {
      // After a failed start playbin only comes back from NULL, with its address given again.
      gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
      DrainBus();
      g_object_set(pipeline_.get(), "uri", uri_.constData(), nullptr);
    }
    reacquiring_ = false;
    if (!back) return false;
    released_ = false;
    releaseTimer_.start();
    return true;
  }

  void DrainBus() {
    if (!bus_) return;
    while (gst::MessagePtr message{gst_bus_pop(bus_.get())}) Dispatch(message.get());
  }

  void Dispatch(GstMessage *message) {
    switch (GST_MESSAGE_TYPE(message)) {
      case GST_MESSAGE_EOS:
        OnEndOfStream();
        break;
      case GST_MESSAGE_ERROR:
        OnError(message);
        break;
      case GST_MESSAGE_WARNING:
        OnWarning(message);
        break;
      case GST_MESSAGE_ASYNC_DONE:
        OnAsyncDone(message);
        break;
      case GST_MESSAGE_DURATION_CHANGED:
        OnDurationChanged();
        break;
      case GST_MESSAGE_STREAM_START:
        OnStreamStart();
        break;
      default:
        break;
    }
  }

  void OnEndOfStream() {
    // Nothing followed: no wait is for anything any more.
    SuspendHeardWaits();
    {
      const std::lock_guard lock(next_->mutex);
      next_->heardWaits.clear();
    }
    if (!atEnd_) RecordPlayedLength();
    atEnd_ = true;
    releaseTimer_.start();  // for when nothing follows this file
    NotifyEndOfStream();
  }

  // The length actually played, for headers that state too short a one.
  void RecordPlayedLength() {
    gint64 ns = -1;
    if (gst_element_query_position(pipeline_.get(), GST_FORMAT_TIME, &ns) && ns > 0) {
      playedLength_ = std::max(playedLength_.value_or(0.0), static_cast<double>(ns) / GST_SECOND);
    }
  }

  // The start of every stream; the one of a file handed over gaplessly is where that file begins to be heard.
  void OnStreamStart() {
    Follower started;
    {
      const std::lock_guard lock(next_->mutex);
      if (next_->handedOver.empty()) return;
      started = std::move(next_->handedOver.front());
      next_->handedOver.pop_front();
    }
    // Its stream has reached the output, ahead of the sound the output still holds; the clock says when it is
    // heard (OnFollowerHeard).
    notYetHeard_.push_back(std::move(started));
  }

  void FollowerHeard() {
    if (notYetHeard_.empty()) return;
    const Follower heard = std::move(notYetHeard_.front());
    notYetHeard_.pop_front();
    if (heard.wanted) return NowHeard(heard);
    // Chosen no longer: the file before it has ended, and the end goes as if nothing had followed. Silent until
    // the player replaces this graph.
    g_object_set(pipeline_.get(), "volume", 0.0, nullptr);
    notYetHeard_.clear();
    WithdrawNext();
    atEnd_ = true;
    releaseTimer_.start();
    NotifyEndOfStream();
  }

  // From here on the graph reports the file that followed.
  void NowHeard(const Follower &started) {
    uri_ = started.uri;
    file_ = started.file;
    // The graph goes on answering with the last file's length for a while; this one was found beforehand.
    duration_ = started.length;
    lengthProbed_ = duration_.has_value();
    atEnd_ = stillPosition_ = false;
    playedLength_.reset();
    position_ = 0;
    hasAudio_ = HasStream("n-audio");
    if (const auto owner = service_.lock(); owner && *owner) emit(*owner)->NextStarted(started.name);
  }

  // The file handed over could not be played: the one before it has ended, as if nothing had followed it.
  bool HandOverFailed() {
    const std::lock_guard lock(next_->mutex);
    if (next_->handedOver.empty()) return false;
    next_->handedOver.clear();
    next_->queued.clear();
    return true;
  }

  void NotifyEndOfStream() {
    // Queued, so a listener that replaces this graph does not destroy it under the bus reader;
    // the notifier as context drops the call if the graph is gone by then.
    QMetaObject::invokeMethod(
        notifier_.get(),
        [service = service_] {
          const auto owner = service.lock();
          if (!owner || !*owner) return;
          emit(*owner)->EndOfStream();
        },
        Qt::QueuedConnection);
  }

  // Errors and warnings go to the log; what an error does to the graph is up to the caller.
  static void Log(GstMessage *message, const char *kind, void (*parse)(GstMessage *, GError **, gchar **)) {
    GError *rawError = nullptr;
    gchar *rawDebug = nullptr;
    parse(message, &rawError, &rawDebug);
    gst::ErrorPtr error(rawError);
    gst::CharPtr debug(rawDebug);
    qCInfo(lcMedia) << "media" << kind << (error ? error->message : "") << debug.get();
  }

  void OnError(GstMessage *message) {
    Log(message, "error:", gst_message_parse_error);
    if (reacquiring_) {
      outputFailed_ = true;
      return;
    }
    if (HandOverFailed()) {
      atEnd_ = true;
      releaseTimer_.start();
      NotifyEndOfStream();
      return;
    }
    Fail();
  }

  void OnWarning(GstMessage *message) { Log(message, "warning:", gst_message_parse_warning); }

  void OnAsyncDone(GstMessage *message) {
    if (GST_MESSAGE_SRC(message) == GST_OBJECT(pipeline_.get())) settled_ = true;
  }

  void OnDurationChanged() {
    // A file handed over but not yet heard changes nothing of the one still playing; its own start resets it.
    {
      const std::lock_guard lock(next_->mutex);
      if (!next_->handedOver.empty()) return;
    }
    if (lengthProbed_) return;
    duration_.reset();
  }

  gst::ElementPtr pipeline_;
  gst::ElementPtr panorama_;
  gst::BusPtr bus_;
  std::unique_ptr<QSocketNotifier> notifier_;
  QString audioSink_;
  std::shared_ptr<int> releases_;
  std::weak_ptr<IMediaService *> service_;
  quintptr window_ = 0;
  quintptr appliedWindow_ = 0;
  std::optional<double> duration_;
  std::optional<double> playedLength_;
  double position_ = 0;
  double rate_ = 1.0;
  int volume_ = 0;
  QByteArray uri_;
  QByteArray file_;
  Phase phase_ = Phase::Empty;
  // Independent of the phase:
  bool atEnd_ = false;          // reached by playing or by a seek, so any rendered phase can stand at the end
  bool released_ = false;       // output let go (READY) under a still or ended graph, which reports its phase unchanged
  bool stillPosition_ = false;  // a cache: position_ is where a graph that is not running stands, until it moves
  bool hasAudio_ = false;       // a fact of the file, kept from the render since n-audio reads 0 while released
  bool lengthProbed_ = false;   // a file that followed gaplessly: its length was found before, the graph's is stale
  bool unplayed_ = false;       // rendered and not run or sought since: it stands at its start
  // What the bus handlers report to a pre-roll in progress, which may start from any phase:
  bool settled_ = false;       // the pipeline's ASYNC_DONE came
  bool reacquiring_ = false;   // errors on the way back are the output's, not the file's
  bool outputFailed_ = false;  // such an error came; left set until the next way back
  QTimer releaseTimer_;
  std::unique_ptr<NextFiles> next_ = std::make_unique<NextFiles>();
  // Followers whose stream has started in the graph but that are not heard yet, in order.
  std::deque<Follower> notYetHeard_;
  gulong aboutToFinish_ = 0;
};

}  // namespace

GstMediaService::GstMediaService(const QString &audioSink, int idleReleaseMs)
    : audioSink_(audioSink), idleReleaseMs_(idleReleaseMs), self_(std::make_shared<IMediaService *>(this)) {
  InitGstreamer();
}

GstMediaService::~GstMediaService() = default;

std::unique_ptr<IMediaGraph> GstMediaService::CreateGraph() {
  if (!InitGstreamer()) return nullptr;
  return std::make_unique<GstMediaGraph>(audioSink_, idleReleaseMs_, releases_, self_);
}

}  // namespace tallowick
