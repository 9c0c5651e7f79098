// SPDX-License-Identifier: GPL-3.0-or-later
// A plain WAV read as it is must give exactly what decodebin and audioconvert give for it: the same samples, in the
// same channels, over the same length, wherever the header's chunks lie.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/media/Decoder_p.h"

namespace tallowick::media {
namespace {

using namespace std::chrono_literals;

// Appends the low `bytes` bytes of value, least significant first, so 0x1234 with 2 gives 0x34
// then 0x12.
void Put(QByteArray &out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The tag is written as the format code, while isFloat decides how samples are written and which
// subformat an extensible header names.
struct Layout {
  int tag = 1;  // 1 integer, 3 float, 0xFFFE extensible
  int bits = 16;
  int channels = 2;
  int rate = 48000;
  bool isFloat = false;
};

// The right channel is the left one inverted at half its level, so a swap or a copy shows.
double ValueAt(int frame, int channel, int rate) {
  // The level of 0.6 keeps both channels inside full scale; the right channel peaks at 0.3.
  const double v = 0.6 * std::sin(2 * std::numbers::pi * 440.0 * frame / rate);
  return channel == 0 ? v : -0.5 * v;
}

// 32-bit float writes the float's bits. Any other float width writes the double's 8 bytes, so only
// 32 and 64 bits match their headers. 8-bit is unsigned around 128, so 0.6 gives lround(204.2) =
// 204. Wider integers are signed and scaled by 2^(bits-1) - 1, keeping the low bits/8 bytes of the
// two's complement: at 16 bits, -0.3 gives -9830, written 0x9A then 0xD9.
void PutSample(QByteArray &out, const Layout &l, double v) {
  if (l.isFloat && l.bits == 32) {
    const float f = static_cast<float>(v);
    std::uint32_t raw;
    std::memcpy(&raw, &f, sizeof raw);
    Put(out, raw, 4);
  } else if (l.isFloat) {
    std::uint64_t raw;
    std::memcpy(&raw, &v, sizeof raw);
    Put(out, raw, 8);
  } else if (l.bits == 8) {
    Put(out, static_cast<std::uint64_t>(std::lround(128 + v * 127)), 1);
  } else {
    Put(out, static_cast<std::uint64_t>(std::llround(v * (std::ldexp(1.0, l.bits - 1) - 1))), l.bits / 8);
  }
}

struct Shape {
  bool oddChunkBefore = false;  // a chunk of odd length, padded, between the format and the data
  bool listAfter = false;       // tags after the data, which are not sound
  int claimMore = 0;            // bytes the data chunk claims beyond what the file holds
};

// Builds a complete RIFF/WAVE file: the fmt chunk, an optional padded odd chunk, a data chunk
// holding frames interleaved samples, and an optional INFO list.
QByteArray Wav(const Layout &l, int frames, const Shape &shape = {}) {
  QByteArray data;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < l.channels; ++c) PutSample(data, l, ValueAt(i, c, l.rate));
  // For 24-bit stereo this is 2 * 24 / 8 = 6 bytes per frame, and the byte rate written next is
  // rate * 6.
  const int blockAlign = l.channels * l.bits / 8;
  QByteArray fmt;
  Put(fmt, static_cast<std::uint64_t>(l.tag), 2);
  Put(fmt, static_cast<std::uint64_t>(l.channels), 2);
  Put(fmt, static_cast<std::uint64_t>(l.rate), 4);
  Put(fmt, static_cast<std::uint64_t>(l.rate) * static_cast<std::uint64_t>(blockAlign), 4);
  Put(fmt, static_cast<std::uint64_t>(blockAlign), 2);
  Put(fmt, static_cast<std::uint64_t>(l.bits), 2);
  // The extensible header adds 22 bytes after the basic 16: the valid bits, a channel mask and a
  // 16-byte subformat. That makes a 40-byte fmt chunk.
  if (l.tag == 0xFFFE) {
    Put(fmt, 22, 2);
    Put(fmt, static_cast<std::uint64_t>(l.bits), 2);
    // Mono sets one bit; otherwise the lowest `channels` bits are set, so two channels give 3 and
    // three give 7.
    Put(fmt, l.channels == 1 ? 4u : (1u << l.channels) - 1, 4);  // front left, right, centre
    const unsigned char guid[16] = {
        static_cast<unsigned char>(l.isFloat ? 3 : 1), 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    fmt.append(reinterpret_cast<const char *>(guid), 16);
  }
  QByteArray body("WAVE");
  body.append("fmt ");
  Put(body, static_cast<std::uint64_t>(fmt.size()), 4);
  body.append(fmt);
  if (shape.oddChunkBefore) {
    body.append("junk");
    // The size says 3, and the zero byte appended after the body is the pad, which the size does
    // not count.
    Put(body, 3, 4);
    body.append("abc", 3);
    body.append('\0');
  }
  body.append("data");
  // The stated size adds claimMore, but only data.size() bytes follow, so the file ends before the
  // size it claims.
  Put(body, static_cast<std::uint64_t>(data.size() + shape.claimMore), 4);
  body.append(data);
  if (shape.listAfter) {
    QByteArray info("INFOINAM");
    Put(info, 8, 4);
    info.append("A title\0", 8);
    body.append("LIST");
    Put(body, static_cast<std::uint64_t>(info.size()), 4);
    body.append(info);
  }
  QByteArray file("RIFF");
  // The RIFF size is the body's length, starting at "WAVE"; it is not raised by claimMore.
  Put(file, static_cast<std::uint64_t>(body.size()), 4);
  file.append(body);
  return file;
}

struct Decoded {
  std::vector<float> samples;  // F32 stereo at the file's rate
  std::int64_t firstFrame = -1;
  int rate = 0;
  std::optional<double> duration;
};

// Returns an empty Decoded when Open fails. Otherwise it pulls until the decoder returns something
// other than Samples, retrying on Nothing and appending every float sample.
Decoded DecodeAll(const QString &path, Decoder::Way way, std::optional<std::int64_t> seekTo = {}) {
  Decoded out;
  auto decoder = Decoder::Open(QFile::encodeName(path), 5s, way);
  if (!decoder) return out;
  out.duration = decoder->Facts().duration;
  if (seekTo) {
    EXPECT_TRUE(decoder->Seek(*seekTo));
  }
  for (;;) {
    BufferPtr samples;
    std::int64_t frame = 0;
    int rate = 0;
    const auto pulled = decoder->Next(samples, frame, rate, 1s);
    if (pulled == Decoder::Pulled::Nothing) continue;
    if (pulled != Decoder::Pulled::Samples) break;
    // firstFrame is taken from the first buffer only, so it records where a seek actually started.
    if (out.firstFrame < 0) out.firstFrame = frame;
    out.rate = rate;
    GstMapInfo map;
    EXPECT_TRUE(gst_buffer_map(samples.get(), &map, GST_MAP_READ));
    const auto *f = reinterpret_cast<const float *>(map.data);
    out.samples.insert(out.samples.end(), f, f + map.size / sizeof(float));
    gst_buffer_unmap(samples.get(), &map);
  }
  return out;
}

class PcmReading : public ::testing::Test {
 protected:
  // GStreamer is started only if nothing in the process has started it yet.
  static void SetUpTestSuite() {
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  }
  QString Write(const QByteArray &bytes) {
    // count_ gives every written file its own name within the one temporary folder.
    const QString path = dir_.filePath(QStringLiteral("f%1.wav").arg(count_++));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }
  static void ExpectSame(const Decoded &direct, const Decoded &reference) {
    // An empty reference fails at once, so two empty results cannot pass as equal.
    ASSERT_FALSE(reference.samples.empty());
    ASSERT_EQ(direct.samples.size(), reference.samples.size());
    EXPECT_EQ(direct.rate, reference.rate);
    EXPECT_EQ(direct.firstFrame, reference.firstFrame);
    ASSERT_TRUE(direct.duration && reference.duration);
    EXPECT_NEAR(*direct.duration, *reference.duration, 1e-3);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < direct.samples.size(); ++i)
      if (std::abs(direct.samples[i] - reference.samples[i]) > 1e-6f) ++differing;
    // Indexes 2 and 3 are the second frame's left and right in the interleaved stereo floats.
    EXPECT_EQ(differing, 0u) << "first left/right: " << direct.samples[2] << "/" << direct.samples[3] << " against "
                             << reference.samples[2] << "/" << reference.samples[3];
  }
  QTemporaryDir dir_;
  int count_ = 0;
};

TEST_F(PcmReading, EveryPlainLayoutReadsAsDecodebinDecodesIt) {
  struct Row {
    const char *what;
    Layout layout;
    Shape shape;
  };
  const Row rows[] = {
      {"8-bit mono", {1, 8, 1, 22050}, {}},
      {"16-bit stereo", {1, 16, 2, 48000}, {}},
      {"16-bit mono at 44.1 kHz", {1, 16, 1, 44100}, {}},
      {"24-bit stereo", {1, 24, 2, 96000}, {}},
      {"32-bit integer stereo", {1, 32, 2, 48000}, {}},
      {"32-bit float stereo", {3, 32, 2, 44100, true}, {}},
      {"64-bit float mono", {3, 64, 1, 48000, true}, {}},
      {"extensible 24-bit stereo", {0xFFFE, 24, 2, 48000}, {}},
      {"extensible float mono", {0xFFFE, 32, 1, 32000, true}, {}},
      {"an odd chunk before the data", {1, 16, 2, 48000}, {.oddChunkBefore = true}},
      {"tags after the data", {1, 16, 2, 48000}, {.listAfter = true}},
      {"a data chunk claiming more than the file has", {1, 16, 2, 48000}, {.claimMore = 40000}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    const QString path = Write(Wav(row.layout, 12000, row.shape));
    // The Way::Any result is checked against the Way::Pipeline result for the same file, 12000
    // frames each.
    ExpectSame(DecodeAll(path, Decoder::Way::Any), DecodeAll(path, Decoder::Way::Pipeline));
  }
}

TEST_F(PcmReading, ASeekStartsWhereDecodebinStarts) {
  for (const int rate : {48000, 44100}) {
    SCOPED_TRACE(rate);
    // Each file is one second long, so frame 24000 is half-way at 48000 Hz and a little past it at
    // 44100 Hz.
    const QString path = Write(Wav({1, 16, 2, rate}, rate));
    ExpectSame(DecodeAll(path, Decoder::Way::Any, 24000), DecodeAll(path, Decoder::Way::Pipeline, 24000));
  }
}

// Read from its own descriptor, a file cut short while it plays ends where it was cut; one that has more channels
// than two is mixed down by audioconvert, and what is not a WAV at all is decodebin's.
TEST_F(PcmReading, WhatItCannotReadIsLeftToTheRestAndACutFileEndsAtTheCut) {
  const QString path = Write(Wav({1, 16, 2, 48000}, 48000));
  // The decoder is opened on the full file, and the file is cut only afterwards.
  auto decoder = Decoder::Open(QFile::encodeName(path), 5s);
  ASSERT_TRUE(decoder);
  // The header here is 12 + 8 + 16 + 8 = 44 bytes, and 16-bit stereo frames take 4 bytes, so 1000
  // frames remain after the cut.
  ASSERT_TRUE(QFile::resize(path, 44 + 4 * 1000));
  std::int64_t frames = 0;
  for (;;) {
    BufferPtr samples;
    std::int64_t frame = 0;
    int rate = 0;
    const auto pulled = decoder->Next(samples, frame, rate, 1s);
    if (pulled != Decoder::Pulled::Samples) {
      EXPECT_EQ(pulled, Decoder::Pulled::EndOfStream);
      break;
    }
    // Frames are counted from buffer sizes using kFrameBytes, and reading must end with
    // EndOfStream exactly at the cut.
    frames += static_cast<std::int64_t>(gst_buffer_get_size(samples.get()) / kFrameBytes);
  }
  EXPECT_EQ(frames, 1000);

  const QString surround = Write(Wav({0xFFFE, 16, 3, 48000}, 4800));
  const Decoded mixed = DecodeAll(surround, Decoder::Way::Any);
  // 4800 frames of three channels must come out as 4800 stereo frames, which is 9600 floats.
  EXPECT_EQ(mixed.samples.size(), 2u * 4800u) << "three channels mixed down to two";
  const QString notWav = Write(QByteArray("RIFX not a wave file at all, just bytes"));
  // A file that does not start with "RIFF" cannot be opened at all.
  EXPECT_FALSE(Decoder::Open(QFile::encodeName(notWav), 2s));
}

}  // namespace
}  // namespace tallowick::media
