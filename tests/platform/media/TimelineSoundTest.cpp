// SPDX-License-Identifier: GPL-3.0-or-later
// The timeline service over the real GStreamer graph, recorded where the sound leaves it: a clock-paced sink that
// appends what it plays to a file. Each file is a tone of its own, so the recording tells which file was heard,
// in what order, for how long, and whether there was a gap.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gst/base/gstbasesink.h>

#include "fakes/MediaFiles.h"
#include "platform/media/GstMediaService.h"

namespace tallowick {
namespace {

using namespace std::chrono_literals;

constexpr int kRecordRate = 8000;
constexpr int kWindow = kRecordRate / 50;  // 20 ms
constexpr int kDeadlineMs = 15000;
const std::map<char, double> kTones{{'A', 400}, {'B', 1000}, {'C', 1700}, {'D', 2600}};

struct Heard {
  std::string order;               // each file heard, once per run of its tone
  std::map<char, double> seconds;  // how long each was heard in all
  int gaps = 0;                    // silences of a millisecond or more between the first sound and the last
};

Heard Analyse(const QString &recording) {
  QFile file(recording);
  Heard heard;
  if (!file.open(QIODevice::ReadOnly)) return heard;
  const QByteArray raw = file.readAll();
  const auto *samples = reinterpret_cast<const qint16 *>(raw.constData());
  const int count = static_cast<int>(raw.size() / 2);
  int first = 0;
  int last = count - 1;
  while (first < count && std::abs(samples[first]) < 300) ++first;
  while (last > first && std::abs(samples[last]) < 300) --last;
  int quiet = 0;
  for (int i = first; i <= last; ++i) {
    quiet = std::abs(samples[i]) < 300 ? quiet + 1 : 0;
    if (quiet == kRecordRate / 1000) ++heard.gaps;
  }
  for (int start = first; start + kWindow <= last + 1; start += kWindow) {
    int crossings = 0;
    for (int i = start + 1; i < start + kWindow; ++i)
      if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
    const double frequency = crossings / 2.0 * kRecordRate / kWindow;
    for (const auto &[name, tone] : kTones) {
      if (std::abs(frequency - tone) > tone * 0.1) continue;
      heard.seconds[name] += static_cast<double>(kWindow) / kRecordRate;
      if (heard.order.empty() || heard.order.back() != name) heard.order += name;
    }
  }
  return heard;
}

// Appends: the sink starts again at each flush, and must not truncate what it wrote before.
struct RecordingFile {
  explicit RecordingFile(const QString &path)
      : fd(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {}
  ~RecordingFile() {
    if (fd >= 0) ::close(fd);
  }
  RecordingFile(const RecordingFile &) = delete;
  RecordingFile &operator=(const RecordingFile &) = delete;
  int fd;
};

QString RecordingSink(int fd) {
  return QStringLiteral(
             "audioconvert ! audioresample ! audio/x-raw,format=S16LE,channels=1,rate=8000 ! "
             "fdsink sync=true fd=%1")
      .arg(fd);
}

// A service recording what it plays, a graph, and what the graph announced and when.
struct Rig {
  explicit Rig(std::chrono::milliseconds idleRelease = 3s) : service(RecordingSink(recording.fd), idleRelease) {
    QObject::connect(&service, &IMediaService::NextStarted, &context, [this](const QString &path) {
      started.push_back({path, clock.elapsed() / 1000.0});
    });
    QObject::connect(&service, &IMediaService::EndOfStream, &context, [this] {
      ++ends;
      endedAt = clock.elapsed() / 1000.0;
    });
    // As the player does: each follower handed over, the one after it is queued behind it; the list names every
    // follower not yet heard, so those on their way stay.
    QObject::connect(&service, &IMediaService::NextHandedOver, &context, [this](const QString &path) {
      const auto index = files.indexOf(path);
      const auto firstUnheard = started.empty() ? 1 : files.indexOf(started.back().first) + 1;
      if (index >= 0 && index + 1 < files.size()) graph->QueueNext(files.mid(firstUnheard, index + 2 - firstUnheard));
    });
  }
  QString Tone(char name, double seconds, const test::WavLayout &layout = {}) {
    const QString path = dir.filePath(QStringLiteral("%1.wav").arg(name));
    EXPECT_TRUE(test::WriteWav(path, layout, seconds, 0.5, kTones.at(name)));
    files << path;
    return path;
  }
  // Renders the first file with the second queued, and runs.
  void Start() {
    graph = service.CreateGraph();
    ASSERT_TRUE(graph);
    if (files.size() > 1) {
      ASSERT_TRUE(graph->QueueNext({files[1]}));
    }
    ASSERT_TRUE(graph->RenderFile(files[0]));
    clock.start();
    ASSERT_TRUE(graph->Run());
  }
  bool WaitForEnd() {
    return QTest::qWaitFor([&] { return ends > 0; }, kDeadlineMs);
  }
  bool WaitUntil(double seconds) {
    return QTest::qWaitFor([&] { return graph->CurrentPosition().value_or(0) >= seconds; }, kDeadlineMs);
  }
  Heard Recorded() const { return Analyse(recordingPath); }

  QTemporaryDir dir;
  QString recordingPath = dir.filePath(QStringLiteral("heard.raw"));
  RecordingFile recording{recordingPath};
  GstMediaService service;
  std::unique_ptr<IMediaGraph> graph;
  QStringList files;
  QObject context;
  QElapsedTimer clock;
  std::vector<std::pair<QString, double>> started;
  int ends = 0;
  double endedAt = 0;
};

std::string Describe(const Heard &heard) {
  std::string text = heard.order + " gaps " + std::to_string(heard.gaps) + ":";
  for (const auto &[name, seconds] : heard.seconds) text += " " + std::string(1, name) + " " + std::to_string(seconds);
  return text;
}

double SecondsOf(const Heard &heard, char name) {
  const auto found = heard.seconds.find(name);
  return found == heard.seconds.end() ? 0.0 : found->second;
}

void ExpectEachWhole(const Heard &heard, const std::string &order, double seconds) {
  SCOPED_TRACE(Describe(heard));
  EXPECT_EQ(heard.order, order);
  EXPECT_EQ(heard.gaps, 0);
  for (const char name : order) EXPECT_NEAR(SecondsOf(heard, name), seconds, 0.05);
}

TEST(TimelineSound, ARunOfShortFilesPlaysGaplessEachWholeOnceInOrder) {
  struct Row {
    const char *what;
    std::vector<test::WavLayout> layouts;  // one per file
  };
  const Row rows[] = {
      {"one format", {{}, {}, {}, {}}},
      {"44.1 kHz mono, then 48 kHz stereo, then float",
       {{.rate = 44100}, {.channels = 2, .rate = 48000}, {.bits = 32, .isFloat = true, .rate = 22050}, {}}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Rig rig;
    std::string names;
    for (std::size_t i = 0; i < row.layouts.size(); ++i) {
      const char name = static_cast<char>('A' + i);
      rig.Tone(name, 0.6, row.layouts[i]);
      names += name;
    }
    rig.Start();
    ASSERT_TRUE(rig.WaitForEnd());
    QTest::qWait(50);
    ExpectEachWhole(rig.Recorded(), names, 0.6);
    ASSERT_EQ(rig.started.size(), 3u);
    for (std::size_t i = 0; i < rig.started.size(); ++i) {
      EXPECT_EQ(rig.started[i].first, rig.files[static_cast<int>(i) + 1]);
      EXPECT_NEAR(rig.started[i].second, 0.6 * static_cast<double>(i + 1), 0.08) << "announced as it is heard";
    }
    EXPECT_EQ(rig.ends, 1);
    EXPECT_NEAR(rig.endedAt, 2.4, 0.1);
    EXPECT_EQ(rig.graph->CurrentPosition(), rig.graph->Duration());
  }
}

// Paused anywhere, the output let go while paused, then resumed: nothing is lost, nothing heard twice.
TEST(TimelineSound, APauseLongEnoughToLetTheOutputGoLosesNothing) {
  for (const double at : {0.1, 0.3, 0.45, 0.55, 0.75, 1.1}) {
    SCOPED_TRACE(at);
    Rig rig(100ms);
    rig.Tone('A', 0.6);
    rig.Tone('B', 0.6);
    rig.Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.clock.elapsed() >= at * 1000; }, kDeadlineMs));
    ASSERT_TRUE(rig.graph->Pause());
    const int releases = rig.service.IdleReleases();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.service.IdleReleases() > releases; }, kDeadlineMs));
    const double held = rig.graph->CurrentPosition().value_or(-1);
    QTest::qWait(50);
    EXPECT_EQ(rig.graph->CurrentPosition(), held) << "a released output stays where it was paused";
    ASSERT_TRUE(rig.graph->Run());
    ASSERT_TRUE(rig.WaitForEnd());
    ExpectEachWhole(rig.Recorded(), "AB", 0.6);
  }
}

TEST(TimelineSound, AFileDeletedWhilePausedAndReleasedPlaysOn) {
  Rig rig(100ms);
  rig.Tone('A', 3.0);
  rig.Start();
  ASSERT_TRUE(rig.WaitUntil(0.5));
  ASSERT_TRUE(rig.graph->Pause());
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.service.IdleReleases() > 0; }, kDeadlineMs));
  ASSERT_TRUE(QFile::remove(rig.files[0]));
  ASSERT_TRUE(rig.graph->Run());
  ASSERT_TRUE(rig.WaitForEnd());
  ExpectEachWhole(rig.Recorded(), "A", 3.0);
}

TEST(TimelineSound, SeekRateAndWithdrawalChangeWhatIsHeard) {
  struct Row {
    const char *what;
    std::function<void(Rig &)> act;  // right after the start
    std::string order;
    double firstSeconds;  // of A, heard
    double endsAt;        // wall time of the end
  };
  const Row rows[] = {
      {"seek", [](Rig &r) { r.graph->SetCurrentPosition(0.7); }, "AB", 0.3, 1.3},
      {"double speed", [](Rig &r) { r.graph->SetRate(2.0); }, "AB", 1.0, 1.0},
      {"half speed", [](Rig &r) { r.graph->SetRate(0.5); }, "AB", 1.0, 4.0},
      {"follower withdrawn after it reached the output",
       [](Rig &r) {
         ASSERT_TRUE(r.WaitUntil(0.92));
         EXPECT_TRUE(r.graph->QueueNext({}));
       },
       "A", 1.0, 1.0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Rig rig;
    rig.Tone('A', 1.0);
    rig.Tone('B', 1.0);
    rig.Start();
    row.act(rig);
    ASSERT_TRUE(rig.WaitForEnd());
    const Heard heard = rig.Recorded();
    SCOPED_TRACE(Describe(heard));
    EXPECT_EQ(heard.order, row.order);
    EXPECT_NEAR(SecondsOf(heard, 'A'), row.firstSeconds, 0.06);
    if (row.order.size() > 1) {
      EXPECT_NEAR(SecondsOf(heard, 'B'), 1.0, 0.05);
    }
    EXPECT_NEAR(rig.endedAt, row.endsAt, 0.12);
    EXPECT_EQ(rig.graph->CurrentPosition(), rig.graph->Duration());
  }
}

// An output that cannot be opened (a sound server gone) holds the graph where it stood; once it can, the rest of
// the file is heard from there.
TEST(TimelineSound, AnOutputThatFailsIsOpenedAgainFromWhereItStood) {
  QTemporaryDir dir;
  const QString source = dir.filePath(QStringLiteral("A.wav"));
  ASSERT_TRUE(test::WriteWav(source, {}, 1.0, 0.5, kTones.at('A')));
  const QString folder = dir.filePath(QStringLiteral("out"));
  const QString recording = folder + QStringLiteral("/heard.raw");
  ASSERT_TRUE(QDir().mkpath(folder));
  GstMediaService service(
      QStringLiteral("audioconvert ! audioresample ! audio/x-raw,format=S16LE,channels=1,rate=8000 ! "
                     "filesink sync=true append=true location=\"%1\"")
          .arg(recording),
      100ms);
  int ends = 0;
  QObject::connect(&service, &IMediaService::EndOfStream, [&] { ++ends; });
  auto graph = service.CreateGraph();
  ASSERT_TRUE(graph->RenderFile(source));
  ASSERT_TRUE(graph->Run());
  ASSERT_TRUE(QTest::qWaitFor([&] { return graph->CurrentPosition().value_or(0) >= 0.4; }, kDeadlineMs));
  ASSERT_TRUE(graph->Pause());
  ASSERT_TRUE(QTest::qWaitFor([&] { return service.IdleReleases() > 0; }, kDeadlineMs));
  const double held = graph->CurrentPosition().value_or(-1);

  ASSERT_TRUE(QDir(folder).removeRecursively());
  ASSERT_TRUE(graph->Run());
  QTest::qWait(400);
  EXPECT_EQ(graph->GetState(0), GraphState::Running) << "it runs as far as anyone can tell";
  EXPECT_EQ(graph->CurrentPosition(), held);
  EXPECT_FALSE(service.OutputOpen());

  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ends > 0; }, kDeadlineMs)) << "opened again within the retry time";
  EXPECT_EQ(graph->CurrentPosition(), graph->Duration());
  const Heard rest = Analyse(recording);
  EXPECT_EQ(rest.order, "A");
  EXPECT_NEAR(SecondsOf(rest, 'A'), 1.0 - held, 0.05) << "the rest of the file, from where it stood";
}

// A sink that says it played further than it did, as a stream the sound server has just taken on can.
struct AheadSink {
  GstBaseSink parent;
};
struct AheadSinkClass {
  GstBaseSinkClass parent;
};
G_DEFINE_TYPE(AheadSink, ahead_sink, GST_TYPE_BASE_SINK)
constexpr GstClockTime kClaimedAhead = 700 * GST_MSECOND;

gboolean AheadSinkQuery(GstElement *sink, GstQuery *query) {
  if (!GST_ELEMENT_CLASS(ahead_sink_parent_class)->query(sink, query)) return FALSE;
  if (GST_QUERY_TYPE(query) == GST_QUERY_POSITION) {
    GstFormat format = GST_FORMAT_UNDEFINED;
    gint64 position = -1;
    gst_query_parse_position(query, &format, &position);
    if (format == GST_FORMAT_TIME && position >= 0)
      gst_query_set_position(query, format, position + static_cast<gint64>(kClaimedAhead));
  }
  return TRUE;
}
GstFlowReturn AheadSinkRender(GstBaseSink *, GstBuffer *) { return GST_FLOW_OK; }

void ahead_sink_class_init(AheadSinkClass *klass) {
  static GstStaticPadTemplate sinkTemplate =
      GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-raw"));
  gst_element_class_add_static_pad_template(GST_ELEMENT_CLASS(klass), &sinkTemplate);
  gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "Ahead sink", "Sink/Audio", "Claims too much",
                                        "tests");
  GST_ELEMENT_CLASS(klass)->query = &AheadSinkQuery;
  GST_BASE_SINK_CLASS(klass)->render = &AheadSinkRender;
}
void ahead_sink_init(AheadSink *sink) { gst_base_sink_set_sync(GST_BASE_SINK(sink), TRUE); }

// What is shown as heard never runs ahead of the time the sound took, whatever the sink claims: a take-up from
// a claim believed would skip the sound between.
TEST(TimelineSound, ASinkClaimingToHavePlayedMoreIsNotBelievedBeyondTheTimeThatPassed) {
  QTemporaryDir dir;
  const QString source = dir.filePath(QStringLiteral("A.wav"));
  ASSERT_TRUE(test::WriteWav(source, {}, 3.0, 0.5, kTones.at('A')));
  GstMediaService service(QStringLiteral("audioconvert ! tallowickaheadsink"), 3s);
  ASSERT_TRUE(gst_element_register(nullptr, "tallowickaheadsink", GST_RANK_NONE, ahead_sink_get_type()));
  auto graph = service.CreateGraph();
  ASSERT_TRUE(graph->RenderFile(source));
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(graph->Run());
  QTest::qWait(300);
  const double shown = graph->CurrentPosition().value_or(-1);
  const double passed = static_cast<double>(clock.elapsed()) / 1000.0;
  EXPECT_GT(shown, 0.1);
  EXPECT_LE(shown, passed * 1.05 + 0.01) << "after " << passed << " s";
}

}  // namespace
}  // namespace tallowick
