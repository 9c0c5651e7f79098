// SPDX-License-Identifier: GPL-3.0-or-later
// The playback session over the real GStreamer graph: whatever changes during the last second of a track, the
// next one is the entry the rules give at the moment of the end, queued gaplessly or not.
#include "GstTestSupport.h"
#include "fakes/FakePlatform.h"
#include "fakes/MediaFiles.h"
#include "platform/PosixFileSystem.h"
#include "platform/StdRandom.h"
#include "platform/media/GstMediaService.h"
#include "playback/PlaybackSession.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallowick {
namespace {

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
                     [this] { session_.Gate().Run([this] { session_.Transport().CheckEndOfTrack(); }); });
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

// The output a session records through. A sound device holds some of the stream ahead of what is heard, and drops
// samples that come too late: a stream can be at the output for a while before it is heard, and a stall upstream
// is lost sound, not a pause.
struct RecordedOutput {
  std::chrono::milliseconds idleRelease{400};  // soon, so a pause can outlast it in a test
  bool deviceBuffer = false;
};

// The recording is written through a descriptor opened for appending: a file sink would truncate it at every
// flushing seek, and each graph of the session adds to it in turn.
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

QString RecordingSink(const RecordingFile &file, const RecordedOutput &output) {
  const QString device = output.deviceBuffer ? QStringLiteral(
                                                   "queue max-size-time=300000000 max-size-buffers=0 "
                                                   "max-size-bytes=0 ! fdsink max-lateness=50000000 ")
                                             : QStringLiteral("fdsink ");
  return QStringLiteral(
             "audioconvert ! audioresample ! audio/x-raw,format=S16LE,channels=1,rate=8000 ! "
             "audiobuffersplit output-buffer-duration=1/200 ! ") +
         device + QStringLiteral("sync=true fd=%1").arg(file.fd);
}

struct RecordedSession {
  explicit RecordedSession(const QString &names, double seconds = 3.0, const RecordedOutput &output = {})
      : media(RecordingSink(heard, output), output.idleRelease) {
    const QMap<char, double> all{{'A', 400}, {'B', 700}, {'C', 1100}, {'D', 1700}, {'E', 2300}, {'F', 3000}};
    for (const QChar name : names) {
      const char key = name.toLatin1();
      const QString path = dir.filePath(QStringLiteral("%1.wav").arg(name));
      EXPECT_TRUE(test::WriteWav(path, {}, seconds, 0.5, all.value(key)));
      frequencies.insert(key, all.value(key));
      paths << path;
    }
    session.List().AppendMany(paths);
    session.Transport().SetPlayOrder(false, true);
    session.Transport().AttachScreen(view, window);
    session.Sound().SetLevel(100);
  }
  ~RecordedSession() { session.Transport().DetachScreen(); }
  double Position() { return session.Player().Position(); }
  QString Playing() { return QFileInfo(session.Player().FileName()).baseName(); }

  QTemporaryDir dir;
  QStringList paths;
  QMap<char, double> frequencies;
  QString recording = dir.filePath(QStringLiteral("heard.raw"));
  RecordingFile heard{recording};
  GstMediaService media;
  test::FakeSettingsStore settings;
  test::FakeMessageBoxes boxes;
  StdRandom random;
  PosixFileSystem files;
  PlaybackSession session{{media, settings, boxes, random, files}};
  FlatListView view;
  TimedWindow window{session};
};

TEST(GaplessSession, AChangeInTheLastSecondDecidesTheNextEntryAtTheEnd) {
  struct Case {
    const char *name;
    std::function<void(RecordedSession &)> change;
    // The entry expected after the end, 0 for "any but the first"; the message expected instead of a file.
    int next;
    QString message;
  };
  const Case cases[] = {
      {"Nothing", [](RecordedSession &) {}, 2, {}},
      {"DragSwap", [](RecordedSession &s) { s.session.List().SwapEntries(2, 3); }, 2, {}},
      {"RandomOrder", [](RecordedSession &s) { s.session.Transport().SetPlayOrder(true, false); }, 0, {}},
      {"VolumeMoved", [](RecordedSession &s) { s.session.Sound().SetLevel(40); }, 2, {}},
      {"OtherSpeed", [](RecordedSession &s) { s.session.Sound().SetSpeed(60); }, 2, {}},
      {"NextFileGone", [](RecordedSession &s) { QFile::remove(s.paths[1]); }, 2,
       QStringLiteral("File selected does not exists.")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RecordedSession s(QStringLiteral("ABC"), 1.5);
    s.session.Transport().StartOrStop();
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
         s.session.Transport().PauseOrResume();
         const int releases = s.media.IdleReleases();
         ASSERT_TRUE(QTest::qWaitFor([&] { return s.media.IdleReleases() > releases; }, 5000));
         s.session.Transport().PauseOrResume();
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
       [](RecordedSession &s) { s.session.Transport().Next(); },
       {{'A', 2.4}, {'B', 3.0}, {'C', 0}},
       "C",
       3},
      {"Previous",
       "ABC",
       [](RecordedSession &s) { s.session.Transport().Previous(); },
       {{'A', 2.4}, {'C', 3.0}, {'A', 0}},
       "A",
       1},
      {"StopThenStart",
       "ABC",
       [](RecordedSession &s) {
         s.session.Transport().StartOrStop();
         // Until the stopped graph has let its output go: whatever it had queued is taken back by then, and
         // nothing of it may move the selection.
         const int releases = s.media.IdleReleases();
         ASSERT_TRUE(QTest::qWaitFor([&] { return s.media.IdleReleases() > releases; }, 5000));
         s.session.Transport().StartOrStop();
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
         s.session.Transport().Next();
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
         s.session.Transport().PauseOrResume();
         const int releases = s.media.IdleReleases();
         ASSERT_TRUE(QTest::qWaitFor([&] { return s.media.IdleReleases() > releases; }, 5000));
         s.session.Transport().PauseOrResume();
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
    QObject::connect(&s.session.Transport(), &Transport::FileOpened, [&] { ++opened; });
    s.session.Transport().StartOrStop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.Position() >= c.at; }, 5000));
    c.act(s);
    // Until the last file named starts, and what came before it is all recorded.
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened >= c.heard.size() && s.Position() > 0.2; }, 15000))
        << "playing " << s.Playing().toStdString();
    EXPECT_EQ(s.Playing(), c.after);
    EXPECT_EQ(s.session.List().SelectedPosition(), c.selected);
    EXPECT_NEAR(s.session.Player().duration(), c.seconds, 0.01);
    s.session.Transport().StartOrStop();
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

// A header that no longer reads as sound, with the file's size and modification time as they were: to whoever
// looks only at those, it is still the file it was.
void BreakHeaderInPlace(const QString &path) {
  const QByteArray file = QFile::encodeName(path);
  struct stat before {};
  ASSERT_EQ(::stat(file.constData(), &before), 0);
  QFile wav(path);
  ASSERT_TRUE(wav.open(QIODevice::ReadWrite));
  ASSERT_EQ(wav.write(QByteArray("not a sound file any more, not at all").leftJustified(44, ' ')), 44);
  wav.close();
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.constData(), times, 0), 0);
}

// A WAV whose length takes as long to find as the probe allows: its header announces more data than the first 2 GiB,
// which the parser then searches through. Sparse, so it costs no disk.
QString SlowToProbe(const QTemporaryDir &dir, int n) {
  const QString path = dir.filePath(QStringLiteral("slow%1.wav").arg(n));
  QFile wav(path);
  EXPECT_TRUE(wav.open(QIODevice::WriteOnly));
  QByteArray header;
  const auto put = [&header](quint32 value, int bytes) {
    for (int i = 0; i < bytes; ++i) header.append(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  header.append("RIFF");
  put(0xFFFFFFF0u, 4);
  header.append("WAVEfmt ");
  put(16, 4);
  put(1, 2);
  put(1, 2);
  put(8000, 4);
  put(16000, 4);
  put(2, 2);
  put(16, 2);
  header.append("data");
  put(0xFFFFFF00u, 4);
  wav.write(header);
  EXPECT_TRUE(wav.resize(qint64(3) << 30));
  return path;
}

// The probe of lengths is kept busy with files it cannot answer in time: whatever is asked after them waits seconds.
void KeepTheProbeBusy(RecordedSession &s, int first, int count) {
  for (int i = first; i < first + count; ++i) EXPECT_FALSE(s.media.KnownLength(SlowToProbe(s.dir, i)));
}

// The graph stands still for a while, as the user leaves it paused: shorter than the idle release, or until it has
// let the output go.
void PauseFor(RecordedSession &s, bool pastTheRelease) {
  s.session.Transport().PauseOrResume();
  const int releases = s.media.IdleReleases();
  if (pastTheRelease) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.media.IdleReleases() > releases; }, 5000));
  } else {
    QTest::qWait(300);
    ASSERT_EQ(s.media.IdleReleases(), releases) << "the pause was meant to end before the idle release";
  }
  s.session.Transport().PauseOrResume();
}

// With a device that holds 0.3 s ahead: a follower queued in the last second is handed over to the graph by 2.4 s
// into a 3 s file, and its stream reaches the output at about 2.7 s, to be heard at 3 s.
constexpr double kHandedOver = 2.4;
constexpr double kAtTheOutput = 2.85;
constexpr std::chrono::milliseconds kLongRelease{5000};

TEST(GaplessRecording, TheFileHeardIsTheFileOpenWhateverTheFollowerGoesThrough) {
  struct Row {
    const char *name;
    QString files = QStringLiteral("ABC");  // one tone each, in list order
    double seconds = 3.0;                   // each file's length
    RecordedOutput output = {.deviceBuffer = true};
    std::function<void(RecordedSession &)> before = [](RecordedSession &) {};  // before Start
    double at = kHandedOver;  // how far into the first file the act comes
    std::function<void(RecordedSession &)> act = [](RecordedSession &) {};
    std::vector<Tone> heard;  // in order, at the speed played; 0 for the last one if it is still playing
    double speed = 1.0;       // the speed the tones after the act are heard at
    int opened = 0;           // files opened until then, when not one per tone heard
    int plainJoins = 0;       // joins made by ending a file and opening the next, rather than gaplessly
    QString after;            // the file open then
    int selected = 0;
    double duration = 3.0;  // the player's length of it
  };
  const auto withdrawThenPause = [](bool pastTheRelease) {
    return [pastTheRelease](RecordedSession &s) {
      s.session.List().SwapEntries(2, 3);
      ASSERT_TRUE(QTest::qWaitFor([&] { return s.Position() >= kAtTheOutput; }, 5000));
      PauseFor(s, pastTheRelease);
    };
  };
  const auto pauseAt = [](double at, bool pastTheRelease) {
    return [at, pastTheRelease](RecordedSession &s) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return s.Position() >= at; }, 5000));
      PauseFor(s, pastTheRelease);
    };
  };
  const std::vector<Tone> abc = {{'A', 3.0}, {'B', 3.0}, {'C', 0}};
  const std::vector<Tone> acb = {{'A', 3.0}, {'C', 3.0}, {'B', 0}};
  const Row rows[] = {
      // What the output held of the withdrawn file is thrown away, and the new choice joins where the ear is.
      {.name = "WithdrawnAtTheOutputThenPauseEndingBeforeTheRelease",
       .output = {.idleRelease = kLongRelease, .deviceBuffer = true},
       .act = withdrawThenPause(false),
       .heard = acb,
       .after = "B",
       .selected = 3},
      // Released while it stood still, the graph is put back on its file, and the new choice joins it gaplessly.
      {.name = "WithdrawnAtTheOutputThenPausePastTheRelease",
       .act = withdrawThenPause(true),
       .heard = acb,
       .after = "B",
       .selected = 3},
      {.name = "PauseWithTheFollowerHandedOverEndingBeforeTheRelease",
       .output = {.idleRelease = kLongRelease, .deviceBuffer = true},
       .act = pauseAt(kHandedOver, false),
       .heard = abc,
       .after = "C",
       .selected = 3},
      {.name = "PauseWithTheFollowerHandedOverPastTheRelease",
       .act = pauseAt(kHandedOver, true),
       .heard = abc,
       .after = "C",
       .selected = 3},
      {.name = "PauseWithTheFollowerAtTheOutputEndingBeforeTheRelease",
       .output = {.idleRelease = kLongRelease, .deviceBuffer = true},
       .act = pauseAt(kAtTheOutput, false),
       .heard = abc,
       .after = "C",
       .selected = 3},
      {.name = "PauseWithTheFollowerAtTheOutputPastTheRelease",
       .act = pauseAt(kAtTheOutput, true),
       .heard = abc,
       .after = "C",
       .selected = 3},
      // How the plain path treats a file that cannot be played: the selection moves to it, and it stands silent.
      {.name = "FollowerBrokenBeforeStart",
       .before = [](RecordedSession &s) { BreakHeaderInPlace(s.paths[1]); },
       .heard = {{'A', 3.0}},
       .opened = 2,
       .plainJoins = 1,
       .after = "B",
       .selected = 2,
       .duration = 0},
      // Queued while it still played, with its length known from its header, it breaks before it is due: the
      // graph finds out only when it opens it.
      {.name = "FollowerBrokenAfterItWasQueued",
       .at = 0.5,
       .act =
           [](RecordedSession &s) {
             ASSERT_TRUE(s.media.KnownLength(s.paths[1]));
             BreakHeaderInPlace(s.paths[1]);
           },
       .heard = {{'A', 3.0}},
       .opened = 2,
       .plainJoins = 1,
       .after = "B",
       .selected = 2,
       .duration = 0},
      {.name = "SpeedChangedWithTheFollowerAtTheOutput",
       .at = kAtTheOutput,
       .act = [](RecordedSession &s) { s.session.Sound().SetSpeed(60); },
       // The recording takes the samples as they come: a faster rate shortens nothing in it.
       .heard = {{'A', 3.0}, {'B', 3.0}, {'C', 0}},
       .plainJoins = 2,
       .after = "C",
       .selected = 3},
      {.name = "ShortFilesInARow",
       .files = QStringLiteral("ABCDEF"),
       .seconds = 0.2,
       .at = 0,
       .heard = {{'A', 0.2}, {'B', 0.2}, {'C', 0.2}, {'D', 0.2}, {'E', 0.2}, {'F', 0}},
       .after = "F",
       .selected = 6,
       .duration = 0.2},
      // Last, as the probe stays busy for a few seconds after it.
      {.name = "FollowerNotProbedInTime",
       .before = [](RecordedSession &s) { KeepTheProbeBusy(s, 1, 2); },
       .at = 0.05,
       .act =
           [](RecordedSession &s) {
             // Asked after the files of the list, answered before them.
             KeepTheProbeBusy(s, 3, 3);
             ASSERT_TRUE(QTest::qWaitFor([&] { return s.Position() >= 2.9; }, 5000));
             // The first file is heard to its end: nothing waits for the probe, so it has ended by the time a
             // graph of the same clock has played a little more.
             test::LetClockRun(0.4);
             EXPECT_EQ(s.Playing(), QStringLiteral("B")) << "the end waited for the probe";
           },
       // A plain PCM follower's header is read at once when the probe is busy elsewhere: it still joins.
       .heard = {{'A', 3.0}, {'B', 0}},
       .after = "B",
       .selected = 2},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    RecordedSession s(row.files, row.seconds, row.output);
    int opened = 0;
    int gapless = 0;
    QObject::connect(&s.session.Transport(), &Transport::FileOpened, [&] { ++opened; });
    QObject::connect(&s.media, &IMediaService::NextStarted, [&] { ++gapless; });
    row.before(s);
    s.session.Transport().StartOrStop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.Position() >= row.at; }, 5000));
    row.act(s);
    const int opens = row.opened ? row.opened : static_cast<int>(row.heard.size());
    // Until the last file named starts, and what came before it is all recorded.
    const bool reached = QTest::qWaitFor(
        [&] {
          return opened >= opens &&
                 (s.Position() > std::min(0.2, 0.75 * row.seconds) || s.session.Player().duration() == 0);
        },
        15000);
    const int plainJoins = opened - 1 - gapless;
    const QString after = s.Playing();
    const int selected = s.session.List().SelectedPosition();
    const double duration = s.session.Player().duration();
    const double played = s.Position();
    s.session.Transport().StartOrStop();
    const auto tones = Tones(s.recording, s.frequencies, row.speed);
    SCOPED_TRACE(Describe(tones));
    if (!reached) {
      ADD_FAILURE() << "stalled: opened " << opened << ", playing " << after.toStdString();
      continue;
    }
    EXPECT_EQ(after, row.after);
    EXPECT_EQ(selected, row.selected);
    EXPECT_NEAR(duration, row.duration, 0.01);
    EXPECT_EQ(plainJoins, row.plainJoins) << "joins made by ending and opening anew, of " << opened - 1;
    EXPECT_TRUE(s.boxes.shown.empty()) << s.boxes.Texts().join(u'|').toStdString();
    EXPECT_EQ(tones.size(), row.heard.size());
    if (tones.size() != row.heard.size()) continue;
    for (std::size_t i = 0; i < tones.size(); ++i) {
      EXPECT_EQ(tones[i].file, row.heard[i].file) << i;
      // The one still playing is heard from its very start: as long as the player says it has played.
      const bool playing = i + 1 == tones.size() && row.heard[i].seconds == 0;
      EXPECT_NEAR(tones[i].seconds, playing ? played : row.heard[i].seconds, 0.06) << i;
    }
  }
}

}  // namespace
}  // namespace tallowick
