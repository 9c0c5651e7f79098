// SPDX-License-Identifier: GPL-3.0-or-later
// One contract, run over the fake media service the player's tests use and over the real graph with a
// clock-paced output: what a graph reports, when it gets to its end, and which follower is heard. Where the two
// disagree, the fake is wrong.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <ostream>

#include "GstTestSupport.h"
#include "fakes/FakeMedia.h"
#include "fakes/MediaFiles.h"
#include "platform/media/GstMediaService.h"

namespace tallowick {
namespace {

constexpr int kDeadlineMs = 10000;
constexpr double kFirst = 0.3;     // length of the file a graph renders
constexpr double kFollower = 0.5;  // length of the one queued after it

// What the service announced, counted by a listener that lives as long as the counter.
struct Announced {
  explicit Announced(IMediaService &service) {
    QObject::connect(&service, &IMediaService::EndOfStream, &context, [this] { ++ends; });
    QObject::connect(&service, &IMediaService::NextStarted, &context, [this](const QString &path) { started << path; });
  }
  int Count() const { return ends + static_cast<int>(started.size()); }

  QObject context;
  int ends = 0;
  QStringList started;
};

// How one implementation is driven: where its files come from, and how a graph is let play.
class MediaDriver {
 public:
  virtual ~MediaDriver() = default;
  virtual IMediaService &Service() = 0;
  // A sound file that plays for seconds; every one of them can follow every other.
  virtual QString Sound(const QString &name, double seconds) = 0;
  // Plays, but in another sample format than Sound's: it cannot follow one of them.
  virtual QString OtherFormat(const QString &name, double seconds) = 0;
  virtual QString NotASoundFile(const QString &name) = 0;
  virtual QString Missing(const QString &name) = 0;
  // Lets the graph go on until it announces something; false when it never does.
  virtual bool PlayOn(IMediaGraph &graph, const Announced &announced) = 0;
  // Lets time pass until a graph that was running would have got past the end of its file.
  virtual void PlayPastEnd(IMediaGraph &graph) = 0;
  // Its graphs convert every file to one output format, so a file in another sample format follows too.
  virtual bool JoinsAnyFormat() const { return false; }
};

class FakeDriver : public MediaDriver {
 public:
  FakeDriver() { service_.gapless = true; }
  IMediaService &Service() override { return service_; }
  QString Sound(const QString &name, double seconds) override {
    const QString path = QStringLiteral("/music/") + name;
    service_.durations[path] = seconds;
    return path;
  }
  QString OtherFormat(const QString &name, double seconds) override {
    const QString path = Sound(name, seconds);
    service_.cannotFollow << path;
    return path;
  }
  QString NotASoundFile(const QString &name) override {
    const QString path = QStringLiteral("/music/") + name;
    service_.unrenderable << path;
    return path;
  }
  QString Missing(const QString &name) override { return NotASoundFile(name); }
  bool PlayOn(IMediaGraph &graph, const Announced &announced) override {
    const int before = announced.Count();
    service_.PlayQueuedNext(static_cast<test::FakeMediaGraph &>(graph));
    return announced.Count() > before;
  }
  void PlayPastEnd(IMediaGraph &graph) override { service_.PlayQueuedNext(static_cast<test::FakeMediaGraph &>(graph)); }

 private:
  test::FakeMediaService service_;
};

// The real graphs over one output fed from a timeline: files on disk, a clock-paced output. Every file is converted
// to the output's format, so one in another sample format follows too.
class GstDriver : public MediaDriver {
 public:
  GstDriver() { EXPECT_TRUE(dir_.isValid()); }
  IMediaService &Service() override { return service_; }
  bool JoinsAnyFormat() const override { return true; }
  QString Sound(const QString &name, double seconds) override {
    const QString path = dir_.filePath(name);
    EXPECT_TRUE(test::WriteWav(path, {}, seconds));
    return path;
  }
  QString OtherFormat(const QString &name, double seconds) override {
    const QString path = dir_.filePath(name);
    EXPECT_TRUE(test::WriteWav(path, {.channels = 2}, seconds));
    return path;
  }
  QString NotASoundFile(const QString &name) override {
    QFile file(dir_.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("just some words\n").repeated(256));
    return file.fileName();
  }
  QString Missing(const QString &name) override { return dir_.filePath(name); }
  bool PlayOn(IMediaGraph &, const Announced &announced) override {
    const int before = announced.Count();
    return QTest::qWaitFor([&] { return announced.Count() > before; }, kDeadlineMs);
  }
  // Once a graph of the same clock has played past what was left, the first one has long got past its end.
  void PlayPastEnd(IMediaGraph &graph) override {
    test::LetClockRun(graph.Duration().value_or(0) - graph.CurrentPosition().value_or(0) + 0.3);
  }

 private:
  QTemporaryDir dir_;
  GstMediaService service_{QStringLiteral("fakesink sync=true")};
};

enum class Implementation { Fake, Gst };
const char *NameOf(Implementation implementation) {
  switch (implementation) {
    case Implementation::Fake:
      return "Fake";
    case Implementation::Gst:
      return "Gst";
  }
  return "";
}
void PrintTo(Implementation implementation, std::ostream *out) { *out << NameOf(implementation); }

class MediaContract : public ::testing::TestWithParam<Implementation> {
 protected:
  static std::unique_ptr<MediaDriver> NewDriver() {
    switch (GetParam()) {
      case Implementation::Fake:
        return std::make_unique<FakeDriver>();
      case Implementation::Gst:
        return std::make_unique<GstDriver>();
    }
    return nullptr;
  }
};

TEST_P(MediaContract, AGraphThatCannotRenderIsEmpty) {
  struct Row {
    const char *what;
    std::function<QString(MediaDriver &)> file;
    bool renderedBefore;  // the same graph played a good file first
  };
  const Row rows[] = {
      {"not a sound file", [](MediaDriver &d) { return d.NotASoundFile(QStringLiteral("text.wav")); }, false},
      {"missing", [](MediaDriver &d) { return d.Missing(QStringLiteral("missing.wav")); }, false},
      {"not a sound file after a good one", [](MediaDriver &d) { return d.NotASoundFile(QStringLiteral("text.wav")); },
       true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    const auto driver = NewDriver();
    auto graph = driver->Service().CreateGraph();
    ASSERT_TRUE(graph);
    if (row.renderedBefore) {
      ASSERT_TRUE(graph->RenderFile(driver->Sound(QStringLiteral("good.wav"), kFirst)));
      ASSERT_TRUE(graph->Run());
    }
    EXPECT_FALSE(graph->RenderFile(row.file(*driver)));
    EXPECT_FALSE(graph->Run());
    EXPECT_FALSE(graph->Pause());
    EXPECT_FALSE(graph->Stop());
    EXPECT_EQ(graph->GetState(100), GraphState::Stopped);
    EXPECT_EQ(graph->Duration(), std::nullopt);
    EXPECT_EQ(graph->CurrentPosition(), std::nullopt);
    EXPECT_EQ(graph->Volume(), std::nullopt);
    EXPECT_FALSE(graph->CanQueueNext()) << "nothing follows a file that is not there";
  }
}

TEST_P(MediaContract, StatesFollowTheCommands) {
  struct Row {
    const char *what;
    std::function<bool(IMediaGraph &)> commands;
    GraphState state;
  };
  const Row rows[] = {
      {"rendered", [](IMediaGraph &) { return true; }, GraphState::Stopped},
      {"run", [](IMediaGraph &g) { return g.Run(); }, GraphState::Running},
      {"paused", [](IMediaGraph &g) { return g.Run() && g.Pause(); }, GraphState::Paused},
      {"stopped", [](IMediaGraph &g) { return g.Run() && g.Stop(); }, GraphState::Stopped},
      {"paused before it ran", [](IMediaGraph &g) { return g.Pause(); }, GraphState::Paused},
      {"run again after a pause", [](IMediaGraph &g) { return g.Run() && g.Pause() && g.Run(); }, GraphState::Running},
      {"run again after a stop", [](IMediaGraph &g) { return g.Run() && g.Stop() && g.Run(); }, GraphState::Running},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    const auto driver = NewDriver();
    auto graph = driver->Service().CreateGraph();
    ASSERT_TRUE(graph->RenderFile(driver->Sound(QStringLiteral("a.wav"), 1.0)));
    EXPECT_NEAR(graph->Duration().value_or(0), 1.0, 0.005);
    EXPECT_EQ(graph->CurrentPosition(), 0.0) << "a file just rendered stands at its start";
    EXPECT_EQ(graph->Volume(), 0);
    ASSERT_TRUE(row.commands(*graph));
    EXPECT_EQ(graph->GetState(1000), row.state);
  }
}

// A graph started on one file, with or without a follower queued, let play until its file ends.
TEST_P(MediaContract, WhatIsAnnouncedWhenTheFileEnds) {
  using Step = std::function<void(IMediaGraph &)>;
  const Step nothing = [](IMediaGraph &) {};
  const Step withdraw = [](IMediaGraph &g) { EXPECT_TRUE(g.QueueNext({})); };
  // Heard only where the graph converts every file to one output format.
  constexpr int kWhereAnyFormatJoins = 2;
  const auto sound = [](MediaDriver &d) { return d.Sound(QStringLiteral("b.wav"), kFollower); };
  struct Row {
    const char *what;
    std::function<QString(MediaDriver &)> follower;  // none when empty
    Step beforeRender;                               // after the follower was queued, as the player does it
    Step afterRun;
    bool silent;  // announces nothing: let it play past its end rather than wait for an announcement
    int follows;  // the follower is heard: 1, or kWhereAnyFormatJoins
    bool atEnd;   // stands at the end of its file afterwards
  };
  const Row rows[] = {
      {"nothing queued", {}, nothing, nothing, false, false, true},
      {"a follower", sound, nothing, nothing, false, true, true},
      {"a follower that is not a sound file", [](MediaDriver &d) { return d.NotASoundFile(QStringLiteral("b.wav")); },
       nothing, nothing, false, false, true},
      {"a follower that is missing", [](MediaDriver &d) { return d.Missing(QStringLiteral("b.wav")); }, nothing,
       nothing, false, false, true},
      {"a follower in another sample format",
       [](MediaDriver &d) { return d.OtherFormat(QStringLiteral("b.wav"), kFollower); }, nothing, nothing, false,
       kWhereAnyFormatJoins, true},
      {"a follower withdrawn before the render", sound, withdraw, nothing, false, false, true},
      {"a follower withdrawn while the file plays", sound, nothing, withdraw, false, false, true},
      {"retired while it plays", {}, nothing, [](IMediaGraph &g) { g.Retire(); }, true, false, true},
      {"retired with a follower", sound, nothing, [](IMediaGraph &g) { g.Retire(); }, true, false, true},
      {"paused before its end", sound, nothing, [](IMediaGraph &g) { EXPECT_TRUE(g.Pause()); }, true, false, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    const auto driver = NewDriver();
    const bool follows = row.follows == 1 || (row.follows == kWhereAnyFormatJoins && driver->JoinsAnyFormat());
    Announced announced(driver->Service());
    auto graph = driver->Service().CreateGraph();
    ASSERT_TRUE(graph);
    QString follower;
    if (row.follower) {
      follower = row.follower(*driver);
      ASSERT_TRUE(graph->CanQueueNext());
      EXPECT_TRUE(graph->QueueNext({follower})) << "whether it can follow is found out when it is due";
    }
    row.beforeRender(*graph);
    ASSERT_TRUE(graph->RenderFile(driver->Sound(QStringLiteral("a.wav"), kFirst)));
    ASSERT_TRUE(graph->Run());
    row.afterRun(*graph);

    if (row.silent) {
      driver->PlayPastEnd(*graph);
    } else {
      ASSERT_TRUE(driver->PlayOn(*graph, announced));
    }
    test::ProcessQueuedEvents();
    EXPECT_EQ(announced.started.join(u',').toStdString(), follows ? follower.toStdString() : "");
    EXPECT_EQ(announced.ends, row.silent || follows ? 0 : 1);
    if (follows) {
      EXPECT_NEAR(graph->Duration().value_or(0), kFollower, 0.005) << "the length is the follower's";
      EXPECT_LT(graph->CurrentPosition().value_or(1), 0.2) << "the position is in the follower";
      ASSERT_TRUE(driver->PlayOn(*graph, announced));
      test::ProcessQueuedEvents();
      EXPECT_EQ(announced.ends, 1);
      EXPECT_EQ(announced.started.join(u',').toStdString(), follower.toStdString());
    }
    EXPECT_NEAR(graph->Duration().value_or(0), follows ? kFollower : kFirst, 0.005);
    if (row.atEnd) {
      EXPECT_EQ(graph->CurrentPosition(), graph->Duration()) << "the graph stands at the end of what it played";
    } else {
      EXPECT_LT(graph->CurrentPosition().value_or(kFirst), kFirst - 0.1) << "it stands where it was paused";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Media, MediaContract, ::testing::Values(Implementation::Fake, Implementation::Gst),
                         [](const ::testing::TestParamInfo<Implementation> &param) { return NameOf(param.param); });

}  // namespace
}  // namespace tallowick
