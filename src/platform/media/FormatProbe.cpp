// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/FormatProbe_p.h"

#include <gst/pbutils/pbutils.h>

#include <QHash>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/media/GstPtr_p.h"
#include "platform/media/GstTime_p.h"
#include "platform/media/PcmReader_p.h"

namespace tallowick::media {

namespace {

// The identity of a file's contents as far as the probe cares: a rewritten file is probed again.
struct Stamp {
  qint64 size = -1, seconds = 0, nanoseconds = 0;
  bool operator==(const Stamp &) const = default;
};

std::optional<Stamp> StampOf(const QByteArray &file) {
  struct stat st {};
  if (::stat(file.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Stamp{st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// A plain WAV, the common case, read from its header in microseconds: a run of short files needs each answer
// before the file ahead of it is read whole, which a discoverer's pre-roll cannot give. Anything else (compressed,
// odd layouts, past 2 GiB where the parser caps the data) is left to the discoverer.
std::optional<Playable> ReadPcmHeader(const QByteArray &file, qint64 size) {
  constexpr qint64 kParserCap = qint64(1) << 31;
  if (size < 44 || size >= kParserCap) return std::nullopt;
  const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const std::optional<PcmLayout> layout = ReadPcmLayout(fd, size);
  ::close(fd);
  if (!layout) return std::nullopt;
  return Playable{static_cast<double>(layout->dataBytes / layout->blockAlign) / layout->rate,
                  SampleFormat{layout->rate, layout->channels, layout->bits}};
}

// A local file's discovery takes milliseconds; one still running after this gives no answer.
constexpr std::chrono::seconds kDiscoverTimeout{2};

std::optional<Playable> Discover(const QByteArray &uri) {
  GError *rawError = nullptr;
  gst::GObjectPtr<GstDiscoverer> discoverer(gst_discoverer_new(gst::ClockTime(kDiscoverTimeout), &rawError));
  gst::ErrorPtr error(rawError);
  if (!discoverer) return std::nullopt;
  rawError = nullptr;
  gst::GObjectPtr<GstDiscovererInfo> info(gst_discoverer_discover_uri(discoverer.get(), uri.constData(), &rawError));
  error.reset(rawError);
  if (!info || gst_discoverer_info_get_result(info.get()) != GST_DISCOVERER_OK) return std::nullopt;
  std::optional<Playable> playable;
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
  return playable;
}

constexpr qsizetype kMaxKnown = 4096;
// A burst of new choices (an import in random order) asks for many files; only the newest still matter.
constexpr std::size_t kMaxPending = 16;

}  // namespace

struct FormatProbe::Impl {
  struct Answer {
    Stamp stamp;
    std::optional<Playable> playable;
  };
  struct Request {
    QByteArray file, uri;
  };

  std::mutex mutex;
  std::condition_variable_any changed;
  QHash<QByteArray, Answer> known;
  std::deque<Request> pending;
  // Last, so the worker stops before anything it uses goes.
  std::jthread worker;

  // Under the lock.
  ProbeAnswer Lookup(const QByteArray &file, const std::optional<Stamp> &stamp) const {
    if (!stamp) return {ProbeAnswer::Kind::Unplayable, {}};  // gone or not a file: nothing to play
    const auto it = known.constFind(file);
    if (it == known.cend() || !(it->stamp == *stamp)) return {};
    if (!it->playable) return {ProbeAnswer::Kind::Unplayable, {}};
    return {ProbeAnswer::Kind::Playable, *it->playable};
  }

  void Run(const std::stop_token &stop) {
    std::unique_lock lock(mutex);
    for (;;) {
      if (!changed.wait(lock, stop, [this] { return !pending.empty(); })) return;
      const Request next = pending.front();
      pending.pop_front();
      lock.unlock();
      const auto stamp = StampOf(next.file);
      lock.lock();
      if (Lookup(next.file, stamp).IsKnown()) continue;
      lock.unlock();
      auto playable = stamp ? ReadPcmHeader(next.file, stamp->size) : std::nullopt;
      if (!playable) playable = Discover(next.uri);
      lock.lock();
      if (known.size() > kMaxKnown) known.clear();
      if (stamp) known.insert(next.file, {*stamp, playable});
    }
  }
};

FormatProbe::FormatProbe() : impl_(std::make_unique<Impl>()) {
  impl_->worker = std::jthread([impl = impl_.get()](const std::stop_token &stop) { impl->Run(stop); });
}

// The worker is asked to stop and joined by the jthread before the rest of Impl goes.
FormatProbe::~FormatProbe() = default;

FormatProbe &FormatProbe::Shared() {
  static FormatProbe probe;
  return probe;
}

void FormatProbe::Request(const QByteArray &file, const QByteArray &uri) {
  const auto stamp = StampOf(file);
  const std::lock_guard lock(impl_->mutex);
  if (impl_->Lookup(file, stamp).IsKnown()) return;
  for (const auto &queued : impl_->pending)
    if (queued.file == file) return;
  // The newest asked first: older requests are for choices that have likely been made again since.
  impl_->pending.push_front({file, uri});
  if (impl_->pending.size() > kMaxPending) impl_->pending.pop_back();
  impl_->changed.notify_all();
}

ProbeAnswer FormatProbe::Known(const QByteArray &file) {
  const auto stamp = StampOf(file);
  const std::lock_guard lock(impl_->mutex);
  return impl_->Lookup(file, stamp);
}

ProbeAnswer FormatProbe::KnownOrHeader(const QByteArray &file) {
  const auto stamp = StampOf(file);
  {
    const std::lock_guard lock(impl_->mutex);
    if (const ProbeAnswer known = impl_->Lookup(file, stamp); known.IsKnown()) return known;
  }
  const auto playable = ReadPcmHeader(file, stamp->size);
  if (!playable) return {};
  const std::lock_guard lock(impl_->mutex);
  impl_->known.insert(file, {*stamp, playable});
  return {ProbeAnswer::Kind::Playable, *playable};
}

}  // namespace tallowick::media
