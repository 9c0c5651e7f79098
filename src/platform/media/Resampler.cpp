// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/Resampler_p.h"

#include <gst/audio/audio.h>

#include <vector>

namespace tallowick::media {

// Turns F32 stereo at any rate into kRate by keeping one GStreamer audio converter per input rate.
// The converter survives from call to call until the rate changes, so its filter history carries
// across the buffers. Run feeds the converter and counts the frames it has taken in and given
// back. Drain uses those counts to flush out the tail with silence and cut it to the exact
// expected length. Reset frees the converter and zeroes the counts.
Resampler::~Resampler() { Reset(); }

void Resampler::Reset() {
  if (converter_) gst_audio_converter_free(converter_);
  converter_ = nullptr;
  rate_ = 0;
  in_ = out_ = 0;
}

BufferPtr Resampler::Convert(BufferPtr samples, int rate) {
  // Samples pass through untouched here, and anything still held by a converter is discarded.
  // Drain has to be called first to keep that held sound.
  if (rate == kRate || rate <= 0) {
    Reset();
    return samples;
  }
  // A new converter is built only when the rate changes, so files of the same rate share its
  // history.
  if (rate != rate_) {
    Reset();
    GstAudioInfo in;
    GstAudioInfo out;
    gst_audio_info_set_format(&in, GST_AUDIO_FORMAT_F32LE, rate, kChannels, nullptr);
    gst_audio_info_set_format(&out, GST_AUDIO_FORMAT_F32LE, kRate, kChannels, nullptr);
    converter_ = gst_audio_converter_new(GST_AUDIO_CONVERTER_FLAG_NONE, &in, &out, nullptr);
    // If the converter cannot be built, rate_ stays 0, so the next call tries to build it again.
    if (!converter_) return nullptr;
    rate_ = rate;
  }
  GstMapInfo map;
  if (!gst_buffer_map(samples.get(), &map, GST_MAP_READ)) return nullptr;
  BufferPtr converted =
      Run(reinterpret_cast<const float *>(map.data), static_cast<std::int64_t>(map.size / kFrameBytes));
  gst_buffer_unmap(samples.get(), &map);
  return converted;
}

// Silence pushes out what the filter still holds, and more: only as much is kept as makes the run exactly its
// length at the output's rate.
BufferPtr Resampler::Drain() {
  if (!converter_) return nullptr;
  // owed is the number of output frames the input so far should have produced, minus those already
  // given back. For example, 44100 frames taken in at 44100 should make 48000; if 47900 came out,
  // 100 are owed.
  const std::int64_t owed =
      gst_util_uint64_scale_round(static_cast<guint64>(in_), kRate, static_cast<guint64>(rate_)) - out_;
  // The silence is twice the converter's worst latency plus one frame, which is more than the
  // filter can still be holding.
  const std::vector<float> silence(2 * (gst_audio_converter_get_max_latency(converter_) + 1) * kChannels, 0.0f);
  BufferPtr drained = owed > 0 ? Run(silence.data(), static_cast<std::int64_t>(silence.size() / kChannels)) : nullptr;
  Reset();
  if (!drained) return nullptr;
  const auto frames = static_cast<std::int64_t>(gst_buffer_get_size(drained.get()) / kFrameBytes);
  // Any frames that the silence produced beyond those owed are cut off the end.
  if (frames > owed) gst_buffer_resize(drained.get(), 0, static_cast<gssize>(owed * kFrameBytes));
  return drained;
}

BufferPtr Resampler::Run(const float *input, std::int64_t frames) {
  const gsize outFrames = gst_audio_converter_get_out_frames(converter_, static_cast<gsize>(frames));
  BufferPtr out(gst_buffer_new_allocate(nullptr, outFrames * kFrameBytes, nullptr));
  if (!out) return nullptr;
  GstMapInfo map;
  if (!gst_buffer_map(out.get(), &map, GST_MAP_WRITE)) return nullptr;
  gpointer in[1] = {const_cast<float *>(input)};
  gpointer outData[1] = {map.data};
  const bool ok = gst_audio_converter_samples(converter_, GST_AUDIO_CONVERTER_FLAG_NONE, in, static_cast<gsize>(frames),
                                              outData, outFrames);
  gst_buffer_unmap(out.get(), &map);
  if (!ok) return nullptr;
  in_ += frames;
  out_ += static_cast<std::int64_t>(outFrames);
  // While its history is still filling, the converter can return no frames. The counts still
  // advance, which keeps Drain's arithmetic correct.
  if (outFrames == 0) return nullptr;
  return out;
}

}  // namespace tallowick::media
