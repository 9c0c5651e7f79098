// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The media-graph service over GStreamer: each graph is one playbin for one file.
#include <QString>
#include <chrono>
#include <memory>

#include "platform/MediaService.h"

namespace tallowick {

class GstMediaService : public IMediaService {
 public:
  // audioSink is a GStreamer bin description for the audio output ("fakesink sync=true");
  // empty means the system's default output. A graph paused or stopped for idleRelease lets the
  // output go until it is used again.
  explicit GstMediaService(const QString &audioSink = QString(),
                           std::chrono::milliseconds idleRelease = std::chrono::seconds(3));
  ~GstMediaService() override;
  GstMediaService(const GstMediaService &) = delete;
  GstMediaService &operator=(const GstMediaService &) = delete;

  std::unique_ptr<IMediaGraph> CreateGraph() override;
  bool SupportsGapless() const override { return true; }
  std::optional<double> KnownLength(const QString &path) const override;

  // How many times a graph of this service has let its output go while idle.
  int IdleReleases() const { return *releases_; }

 private:
  QString audioSink_;
  std::chrono::milliseconds idleRelease_;
  std::shared_ptr<int> releases_ = std::make_shared<int>(0);
  // Graphs hold a weak reference, so one that outlives the service never calls into it.
  std::shared_ptr<IMediaService *> self_;
};

}  // namespace tallowick
