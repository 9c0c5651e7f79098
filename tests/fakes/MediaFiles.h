// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Short sound files made on the spot, so the media tests depend on no sample data.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace tallowick::test {

// Defaults to 16-bit integer mono at 8000 Hz with the plain format header; isFloat with 32 bits
// gives float samples, and isFloat with any other bits gives 8-byte doubles.
struct WavLayout {
  int bits = 16;
  bool isFloat = false;
  int channels = 1;
  int rate = 8000;
  bool extensible = false;
};

namespace detail {
// Writes value little-endian, lowest byte first, keeping only its low bytes; a negative sample
// cast to uint64 therefore lands as two's complement.
inline void Put(QByteArray &out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}
inline void PutSample(QByteArray &out, const WavLayout &layout, double v) {
  if (layout.isFloat && layout.bits == 32) {
    const float f = static_cast<float>(v);
    std::uint32_t raw;
    std::memcpy(&raw, &f, sizeof raw);
    Put(out, raw, 4);
  } else if (layout.isFloat) {
    std::uint64_t raw;
    std::memcpy(&raw, &v, sizeof raw);
    Put(out, raw, 8);
  } else if (layout.bits == 8) {
    // Unsigned 8-bit around 128: v = 0.5 gives lround(191.5) = 192.
    Put(out, static_cast<std::uint64_t>(std::lround(128 + v * 127)), 1);
  } else {
    // For 16 bits full is 32767, so v = 0.5 gives 16384 and v = -0.5 gives -16384, written as 0x00
    // 0xC0.
    const double full = std::ldexp(1.0, layout.bits - 1) - 1;
    Put(out, static_cast<std::uint64_t>(std::llround(v * full)), layout.bits / 8);
  }
}
}  // namespace detail

// A sine (440 Hz unless told) at the given amplitude on every channel, in an uncompressed WAV layout.
inline bool WriteWav(const QString &path, const WavLayout &layout, double seconds, double amplitude = 0.5,
                     double frequency = 440.0) {
  using detail::Put;
  // For example, 1.5 s at 8000 Hz is 12000 frames; blockAlign for two 16-bit channels is 4 bytes.
  const int frames = static_cast<int>(std::lround(seconds * layout.rate));
  const int blockAlign = layout.channels * layout.bits / 8;
  QByteArray data;
  for (int i = 0; i < frames; ++i) {
    const double v = amplitude * std::sin(2 * std::numbers::pi * frequency * i / layout.rate);
    for (int c = 0; c < layout.channels; ++c) detail::PutSample(data, layout, v);
  }
  QByteArray fmt;
  // The extensible flag wins over isFloat here; the float case then moves into the sub-format
  // bytes.
  const int tag = layout.extensible ? 0xFFFE : (layout.isFloat ? 3 : 1);
  Put(fmt, tag, 2);
  Put(fmt, layout.channels, 2);
  Put(fmt, layout.rate, 4);
  // Computed in 64 bits before Put keeps the low four bytes.
  Put(fmt, static_cast<std::uint64_t>(layout.rate) * blockAlign, 4);
  Put(fmt, blockAlign, 2);
  Put(fmt, layout.bits, 2);
  if (layout.extensible) {
    // The size of the extension that follows: 2 bytes of valid bits, 4 of channel mask and 16 of
    // sub-format make 22.
    Put(fmt, 22, 2);
    Put(fmt, layout.bits, 2);
    Put(fmt, (1u << layout.channels) - 1, 4);  // front, centre, LFE, back: in mask order
    const unsigned char subFormat[16] = {static_cast<unsigned char>(layout.isFloat ? 3 : 1),
                                         0,
                                         0,
                                         0,
                                         0,
                                         0,
                                         0x10,
                                         0,
                                         0x80,
                                         0,
                                         0,
                                         0xAA,
                                         0,
                                         0x38,
                                         0x9B,
                                         0x71};
    fmt.append(reinterpret_cast<const char *>(subFormat), 16);
  } else if (layout.isFloat) {
    // A plain float header still carries an empty extension-size field.
    Put(fmt, 0, 2);
  }
  QByteArray file("RIFF");
  QByteArray body("WAVE");
  body.append("fmt ");
  Put(body, fmt.size(), 4);
  body.append(fmt);
  // Only the float and extensible layouts get a fact chunk, which holds the frame count.
  if (layout.isFloat || layout.extensible) {
    body.append("fact");
    Put(body, 4, 4);
    Put(body, frames, 4);
  }
  body.append("data");
  Put(body, data.size(), 4);
  body.append(data);
  // The RIFF size counts everything from "WAVE" on, so it can only be written once the body is
  // complete.
  Put(file, body.size(), 4);
  file.append(body);
  QFile out(path);
  // Fails unless the file opens and every byte is written.
  return out.open(QIODevice::WriteOnly) && out.write(file) == file.size();
}

// Re-encodes with sox ("mu-law", "a-law", "ima-adpcm", "ms-adpcm", "gsm-full-rate").
inline bool SoxEncode(const QString &from, const QString &to, const QString &encoding) {
  QProcess sox;
  sox.start(QStringLiteral("sox"), {from, QStringLiteral("-e"), encoding, to});
  // Gives false if sox cannot start, runs past 30 s, crashes or exits with a nonzero code.
  return sox.waitForFinished(30000) && sox.exitStatus() == QProcess::NormalExit && sox.exitCode() == 0;
}

}  // namespace tallowick::test
