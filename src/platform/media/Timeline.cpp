// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/Timeline_p.h"

#include <algorithm>

namespace tallowick::media {

Timeline::Timeline(int firstFile) { state_.heardFile = firstFile; }

bool Timeline::Append(std::uint64_t generation, int fileId, std::int64_t fileFrame, BufferPtr samples) {
  const auto frames = static_cast<std::int64_t>(gst_buffer_get_size(samples.get()) / kFrameBytes);
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    if (generation != state_.generation || state_.seekTo || state_.withdrawn.contains(fileId) || frames == 0)
      return false;
    // A file's start is a moment the output times its wake-ups by.
    const bool newFile = !state_.chunks.empty() && state_.chunks.back().fileId != fileId;
    Chunk chunk;
    chunk.t0 = state_.decodedEnd;
    chunk.fileId = fileId;
    chunk.fileFrame = fileFrame;
    chunk.frames = frames;
    chunk.samples = std::move(samples);
    state_.decodedEnd += frames;
    state_.chunks.push_back(std::move(chunk));
    // The first sound after a Start or a seek goes out as soon as it is decoded, not at the output's next tick.
    if (state_.outputStarved || newFile) {
      state_.outputStarved = false;
      wake = state_.wakeOutput;
    }
  }
  if (wake) wake();
  return true;
}

Timeline::DecodeWork Timeline::WaitForWork(std::uint64_t seenRequests, std::int64_t lookAhead,
                                           std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // Once it is a full look-ahead ahead, the thread sleeps until a quarter of it was heard: it decodes in batches, a
  // few times a second, rather than waking at every frame the output counts.
  const bool full = state_.decodedEnd - state_.heard >= lookAhead;
  state_.wakeDecoderBelow = full ? lookAhead - lookAhead / 4 : lookAhead;
  wake_.wait_for(lock, timeout, [&] {
    return state_.stopDecoding || state_.requests != seenRequests ||
           state_.decodedEnd - state_.heard < state_.wakeDecoderBelow;
  });
  DecodeWork work;
  work.stop = state_.stopDecoding;
  work.requests = state_.requests;
  work.generation = state_.generation;
  work.seekTo = state_.seekTo;
  work.seekFile = state_.heardFile;
  work.withdrawn = state_.withdrawn;
  if (!work.stop && state_.requests == seenRequests && state_.decodedEnd - state_.heard >= lookAhead)
    work.generation = 0;  // no room: nothing to decode yet
  return work;
}

std::optional<QueuedFollower> Timeline::TakeFollower() {
  std::lock_guard lock(mutex_);
  while (!state_.followers.empty()) {
    QueuedFollower next = std::move(state_.followers.front());
    state_.followers.pop_front();
    if (!state_.withdrawn.contains(next.id)) return next;
  }
  return std::nullopt;
}

void Timeline::MarkComplete(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (generation == state_.generation && !state_.seekTo) state_.complete = true;
}

void Timeline::DropFollowers() {
  std::lock_guard lock(mutex_);
  state_.followers.clear();
}

bool Timeline::Reopen(std::uint64_t generation) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    if (generation != state_.generation || state_.ended) return false;
    if (state_.eosPushed) {
      // Only for a follower: starting the output again from what is heard is not free.
      if (state_.followers.empty()) return false;
      ++state_.epoch;
      state_.origin = state_.pushed = state_.heard;
      state_.eosPushed = false;
      wake = state_.wakeOutput;
    }
    state_.complete = false;
  }
  // The output must take the end back before it plays it.
  if (wake) wake();
  return true;
}

void Timeline::SeekDone(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (generation == state_.generation) state_.seekTo.reset();
}

bool Timeline::Seek(int fileId, std::int64_t fileFrame) {
  {
    std::lock_guard lock(mutex_);
    if (state_.heardFile == fileId && state_.heardFileFrame == fileFrame && state_.heardPace == 0 && !state_.ended &&
        !state_.seekTo)
      return false;
    state_.chunks.clear();
    state_.decodedEnd = state_.heard;
    state_.heardFile = fileId;
    state_.heardFileFrame = fileFrame;
    state_.heardPace = 0;
    state_.complete = state_.ended = false;
    ++state_.generation;
    state_.seekTo = fileFrame;
    ++state_.epoch;
    state_.countsFrom = state_.epoch;
    state_.origin = state_.pushed = state_.heard;
    state_.eosPushed = false;
    ++state_.requests;
  }
  wake_.notify_all();
  return true;
}

void Timeline::Withdraw(const std::set<int> &fileIds) {
  std::function<void()> wakeOutput;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(state_.followers, [&](const QueuedFollower &f) { return fileIds.contains(f.id); });
    // The file heard now cannot be taken back.
    for (const int id : fileIds)
      if (id != state_.heardFile) state_.withdrawn.insert(id);
    const auto dropped = [&](const Chunk &c) { return state_.withdrawn.contains(c.fileId); };
    const auto firstDropped = std::find_if(state_.chunks.begin(), state_.chunks.end(), dropped);
    if (firstDropped != state_.chunks.end()) {
      const std::int64_t cut = std::max(firstDropped->t0, state_.heard);
      state_.chunks.erase(firstDropped, state_.chunks.end());
      const bool reachedOutput = state_.eosPushed || state_.pushed > cut;
      state_.decodedEnd = cut;
      if (reachedOutput) {
        // What the output holds beyond the cut must never be heard: it starts again from here.
        ++state_.epoch;
        state_.origin = state_.pushed = state_.heard;
        state_.eosPushed = false;
        wakeOutput = state_.wakeOutput;
      }
    }
    ++state_.requests;
  }
  wake_.notify_all();
  // At once: what the output holds of the dropped file is soon heard.
  if (wakeOutput) wakeOutput();
}

void Timeline::AppendFollowers(std::deque<QueuedFollower> followers) {
  {
    std::lock_guard lock(mutex_);
    for (QueuedFollower &follower : followers) state_.followers.push_back(std::move(follower));
    ++state_.requests;
  }
  wake_.notify_all();
}

void Timeline::StopDecoding() {
  {
    std::lock_guard lock(mutex_);
    state_.stopDecoding = true;
  }
  wake_.notify_all();
}

Timeline::Heard Timeline::Now() const {
  std::lock_guard lock(mutex_);
  Heard now{state_.heardFile, state_.heardFileFrame, state_.ended};
  if (state_.heardPace <= 0 || state_.ended) return now;
  std::int64_t fileEnd = state_.heard;
  for (const Chunk &chunk : state_.chunks) {
    if (chunk.fileId != state_.heardFile) break;
    fileEnd = chunk.End();
  }
  const double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - state_.heardAt).count();
  const auto onward = static_cast<std::int64_t>(since * state_.heardPace);
  now.fileFrame +=
      std::clamp<std::int64_t>(onward, 0, std::max<std::int64_t>(0, std::min(fileEnd, state_.pushed) - state_.heard));
  return now;
}

bool Timeline::EndOfStreamPushed() const {
  std::lock_guard lock(mutex_);
  return state_.eosPushed;
}

bool Timeline::Ended() const {
  std::lock_guard lock(mutex_);
  return state_.ended;
}

void Timeline::StandStill() {
  std::lock_guard lock(mutex_);
  state_.heardPace = 0;
}

void Timeline::SetOutputWaker(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  state_.wakeOutput = std::move(wake);
  state_.outputStarved = false;
}

void Timeline::Replay() {
  std::lock_guard lock(mutex_);
  state_.heardPace = 0;
  ++state_.epoch;
  state_.origin = state_.pushed = state_.heard;
  state_.eosPushed = false;
}

std::optional<std::pair<std::uint64_t, std::int64_t>> Timeline::FlushNeeded(std::uint64_t epoch) const {
  std::lock_guard lock(mutex_);
  if (epoch == state_.epoch) return std::nullopt;
  return std::make_pair(state_.epoch, state_.origin);
}

Timeline::PushSlice Timeline::Slice(std::uint64_t epoch, std::int64_t from, std::int64_t maxFrames) {
  std::lock_guard lock(mutex_);
  PushSlice slice;
  if (epoch != state_.epoch || state_.ended) return slice;
  if (from >= state_.decodedEnd) {
    slice.endOfStream = state_.complete && !state_.eosPushed;
    state_.outputStarved = !state_.complete;
    return slice;
  }
  for (const Chunk &chunk : state_.chunks) {
    if (from < chunk.t0 || from >= chunk.End()) continue;
    slice.frames = std::min(maxFrames, chunk.End() - from);
    slice.samples.reset(gst_buffer_copy_region(chunk.samples.get(), GST_BUFFER_COPY_MEMORY,
                                               static_cast<gsize>((from - chunk.t0) * kFrameBytes),
                                               static_cast<gsize>(slice.frames * kFrameBytes)));
    if (!slice.samples) slice.frames = 0;
    state_.pushed = std::max(state_.pushed, from + slice.frames);
    break;
  }
  return slice;
}

void Timeline::NoteEndOfStreamPushed(std::uint64_t epoch) {
  std::lock_guard lock(mutex_);
  if (epoch == state_.epoch) state_.eosPushed = true;
}

std::vector<std::pair<HeardEvent, int>> Timeline::SetHeard(std::uint64_t epoch, std::int64_t heard, double pace) {
  std::vector<std::pair<HeardEvent, int>> events;
  {
    std::lock_guard lock(mutex_);
    if (epoch < state_.countsFrom || epoch > state_.epoch || state_.ended) return events;
    events = AdvanceLocked(std::clamp(heard, state_.heard, state_.decodedEnd));
    // Read just before the flush that is due: the output starts again from what it has really played.
    if (epoch != state_.epoch) state_.origin = state_.pushed = state_.heard;
    state_.heardPace = state_.ended ? 0 : pace;
    state_.heardAt = std::chrono::steady_clock::now();
    if (state_.decodedEnd - state_.heard >= state_.wakeDecoderBelow) return events;
  }
  wake_.notify_all();
  return events;
}

std::vector<std::pair<HeardEvent, int>> Timeline::SetEnded(std::uint64_t epoch) {
  std::vector<std::pair<HeardEvent, int>> events;
  {
    std::lock_guard lock(mutex_);
    if (epoch != state_.epoch || state_.ended || !state_.complete) return events;
    events = AdvanceLocked(state_.decodedEnd);
    state_.heardPace = 0;
  }
  wake_.notify_all();
  return events;
}

std::optional<std::int64_t> Timeline::NextMark(std::uint64_t epoch, std::int64_t heard) const {
  std::lock_guard lock(mutex_);
  if (epoch != state_.epoch || state_.ended) return std::nullopt;
  int file = state_.heardFile;
  for (const Chunk &chunk : state_.chunks) {
    if (chunk.End() <= heard) continue;
    if (chunk.fileId != file && chunk.t0 >= heard) return chunk.t0;
    file = chunk.fileId;
  }
  if (state_.complete) return std::max(state_.decodedEnd, heard);
  return std::nullopt;
}

// A file is heard from its first frame played; chunks played whole are let go, their place kept in heardFile.
std::vector<std::pair<HeardEvent, int>> Timeline::AdvanceLocked(std::int64_t heard) {
  std::vector<std::pair<HeardEvent, int>> events;
  state_.heard = heard;
  while (!state_.chunks.empty()) {
    const Chunk &chunk = state_.chunks.front();
    if (chunk.t0 >= heard) break;
    if (chunk.fileId != state_.heardFile) {
      events.emplace_back(HeardEvent::FileStarted, chunk.fileId);
      // Files are numbered in the order they were queued, and one withdrawn before the file now heard was cut off
      // long since: forgetting it keeps a long gapless run from carrying every withdrawal it ever saw.
      std::erase_if(state_.withdrawn, [&](int id) { return id < chunk.fileId; });
    }
    state_.heardFile = chunk.fileId;
    state_.heardFileFrame = chunk.fileFrame + std::min(heard, chunk.End()) - chunk.t0;
    if (chunk.End() > heard) break;
    state_.chunks.pop_front();
  }
  if (state_.complete && heard >= state_.decodedEnd) {
    state_.ended = true;
    events.emplace_back(HeardEvent::Ended, state_.heardFile);
  }
  return events;
}

void Timeline::Listen(TimelineListener listener) {
  std::lock_guard lock(listenerMutex_);
  listener_ = std::move(listener);
}

void Timeline::PostHeard(HeardEvent event, int fileId) {
  std::lock_guard lock(listenerMutex_);
  if (listener_.heard) listener_.heard(event, fileId);
}

void Timeline::PostDecoded(DecodeEvent event, int fileId, const FileFacts &facts) {
  std::lock_guard lock(listenerMutex_);
  if (listener_.decoded) listener_.decoded(event, fileId, facts);
}

}  // namespace tallowick::media
