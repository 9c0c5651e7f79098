// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/GstMediaGraph_p.h"

#include "platform/GstFormatProbe_p.h"
#include "platform/GstTime_p.h"
#include "platform/LocalPath.h"

#include <gst/video/videooverlay.h>

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <mutex>

Q_LOGGING_CATEGORY(lcMedia, "tallowick.media", QtWarningMsg)

namespace tallowick::gstimpl {

namespace {

using namespace std::chrono_literals;

// Pre-roll of a local file takes milliseconds; a graph that has not settled by then never will.
constexpr std::chrono::milliseconds kSettleTimeout = 5s;
// A flushing seek re-prerolls; the position is only meaningful once that is done.
constexpr std::chrono::milliseconds kSeekSettleTimeout = 2s;
constexpr int kSilentVolume = -10000;
// A sound server that went away is looked for again this often while the user wants to hear something; one
// whose socket reappears in its folder is seen at once.
constexpr std::chrono::milliseconds kOutputRetry = 1500ms;

gst::ElementPtr MakeElement(const char *factory) {
  return gst::AdoptFloating(gst_element_factory_make(factory, nullptr));
}

gst::CharPtr UriOf(const QByteArray &file) {
  GError *rawError = nullptr;
  gst::CharPtr uri(gst_filename_to_uri(file.constData(), &rawError));
  gst::ErrorPtr error(rawError);
  return uri;
}

}  // namespace

bool InitGstreamer() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    GError *raw = nullptr;
    ok = gst_init_check(nullptr, nullptr, &raw);
    gst::ErrorPtr error(raw);
    if (!ok) qCWarning(lcMedia) << "GStreamer unavailable:" << (error ? error->message : "");
  });
  return ok;
}

GstMediaGraph::GstMediaGraph(QString audioSink, std::chrono::milliseconds idleRelease, std::shared_ptr<int> releases,
                             std::weak_ptr<IMediaService *> service)
    : audioSink_(std::move(audioSink)), releases_(std::move(releases)), service_(std::move(service)) {
  pipeline_ = MakeElement("playbin");
  if (!pipeline_) return;
  releaseTimer_.setSingleShot(true);
  releaseTimer_.setTimerType(Qt::CoarseTimer);
  releaseTimer_.setInterval(idleRelease);
  QObject::connect(&releaseTimer_, &QTimer::timeout, [this] { ReleaseOutput(); });
  bus_.reset(gst_element_get_bus(pipeline_.get()));
  GPollFD pollFd{};
  gst_bus_get_pollfd(bus_.get(), &pollFd);
  notifier_ = std::make_unique<QSocketNotifier>(pollFd.fd, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { DrainBus(); });
  // The notifier is the receiver: an announcement still queued when the graph goes is dropped with it.
  handOver_ = HandOver::Create(
      pipeline_.get(), notifier_.get(), [this](const Follower &taken) { FollowerTaken(taken); },
      [this](const Follower &heard) { FollowerHeard(heard); });
  aboutToFinish_ = gst::SignalConnection(pipeline_.get(), "about-to-finish", G_CALLBACK(&HandOver::OnAboutToFinish),
                                         handOver_.get());
  outputLife_ = std::make_unique<OutputLife>(
      kOutputRetry, [this] { return TakeUpOutput(); }, SoundServerFolders());
  ownEnd_.setSingleShot(true);
  QObject::connect(&ownEnd_, &QTimer::timeout, [this] { WatchOwnEnd(); });
}

GstMediaGraph::~GstMediaGraph() {
  releaseTimer_.stop();
  ownEnd_.stop();
  outputLife_.reset();
  // Streaming threads must be gone before anything they might touch is released.
  if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
  aboutToFinish_.Disconnect();
  if (handOver_) handOver_->Detach();
  notifier_.reset();
  if (bus_) gst_bus_set_flushing(bus_.get(), TRUE);
  bus_.reset();
  panorama_.reset();
  pipeline_.reset();
}

bool GstMediaGraph::RenderFile(const QString &path) {
  if (!pipeline_) return false;
  Reset();
  const QByteArray file = PathToBytes(path);
  const auto uri = UriOf(file);
  if (!uri) return Fail();
  if (!BuildAudioOutput()) return Fail();
  ApplyVideoSink();
  g_object_set(pipeline_.get(), "uri", uri.get(), nullptr);
  uri_ = uri.get();
  file_ = file;
  handOver_->NewFile(file_, uri_);
  if (!Preroll()) return Fail();
  phase_ = Phase::Stopped;
  hasAudio_ = HasStream("n-audio");
  unplayed_ = true;
  if (OutputReachesNoOne()) return HoldAtStartWithoutOutput();
  releaseTimer_.start();
  return true;
}

// The file is known, but no output reaches anyone: the graph holds at the start of the file, released, until one
// does. The length and the streams come from the pre-roll into the silent fallback.
bool GstMediaGraph::HoldAtStartWithoutOutput() {
  if (!settled_) return Fail();
  phase_ = Phase::Stopped;
  hasAudio_ = HasStream("n-audio");
  unplayed_ = true;
  Duration();
  position_ = 0;
  stillPosition_ = true;
  DropOutput();
  outputLife_->Lost(false);
  return true;
}

bool GstMediaGraph::Run() {
  if (!Usable()) return false;
  if (!Reacquire()) {
    if (!outputLife_->IsLost()) return false;
    // No output yet: the graph runs as far as anyone can tell, and plays as soon as one answers.
    releaseTimer_.stop();
    phase_ = Phase::Running;
    unplayed_ = false;
    outputLife_->Wanted(true);
    return true;
  }
  releaseTimer_.stop();
  phase_ = Phase::Running;
  stillPosition_ = unplayed_ = false;
  const bool ok = gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
  if (!atEnd_) heard_.Move(HeardPosition::Clock::now());
  handOver_->SetRunning(true);
  if (followerFailed_) WatchOwnEnd();
  return ok;
}

std::optional<GraphState> GstMediaGraph::GetState(int waitMs) {
  if (!Usable() || phase_ == Phase::Stopped) return GraphState::Stopped;
  if (released_) return phase_ == Phase::Running ? GraphState::Running : GraphState::Paused;
  GstState current = GST_STATE_VOID_PENDING;
  GstState pending = GST_STATE_VOID_PENDING;
  const auto result =
      gst_element_get_state(pipeline_.get(), &current, &pending, gst::ClockTime(std::chrono::milliseconds(waitMs)));
  if (result == GST_STATE_CHANGE_FAILURE) return std::nullopt;
  const GstState state = result == GST_STATE_CHANGE_ASYNC ? pending : current;
  if (state == GST_STATE_PLAYING) return GraphState::Running;
  if (state == GST_STATE_PAUSED) return GraphState::Paused;
  return GraphState::Stopped;
}

std::optional<double> GstMediaGraph::Duration() {
  if (!Usable()) return std::nullopt;
  // Asked ten times a second by the end-of-track check: the length is kept until the stream says it changed.
  gint64 ns = -1;
  if (!duration_ && handOver_->OffCurrentFile()) {
    // Playbin may answer with the length of the file handed over (a short file's follower goes as soon as the
    // file is read whole, even before it pre-rolls); the probe that cleared the hand-over knows this one's.
    if (const ProbeAnswer known = FormatProbe::Shared().Known(file_); known.IsPlayable())
      duration_ = known.playable.length;
  } else if (!duration_ && gst_element_query_duration(pipeline_.get(), GST_FORMAT_TIME, &ns) && ns >= 0) {
    duration_ = static_cast<double>(ns) / GST_SECOND;
  }
  // Some ADPCM headers make the parser report too short a length; the end settles it.
  if (playedLength_ && (!duration_ || *playedLength_ > *duration_)) return playedLength_;
  return duration_;
}

std::optional<double> GstMediaGraph::CurrentPosition() {
  if (!Usable()) return std::nullopt;
  // The position query can stop short of the duration at the end of a compressed stream.
  if (atEnd_) return Duration();
  // A graph that is not running stays where it was: one query after it stopped moving is enough.
  if (stillPosition_ || released_) return position_;
  gint64 ns = -1;
  if (gst_element_query_position(pipeline_.get(), GST_FORMAT_TIME, &ns) && ns >= 0) {
    const auto now = HeardPosition::Clock::now();
    // An output that has just lost its server reads about 0 until its error is read off the bus.
    if (!heard_.Read(static_cast<double>(ns) / GST_SECOND, now)) return heard_.Estimate(now);
    position_ = static_cast<double>(ns) / GST_SECOND;
    stillPosition_ = phase_ != Phase::Running;
  }
  return position_;
}

bool GstMediaGraph::SetCurrentPosition(double seconds) {
  if (!Usable()) return false;
  // A file just rendered stands at its start already; a flushing seek there would also throw away a follower
  // that was handed over while it pre-rolled.
  if (unplayed_ && seconds <= 0 && !released_) return true;
  BackOnCurrentFile();
  if (released_) {
    // Taken up at the new place directly: one pre-roll, one seek.
    position_ = std::max(0.0, seconds);
    atEnd_ = false;
  }
  if (!Reacquire() || !SeekTo(seconds)) return false;
  return ResumeIfRunning();
}

std::optional<double> GstMediaGraph::Rate() {
  if (!Usable()) return std::nullopt;
  return rate_;
}

bool GstMediaGraph::SetRate(double rate) {
  if (!Usable() || !(rate > 0)) return false;
  if (rate == rate_) return true;
  rate_ = rate;
  heard_.SetRate(rate_, HeardPosition::Clock::now());
  const bool wasReleased = released_;
  // A follower already at the output goes back too: the seek below must land in the file that is heard.
  BackOnCurrentFile();
  // Another rate is set anew for each file, which a follower would not get.
  if (rate_ != 1.0) handOver_->Withdraw();
  // At the end there is nothing left to play faster; a graph that stands still gets the rate with its next seek.
  if (atEnd_ || wasReleased) return true;
  if (released_) return Reacquire() && ResumeIfRunning();
  return SeekTo(CurrentPosition().value_or(0.0));
}

// A graph taken back while it plays goes on playing.
bool GstMediaGraph::ResumeIfRunning() {
  if (phase_ != Phase::Running || atEnd_) return true;
  const bool ok = gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
  heard_.Move(HeardPosition::Clock::now());
  handOver_->SetRunning(true);
  return ok;
}

std::optional<int> GstMediaGraph::Volume() {
  if (!Usable() || !hasAudio_) return std::nullopt;
  return volume_;
}

bool GstMediaGraph::SetVolume(int volume) {
  if (!Usable() || !hasAudio_) return false;
  volume_ = std::clamp(volume, kSilentVolume, 0);
  ApplyVolume();
  return true;
}

std::optional<int> GstMediaGraph::Balance() {
  if (!Usable() || !panorama_ || !hasAudio_) return std::nullopt;
  gfloat panorama = 0;
  g_object_get(panorama_.get(), "panorama", &panorama, nullptr);
  return static_cast<int>(std::lround(panorama * 10000.0));
}

bool GstMediaGraph::SetBalance(int balance) {
  if (!Usable() || !panorama_ || !hasAudio_) return false;
  const double panorama = std::clamp(balance, -10000, 10000) / 10000.0;
  g_object_set(panorama_.get(), "panorama", static_cast<gfloat>(panorama), nullptr);
  return true;
}

std::optional<int> GstMediaGraph::SourceWidth() {
  const auto info = VideoInfo();
  if (!info) return std::nullopt;
  return GST_VIDEO_INFO_WIDTH(&*info);
}

std::optional<int> GstMediaGraph::SourceHeight() {
  const auto info = VideoInfo();
  if (!info) return std::nullopt;
  return GST_VIDEO_INFO_HEIGHT(&*info);
}

bool GstMediaGraph::CanQueueNext() const { return pipeline_ && phase_ != Phase::Failed && rate_ == 1.0 && !retired_; }

bool GstMediaGraph::QueueNext(const QStringList &paths) {
  if (!paths.isEmpty() && !CanQueueNext()) {
    handOver_->Withdraw();
    return false;
  }
  // Whether each can follow (present, playable, in the sample format of the one before it) is found out in the
  // background and settled when it is due; nothing here waits for a file.
  std::deque<Follower> chosen;
  for (const QString &path : paths) {
    const QByteArray file = PathToBytes(path);
    const auto uri = UriOf(file);
    if (!uri) break;
    chosen.push_back({nextFollowerId_++, path, file, uri.get(), std::nullopt});
  }
  const bool allNamed = chosen.size() == static_cast<std::size_t>(paths.size());
  return handOver_->Queue(std::move(chosen)) && allNamed;
}

void GstMediaGraph::Retire() {
  retired_ = true;
  handOver_->Withdraw();
}

bool GstMediaGraph::SetVideoOwner(quintptr window, int width, int height) {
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

void GstMediaGraph::Reset() {
  releaseTimer_.stop();
  ownEnd_.stop();
  outputLife_->Back();
  followerFailed_ = outputFailed_ = false;
  handOver_->SetRunning(false);
  gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
  DrainBus();
  phase_ = Phase::Empty;
  atEnd_ = settled_ = stillPosition_ = released_ = lengthProbed_ = unplayed_ = false;
  duration_.reset();
  playedLength_.reset();
  position_ = 0;
  rate_ = 1.0;
  volume_ = 0;
  heard_ = HeardPosition();
}

// From here on the graph behaves as an empty one.
bool GstMediaGraph::Fail() {
  releaseTimer_.stop();
  ownEnd_.stop();
  outputLife_->Back();
  phase_ = Phase::Failed;
  released_ = false;
  handOver_->Withdraw();
  if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
  return false;
}

namespace {
gst::ElementPtr ParseBin(const QString &description) {
  GError *rawError = nullptr;
  auto bin = gst::AdoptFloating(gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &rawError));
  gst::ErrorPtr error(rawError);
  if (error) {
    qCInfo(lcMedia) << "audio output" << description << "not usable:" << error->message;
    return nullptr;
  }
  return bin;
}
}  // namespace

// Balance acts just ahead of the output: as playbin's audio-filter it would sit before a second of queued sound,
// and a change would be heard only that much later. The hand-over watches the same point: what passes it is heard.
gst::ElementPtr GstMediaGraph::MakeAudioOutput() const {
  const QString output = audioSink_.isEmpty() ? QStringLiteral("autoaudiosink") : audioSink_;
  // The default method mixes one channel into the other; simple only attenuates one side.
  const QString withBalance =
      QStringLiteral("audiopanorama method=simple name=balance ! audioconvert ! audioresample ! ") + output;
  if (auto sink = ParseBin(withBalance)) return sink;
  return ParseBin(output);  // without the balance element, still play
}

void GstMediaGraph::InstallAudioOutput(gst::ElementPtr output) {
  gfloat panorama = 0;
  if (panorama_) g_object_get(panorama_.get(), "panorama", &panorama, nullptr);
  panorama_.reset(gst_bin_get_by_name(GST_BIN(output.get()), "balance"));
  if (panorama_) g_object_set(panorama_.get(), "panorama", panorama, nullptr);
  if (gst::PadPtr input{gst_element_get_static_pad(output.get(), "sink")}) {
    gst_pad_add_probe(
        input.get(),
        static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_FLUSH |
                                     GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        &HandOver::OnOutputData, handOver_->NewProbeData(), &HandOver::ReleaseProbeData);
  }
  g_object_set(pipeline_.get(), "audio-sink", output.get(), nullptr);
  output_ = std::move(output);
}

bool GstMediaGraph::BuildAudioOutput() {
  auto output = MakeAudioOutput();
  if (!output) return false;
  InstallAudioOutput(std::move(output));
  return true;
}

// Pauses the pipeline and waits, bounded, for it to settle or fail.
bool GstMediaGraph::Preroll() {
  DrainBus();
  settled_ = false;
  handOver_->ExpectOwnStream();
  const auto change = gst_element_set_state(pipeline_.get(), GST_STATE_PAUSED);
  if (change == GST_STATE_CHANGE_FAILURE) {
    DrainBus();
    return false;
  }
  if (change == GST_STATE_CHANGE_ASYNC) {
    // Popped here rather than left for the notifier: an error may mean no ASYNC_DONE ever comes.
    QDeadlineTimer deadline(kSettleTimeout);
    while (!settled_ && phase_ != Phase::Failed && !outputFailed_ && !deadline.hasExpired()) {
      gst::MessagePtr message(
          gst_bus_timed_pop(bus_.get(), gst::ClockTime(std::chrono::milliseconds(deadline.remainingTime()))));
      if (message) Dispatch(message.get());
    }
    if (!settled_) return false;
  }
  return phase_ != Phase::Failed && !outputFailed_;
}

bool GstMediaGraph::SeekTo(double seconds) {
  // An end-of-stream notice still queued belongs to the old segment: handle it before the seek clears the mark.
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
  gst_element_get_state(pipeline_.get(), nullptr, nullptr, gst::ClockTime(kSeekSettleTimeout));
  unplayed_ = false;
  atEnd_ = toEnd;
  position_ = target;
  heard_.Set(target, false, HeardPosition::Clock::now());
  heard_.SetRate(rate_, HeardPosition::Clock::now());
  stillPosition_ = false;
  return true;
}

void GstMediaGraph::ApplyVolume() {
  // Hundredths of a decibel to amplitude; the bottom of the range is silence, not -100 dB.
  const double amplitude = volume_ <= kSilentVolume ? 0.0 : std::pow(10.0, volume_ / 2000.0);
  g_object_set(pipeline_.get(), "volume", amplitude, nullptr);
}

bool GstMediaGraph::HasStream(const char *countProperty) const {
  gint count = 0;
  g_object_get(pipeline_.get(), countProperty, &count, nullptr);
  return count > 0;
}

std::optional<GstVideoInfo> GstMediaGraph::VideoInfo() {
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
void GstMediaGraph::ApplyVideoSink() {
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
bool GstMediaGraph::RebuildVideoOutput() {
  BackOnCurrentFile();
  if (!Reacquire()) return false;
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
bool GstMediaGraph::HoldStill(Phase phase) {
  if (!Usable()) return false;
  phase_ = phase;
  handOver_->SetRunning(false);
  outputLife_->Wanted(false);
  ownEnd_.stop();
  if (released_) return true;  // a released graph already stands still where it was
  heard_.Hold(HeardPosition::Clock::now());
  stillPosition_ = false;
  releaseTimer_.start();
  return gst_element_set_state(pipeline_.get(), GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
}

void GstMediaGraph::DrainBus() {
  if (!bus_) return;
  while (gst::MessagePtr message{gst_bus_pop(bus_.get())}) Dispatch(message.get());
}

void GstMediaGraph::Dispatch(GstMessage *message) {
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
    default:
      break;
  }
}

void GstMediaGraph::OnEndOfStream() {
  // A follower announced now is heard in no more than the output's latency, and the end is its file's, not
  // the one before it.
  AnnounceCommitted();
  handOver_->SetRunning(false);
  if (!atEnd_ && !handOver_->EndedByWithdrawal()) RecordPlayedLength();
  atEnd_ = true;
  heard_.Hold(HeardPosition::Clock::now());
  releaseTimer_.start();  // for when nothing follows this file
  NotifyEndOfStream();
}

// The length actually played, for headers that state too short a one.
void GstMediaGraph::RecordPlayedLength() {
  gint64 ns = -1;
  if (gst_element_query_position(pipeline_.get(), GST_FORMAT_TIME, &ns) && ns > 0) {
    playedLength_ = std::max(playedLength_.value_or(0.0), static_cast<double>(ns) / GST_SECOND);
  }
}

void GstMediaGraph::NotifyEndOfStream() {
  if (retired_) return;
  // Queued, so a listener that replaces this graph does not destroy it under the bus reader; the notifier as
  // context drops the call if the graph is gone by then.
  QMetaObject::invokeMethod(
      notifier_.get(),
      [this] {
        const auto owner = service_.lock();
        if (retired_ || !owner || !*owner) return;
        emit(*owner)->EndOfStream();
      },
      Qt::QueuedConnection);
}

namespace {
// Errors and warnings go to the log; what an error does to the graph is up to the caller.
void Log(GstMessage *message, const char *kind, void (*parse)(GstMessage *, GError **, gchar **)) {
  GError *rawError = nullptr;
  gchar *rawDebug = nullptr;
  parse(message, &rawError, &rawDebug);
  gst::ErrorPtr error(rawError);
  gst::CharPtr debug(rawDebug);
  qCInfo(lcMedia) << "media" << kind << (error ? error->message : "") << debug.get();
}
}  // namespace

void GstMediaGraph::OnError(GstMessage *message) {
  Log(message, "error:", gst_message_parse_error);
  switch (SourceOf(message)) {
    case ErrorSource::Output:
      return OnOutputFailed();
    case ErrorSource::Follower:
      return OnFollowerFailed();
    case ErrorSource::CurrentFile:
      // On the way back the output is what was tried; the file played a moment ago.
      if (reacquiring_) {
        outputFailed_ = true;
        return;
      }
      // What is left of a lost output's stream fails after it: it is gone with the output.
      if (outputLife_->IsLost()) return;
      Fail();
      return;
  }
}

namespace {
// The decoding group an element belongs to: playbin makes one per file it is given, named by its address.
gst::CharPtr GroupUriOf(GstObject *source) {
  gst::ObjectPtr<GstObject> at(source ? GST_OBJECT(gst_object_ref(source)) : nullptr);
  while (at) {
    if (g_strcmp0(G_OBJECT_TYPE_NAME(at.get()), "GstURIDecodeBin") == 0) {
      gchar *uri = nullptr;
      g_object_get(at.get(), "uri", &uri, nullptr);
      return gst::CharPtr(uri);
    }
    at.reset(gst_object_get_parent(at.get()));
  }
  return nullptr;
}
}  // namespace

GstMediaGraph::ErrorSource GstMediaGraph::SourceOf(GstMessage *message) const {
  GstObject *source = GST_MESSAGE_SRC(message);
  if (output_ && source &&
      (source == GST_OBJECT(output_.get()) || gst_object_has_as_ancestor(source, GST_OBJECT(output_.get()))))
    return ErrorSource::Output;
  if (const auto group = GroupUriOf(source))
    return uri_ == group.get() ? ErrorSource::CurrentFile : ErrorSource::Follower;
  // Between the groups and the output (playbin's own joins): once a follower failed, what follows is its doing.
  return followerFailed_ ? ErrorSource::Follower : ErrorSource::CurrentFile;
}

void GstMediaGraph::OnFollowerFailed() {
  if (followerFailed_) return;
  followerFailed_ = true;
  handOver_->Withdraw();
  if (phase_ == Phase::Running) WatchOwnEnd();
}

// Polled only after a follower failed, and only while running: the current file's end, which nothing else tells.
void GstMediaGraph::WatchOwnEnd() {
  if (!followerFailed_ || atEnd_ || phase_ != Phase::Running || released_) return;
  const double end = Duration().value_or(0.0);
  gint64 ns = -1;
  const bool known = gst_element_query_position(pipeline_.get(), GST_FORMAT_TIME, &ns) && ns >= 0;
  const double at = known ? static_cast<double>(ns) / GST_SECOND : position_;
  const double left = (end - at) / std::max(rate_, 0.01);
  if (left > 0.005 && (!known || at > position_ || left > 0.05)) {
    position_ = at;
    // The output's own buffer is played too before the sound stops: look again once it could have.
    ownEnd_.start(
        std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(left)) + 20ms,
                   20ms, 1000ms));
    return;
  }
  handOver_->SetRunning(false);
  atEnd_ = true;
  releaseTimer_.start();
  NotifyEndOfStream();
}

void GstMediaGraph::OnWarning(GstMessage *message) { Log(message, "warning:", gst_message_parse_warning); }

void GstMediaGraph::OnAsyncDone(GstMessage *message) {
  if (GST_MESSAGE_SRC(message) == GST_OBJECT(pipeline_.get())) settled_ = true;
}

void GstMediaGraph::OnDurationChanged() {
  // A follower on its way changes nothing of the file still playing; its own start resets the length.
  if (lengthProbed_ || handOver_->InFlight()) return;
  duration_.reset();
}

void GstMediaGraph::FollowerHeard(const Follower &heard) {
  if (retired_) return;
  handOver_->Adopt(heard);
  uri_ = heard.uri;
  file_ = heard.file;
  // The graph goes on answering with the last file's length for a while; this one was found beforehand.
  duration_ = heard.length;
  lengthProbed_ = duration_.has_value();
  atEnd_ = stillPosition_ = false;
  playedLength_.reset();
  position_ = 0;
  heard_.Set(0, phase_ == Phase::Running, HeardPosition::Clock::now());
  hasAudio_ = HasStream("n-audio");
  if (const auto owner = service_.lock(); owner && *owner) emit(*owner)->NextStarted(heard.name);
}

void GstMediaGraph::AnnounceCommitted() {
  for (const Follower &heard : handOver_->TakeCommitted()) FollowerHeard(heard);
}

void GstMediaGraph::FollowerTaken(const Follower &taken) {
  if (retired_) return;
  if (const auto owner = service_.lock(); owner && *owner) emit(*owner)->NextHandedOver(taken.name);
}

void GstMediaGraph::BackOnCurrentFile() {
  if (!handOver_->OffCurrentFile()) return;
  if (!released_) {
    if (handOver_->HasCommitted()) {
      // Not heard yet: the current file plays out from where the output stood, the follower after it.
      const double held = handOver_->MeasureHeldAndTakeBackAll();
      position_ = std::max(0.0, Duration().value_or(0.0) - held);
      heard_.Set(position_, false, HeardPosition::Clock::now());
      atEnd_ = false;
    } else {
      CurrentPosition();
    }
    ReleaseHere();
    stillPosition_ = true;
  }
  handOver_->BackToCurrentFile();
}

}  // namespace tallowick::gstimpl
