// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/GstMediaService.h"

#include "platform/GstFormatProbe_p.h"
#include "platform/GstMediaGraph_p.h"
#include "platform/LocalPath.h"

namespace tallowick {

// self_ owns only a pointer to this service and dies with it, so the weak copies handed to graphs
// expire then.
GstMediaService::GstMediaService(const QString &audioSink, std::chrono::milliseconds idleRelease)
    : audioSink_(audioSink), idleRelease_(idleRelease), self_(std::make_shared<IMediaService *>(this)) {
  // The result is dropped here: CreateGraph and KnownLength call it again and return nothing when
  // it fails.
  gstimpl::InitGstreamer();
}

GstMediaService::~GstMediaService() = default;

std::unique_ptr<IMediaGraph> GstMediaService::CreateGraph() {
  if (!gstimpl::InitGstreamer()) return nullptr;
  // Every graph shares releases_, so IdleReleases counts releases across all of this service's
  // graphs.
  return std::make_unique<gstimpl::GstMediaGraph>(audioSink_, idleRelease_, releases_, self_);
}

std::optional<double> GstMediaService::KnownLength(const QString &path) const {
  if (!gstimpl::InitGstreamer()) return std::nullopt;
  const gstimpl::ProbeAnswer answer = gstimpl::FormatProbe::Shared().KnownOrHeader(PathToBytes(path));
  // Without a playable answer there is no length.
  if (!answer.IsPlayable()) return std::nullopt;
  return answer.playable.length;
}

}  // namespace tallowick
