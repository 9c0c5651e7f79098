// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A media service whose graphs play nothing: a test sets a graph's duration and position, puts its
// stream at the end, and reads the log of what the player asked of the graphs.
#include "platform/MediaService.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace tallowick::test {

class FakeMediaService;

class FakeMediaGraph : public IMediaGraph {
 public:
  explicit FakeMediaGraph(FakeMediaService &service) : service_(service) {}
  ~FakeMediaGraph() override;

  bool RenderFile(const QString &path) override;
  // A graph that failed to render is an empty one: it refuses to run, and reports itself stopped.
  bool Run() override {
    Log(QStringLiteral("run"));
    if (!rendered) return false;
    state = GraphState::Running;
    return true;
  }
  bool Pause() override {
    Log(QStringLiteral("pause"));
    if (!rendered) return false;
    state = GraphState::Paused;
    return true;
  }
  bool Stop() override {
    Log(QStringLiteral("stop"));
    if (!rendered) return false;
    state = GraphState::Stopped;
    return true;
  }
  std::optional<GraphState> GetState(int) override {
    if (!rendered) return GraphState::Stopped;
    return state;
  }
  std::optional<double> Duration() override { return rendered ? std::optional(duration) : std::nullopt; }
  std::optional<double> CurrentPosition() override { return rendered ? std::optional(position) : std::nullopt; }
  bool SetCurrentPosition(double seconds) override {
    Log(QStringLiteral("position %1").arg(seconds));
    if (!rendered) return false;
    position = seconds;
    return true;
  }
  std::optional<double> Rate() override { return rendered ? std::optional(rate) : std::nullopt; }
  bool SetRate(double value) override {
    Log(QStringLiteral("rate %1").arg(value));
    if (!rendered) return false;
    rate = value;
    return true;
  }
  std::optional<int> Volume() override { return rendered ? std::optional(volume) : std::nullopt; }
  bool SetVolume(int value) override {
    Log(QStringLiteral("volume %1").arg(value));
    if (!rendered) return false;
    volume = value;
    return true;
  }
  std::optional<int> Balance() override { return rendered ? std::optional(balance) : std::nullopt; }
  bool SetBalance(int value) override {
    Log(QStringLiteral("balance %1").arg(value));
    if (!rendered) return false;
    balance = value;
    return true;
  }
  bool CanQueueNext() const override;
  bool QueueNext(const QStringList &paths) override;
  void Retire() override {
    retired = true;
    queued.clear();
  }
  std::optional<int> SourceWidth() override { return std::nullopt; }
  std::optional<int> SourceHeight() override { return std::nullopt; }
  bool SetVideoOwner(quintptr, int, int) override { return false; }

  QString path;
  // The files queued to follow this one without a gap.
  QStringList queued;
  bool rendered = false;
  // The last render failed: until the next one, nothing can be queued.
  bool failed = false;
  // Replaced by the player: it announces nothing any more.
  bool retired = false;
  double duration = 0;
  double position = 0;
  double rate = 1.0;
  int volume = 0;
  int balance = 0;
  // nullopt: the state query fails.
  std::optional<GraphState> state = GraphState::Stopped;

 private:
  void Log(const QString &call);
  FakeMediaService &service_;
};

class FakeMediaService : public IMediaService {
 public:
  bool SupportsGapless() const override { return gapless; }
  std::optional<double> KnownLength(const QString &path) const override {
    if (!lengthsKnown) return std::nullopt;
    return durations.value(path, defaultDuration);
  }

  // The first file queued goes on its way, as the real graph's about-to-finish hands it over; it stays queued
  // here, to be heard by PlayQueuedNext.
  void HandOverFirst() {
    if (current && !current->queued.isEmpty()) emit NextHandedOver(current->queued.first());
  }

  // The open file plays to its end, as the real graph does it: only a running graph gets there. The first queued
  // file is then heard in the same graph; one that cannot follow (see cannotFollow) leaves the end of the stream,
  // and so does an empty queue. A retired graph still plays to its end, silently, and takes no follower. False
  // when the graph did not get to its end.
  bool PlayQueuedNext() { return current && PlayQueuedNext(*current); }
  bool PlayQueuedNext(FakeMediaGraph &graph) {
    if (!graph.rendered || graph.state != GraphState::Running) return false;
    if (graph.retired || graph.queued.isEmpty() || cannotFollow.contains(graph.queued.first()) ||
        unrenderable.contains(graph.queued.first())) {
      graph.queued.clear();
      graph.position = graph.duration;
      if (!graph.retired) emit EndOfStream();
      return true;
    }
    graph.path = graph.queued.takeFirst();
    graph.duration = durations.value(graph.path, defaultDuration);
    graph.position = 0;
    calls << QStringLiteral("follow ") + graph.path;
    emit NextStarted(graph.path);
    return true;
  }

  std::unique_ptr<IMediaGraph> CreateGraph() override {
    auto graph = std::make_unique<FakeMediaGraph>(*this);
    current = graph.get();
    return graph;
  }

  // The stream of the open graph has played to its end, as the pipeline would report it.
  void PutAtEnd() {
    if (!current) return;
    current->position = current->duration;
    if (!current->retired) emit EndOfStream();
  }

  // The graph the player holds, null when it holds none.
  FakeMediaGraph *current = nullptr;
  // Every call that changes a graph, in order ("open PATH", "run", "volume -500", ...).
  QStringList calls;
  // Duration of every renderable file unless durations names it.
  double defaultDuration = 10.0;
  QMap<QString, double> durations;
  QSet<QString> unrenderable;
  // Files that play, but not gaplessly after the one before (another sample format, say).
  QSet<QString> cannotFollow;
  // Whether graphs take followers (the real one does); off, the player opens every file anew.
  bool gapless = false;
  // Whether the lengths of files not open are known beforehand (the real service's probe knows them).
  bool lengthsKnown = false;
};

inline FakeMediaGraph::~FakeMediaGraph() {
  if (service_.current == this) service_.current = nullptr;
}

// Like the real graph, a render starts the graph afresh, and a failed one leaves it empty with nothing queued.
inline bool FakeMediaGraph::RenderFile(const QString &file) {
  path = file;
  Log(QStringLiteral("open ") + file);
  rendered = failed = false;
  state = GraphState::Stopped;
  position = 0;
  rate = 1.0;
  volume = balance = 0;
  if (service_.unrenderable.contains(file)) {
    failed = true;
    queued.clear();
    return false;
  }
  rendered = true;
  duration = service_.durations.value(file, service_.defaultDuration);
  return true;
}

inline void FakeMediaGraph::Log(const QString &call) { service_.calls << call; }

inline bool FakeMediaGraph::CanQueueNext() const { return service_.gapless && rate == 1.0 && !retired && !failed; }

inline bool FakeMediaGraph::QueueNext(const QStringList &paths) {
  if (!paths.isEmpty() && !CanQueueNext()) {
    queued.clear();
    return false;
  }
  queued = paths;
  return true;
}

}  // namespace tallowick::test
