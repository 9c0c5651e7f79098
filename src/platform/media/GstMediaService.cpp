// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/GstMediaService.h"

#include <gst/gst.h>

#include <mutex>

#include "platform/LocalPath.h"
#include "platform/media/FormatProbe_p.h"
#include "platform/media/GstPtr_p.h"
#include "platform/media/GstTimelineGraph_p.h"
#include "platform/media/Output_p.h"

namespace tallowick {

namespace {
using namespace std::chrono_literals;
// A sound server that went away is looked for again this often while something is to be heard.
constexpr auto kOutputRetry = 1500ms;

// gst_init_check runs once per process; later calls return its first result, and any error it
// reports is freed unread.
bool InitGstreamer() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    GError *raw = nullptr;
    ok = gst_init_check(nullptr, nullptr, &raw);
    gst::ErrorPtr error(raw);
  });
  return ok;
}
}  // namespace

GstMediaService::GstMediaService(const QString &audioSink, std::chrono::milliseconds idleRelease)
    : self_(std::make_shared<IMediaService *>(this)) {
  // When GStreamer cannot start, output_ stays null: no graph is made, no length is known and no
  // output is ever open.
  if (InitGstreamer()) output_ = std::make_shared<media::Output>(audioSink, idleRelease, kOutputRetry);
}

GstMediaService::~GstMediaService() = default;

std::unique_ptr<IMediaGraph> GstMediaService::CreateGraph() {
  if (!output_) return nullptr;
  // The graph shares the one output and gets the service only through self_.
  return std::make_unique<media::GstTimelineGraph>(output_, self_);
}

std::optional<double> GstMediaService::KnownLength(const QString &path) const {
  if (!output_) return std::nullopt;
  const QByteArray file = PathToBytes(path);
  // Answers from a cached probe or, for a plain PCM file, from its header read at once.
  const media::ProbeAnswer answer = media::FormatProbe::Shared().KnownOrHeader(file);
  if (answer.IsPlayable()) return answer.playable.length;
  // A file already known as unplayable is not probed again; an unknown one is queued by its file
  // URI and still gives no length this time.
  if (!answer.IsKnown()) {
    gchar *uri = gst_filename_to_uri(file.constData(), nullptr);
    if (uri) media::FormatProbe::Shared().Request(file, uri);
    g_free(uri);
  }
  return std::nullopt;
}

// Zero when there is no output.
int GstMediaService::IdleReleases() const { return output_ ? output_->Report().releases : 0; }

bool GstMediaService::OutputOpen() const { return output_ && output_->Report().open; }

}  // namespace tallowick
