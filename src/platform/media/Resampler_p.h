// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Brings decoded sound to the output's rate. One resampler serves a run of files of the same rate, keeping its
// history from one file into the next: files cut from one stream join as that stream, where a resampler started
// afresh for each file would ring at every join.
#include <cstdint>

#include "platform/media/SharedState_p.h"

struct _GstAudioConverter;

namespace tallowick::media {

class Resampler {
 public:
  Resampler() = default;
  ~Resampler();
  Resampler(const Resampler &) = delete;
  Resampler &operator=(const Resampler &) = delete;

  // Samples (F32 interleaved stereo at rate) at kRate; empty while the resampler is still filling its history.
  // Samples at kRate already pass as they are.
  BufferPtr Convert(BufferPtr samples, int rate);
  // The sound still held inside, pushed out by silence: before a file at another rate, or the end of all.
  BufferPtr Drain();
  // Forgets what it held (a seek): the next samples start afresh.
  void Reset();
  // The rate it resamples from now; 0 when it holds nothing.
  int Rate() const { return rate_; }

 private:
  BufferPtr Run(const float *input, std::int64_t frames);

  _GstAudioConverter *converter_ = nullptr;
  int rate_ = 0;
  std::int64_t in_ = 0;   // frames given since it started
  std::int64_t out_ = 0;  // frames it gave back
};

}  // namespace tallowick::media
