// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/Feeder_p.h"

#include <algorithm>

namespace tallowick::media {

namespace {
using namespace std::chrono_literals;
// About a second of sound decoded beyond what is heard: a run of short files is several files ahead.
constexpr std::int64_t kLookAhead = kRate;
constexpr auto kOpenTimeout = 5s;
constexpr auto kPullWait = 20ms;
// With nothing to decode the thread sleeps until it is asked or there is room: every change that makes either wakes
// it, so this is only a bound.
constexpr auto kRestWait = std::chrono::hours(1);
}  // namespace

Feeder::Feeder(std::shared_ptr<Timeline> timeline, int fileId, QByteArray path, std::unique_ptr<Decoder> decoder)
    : timeline_(std::move(timeline)) {
  slots_.push_back({fileId, std::move(path), std::move(decoder), false});
  thread_ = std::thread([this] { Run(); });
}

Feeder::~Feeder() {
  timeline_->StopDecoding();
  if (thread_.joinable()) thread_.join();
}

void Feeder::Run() {
  std::uint64_t seen = 0;
  for (;;) {
    const auto work = timeline_->WaitForWork(seen, complete_ ? 0 : kLookAhead, kRestWait);
    if (work.stop) return;
    if (work.requests != seen) {
      seen = work.requests;
      Apply(work);
      continue;
    }
    if (work.generation == 0 || complete_) continue;
    if (DecodeSome(work.generation)) continue;
    Follow(work);
  }
}

// A seek or a withdrawal: the chain is cut back to what is still to be heard.
void Feeder::Apply(const Timeline::DecodeWork &work) {
  const auto withdrawn = [&](const Slot &slot) { return work.withdrawn.contains(slot.id); };
  const int decodingId = slots_[decoding_].id;
  slots_.erase(std::remove_if(slots_.begin() + 1, slots_.end(), withdrawn), slots_.end());
  const auto stillThere = std::find_if(slots_.begin(), slots_.end(), [&](const Slot &s) { return s.id == decodingId; });
  // Withdrawn files are the last of the chain: without the one being decoded, the last one left goes on.
  decoding_ = stillThere == slots_.end() ? slots_.size() - 1 : static_cast<std::size_t>(stillThere - slots_.begin());
  // The resampler's history belongs to the file being decoded: one cut off leaves nothing to go on from.
  if (work.seekTo || slots_[decoding_].id != decodingId) resampler_.Reset();
  if (work.seekTo) {
    auto found = std::find_if(slots_.begin(), slots_.end(), [&](const Slot &s) { return s.id == work.seekFile; });
    if (found == slots_.end()) return;
    // Files before the one heard are over; those after it are read again when they are reached.
    slots_.erase(slots_.begin(), found);
    for (std::size_t i = 1; i < slots_.size(); ++i) {
      slots_[i].decoder.reset();
      slots_[i].done = false;
      slots_[i].nextFrame = -1;
    }
    decoding_ = 0;
    Slot &slot = slots_.front();
    slot.nextFrame = -1;
    slot.done = !slot.decoder || !slot.decoder->Seek(*work.seekTo);
    complete_ = false;
    timeline_->SeekDone(work.generation);
  }
  decoding_ = std::min(decoding_, slots_.size() - 1);
  if (complete_ && timeline_->Reopen(work.generation)) complete_ = false;
}

// False once the file being decoded has no more to give.
bool Feeder::DecodeSome(std::uint64_t generation) {
  Slot &slot = slots_[decoding_];
  if (slot.done || !slot.decoder) return false;
  BufferPtr samples;
  std::int64_t frame = 0;
  int rate = 0;
  switch (slot.decoder->Next(samples, frame, rate, kPullWait)) {
    case Decoder::Pulled::Samples:
      if (slot.nextFrame < 0) slot.nextFrame = frame;
      // A file at another rate than the run before it starts a resampler of its own.
      if (resampler_.Rate() != 0 && resampler_.Rate() != rate) Drain(generation);
      Place(generation, slot, resampler_.Convert(std::move(samples), rate));
      return true;
    case Decoder::Pulled::Nothing:
      return true;
    case Decoder::Pulled::EndOfStream: {
      // The parser's idea of the length can be far off for some block codecs; the samples themselves are not.
      FileFacts measured = slot.decoder->Facts();
      measured.duration = static_cast<double>(std::max<std::int64_t>(slot.nextFrame, 0)) / kRate;
      timeline_->PostDecoded(DecodeEvent::Measured, slot.id, measured);
      slot.done = true;
      return false;
    }
    case Decoder::Pulled::Failed:
      slot.done = true;
      return false;
  }
  return false;
}

void Feeder::Place(std::uint64_t generation, Slot &slot, BufferPtr samples) {
  if (!samples) return;
  const auto frames = static_cast<std::int64_t>(gst_buffer_get_size(samples.get()) / kFrameBytes);
  timeline_->Append(generation, slot.id, slot.nextFrame, std::move(samples));
  slot.nextFrame += frames;
  tailFile_ = slot.id;
  tailFrame_ = slot.nextFrame;
}

void Feeder::Drain(std::uint64_t generation) {
  BufferPtr tail = resampler_.Drain();
  if (!tail) return;
  const auto frames = static_cast<std::int64_t>(gst_buffer_get_size(tail.get()) / kFrameBytes);
  timeline_->Append(generation, tailFile_, tailFrame_, std::move(tail));
  tailFrame_ += frames;
}

// Files the output has played past are over for good, since a seek only ever goes into the file heard: their
// decoders go, or a long gapless run would keep a pipeline open for every file it played.
void Feeder::ForgetPlayed() {
  const int heard = timeline_->Now().fileId;
  const auto end = slots_.begin() + static_cast<std::ptrdiff_t>(decoding_) + 1;
  const auto at = std::find_if(slots_.begin(), end, [&](const Slot &s) { return s.id == heard; });
  if (at == slots_.begin() || at == end) return;
  decoding_ -= static_cast<std::size_t>(at - slots_.begin());
  slots_.erase(slots_.begin(), at);
}

// The file being decoded is read whole: the next one in the chain, or the first follower queued, goes on from its
// last sample; without one the timeline is complete.
void Feeder::Follow(const Timeline::DecodeWork &work) {
  ForgetPlayed();
  if (decoding_ + 1 < slots_.size()) {
    Slot &next = slots_[decoding_ + 1];
    if (!next.decoder) next.decoder = Decoder::Open(next.path, kOpenTimeout);
    if (next.decoder) {
      ++decoding_;
      return;
    }
    slots_.resize(decoding_ + 1);
  } else if (auto follower = timeline_->TakeFollower()) {
    auto decoder = Decoder::Open(follower->path, kOpenTimeout);
    if (decoder) {
      const FileFacts facts = decoder->Facts();
      slots_.push_back({follower->id, std::move(follower->path), std::move(decoder), false});
      ++decoding_;
      timeline_->PostDecoded(DecodeEvent::HandedOver, follower->id, facts);
      return;
    }
    // The file before it plays to its real end, as if nothing had been queued, and so the end-of-track check meets
    // the follower as it meets any file that will not play. Those queued after it were chosen as coming after it:
    // they go too. A list queued afresh is taken up again.
    timeline_->DropFollowers();
    timeline_->PostDecoded(DecodeEvent::FollowerFailed, follower->id);
  }
  Drain(work.generation);
  timeline_->MarkComplete(work.generation);
  complete_ = true;
}

}  // namespace tallowick::media
