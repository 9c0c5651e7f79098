// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/PcmReader_p.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tallowick::media {

namespace {

// Parses a RIFF WAVE header chunk by chunk until it has found a usable "fmt " chunk followed by a
// "data" chunk, and turns that into a PcmLayout. A PcmReader built from that layout then reads
// whole frames with pread at offsets computed from its own frame counter, so it never moves or
// depends on the descriptor's shared file position. Each frame is converted sample by sample to
// F32 and written as interleaved stereo into a new GstBuffer. ReadPcmLayout must come first; For
// then refuses layouts with more than two channels, and Next and Seek move through the data.
std::uint32_t Le32(const unsigned char *p) {
  // p[3] is widened to unsigned before the shift, so a top byte of 0x80 or above does not shift
  // into the sign bit of an int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const unsigned char *p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

bool ReadAt(int fd, void *into, std::size_t bytes, std::int64_t at) {
  return ::pread(fd, into, bytes, static_cast<off_t>(at)) == static_cast<ssize_t>(bytes);
}

constexpr int kMaxChunks = 64;  // before the data: a header that walks further is not a WAV worth trusting

// Float samples are taken as stored. Integers are scaled to about -1..1; 8-bit samples are
// unsigned around 128, so byte 0 gives -1, byte 128 gives 0 and byte 255 gives 0.9921875.
float Sample(const unsigned char *p, const PcmLayout &layout) {
  if (layout.isFloat) {
    if (layout.bits == 32) {
      float f;
      std::memcpy(&f, p, sizeof f);
      return f;
    }
    double d;
    std::memcpy(&d, p, sizeof d);
    return static_cast<float>(d);
  }
  switch (layout.bits) {
    case 8:
      return static_cast<float>(p[0] - 128) / 128.0f;
    case 16:
      return static_cast<float>(static_cast<std::int16_t>(Le16(p))) / 32768.0f;
    case 24: {
      // The three bytes fill the top 24 bits of an int32, and the shift right by 8 carries the
      // sign down. For example, bytes 00 00 80 give raw 0x80000000, which shifts to -8388608 and
      // scales to -1.0.
      const auto raw = static_cast<std::int32_t>(p[0] << 8 | p[1] << 16 | static_cast<std::uint32_t>(p[2]) << 24);
      return static_cast<float>(raw >> 8) / 8388608.0f;
    }
    default:
      // This handles 32-bit integers. The division is done in double because a float cannot hold
      // every 32-bit value exactly.
      return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(Le32(p))) / 2147483648.0);
  }
}

}  // namespace

std::optional<PcmLayout> ReadPcmLayout(int fd, std::int64_t fileSize) {
  unsigned char riff[12];
  if (!ReadAt(fd, riff, sizeof riff, 0) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
    return std::nullopt;
  std::optional<PcmLayout> layout;
  std::int64_t at = 12;
  // The walk stops after kMaxChunks chunks, or when the 8-byte header of the next chunk would not
  // fit in the file.
  for (int chunks = 0; chunks < kMaxChunks && at + 8 <= fileSize; ++chunks) {
    unsigned char head[8];
    if (!ReadAt(fd, head, sizeof head, at)) return std::nullopt;
    const std::uint32_t length = Le32(head + 4);
    const std::int64_t body = at + 8;
    if (std::memcmp(head, "fmt ", 4) == 0) {
      unsigned char fmt[40];
      // Only 16 bytes are read from a short fmt chunk. All 40 are read when the chunk is long
      // enough to hold the extensible sub-format.
      if (length < 16 || !ReadAt(fd, fmt, length >= 40 ? 40 : 16, body)) return std::nullopt;
      std::uint16_t tag = Le16(fmt);
      PcmLayout found;
      found.channels = Le16(fmt + 2);
      found.rate = static_cast<int>(Le32(fmt + 4));
      found.blockAlign = Le16(fmt + 12);
      found.bits = Le16(fmt + 14);
      // WAVE_FORMAT_EXTENSIBLE names the real format in the first two bytes of its sub-format.
      if (tag == 0xFFFE) {
        if (length < 40) return std::nullopt;
        tag = Le16(fmt + 24);
      }
      found.isFloat = tag == 3;
      const bool integer = tag == 1 && (found.bits == 8 || found.bits == 16 || found.bits == 24 || found.bits == 32);
      const bool floating = found.isFloat && (found.bits == 32 || found.bits == 64);
      if (!integer && !floating) return std::nullopt;
      // The block size must match the format exactly. For example, 16-bit stereo needs blockAlign
      // 2*16/8 = 4.
      if (found.channels < 1 || found.channels > 8 || found.rate < 1000 || found.rate > 768000 ||
          found.blockAlign != found.channels * found.bits / 8)
        return std::nullopt;
      layout = found;
    } else if (std::memcmp(head, "data", 4) == 0) {
      // A data chunk that comes before any fmt chunk cannot be interpreted, so the file is
      // rejected.
      if (!layout) return std::nullopt;
      layout->dataOffset = body;
      // A chunk that claims more than the file holds is cut at the file's end, then trimmed to
      // whole frames. For example, 1003 bytes with blockAlign 4 become 1000.
      const std::int64_t bytes = std::min<std::int64_t>(length, fileSize - body);
      layout->dataBytes = bytes / layout->blockAlign * layout->blockAlign;
      if (layout->dataBytes <= 0) return std::nullopt;
      return layout;
    }
    // Chunk bodies are padded to an even length, so a 7-byte chunk is followed by the next header
    // 8 bytes after its body starts.
    at = body + length + (length & 1);
  }
  return std::nullopt;
}

std::optional<PcmReader> PcmReader::For(int fd, const PcmLayout &layout) {
  // More channels than two are mixed down by audioconvert, which knows their positions.
  if (layout.channels > 2 || layout.blockAlign <= 0 || layout.rate <= 0) return std::nullopt;
  return PcmReader(fd, layout);
}

PcmReader::Read PcmReader::Next(BufferPtr &samples, std::int64_t &fileFrame, std::int64_t maxFrames) {
  // The number of frames read is the smaller of maxFrames and the frames left after frame_.
  const std::int64_t frames = std::min(maxFrames, layout_.dataBytes / layout_.blockAlign - frame_);
  if (frames <= 0) return Read::End;
  std::vector<unsigned char> raw(static_cast<std::size_t>(frames * layout_.blockAlign));
  ssize_t got = -1;
  // A read interrupted by a signal is retried.
  do {
    got = ::pread(fd_, raw.data(), raw.size(), static_cast<off_t>(layout_.dataOffset + frame_ * layout_.blockAlign));
  } while (got < 0 && errno == EINTR);
  if (got < 0) return Read::Failed;
  // A short read, such as from a file cut short, keeps only its whole frames. frame_ advances by
  // just those, so a trailing partial frame is read again on the next call.
  const std::int64_t whole = got / layout_.blockAlign;
  if (whole <= 0) return Read::End;
  samples.reset(gst_buffer_new_allocate(nullptr, static_cast<gsize>(whole * kFrameBytes), nullptr));
  if (!samples) return Read::Failed;
  GstMapInfo map;
  if (!gst_buffer_map(samples.get(), &map, GST_MAP_WRITE)) return Read::Failed;
  auto *out = reinterpret_cast<float *>(map.data);
  // The second channel's sample starts one sample width after the first.
  const int step = layout_.bits / 8;
  for (std::int64_t i = 0; i < whole; ++i) {
    const unsigned char *frame = raw.data() + i * layout_.blockAlign;
    const float left = Sample(frame, layout_);
    out[2 * i] = left;
    // A mono frame is written to both the left and right channels.
    out[2 * i + 1] = layout_.channels == 2 ? Sample(frame + step, layout_) : left;
  }
  gst_buffer_unmap(samples.get(), &map);
  fileFrame = frame_;
  frame_ += whole;
  return Read::Samples;
}

void PcmReader::Seek(std::int64_t fileFrame) {
  // The position is clamped to 0..total frames. A seek past the end makes the next Next return
  // End.
  frame_ = std::clamp<std::int64_t>(fileFrame, 0, layout_.dataBytes / layout_.blockAlign);
}

}  // namespace tallowick::media
