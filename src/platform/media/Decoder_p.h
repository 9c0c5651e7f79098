// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One file decoded to the output's sample format at its own rate, from a descriptor of our own (a file moved or
// deleted while it plays goes on playing), pulled by the decoding thread, which resamples a run of files as one
// stream. A plain WAV is read as it is; anything else goes fdsrc ! decodebin ! audioconvert ! appsink.
#include <QByteArray>
#include <chrono>
#include <memory>

#include "platform/media/GstPtr_p.h"
#include "platform/media/PcmReader_p.h"
#include "platform/media/SharedState_p.h"

namespace tallowick::media {

class Decoder {
 public:
  enum class Way { Any, Pipeline };
  // The file decoding, its first samples on their way; nullptr when it cannot be opened or decoded. Pipeline: through
  // decodebin even when the file could be read as it is.
  static std::unique_ptr<Decoder> Open(const QByteArray &path, std::chrono::milliseconds timeout, Way way = Way::Any);
  ~Decoder();
  Decoder(const Decoder &) = delete;
  Decoder &operator=(const Decoder &) = delete;

  const FileFacts &Facts() const { return facts_; }
  bool Seek(std::int64_t frame);

  enum class Pulled { Samples, Nothing, EndOfStream, Failed };
  // Waits up to timeout for the next samples, F32 stereo at the file's own rate; frame is where they start in the
  // file, counted at the output's rate.
  Pulled Next(BufferPtr &samples, std::int64_t &frame, int &rate, std::chrono::milliseconds timeout);

 private:
  Decoder() = default;
  bool Start(const QByteArray &path, std::chrono::milliseconds timeout, Way way);
  static void OnPadAdded(GstElement *decodebin, GstPad *pad, gpointer self);
  void ReadFacts();

  int fd_ = -1;
  std::optional<PcmReader> reader_;  // a plain WAV: no pipeline
  gst::ElementPtr pipeline_;
  gst::ElementPtr convert_;  // the head of the audio branch, linked to the first audio stream
  gst::ElementPtr sink_;
  GstElement *decodebin_ = nullptr;  // held by pipeline_
  gst::BusPtr bus_;
  gst::SignalConnection padAdded_;
  FileFacts facts_;
  std::int64_t seekFrame_ = 0;  // where the first samples after a seek start, when they carry no timestamp
};

}  // namespace tallowick::media
