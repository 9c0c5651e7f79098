// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sound of one graph laid end to end: decoded chunks tagged with their file and place in it, kept until the
// output has played them. What is heard is worked out here from the count of frames the output played, never from
// what the decoders or the output were last told.
//
// A file's stages on the timeline, every one it can be in:
//   queued      a follower named by QueueNext, not yet taken by the decoding thread (state_.followers)
//   decoding    its chunks are being appended after the file before it (NextHandedOver was told)
//   at output   some of its chunks were pushed to the output, none heard yet
//   heard       the output's count of frames played passed its first frame (NextStarted: it is now the current file)
//   withdrawn   dropped at any stage before heard; if any of it reached the output, the output is flushed and
//               pushes again from the frame heard, so not one sample of it is heard
// and the timeline as a whole:
//   filling     decoding ahead of what is heard, at most a bounded time
//   complete    everything to play is decoded; its end is pushed once the output reaches it
//   ended       the output played the last frame (EndOfStream); only a seek or a late follower reopens it
// A seek or a change of speed starts a new epoch: chunks of the old one are dropped and the output flushes.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/media/SharedState_p.h"

namespace tallowick::media {

class Timeline {
 public:
  // Where the sound stands, as the user hears it.
  struct Heard {
    int fileId = -1;
    std::int64_t fileFrame = 0;
    bool ended = false;
  };
  // What the decoding thread is asked to do when it wakes.
  struct DecodeWork {
    bool stop = false;
    std::uint64_t requests = 0;
    std::uint64_t generation = 0;
    std::optional<std::int64_t> seekTo;  // of seekFile
    int seekFile = -1;
    std::set<int> withdrawn;
  };
  // What the output thread is to push next.
  struct PushSlice {
    BufferPtr samples;  // empty when nothing is ready
    std::int64_t frames = 0;
    bool endOfStream = false;  // everything was pushed
  };

  explicit Timeline(int firstFile);

  // The decoding thread's side.
  // False when the chunk was decoded for a seek since overtaken, or for a file withdrawn since.
  bool Append(std::uint64_t generation, int fileId, std::int64_t fileFrame, BufferPtr samples);
  // Returns at once with a request not yet seen, else once there is room ahead of what is heard, else at timeout.
  DecodeWork WaitForWork(std::uint64_t seenRequests, std::int64_t lookAhead, std::chrono::milliseconds timeout);
  std::optional<QueuedFollower> TakeFollower();
  // Forgets the followers queued and not yet taken.
  void DropFollowers();
  void MarkComplete(std::uint64_t generation);
  // A follower came after the timeline was complete: false when the output played its end. One whose end the
  // output holds already starts again from what is heard, so the follower joins it.
  bool Reopen(std::uint64_t generation);
  // The seek was made: chunks of this generation may come.
  void SeekDone(std::uint64_t generation);

  // The user-interface thread's side.
  // False when there was nothing to do: the sound stands still at that very frame (a file about to start from its
  // beginning), so what was decoded from there is kept.
  bool Seek(int fileId, std::int64_t fileFrame);
  // Drops the files named, decoded or queued, none of which may come before one that stays; the output starts again
  // from what is heard if any of them reached it.
  void Withdraw(const std::set<int> &fileIds);
  // Queues followers after those queued already.
  void AppendFollowers(std::deque<QueuedFollower> followers);
  void StopDecoding();
  // Between the output's readings the sound goes on at the pace last read, within the file heard and what was pushed.
  Heard Now() const;
  bool EndOfStreamPushed() const;
  // The output played the last frame: nothing more is to be heard until a seek.
  bool Ended() const;

  // The output thread's side.
  // The output starts again from the frame heard, at the next flush.
  void Replay();
  // The output stopped playing this timeline (paused, left, or its sink gone): what is heard stays where it was read.
  void StandStill();
  // Called when a chunk comes while the output waits for one; empty to stop.
  void SetOutputWaker(std::function<void()> wake);
  // The epoch the output must flush to, with the frame it starts from, when it is not the one given.
  std::optional<std::pair<std::uint64_t, std::int64_t>> FlushNeeded(std::uint64_t epoch) const;
  PushSlice Slice(std::uint64_t epoch, std::int64_t from, std::int64_t maxFrames);
  void NoteEndOfStreamPushed(std::uint64_t epoch);
  // The output played up to timeline frame heard, and plays on at pace frames a second (0: it stands still); returns
  // what the user now hears for the first time. A count from before a flush that starts again from what is heard
  // still counts, and moves where it starts from.
  std::vector<std::pair<HeardEvent, int>> SetHeard(std::uint64_t epoch, std::int64_t heard, double pace = 0);
  // The output played everything it was given.
  std::vector<std::pair<HeardEvent, int>> SetEnded(std::uint64_t epoch);
  // The first frame after heard at which the user hears something new (another file's start, or the end of a
  // complete timeline); none when nothing decoded yet marks one.
  std::optional<std::int64_t> NextMark(std::uint64_t epoch, std::int64_t heard) const;

  // News for the graph, from any thread; dropped once the graph stopped listening.
  void Listen(TimelineListener listener);
  void PostHeard(HeardEvent event, int fileId);
  void PostDecoded(DecodeEvent event, int fileId, const FileFacts &facts = {});

 private:
  std::vector<std::pair<HeardEvent, int>> AdvanceLocked(std::int64_t heard);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  TimelineState state_;

  std::mutex listenerMutex_;
  TimelineListener listener_;
};

}  // namespace tallowick::media
