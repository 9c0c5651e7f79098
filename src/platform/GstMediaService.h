#pragma once
// The media-graph service over GStreamer: each graph is one playbin for one file.
#include <QString>
#include <memory>

#include "platform/MediaService.h"

namespace tallowick {

class GstMediaService : public IMediaService {
 public:
  // audioSink is a GStreamer bin description for the audio output ("fakesink sync=true");
  // empty means the system's default output.
  explicit GstMediaService(const QString &audioSink = QString());
  ~GstMediaService() override;
  GstMediaService(const GstMediaService &) = delete;
  GstMediaService &operator=(const GstMediaService &) = delete;

  std::unique_ptr<IMediaGraph> CreateGraph() override;

 private:
  QString audioSink_;
  // Graphs hold a weak reference, so one that outlives the service never calls into it.
  std::shared_ptr<IMediaService *> self_;
};

}  // namespace tallowick
