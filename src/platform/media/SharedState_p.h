// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Everything the user-interface thread, a graph's decoding thread and the output's thread share, in one place.
// Each struct is guarded by the one mutex named above it; nothing here is touched without it.
#include <gst/gst.h>

#include <QByteArray>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace tallowick::media {

// The output's fixed format: every file is converted to it while it is decoded, so any file joins any other.
inline constexpr int kRate = 48000;
inline constexpr int kChannels = 2;
inline constexpr int kFrameBytes = kChannels * static_cast<int>(sizeof(float));

struct BufferUnref {
  void operator()(GstBuffer *buffer) const { gst_buffer_unref(buffer); }
};
using BufferPtr = std::unique_ptr<GstBuffer, BufferUnref>;

// Decoded sound of one file, placed on the timeline: frame t0 of the timeline is frame fileFrame of file fileId.
struct Chunk {
  std::int64_t t0 = 0;
  int fileId = 0;
  std::int64_t fileFrame = 0;
  std::int64_t frames = 0;
  BufferPtr samples;  // F32 interleaved stereo at kRate
  std::int64_t End() const { return t0 + frames; }
};

// What the output thread tells a graph: a file's first sample was heard, or the last sample of all.
enum class HeardEvent { FileStarted, Ended };
// What the decoding thread tells a graph: a follower is being decoded into the timeline, or could not be; a file was
// decoded to its end, which tells its real length.
enum class DecodeEvent { HandedOver, FollowerFailed, Measured };

// A file queued to follow, not yet handed over to the decoding thread.
struct QueuedFollower {
  int id = 0;
  QByteArray path;
};

// What a decoder found out about its file when it opened it.
struct FileFacts {
  std::optional<double> duration;  // seconds
  bool hasAudio = false;
  std::optional<std::pair<int, int>> videoSize;  // of a video stream, which is decoded and dropped
};

// Guarded by Timeline::mutex_.
struct TimelineState {
  std::deque<Chunk> chunks;         // decoded and not yet heard whole, in the order they are played
  std::int64_t decodedEnd = 0;      // the timeline frame after the last chunk
  std::int64_t heard = 0;           // timeline frames the output has played
  int heardFile = -1;               // the file of the last frame heard, or the one about to start
  std::int64_t heardFileFrame = 0;  // frames of that file heard
  double heardPace = 0;             // timeline frames a second the output played at the last reading; 0: still
  std::chrono::steady_clock::time_point heardAt;  // when heard was last read
  bool complete = false;                          // nothing more is decoded: the timeline ends at decodedEnd
  bool ended = false;                             // the output played the last frame of a complete timeline
  std::uint64_t epoch = 1;               // bumped when what reached the output is no longer what is to be heard
  std::uint64_t countsFrom = 1;          // the oldest epoch whose count of frames played still tells what was heard:
                                         // only a seek moves it, the other flushes start again from what is heard
  bool eosPushed = false;                // the output was given the end of the stream in this epoch
  std::int64_t pushed = 0;               // the timeline frame after the last one handed to the output in this epoch
  std::int64_t origin = 0;               // the timeline frame the output starts from after the last flush
  std::uint64_t generation = 1;          // bumped by a seek: chunks decoded before it are dropped
  std::optional<std::int64_t> seekTo;    // a seek of heardFile the decoding thread has not made yet
  std::set<int> withdrawn;               // files whose chunks are dropped, decoded or still to come
  std::uint64_t requests = 0;            // bumped at each seek, withdrawal or queue: the decoding thread looks again
  std::deque<QueuedFollower> followers;  // queued to follow, in order, not yet taken by the decoding thread
  bool stopDecoding = false;             // the graph is going: the decoding thread leaves
  std::int64_t wakeDecoderBelow = 0;     // the decoding thread sleeps until this little is decoded ahead
  bool outputStarved = false;            // the output found nothing to push: the next chunk wakes it
  std::function<void()> wakeOutput;      // set by the output playing this timeline
};

// Guarded by Timeline::listenerMutex_: who hears the threads' news, cleared when the graph goes, so no thread
// posts to a graph that is being destroyed.
struct TimelineListener {
  std::function<void(HeardEvent, int fileId)> heard;
  std::function<void(DecodeEvent, int fileId, const FileFacts &facts)> decoded;
};

// Guarded by Output::mutex_: what the user-interface thread wants of the output, read by the output's thread.
struct OutputWish {
  std::shared_ptr<class Timeline> timeline;  // the timeline being played, if any
  bool playing = false;
  double rate = 1.0;
  double volume = 1.0;           // amplitude
  double balance = 0.0;          // -1..1
  std::uint64_t rateChange = 0;  // bumped at each new rate: the output replays from what is heard
  std::uint64_t changes = 0;     // bumped at each wish, so the thread wakes for it
  std::uint64_t pokes = 0;       // bumped when something the thread waits on may have changed (a seek, the server)
  bool quit = false;
};

// Guarded by Output::mutex_: what the output's thread reports back.
struct OutputReport {
  int releases = 0;           // times it let the output go while idle
  int attempts = 0;           // times it tried to open a sink
  bool open = false;          // a sink is open (paused or playing)
  bool lost = false;          // the sink failed, or only a silent stand-in answered; retried while playing is wanted
  bool waiting = false;       // lost while playing is wanted: a retry is due
  std::uint64_t applied = 0;  // the last wish (OutputWish::changes) carried out
};

// Lock-free, written by whichever thread of the open sink posts its failure, read by the output's thread: when the
// sound stopped, so what was heard up to then is known without asking a sink that is gone.
struct OutputAlarm {
  std::atomic<std::int64_t> failedAtNs{0};  // steady clock, nanoseconds; 0 while the open sink has not failed
};

}  // namespace tallowick::media
