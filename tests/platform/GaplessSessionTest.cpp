// SPDX-License-Identifier: GPL-3.0-or-later
// The playback session over the real GStreamer graph: whatever changes during the last second of a track, the
// next one is the entry the rules give at the moment of the end, queued gaplessly or not.
#include "fakes/FakePlatform.h"
#include "fakes/MediaFiles.h"
#include "platform/GstMediaService.h"
#include "platform/PosixFileSystem.h"
#include "platform/StdRandom.h"
#include "playback/PlaybackSession.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <functional>

namespace tallowick {
namespace {

constexpr double kSeconds = 1.5;

struct Session {
  Session() {
    for (int i = 1; i <= 3; ++i) {
      paths << dir.filePath(QStringLiteral("track%1.wav").arg(i));
      EXPECT_TRUE(test::WriteWav(paths.last(), {}, kSeconds));
    }
    session.List().AppendMany(paths);
    session.Commands().SetPlaysRandomly(false);
    session.Commands().SetPlaysInOrder(true);
  }
  QTemporaryDir dir;
  QStringList paths;
  GstMediaService media{QStringLiteral("fakesink sync=true")};
  test::FakeSettingsStore settings;
  test::FakeMessageBoxes boxes;
  StdRandom random;
  PosixFileSystem files;
  PlaybackSession session{{media, settings, boxes, random, files}};
};

TEST(GaplessSession, AChangeInTheLastSecondDecidesTheNextEntryAtTheEnd) {
  struct Case {
    const char *name;
    std::function<void(Session &)> change;
    // The entry expected after the end, 0 for "any but the first"; the message expected instead of a file.
    int next;
    QString message;
  };
  const Case cases[] = {
      {"Nothing", [](Session &) {}, 2, {}},
      {"DragSwap", [](Session &s) { s.session.List().SwapEntries(2, 3); }, 2, {}},
      {"RandomOrder",
       [](Session &s) {
         s.session.Commands().SetPlaysInOrder(false);
         s.session.Commands().SetPlaysRandomly(true);
       },
       0,
       {}},
      {"VolumeMoved", [](Session &s) { s.session.Sound().SetLevel(40); }, 2, {}},
      {"OtherSpeed", [](Session &s) { s.session.Sound().SetSpeed(60); }, 2, {}},
      {"NextFileGone", [](Session &s) { QFile::remove(s.paths[1]); }, 2,
       QStringLiteral("File selected does not exists.")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.session.Commands().StartOrStop();
    ASSERT_EQ(s.session.Player().FileName(), s.paths[0]);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return s.session.Player().Position() >= s.session.Player().duration() - 0.8; }, 10000));
    c.change(s);
    const QStringList orderAtTheEnd = s.session.List().Entries();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return s.session.Player().FileName() != s.paths[0] || !s.boxes.shown.empty(); }, 10000));
    const int selected = s.session.List().SelectedPosition();
    if (c.next == 0) {
      EXPECT_NE(selected, 1);
    } else {
      EXPECT_EQ(selected, c.next);
    }
    if (c.message.isEmpty()) {
      EXPECT_TRUE(s.boxes.shown.empty()) << s.boxes.Texts().join(u'|').toStdString();
      EXPECT_EQ(s.session.Player().FileName(), orderAtTheEnd[selected - 1]) << "the entry's file is what plays";
    } else {
      EXPECT_EQ(s.boxes.Texts(), QStringList{c.message});
    }
  }
}

// What the user hears at a join, recorded at the output: each file a tone of its own, so the recording says which
// file played, in what order, and for how long.
constexpr int kRecordRate = 8000;
constexpr double kWindow = 0.04;

struct Tone {
  char file;
  double seconds;
};

// The recording as runs of one tone; a tone played faster is still its file's.
std::vector<Tone> Tones(const QString &recording, const QMap<char, double> &frequencies, double rate) {
  QFile file(recording);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray raw = file.readAll();
  const auto *samples = reinterpret_cast<const qint16 *>(raw.constData());
  const int count = raw.size() / 2;
  const int window = static_cast<int>(kRecordRate * kWindow);
  std::vector<Tone> runs;
  for (int start = 0; start + window <= count; start += window) {
    int crossings = 0;
    double energy = 0;
    for (int i = start + 1; i < start + window; ++i) {
      if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
      energy += double(samples[i]) * samples[i];
    }
    char heard = '-';
    if (std::sqrt(energy / window) > 300) {
      const double frequency = crossings / 2.0 / kWindow;
      for (auto it = frequencies.cbegin(); it != frequencies.cend(); ++it) {
        for (const double r : {1.0, rate})
          if (std::abs(frequency - it.value() * r) < it.value() * r * 0.08) heard = it.key();
      }
    }
    if (!runs.empty() && runs.back().file == heard)
      runs.back().seconds += kWindow;
    else
      runs.push_back({heard, kWindow});
  }
  // A window across a boundary reads as neither file.
  std::vector<Tone> tones;
  for (const Tone &run : runs) {
    if (run.seconds < 2.5 * kWindow) continue;
    if (!tones.empty() && tones.back().file == run.file)
      tones.back().seconds += run.seconds;
    else
      tones.push_back(run);
  }
  return tones;
}

std::string Describe(const std::vector<Tone> &tones) {
  std::string text;
  for (const Tone &tone : tones) text += std::string(1, tone.file) + " " + std::to_string(tone.seconds) + "  ";
  return text;
}

// The end-of-track check as the window runs it: 100 ms after it is armed.
class TimedWindow : public ITransportWindow {
 public:
  explicit TimedWindow(PlaybackSession &session) : session_(session) {
    timer_.setSingleShot(true);
    timer_.setInterval(100);
    QObject::connect(&timer_, &QTimer::timeout,
                     [this] { session_.Gate().Run([this] { session_.Commands().CheckEndOfTrack(); }); });
  }
  bool IsWindowVisible() override { return true; }
  void ArmCheck() override {
    if (!timer_.isActive()) timer_.start();
  }

 private:
  PlaybackSession &session_;
  QTimer timer_;
};

class FlatListView : public IListView {
 public:
  void EnsureVisible(int) override {}
  int FirstVisiblePosition() override { return 1; }
  int RowHeightPixels() override { return 16; }
  void ScrollRows(int) override {}
  void SetFocus() override {}
  int EntryAt(int, int) override { return 0; }
};

struct RecordedSession {
  explicit RecordedSession(const QString &names, double seconds = 3.0) {
    const QMap<char, double> all{{'A', 400}, {'B', 700}, {'C', 1100}, {'D', 1700}};
    for (const QChar name : names) {
      const char key = name.toLatin1();
      const QString path = dir.filePath(QStringLiteral("%1.wav").arg(name));
      EXPECT_TRUE(test::WriteWav(path, {}, seconds, 0.5, all.value(key)));
      frequencies.insert(key, all.value(key));
      paths << path;
    }
    session.List().AppendMany(paths);
    session.Commands().SetPlaysRandomly(false);
    session.Commands().SetPlaysInOrder(true);
    session.Commands().AttachScreen(view, window);
    session.Sound().SetLevel(100);
  }
  ~RecordedSession() { session.Commands().DetachScreen(); }
  double Position() { return session.Player().Position(); }
  QString Playing() { return QFileInfo(session.Player().FileName()).baseName(); }

  QTemporaryDir dir;
  QStringList paths;
  QMap<char, double> frequencies;
  QString recording = dir.filePath(QStringLiteral("heard.raw"));
  // The idle release comes soon, so a pause can outlast it in a test.
  GstMediaService media{QStringLiteral("audioconvert ! audioresample ! audio/x-raw,format=S16LE,channels=1,rate=8000 ! "
                                       "audiobuffersplit output-buffer-duration=1/200 ! "
                                       "filesink sync=true append=true buffer-mode=unbuffered location=") +
                            recording,
                        400};
  test::FakeSettingsStore settings;
  test::FakeMessageBoxes boxes;
  StdRandom random;
  PosixFileSystem files;
  PlaybackSession session{{media, settings, boxes, random, files}};
  FlatListView view;
  TimedWindow window{session};
};

TEST(GaplessRecording, WhatIsDoneInTheLastSecondBeforeAJoinChangesOnlyWhatTheRulesSay) {
  struct Case {
    const char *name;
    QString files;                               // one tone each, three seconds long, in list order
    std::function<void(RecordedSession &)> act;  // at 2.4 s into the first file
    std::vector<Tone> heard;                     // the tones heard, in order; the last one may still be playing
    QString after;                               // the file open once the last of them started
    int selected;
    double seconds = 3.0;  // each file's length
    double at = 2.4;       // when the act comes
  };
  const auto none = [](RecordedSession &) {};
  const Case cases[] = {
      {"Nothing", "ABC", none, {{'A', 3.0}, {'B', 3.0}, {'C', 0}}, "C", 3},
      {"PausePastTheIdleReleaseThenResume",
       "ABC",
       [](RecordedSession &s) {
         s.session.Commands().PauseOrResume();
         const int releases = s.media.IdleReleases();
         ASSERT_TRUE(QTest::qWaitFor([&] { return s.media.IdleReleases() > releases; }, 5000));
         s.session.Commands().PauseOrResume();
       },
       {{'A', 3.0}, {'B', 3.0}, {'C', 0}},
       "C",
       3},
      {"SpeedChange",
       "ABC",
       [](RecordedSession &s) { s.session.Sound().SetSpeed(60); },
       {{'A', 3.0}, {'B', 3.0}, {'C', 0}},
       "C",
       3},
      {"VolumeChange",
       "ABC",
       [](RecordedSession &s) { s.session.Sound().SetLevel(60); },
       {{'A', 3.0}, {'B', 3.0}, {'C', 0}},
       "C",
       3},
      {"ListEditWithdrawsTheFollower",
       "ABC",
       [](RecordedSession &s) { s.session.List().SwapEntries(2, 3); },
       {{'A', 3.0}, {'C', 3.0}, {'B', 0}},
       "B",
       3},
      {"SelectionMoved",
       "ABCD",
       [](RecordedSession &s) { s.session.List().Select(3); },
       {{'A', 3.0}, {'D', 3.0}, {'A', 0}},
       "A",
       1},
      {"Next",
       "ABC",
       [](RecordedSession &s) { s.session.Commands().Next(); },
       {{'A', 2.4}, {'B', 3.0}, {'C', 0}},
       "C",
       3},
      {"Previous",
       "ABC",
       [](RecordedSession &s) { s.session.Commands().Previous(); },
       {{'A', 2.4}, {'C', 3.0}, {'A', 0}},
       "A",
       1},
      {"StopThenStart",
       "ABC",
       [](RecordedSession &s) {
         s.session.Commands().StartOrStop();
         // Until the stopped graph has let its output go: whatever it had queued is taken back by then, and
         // nothing of it may move the selection.
         const int releases = s.media.IdleReleases();
         ASSERT_TRUE(QTest::qWaitFor([&] { return s.media.IdleReleases() > releases; }, 5000));
         s.session.Commands().StartOrStop();
       },
       {{'A', 2.4}, {'B', 3.0}, {'C', 0}},
       "C",
       3},
      {"CommandMessageOpenAtTheEnd",
       "ABC",
       [](RecordedSession &s) {
         QFile::remove(s.paths[1]);
         s.boxes.whileOpen = [&s] {
           s.boxes.whileOpen = nullptr;
           EXPECT_TRUE(QTest::qWaitFor([&] { return s.Playing() == QStringLiteral("C"); }, 5000));
         };
         s.session.Commands().Next();
       },
       {{'A', 3.0}, {'C', 3.0}, {'A', 0}},
       "A",
       1},
      {"UiBusyAcrossTheJoin",
       "ABC",
       [](RecordedSession &s) {
         ASSERT_TRUE(QTest::qWaitFor([&] { return s.Position() >= 2.92; }, 3000));
         QThread::msleep(150);
       },
       {{'A', 3.0}, {'B', 3.0}, {'C', 0}},
       "C",
       3},
      // A file this short is read whole, and its follower handed over, as soon as it starts.
      {"ShortFilesPausePastTheIdleReleaseThenResume",
       "ABC",
       [](RecordedSession &s) {
         s.session.Commands().PauseOrResume();
         const int releases = s.media.IdleReleases();
         ASSERT_TRUE(QTest::qWaitFor([&] { return s.media.IdleReleases() > releases; }, 5000));
         s.session.Commands().PauseOrResume();
       },
       {{'A', 0.5}, {'B', 0.5}, {'C', 0}},
       "C",
       3,
       0.5,
       0.3},
      {"ShortFilesUiBusyAcrossTheJoin",
       "ABC",
       [](RecordedSession &) { QThread::msleep(300); },
       {{'A', 0.5}, {'B', 0.5}, {'C', 0}},
       "C",
       3,
       0.5,
       0.3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RecordedSession s(c.files, c.seconds);
    std::size_t opened = 0;
    QObject::connect(&s.session.Commands(), &Transport::FileOpened, [&] { ++opened; });
    s.session.Commands().StartOrStop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.Position() >= c.at; }, 5000));
    c.act(s);
    // Until the last file named starts, and what came before it is all recorded.
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened >= c.heard.size() && s.Position() > 0.2; }, 15000))
        << "playing " << s.Playing().toStdString();
    EXPECT_EQ(s.Playing(), c.after);
    EXPECT_EQ(s.session.List().SelectedPosition(), c.selected);
    EXPECT_NEAR(s.session.Player().duration(), c.seconds, 0.01);
    s.session.Commands().StartOrStop();
    const auto tones = Tones(s.recording, s.frequencies, 1.0);
    SCOPED_TRACE(Describe(tones));
    EXPECT_EQ(tones.size(), c.heard.size());
    if (tones.size() != c.heard.size()) continue;
    for (std::size_t i = 0; i < tones.size(); ++i) {
      EXPECT_EQ(tones[i].file, c.heard[i].file) << i;
      if (i + 1 < tones.size()) {
        EXPECT_NEAR(tones[i].seconds, c.heard[i].seconds, 0.06) << i;
      }
    }
  }
}

}  // namespace
}  // namespace tallowick
