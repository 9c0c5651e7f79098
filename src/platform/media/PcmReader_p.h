// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A plain WAV (integer or float samples, one or two channels) read straight from its descriptor: nothing in it needs
// decoding, so there is no pipeline to build and pre-roll between a command and the first sample. Every other file
// goes through decodebin.
#include <cstdint>
#include <optional>

#include "platform/media/SharedState_p.h"

namespace tallowick::media {

// Where a WAV's samples are and how they are laid out, as its header says.
struct PcmLayout {
  int rate = 0;
  int channels = 0;
  int bits = 0;
  bool isFloat = false;
  int blockAlign = 0;
  std::int64_t dataOffset = 0;
  std::int64_t dataBytes = 0;  // whole frames, and no further than the file reached when it was read
};

// The layout of any RIFF WAVE of integer (8 to 32 bits) or float (32 or 64 bits) samples; nothing for anything else
// or a header that does not hold together. fileSize bounds a data chunk that claims more than the file has.
std::optional<PcmLayout> ReadPcmLayout(int fd, std::int64_t fileSize);

class PcmReader {
 public:
  // Reads from fd, which stays the caller's; nothing when the layout is not one it converts itself.
  static std::optional<PcmReader> For(int fd, const PcmLayout &layout);

  double Seconds() const { return static_cast<double>(layout_.dataBytes / layout_.blockAlign) / layout_.rate; }
  int Rate() const { return layout_.rate; }
  // Up to maxFrames frames from the read position, F32 stereo at the file's rate; empty at the end of the data or of
  // the file (one cut short while it plays ends there). fileFrame is where they start, in the file's frames.
  enum class Read { Samples, End, Failed };
  Read Next(BufferPtr &samples, std::int64_t &fileFrame, std::int64_t maxFrames);
  // Goes to a frame of the file, counted at its own rate.
  void Seek(std::int64_t fileFrame);

 private:
  PcmReader(int fd, const PcmLayout &layout) : fd_(fd), layout_(layout) {}

  int fd_;
  PcmLayout layout_;
  std::int64_t frame_ = 0;
};

}  // namespace tallowick::media
