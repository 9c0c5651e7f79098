// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The media-graph service over one long-lived sound output: each graph decodes its file and its followers into a
// timeline of samples tagged with their file, and what is heard is read from the count of samples the output
// played.
#include <QString>
#include <chrono>
#include <memory>

#include "platform/MediaService.h"

namespace tallowick {

namespace media {
class Output;
}

class GstMediaService : public IMediaService {
 public:
  // audioSink is a GStreamer bin description for the output ("fakesink sync=true"); empty means the system's
  // default output. An output not played for idleRelease is let go until it is wanted again.
  explicit GstMediaService(const QString &audioSink = QString(),
                           std::chrono::milliseconds idleRelease = std::chrono::seconds(3));
  ~GstMediaService() override;
  GstMediaService(const GstMediaService &) = delete;
  GstMediaService &operator=(const GstMediaService &) = delete;

  std::unique_ptr<IMediaGraph> CreateGraph() override;
  bool SupportsGapless() const override { return true; }
  // From the header of a plain PCM file at once; any other file is probed in the background, and known once asked
  // again after that.
  std::optional<double> KnownLength(const QString &path) const override;

  // How many times the output was let go while idle.
  int IdleReleases() const;
  // Whether a sink is open now.
  bool OutputOpen() const;

 private:
  std::shared_ptr<media::Output> output_;
  // Graphs hold a weak reference, so one that outlives the service never calls into it.
  std::shared_ptr<IMediaService *> self_;
};

}  // namespace tallowick
