// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/Decoder_p.h"

#include <gst/app/gstappsink.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/media/GstTime_p.h"

namespace tallowick::media {

namespace {

// Read at a time from a plain WAV: a few decoder buffers' worth, so the first sample goes out at once.
constexpr std::int64_t kReadFrames = 4096;

// gst_element_factory_make gives a floating reference, or null when the factory is missing;
// AdoptFloating sinks it so the returned pointer owns a full reference, and a null result stays
// null for Start to check.
gst::ElementPtr Make(const char *factory) { return gst::AdoptFloating(gst_element_factory_make(factory, nullptr)); }

// Reads the negotiated caps when there are any, otherwise the caps the pad could take; empty or
// ANY caps have no name to match and give false. Only the first structure is looked at, and width
// and height are read only when asked for.
bool CapsNamed(GstPad *pad, const char *prefix, gint *width = nullptr, gint *height = nullptr) {
  gst::CapsPtr caps(gst_pad_get_current_caps(pad));
  if (!caps) caps.reset(gst_pad_query_caps(pad, nullptr));
  if (!caps || gst_caps_is_empty(caps.get()) || gst_caps_is_any(caps.get())) return false;
  const GstStructure *s = gst_caps_get_structure(caps.get(), 0);
  if (!g_str_has_prefix(gst_structure_get_name(s), prefix)) return false;
  if (width) gst_structure_get_int(s, "width", width);
  if (height) gst_structure_get_int(s, "height", height);
  return true;
}

}  // namespace

// The constructor is private, so every decoder goes through Start; when Start fails the half-built
// decoder is destroyed here, and its destructor stops any pipeline and closes the descriptor.
std::unique_ptr<Decoder> Decoder::Open(const QByteArray &path, std::chrono::milliseconds timeout, Way way) {
  std::unique_ptr<Decoder> decoder(new Decoder());
  if (!decoder->Start(path, timeout, way)) return nullptr;
  return decoder;
}

Decoder::~Decoder() {
  // The streaming threads must be gone before the descriptor they read is closed.
  if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
  // Disconnected before the members go, so decodebin cannot call OnPadAdded with a pointer to a
  // dying decoder.
  padAdded_.Disconnect();
  if (fd_ >= 0) ::close(fd_);
}

bool Decoder::Start(const QByteArray &path, std::chrono::milliseconds timeout, Way way) {
  fd_ = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  struct stat st {};
  // fstat is taken on the descriptor already open, so the file checked is the one that will be
  // read; a Pipeline request or a non-regular file skips straight to the pipeline.
  if (way == Way::Any && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
    if (const auto layout = ReadPcmLayout(fd_, st.st_size)) reader_ = PcmReader::For(fd_, *layout);
    if (reader_) {
      facts_.hasAudio = true;
      facts_.duration = reader_->Seconds();
      return true;
    }
  }
  // Reached for a forced pipeline, for a non-regular file, or when no plain PCM layout or reader
  // could be made from the file.
  pipeline_ = Make("pipeline");
  auto source = Make("fdsrc");
  auto decodebin = Make("decodebin");
  convert_ = Make("audioconvert");
  sink_ = Make("appsink");
  // A factory that cannot be made fails the open; whatever was made is dropped by its owning
  // pointer or by the destructor.
  if (!pipeline_ || !source || !decodebin || !convert_ || !sink_) return false;
  g_object_set(source.get(), "fd", fd_, nullptr);
  // No rate is fixed, so audioconvert keeps the file's own rate and Next reads it from each
  // sample's caps.
  gst::CapsPtr caps(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "F32LE", "layout", G_TYPE_STRING,
                                        "interleaved", "channels", G_TYPE_INT, kChannels, nullptr));
  // A few buffers ahead are enough: the decoding thread pulls as the timeline has room, and a file is never held
  // in memory whole.
  g_object_set(sink_.get(), "caps", caps.get(), "sync", FALSE, "max-buffers", 8u, "drop", FALSE, nullptr);
  GstBin *bin = GST_BIN(pipeline_.get());
  for (GstElement *e : {source.get(), decodebin.get(), convert_.get(), sink_.get()})
    gst_bin_add(bin, e);  // not floating any more: the bin takes a reference of its own beside ours
  // decodebin is not linked to audioconvert here: its source pads exist only once it has found the
  // stream type, and OnPadAdded links them.
  if (!gst_element_link(source.get(), decodebin.get()) || !gst_element_link(convert_.get(), sink_.get())) return false;
  // After gst_bin_add the pipeline holds decodebin, so this plain pointer stays valid while the
  // local owning pointer drops its reference at return.
  decodebin_ = decodebin.get();
  // Connected before PLAYING, so no pad decodebin adds during preroll is missed.
  padAdded_ = gst::SignalConnection(decodebin.get(), "pad-added", G_CALLBACK(&Decoder::OnPadAdded), this);
  bus_.reset(gst_element_get_bus(pipeline_.get()));
  if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return false;
  const auto types = static_cast<GstMessageType>(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR | GST_MESSAGE_EOS);
  // Waits for preroll to finish (ASYNC_DONE), an error or end of stream; a timeout gives no
  // message and fails the open. End of stream is accepted, and hasAudio then decides.
  gst::MessagePtr message(gst_bus_timed_pop_filtered(bus_.get(), gst::ClockTime(timeout), types));
  if (!message || GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR) return false;
  ReadFacts();
  return facts_.hasAudio;
}

// decodebin's streams appear on a streaming thread: the first audio one is decoded, any other is let run into a
// sink that drops it, since a stream left unlinked would stop the file.
void Decoder::OnPadAdded(GstElement *decodebin, GstPad *pad, gpointer self) {
  auto *decoder = static_cast<Decoder *>(self);
  gst::PadPtr audioInput(gst_element_get_static_pad(decoder->convert_.get(), "sink"));
  // Only the first audio pad finds audioconvert's input free; a second audio stream finds it
  // linked and goes to a discarding sink.
  if (CapsNamed(pad, "audio/") && !gst_pad_is_linked(audioInput.get())) {
    gst_pad_link(pad, audioInput.get());
    return;
  }
  GstElement *drop = gst_element_factory_make("fakesink", nullptr);
  // Without sync and async the discarding sink neither waits on the clock nor holds back the
  // pipeline's preroll.
  g_object_set(drop, "sync", FALSE, "async", FALSE, nullptr);
  gst_bin_add(GST_BIN(GST_ELEMENT_PARENT(decodebin)), drop);
  gst::PadPtr dropInput(gst_element_get_static_pad(drop, "sink"));
  gst_pad_link(pad, dropInput.get());
  // Brought to the pipeline's current state, since a sink added after the state change would
  // otherwise stay stopped.
  gst_element_sync_state_with_parent(drop);
}

void Decoder::ReadFacts() {
  gst::PadPtr audioInput(gst_element_get_static_pad(convert_.get(), "sink"));
  facts_.hasAudio = gst_pad_is_linked(audioInput.get());
  // Scans decodebin's output pads for video caps; when several carry a size, the last one with a
  // positive width and height wins.
  GstIterator *pads = gst_element_iterate_src_pads(decodebin_);
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
    gint width = 0;
    gint height = 0;
    if (CapsNamed(GST_PAD(g_value_get_object(&item)), "video/", &width, &height) && width > 0 && height > 0)
      facts_.videoSize = std::make_pair(width, height);
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(pads);
  gint64 ns = -1;
  // The duration is left as it was when the query fails or gives a negative value; otherwise
  // nanoseconds become seconds, 3500000000 giving 3.5.
  if (gst_element_query_duration(pipeline_.get(), GST_FORMAT_TIME, &ns) && ns >= 0)
    facts_.duration = static_cast<double>(ns) / GST_SECOND;
}

bool Decoder::Seek(std::int64_t frame) {
  if (reader_) {
    // frame counts at the output's rate kRate and is clamped at 0; for a WAV it is rescaled to the
    // file's rate, so frame 2·kRate, two seconds in, becomes 88200 in a 44100 Hz file.
    const auto fileFrame = static_cast<std::int64_t>(
        gst_util_uint64_scale_round(static_cast<guint64>(std::max<std::int64_t>(frame, 0)), reader_->Rate(), kRate));
    reader_->Seek(fileFrame);
    seekFrame_ = frame;
    return true;
  }
  // FLUSH drops buffers already queued, so the next pull comes from the new place; ACCURATE lands
  // on the exact time rather than a nearby keyframe.
  const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
  const gint64 ns = gst_util_uint64_scale(static_cast<guint64>(std::max<std::int64_t>(frame, 0)), GST_SECOND, kRate);
  seekFrame_ = frame;
  return gst_element_seek_simple(pipeline_.get(), GST_FORMAT_TIME, flags, ns);
}

Decoder::Pulled Decoder::Next(BufferPtr &samples, std::int64_t &frame, int &rate, std::chrono::milliseconds timeout) {
  if (reader_) {
    std::int64_t fileFrame = 0;
    switch (reader_->Next(samples, fileFrame, kReadFrames)) {
      case PcmReader::Read::Samples:
        rate = reader_->Rate();
        // The reader counts frames at the file's rate; they are scaled back to kRate so both ways
        // report positions alike.
        frame = static_cast<std::int64_t>(gst_util_uint64_scale_round(static_cast<guint64>(fileFrame), kRate, rate));
        return Pulled::Samples;
      case PcmReader::Read::End:
        return Pulled::EndOfStream;
      case PcmReader::Read::Failed:
        return Pulled::Failed;
    }
  }
  // A posted error is taken off the bus and ends the file at once, before any pull.
  if (gst::MessagePtr error{gst_bus_pop_filtered(bus_.get(), GST_MESSAGE_ERROR)}) return Pulled::Failed;
  auto *appsink = GST_APP_SINK(sink_.get());
  GstSample *raw = gst_app_sink_try_pull_sample(appsink, gst::ClockTime(timeout));
  // No sample means either the wait ran out or the stream ended; only the appsink's end-of-stream
  // flag tells them apart.
  if (!raw) return gst_app_sink_is_eos(appsink) ? Pulled::EndOfStream : Pulled::Nothing;
  GstBuffer *buffer = gst_sample_get_buffer(raw);
  GstCaps *caps = gst_sample_get_caps(raw);
  rate = 0;
  if (caps && !gst_caps_is_empty(caps)) gst_structure_get_int(gst_caps_get_structure(caps, 0), "rate", &rate);
  if (!buffer || rate <= 0) {
    gst_sample_unref(raw);
    return Pulled::Nothing;
  }
  // The buffer gets a reference of its own before the sample is dropped, since the sample owns the
  // one it carries.
  samples.reset(gst_buffer_ref(buffer));
  gst_sample_unref(raw);
  // The timestamp in nanoseconds becomes a frame at kRate: 500000000 ns gives kRate/2. A buffer
  // without one is taken to start where the last seek asked.
  frame = GST_BUFFER_PTS_IS_VALID(samples.get())
              ? static_cast<std::int64_t>(gst_util_uint64_scale_round(GST_BUFFER_PTS(samples.get()), kRate, GST_SECOND))
              : seekFrame_;
  return Pulled::Samples;
}

}  // namespace tallowick::media
