// SPDX-License-Identifier: GPL-3.0-or-later
// The GStreamer media graph on its own: failure as an empty graph, the end-of-stream notice and
// video streams, with files written by the test.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <functional>

#include "GstTestSupport.h"
#include "fakes/MediaFiles.h"
#include "platform/media/GstMediaService.h"

namespace tallowick {
namespace {

constexpr int kDeadlineMs = 10000;

class GstGraphTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  QString Wav(const QString &name, double seconds) {
    const QString path = dir_.filePath(name);
    EXPECT_TRUE(test::WriteWav(path, {}, seconds));
    return path;
  }

  // Runs a GStreamer pipeline description to its end, to make a media file.
  static bool RunToEnd(const QString &description) {
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    if (error) g_error_free(error);
    if (!pipeline) return false;
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *message = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND,
                                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message) gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
  }

  QTemporaryDir dir_;
  GstMediaService service_{QStringLiteral("fakesink sync=true")};
};

TEST_F(GstGraphTest, AGraphThatCannotRenderBehavesAsEmpty) {
  auto graph = service_.CreateGraph();
  ASSERT_TRUE(graph);
  EXPECT_FALSE(graph->RenderFile(dir_.filePath(QStringLiteral("missing.wav"))));
  EXPECT_FALSE(graph->Duration());
  EXPECT_FALSE(graph->CurrentPosition());
  EXPECT_FALSE(graph->Volume());
  EXPECT_FALSE(graph->Balance());
  EXPECT_FALSE(graph->Rate());
  EXPECT_FALSE(graph->SourceWidth());
  EXPECT_FALSE(graph->Run());
  EXPECT_FALSE(graph->SetCurrentPosition(0.1));
  EXPECT_FALSE(graph->SetVolume(-100));
  EXPECT_EQ(graph->GetState(10), GraphState::Stopped);

  // The same graph renders a good file afterwards.
  EXPECT_TRUE(graph->RenderFile(Wav(QStringLiteral("good.wav"), 0.3)));
  EXPECT_TRUE(graph->Volume());
  EXPECT_NEAR(graph->Duration().value_or(0), 0.3, 0.005);
}

// The file queued to follow: heard in the same graph without an end between, or, when it cannot be played,
// the current one ends as if nothing had been queued.
TEST_F(GstGraphTest, AQueuedFileFollowsInTheSameGraphOrTheCurrentOneEndsAsUsual) {
  struct Case {
    const char *name;
    std::function<QString()> next;                  // what is queued
    std::function<void(IMediaGraph &)> afterQueue;  // before the current file is rendered
    bool follows;
  };
  const auto none = [](IMediaGraph &) {};
  const Case cases[] = {
      {"Follows", [this] { return Wav(QStringLiteral("b.wav"), 0.5); }, none, true},
      {"Withdrawn", [this] { return Wav(QStringLiteral("b.wav"), 0.5); }, [](IMediaGraph &g) { g.QueueNext({}); },
       false},
      {"GoneBeforeItIsDue", [this] { return Wav(QStringLiteral("gone.wav"), 0.5); },
       [this](IMediaGraph &) { QFile::remove(dir_.filePath(QStringLiteral("gone.wav"))); }, false},
      {"NotASoundFile",
       [this] {
         const QString text = dir_.filePath(QStringLiteral("text.wav"));
         QFile file(text);
         EXPECT_TRUE(file.open(QIODevice::WriteOnly));
         file.write(QByteArray(4096, 'x'));
         return text;
       },
       none, false},
      {"AFolder", [this] { return dir_.path(); }, none, false},
      // Every file is converted to the output's one format on its way there: any file can follow any other.
      {"AnotherSampleFormat",
       [this] {
         const QString path = dir_.filePath(QStringLiteral("stereo.wav"));
         EXPECT_TRUE(test::WriteWav(path, {.channels = 2, .rate = 22050}, 0.5));
         return path;
       },
       none, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GstMediaService service(QStringLiteral("fakesink sync=true"));
    int ends = 0;
    QStringList started;
    auto graph = service.CreateGraph();
    QObject::connect(&service, &IMediaService::EndOfStream, [&] { ++ends; });
    QObject::connect(&service, &IMediaService::NextStarted, [&](const QString &path) {
      started << path;
      EXPECT_EQ(ends, 0) << "no end between the two files";
      EXPECT_NEAR(graph->Duration().value_or(0), 0.5, 0.005) << "the length is the new file's";
      EXPECT_LT(graph->CurrentPosition().value_or(1), 0.2) << "the position is in the new file";
    });
    // Queued before the render, as the player does: a file this short is read whole while it pre-rolls.
    ASSERT_TRUE(graph->CanQueueNext());
    const QString next = c.next();
    ASSERT_TRUE(graph->QueueNext({next}));
    c.afterQueue(*graph);
    ASSERT_TRUE(graph->RenderFile(Wav(QStringLiteral("a.wav"), 0.3)));
    ASSERT_TRUE(graph->Run());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ends > 0; }, kDeadlineMs));
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(started, c.follows ? QStringList{next} : QStringList{});
    EXPECT_EQ(graph->CurrentPosition(), graph->Duration()) << "the graph stands at the end of what it played";
    EXPECT_NEAR(graph->Duration().value_or(0), c.follows ? 0.5 : 0.3, 0.005);
  }
}

TEST_F(GstGraphTest, NothingIsQueuedAtAnotherSpeed) {
  auto graph = service_.CreateGraph();
  ASSERT_TRUE(graph->RenderFile(Wav(QStringLiteral("a.wav"), 0.3)));
  ASSERT_TRUE(graph->SetRate(1.5));
  EXPECT_FALSE(graph->CanQueueNext());
  EXPECT_FALSE(graph->QueueNext({Wav(QStringLiteral("b.wav"), 0.3)}));
  EXPECT_TRUE(graph->SetRate(1.0));
  EXPECT_TRUE(graph->CanQueueNext());
}

// The file is there, the output is not: nothing is heard, so nothing is played. The graph stands at the start of
// its file, and its end never comes.
TEST_F(GstGraphTest, AnUnusableOutputPlaysNothingAndStandsAtTheStart) {
  GstMediaService broken(QStringLiteral("no-such-element-anywhere"));
  int ends = 0;
  QObject::connect(&broken, &IMediaService::EndOfStream, [&] { ++ends; });
  auto graph = broken.CreateGraph();
  ASSERT_TRUE(graph);
  ASSERT_TRUE(graph->RenderFile(Wav(QStringLiteral("a.wav"), 0.3)));
  EXPECT_NEAR(graph->Duration().value_or(0), 0.3, 0.005);
  ASSERT_TRUE(graph->Run());
  test::LetClockRun(0.5);
  test::ProcessQueuedEvents();
  EXPECT_EQ(graph->CurrentPosition(), 0.0);
  EXPECT_EQ(ends, 0);
  EXPECT_FALSE(broken.OutputOpen());
}

TEST_F(GstGraphTest, TheEndIsReportedOnceOnTheUiThread) {
  int ends = 0;
  bool onUiThread = false;
  std::optional<double> positionAtEnd, durationAtEnd;
  auto graph = service_.CreateGraph();
  QObject::connect(&service_, &IMediaService::EndOfStream, [&] {
    ++ends;
    onUiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    positionAtEnd = graph->CurrentPosition();
    durationAtEnd = graph->Duration();
  });
  ASSERT_TRUE(graph->RenderFile(Wav(QStringLiteral("a.wav"), 0.3)));
  ASSERT_TRUE(graph->Run());
  ASSERT_TRUE(QTest::qWaitFor([&] { return ends > 0; }, kDeadlineMs));
  test::ProcessQueuedEvents();
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(onUiThread);
  ASSERT_TRUE(positionAtEnd);
  EXPECT_EQ(positionAtEnd, durationAtEnd);
}

TEST_F(GstGraphTest, AListenerMayReplaceTheGraphThatEnded) {
  const QString file = Wav(QStringLiteral("a.wav"), 0.2);
  int ends = 0;
  auto graph = service_.CreateGraph();
  QObject::connect(&service_, &IMediaService::EndOfStream, [&] {
    if (++ends > 2) return;
    graph.reset();
    graph = service_.CreateGraph();
    ASSERT_TRUE(graph->RenderFile(file));
    graph->Run();
  });
  ASSERT_TRUE(graph->RenderFile(file));
  graph->Run();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ends >= 3; }, kDeadlineMs));
}

TEST_F(GstGraphTest, AGraphReleasedBeforeItsEndIsDeliveredStaysSilent) {
  GstMediaService unpaced(QStringLiteral("fakesink sync=false"));
  int ends = 0;
  QObject::connect(&unpaced, &IMediaService::EndOfStream, [&] { ++ends; });
  {
    auto graph = unpaced.CreateGraph();
    ASSERT_TRUE(graph->RenderFile(Wav(QStringLiteral("a.wav"), 0.3)));
    ASSERT_TRUE(graph->Run());
    // Unpaced, the stream ends at once; wait for it without handing the UI thread any events.
    QDeadlineTimer deadline(kDeadlineMs);
    while (graph->CurrentPosition().value_or(0) < 0.29 && !deadline.hasExpired()) {
      QThread::yieldCurrentThread();
    }
  }
  test::ProcessQueuedEvents();
  EXPECT_EQ(ends, 0);
}

// The player plays sound: a clip's sound is heard to its end, with its picture's size reported, and a clip with no
// sound at all has nothing to play, like any other file that holds none.
TEST_F(GstGraphTest, VideoClipsPlayTheirSoundAndReportTheirSize) {
  struct Case {
    const char *what;
    const char *audio;  // extra branch feeding the muxer, or ""
    bool hasAudio;
  };
  const std::vector<Case> cases = {
      {"video only", "", false},
      {"video and sound",
       "audiotestsrc num-buffers=4 samplesperbuffer=2000 ! "
       "audio/x-raw,rate=8000,channels=1,format=S16LE ! m.",
       true},
  };
  int index = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = dir_.filePath(QStringLiteral("clip%1.avi").arg(index++));
    ASSERT_TRUE(RunToEnd(QStringLiteral("videotestsrc num-buffers=10 ! "
                                        "video/x-raw,format=I420,width=160,height=120,"
                                        "framerate=25/1 ! avimux name=m ! filesink location=\"%1\" "
                                        "%2")
                             .arg(path, QString::fromLatin1(c.audio))));
    int ends = 0;
    QObject thisPass;  // the connection ends with the pass, and with it the reference to its counter
    QObject::connect(&service_, &IMediaService::EndOfStream, &thisPass, [&] { ++ends; });
    auto graph = service_.CreateGraph();
    ASSERT_EQ(graph->RenderFile(path), c.hasAudio);
    if (!c.hasAudio) {
      EXPECT_FALSE(graph->Volume());
      EXPECT_FALSE(graph->Run());
      continue;
    }
    EXPECT_EQ(graph->SourceWidth(), 160);
    EXPECT_EQ(graph->SourceHeight(), 120);
    EXPECT_TRUE(graph->Volume());
    // Pictures are not shown: placing them nowhere is all that can be asked, and placing them in a window fails.
    EXPECT_TRUE(graph->SetVideoOwner(0, 0, 0));
    EXPECT_FALSE(graph->SetVideoOwner(1, 160, 120));
    ASSERT_TRUE(graph->Run());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ends > 0; }, kDeadlineMs));
    EXPECT_EQ(graph->CurrentPosition(), graph->Duration());
  }
}

TEST_F(GstGraphTest, SoundFilesHaveNoVideoSize) {
  auto graph = service_.CreateGraph();
  ASSERT_TRUE(graph->RenderFile(Wav(QStringLiteral("a.wav"), 0.3)));
  EXPECT_FALSE(graph->SourceWidth());
  EXPECT_FALSE(graph->SourceHeight());
  EXPECT_FALSE(graph->SetVideoOwner(0, 0, 0));
}

}  // namespace
}  // namespace tallowick
