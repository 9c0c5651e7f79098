// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One graph: a file and its followers decoded into a timeline, played by the service's output when it runs.
// Every call comes on the user-interface thread, and so does every announcement.
#include <QObject>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "platform/MediaService.h"
#include "platform/media/Feeder_p.h"
#include "platform/media/Output_p.h"
#include "platform/media/Timeline_p.h"

namespace tallowick::media {

class GstTimelineGraph final : public IMediaGraph {
 public:
  GstTimelineGraph(std::shared_ptr<Output> output, std::weak_ptr<IMediaService *> service);
  ~GstTimelineGraph() override;

  bool RenderFile(const QString &path) override;
  bool Run() override;
  bool Pause() override { return HoldStill(GraphState::Paused); }
  bool Stop() override { return HoldStill(GraphState::Stopped); }
  std::optional<GraphState> GetState(int waitMs) override;
  std::optional<double> Duration() override;
  std::optional<double> CurrentPosition() override;
  bool SetCurrentPosition(double seconds) override;
  std::optional<double> Rate() override;
  bool SetRate(double rate) override;
  std::optional<int> Volume() override;
  bool SetVolume(int volume) override;
  std::optional<int> Balance() override;
  bool SetBalance(int balance) override;
  std::optional<int> SourceWidth() override;
  std::optional<int> SourceHeight() override;
  bool SetVideoOwner(quintptr window, int width, int height) override;
  bool CanQueueNext() const override;
  bool QueueNext(const QStringList &paths) override;
  void Retire() override;

 private:
  struct File {
    QString path;
    FileFacts facts;
  };

  bool Usable() const { return timeline_ != nullptr; }
  void Reset();
  bool HoldStill(GraphState state);
  void ApplyLevels();
  const File *Current() const;
  void OnHeard(HeardEvent event, int fileId);
  void OnDecoded(DecodeEvent event, int fileId, const FileFacts &facts);
  IMediaService *Service() const;

  std::shared_ptr<Output> output_;
  std::weak_ptr<IMediaService *> service_;
  std::shared_ptr<Timeline> timeline_;
  std::unique_ptr<Feeder> feeder_;
  // News from the threads is queued to this object: it goes with the graph, and so does news not yet delivered.
  std::unique_ptr<QObject> receiver_ = std::make_unique<QObject>();
  std::map<int, File> files_;           // the file heard and the followers handed over after it
  std::map<int, QString> queuedPaths_;  // every follower queued and not yet heard, by id (ids rise in queue order)
  std::deque<QueuedFollower> queued_;   // followers queued before a file was rendered
  std::vector<int> handedOver_;         // followers handed over and not yet heard, in order
  int current_ = -1;
  int nextId_ = 1;
  GraphState state_ = GraphState::Stopped;
  bool rendered_ = false;  // a render was tried: a graph that failed one takes no followers
  bool atEnd_ = false;     // the output played the last sample
  bool retired_ = false;
  double rate_ = 1.0;
  int volume_ = 0;
  int balance_ = 0;
};

}  // namespace tallowick::media
