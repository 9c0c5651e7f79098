// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/GstFormatProbe_p.h"

#include <gst/pbutils/pbutils.h>

#include <QHash>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <sys/stat.h>

#include "platform/GstPtr_p.h"

namespace tallowick::gstimpl {

namespace {

// The identity of a file's contents as far as the probe cares: a rewritten file is probed again.
struct Stamp {
  // An answer stays valid only while size and modification time, to the nanosecond, all match the
  // file's.
  qint64 size = -1, seconds = 0, nanoseconds = 0;
  bool operator==(const Stamp &) const = default;
};

// Nullopt for a path stat cannot read and for anything not a regular file, such as a folder or a
// FIFO.
std::optional<Stamp> StampOf(const QByteArray &file) {
  struct stat st {};
  if (::stat(file.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Stamp{st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// Blocks for up to two seconds on a discoverer of its own; only the first audio stream's rate,
// channels and depth count. No audio or an unknown duration gives nullopt; 3500000000 ns gives a
// length of 3.5 seconds.
std::optional<Playable> Discover(const QByteArray &uri) {
  GError *rawError = nullptr;
  gst::GObjectPtr<GstDiscoverer> discoverer(gst_discoverer_new(2 * GST_SECOND, &rawError));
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

// Past this size the cache is emptied whole, not trimmed.
constexpr qsizetype kMaxKnown = 4096;
// A burst of new choices (an import in random order) asks for many files; only the newest still matter.
constexpr std::size_t kMaxPending = 16;

}  // namespace

// The mutex guards known, pending and stopping, shared by the calling threads and the worker;
// changed wakes the worker for new requests and every waiting Await when an answer lands.
struct FormatProbe::Impl {
  struct Answer {
    Stamp stamp;
    std::optional<Playable> playable;
  };
  struct Request {
    QByteArray file, uri;
  };

  std::mutex mutex;
  std::condition_variable changed;
  QHash<QByteArray, Answer> known;
  std::deque<Request> pending;
  bool stopping = false;
  std::thread worker;

  // Under the lock.
  std::optional<std::optional<Playable>> Lookup(const QByteArray &file, const std::optional<Stamp> &stamp) const {
    // Outer nullopt means not known yet; an inner nullopt is a known answer of nothing playable.
    if (!stamp) return std::optional<Playable>();  // gone or not a file: nothing to play
    const auto it = known.constFind(file);
    if (it == known.cend() || !(it->stamp == *stamp)) return std::nullopt;
    return it->playable;
  }

  void Run() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return stopping || !pending.empty(); });
      if (stopping) return;
      const Request next = pending.front();
      pending.pop_front();
      // Stamped again when taken off the queue, so a file answered or rewritten since its request
      // is judged as it is now.
      const auto stamp = StampOf(next.file);
      if (Lookup(next.file, stamp)) continue;
      // Discovery runs unlocked so requests and lookups go on meanwhile.
      lock.unlock();
      auto playable = Discover(next.uri);
      lock.lock();
      if (known.size() > kMaxKnown) known.clear();
      // A file gone by now gets no entry: Lookup already answers nothing playable for a missing
      // stamp.
      if (stamp) known.insert(next.file, {*stamp, playable});
      changed.notify_all();
    }
  }
};

FormatProbe::FormatProbe() : impl_(new Impl) {
  impl_->worker = std::thread([this] { impl_->Run(); });
}

FormatProbe::~FormatProbe() {
  {
    const std::lock_guard lock(impl_->mutex);
    // Set under the lock so the worker cannot miss it between its check and its wait.
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  // Waits out a discovery in progress.
  impl_->worker.join();
  delete impl_;
}

// One probe for the process, its worker started on first use and joined at static destruction.
FormatProbe &FormatProbe::Shared() {
  static FormatProbe probe;
  return probe;
}

void FormatProbe::Request(const QByteArray &file, const QByteArray &uri) {
  const auto stamp = StampOf(file);
  const std::lock_guard lock(impl_->mutex);
  // Already answered for the current stamp, or already queued: nothing new is asked.
  if (impl_->Lookup(file, stamp)) return;
  for (const auto &queued : impl_->pending)
    if (queued.file == file) return;
  // The newest asked first: older requests are for choices that have likely been made again since.
  impl_->pending.push_front({file, uri});
  // Beyond kMaxPending the oldest request at the back is dropped; a seventeenth waiting request
  // pushes out the first.
  if (impl_->pending.size() > kMaxPending) impl_->pending.pop_back();
  impl_->changed.notify_all();
}

std::optional<Playable> FormatProbe::Await(const QByteArray &file, const QByteArray &uri,
                                           std::chrono::milliseconds timeout) {
  const auto stamp = StampOf(file);
  // Not a regular file: nothing is queued.
  if (!stamp) return std::nullopt;
  Request(file, uri);
  std::unique_lock lock(impl_->mutex);
  std::optional<std::optional<Playable>> answer;
  impl_->changed.wait_for(lock, timeout, [&] {
    answer = impl_->Lookup(file, stamp);
    return answer.has_value() || impl_->stopping;
  });
  // Nullopt alike for nothing playable, no answer within timeout, and a stopping probe.
  return answer ? *answer : std::nullopt;
}

// Never waits or queues; outer nullopt until the file is answered for its current stamp.
std::optional<std::optional<Playable>> FormatProbe::Known(const QByteArray &file) {
  const auto stamp = StampOf(file);
  const std::lock_guard lock(impl_->mutex);
  return impl_->Lookup(file, stamp);
}

}  // namespace tallowick::gstimpl
