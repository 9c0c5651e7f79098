// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/GstTimelineService.h"

#include <gst/gst.h>

#include <mutex>

#include "platform/GstPtr_p.h"
#include "platform/media/GstTimelineGraph_p.h"
#include "platform/media/Output_p.h"

namespace tallowick {

namespace {
using namespace std::chrono_literals;
// A sound server that went away is looked for again this often while something is to be heard.
constexpr auto kOutputRetry = 1500ms;

// Runs gst_init_check at most once per process; every later call returns that first result, so a
// failed start is never retried.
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

// Graphs hold self_ only weakly, so once this service is destroyed their lookups of it yield null
// and they announce nothing more.
GstTimelineService::GstTimelineService(const QString &audioSink, std::chrono::milliseconds idleRelease)
    : self_(std::make_shared<IMediaService *>(this)) {
  // Without GStreamer, output_ stays null: CreateGraph then returns nullptr, IdleReleases 0 and
  // OutputOpen false.
  if (InitGstreamer()) output_ = std::make_shared<media::Output>(audioSink, idleRelease, kOutputRetry);
}

GstTimelineService::~GstTimelineService() = default;

std::unique_ptr<IMediaGraph> GstTimelineService::CreateGraph() {
  if (!output_) return nullptr;
  // Every graph shares this one output and its playing thread.
  return std::make_unique<media::GstTimelineGraph>(output_, self_);
}

int GstTimelineService::IdleReleases() const { return output_ ? output_->Report().releases : 0; }

bool GstTimelineService::OutputOpen() const { return output_ && output_->Report().open; }

}  // namespace tallowick
