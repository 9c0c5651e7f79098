// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A graph's decoding thread: decodes its file, then each follower in turn, into the timeline, a bounded way
// ahead of what is heard, and makes the seeks and withdrawals the user-interface thread asks for.
#include <QByteArray>
#include <memory>
#include <thread>
#include <vector>

#include "platform/media/Decoder_p.h"
#include "platform/media/Resampler_p.h"
#include "platform/media/Timeline_p.h"

namespace tallowick::media {

class Feeder {
 public:
  Feeder(std::shared_ptr<Timeline> timeline, int fileId, QByteArray path, std::unique_ptr<Decoder> decoder);
  ~Feeder();
  Feeder(const Feeder &) = delete;
  Feeder &operator=(const Feeder &) = delete;

 private:
  // A file of the chain, from the graph's own to the last follower handed over.
  struct Slot {
    int id = 0;
    QByteArray path;
    std::unique_ptr<Decoder> decoder;  // none for a follower not reached again since a seek
    bool done = false;
    std::int64_t nextFrame = -1;  // the file frame (at the output's rate) of its next samples; -1: as decoded
  };

  void Run();
  void ForgetPlayed();
  void Follow(const Timeline::DecodeWork &work);
  void Apply(const Timeline::DecodeWork &work);
  bool DecodeSome(std::uint64_t generation);
  void Place(std::uint64_t generation, Slot &slot, BufferPtr samples);
  // What the resampler still holds goes to the file it came from.
  void Drain(std::uint64_t generation);

  std::shared_ptr<Timeline> timeline_;
  // Only the decoding thread touches these once it runs.
  std::vector<Slot> slots_;
  std::size_t decoding_ = 0;
  bool complete_ = false;  // the timeline was told nothing more comes
  Resampler resampler_;
  int tailFile_ = -1;  // the file of the last samples resampled, and the frame after them
  std::int64_t tailFrame_ = 0;
  std::thread thread_;
};

}  // namespace tallowick::media
