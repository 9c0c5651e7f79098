// SPDX-License-Identifier: GPL-3.0-or-later
// The player over real GStreamer, with short files written by the test and a clock-paced fake
// output (or a capture into a file where the sound itself is checked).
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cmath>
#include <functional>

#include "GstTestSupport.h"
#include "fakes/MediaFiles.h"
#include "platform/media/GstMediaService.h"
#include "playback/clsMusic.h"

namespace tallowick {
namespace {

using test::WavLayout;
using test::WriteWav;

constexpr int kDeadlineMs = 10000;
const QString kPacedSink = QStringLiteral("fakesink sync=true");

bool WaitFor(const std::function<bool()> &condition) { return QTest::qWaitFor(condition, kDeadlineMs); }

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QObject::connect(&service_, &IMediaService::EndOfStream, [this] {
      ++ends_;
      endsAtDuration_.push_back(player_.Position() == player_.duration());
    });
  }

  QString Wav(const QString &name, double seconds, const WavLayout &layout = {}) {
    const QString path = dir_.filePath(name);
    EXPECT_TRUE(WriteWav(path, layout, seconds)) << path.toStdString();
    return path;
  }

  bool WaitForEnd(int count = 1) {
    return WaitFor([&] { return ends_ >= count; });
  }

  QTemporaryDir dir_;
  GstMediaService service_{kPacedSink};
  clsMusic player_{service_};
  int ends_ = 0;
  std::vector<bool> endsAtDuration_;
};

TEST_F(PlayerTest, SettersClampAndReadBack) {
  struct Case {
    const char *what;
    std::function<void(clsMusic &)> set;
    std::function<double(clsMusic &)> get;
    std::function<double(clsMusic &)> expected;
  };
  const auto value = [](double v) { return [v](clsMusic &) { return v; }; };
  const auto position = [](clsMusic &p) { return p.Position(); };
  const auto speed = [](clsMusic &p) { return p.Speed(); };
  const auto volume = [](clsMusic &p) { return double(p.Volume()); };
  const auto balance = [](clsMusic &p) { return double(p.Balance()); };
  const std::vector<Case> cases = {
      {"Position -5", [](clsMusic &p) { p.SetPosition(-5); }, position, value(0)},
      {"Position 0.25", [](clsMusic &p) { p.SetPosition(0.25); }, position, value(0.25)},
      {"Position 1e9", [](clsMusic &p) { p.SetPosition(1e9); }, position, [](clsMusic &p) { return p.duration(); }},
      {"Speed 0", [](clsMusic &p) { p.SetSpeed(0); }, speed, value(0.1)},
      {"Speed 0.02", [](clsMusic &p) { p.SetSpeed(0.02); }, speed, value(0.1)},
      {"Speed -1", [](clsMusic &p) { p.SetSpeed(-1); }, speed, value(0.1)},
      {"Speed 2", [](clsMusic &p) { p.SetSpeed(2); }, speed, value(2)},
      {"Volume 500", [](clsMusic &p) { p.SetVolume(500); }, volume, value(0)},
      {"Volume -2500", [](clsMusic &p) { p.SetVolume(-2500); }, volume, value(-2500)},
      {"Volume -20000", [](clsMusic &p) { p.SetVolume(-20000); }, volume, value(-10000)},
      {"Balance 12000", [](clsMusic &p) { p.SetBalance(12000); }, balance, value(10000)},
      {"Balance -12000", [](clsMusic &p) { p.SetBalance(-12000); }, balance, value(-10000)},
      {"Balance -3333", [](clsMusic &p) { p.SetBalance(-3333); }, balance, value(-3333)},
  };
  const QString path = Wav("a.wav", 0.5);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    player_.SetFileName(path);
    c.set(player_);
    EXPECT_NEAR(c.get(player_), c.expected(player_), 1e-6);
  }
}

TEST_F(PlayerTest, SpeedChangeKeepsThePositionAndStillReachesTheEnd) {
  player_.SetFileName(Wav("a.wav", 0.6));
  player_.SetPosition(0.2);
  player_.SetSpeed(2);
  EXPECT_NEAR(player_.Position(), 0.2, 0.01);
  EXPECT_NEAR(player_.duration(), 0.6, 0.005);
  player_.Play();
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(player_.Position(), player_.duration());
}

// A player left paused or stopped lets the sound output go after a moment; whatever it is asked next
// must find it where it stood.
class IdleReleaseTest : public PlayerTest {
 protected:
  static constexpr std::chrono::milliseconds kRelease{40};

  bool WaitForRelease(int count) {
    return WaitFor([&] { return idleService_.IdleReleases() >= count; });
  }

  GstMediaService idleService_{kPacedSink, kRelease};
  clsMusic idle_{idleService_};
};

// A player left paused or stopped holds its place, and Play goes on from it; also when the graph has let the
// output go meanwhile, with the sound settings kept.
TEST_F(IdleReleaseTest, PausedOrStoppedPlayerCarriesOnWhereItStood) {
  int idleEnds = 0;
  QObject::connect(&idleService_, &IMediaService::EndOfStream, [&] { ++idleEnds; });
  const auto pause = [](clsMusic &p) { p.Pause(); };
  const auto stop = [](clsMusic &p) { p.StopPlaying(); };
  const struct {
    const char *how;
    std::function<void(clsMusic &)> hold;
    int state;
    bool released;  // held by the player that lets its output go after a moment, until it has
  } rows[] = {
      {"pause", pause, 2, false},
      {"stop", stop, 0, false},
      {"pause, output let go", pause, 2, true},
      {"stop, output let go", stop, 0, true},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.how);
    clsMusic &player = row.released ? idle_ : player_;
    const int &ends = row.released ? idleEnds : ends_;
    const int endsBefore = ends;
    player.SetFileName(Wav(QStringLiteral("%1.wav").arg(QLatin1String(row.how)), 1.0));
    EXPECT_EQ(player.State(), 0) << "a freshly opened file is stopped";
    if (row.released) {
      test::LetClockRun(0.1);
      EXPECT_FALSE(idleService_.OutputOpen()) << "a file opened and not played holds no output";
    }
    player.SetVolume(-600);
    player.SetBalance(2500);
    player.Play();
    EXPECT_EQ(player.State(), 1);
    EXPECT_LT(player.Position(), 0.1) << "an unplayed file starts at its beginning";
    ASSERT_TRUE(WaitFor([&] { return player.Position() > 0.2; }));
    // Playing: a release the last row left due is off.
    const int releasesWhilePlaying = idleService_.IdleReleases();

    row.hold(player);
    EXPECT_EQ(player.State(), row.state);
    const double held = player.Position();
    if (row.released) {
      ASSERT_TRUE(WaitForRelease(releasesWhilePlaying + 1));
      EXPECT_FALSE(idleService_.OutputOpen());
    } else {
      test::LetClockRun(0.1);
    }
    EXPECT_EQ(player.State(), row.state);
    EXPECT_DOUBLE_EQ(player.Position(), held);
    EXPECT_NEAR(player.duration(), 1.0, 0.005);
    EXPECT_EQ(player.Volume(), -600);
    EXPECT_EQ(player.Balance(), 2500);

    player.Play();
    EXPECT_EQ(player.State(), 1);
    EXPECT_GE(player.Position(), held - 0.01);
    EXPECT_LT(player.Position(), held + 0.1);
    ASSERT_TRUE(WaitFor([&] { return ends > endsBefore; }));
    EXPECT_EQ(player.Position(), player.duration());
  }
}

TEST_F(IdleReleaseTest, SeekAndSpeedSetWhileReleasedApplyToThePlay) {
  QObject::connect(&idleService_, &IMediaService::EndOfStream, [this] { ++ends_; });
  idle_.SetFileName(Wav(QStringLiteral("a.wav"), 3.0));
  idle_.Play();
  ASSERT_TRUE(WaitFor([&] { return idle_.Position() > 0.1; }));
  idle_.StopPlaying();
  ASSERT_TRUE(WaitForRelease(1));

  idle_.SetSpeed(2);
  idle_.SetPosition(2.0);
  EXPECT_NEAR(idle_.Position(), 2.0, 0.01);
  EXPECT_EQ(idle_.State(), 0);
  // The last second at twice the speed ends well before a second played at the normal speed from the same moment.
  GstMediaService clockService(kPacedSink);
  int clockEnds = 0;
  QObject::connect(&clockService, &IMediaService::EndOfStream, [&] { ++clockEnds; });
  clsMusic clock(clockService);
  clock.SetFileName(Wav(QStringLiteral("clock.wav"), 1.0));
  idle_.Play();
  clock.Play();
  ASSERT_TRUE(WaitFor([&] { return ends_ > 0 || clockEnds > 0; }));
  EXPECT_EQ(ends_, 1);
  EXPECT_EQ(clockEnds, 0) << "the second at the normal speed ended first";
  EXPECT_EQ(idle_.Position(), idle_.duration());
}

// A player at the end stays there, reading the full length, and Play starts the file over; also when, ended and
// left so, the graph has let the output go since.
TEST_F(IdleReleaseTest, AtTheEndPositionIsTheDurationAndPlayStartsOver) {
  int idleEnds = 0;
  std::vector<bool> idleEndsAtDuration;
  QObject::connect(&idleService_, &IMediaService::EndOfStream, [&] {
    ++idleEnds;
    idleEndsAtDuration.push_back(idle_.Position() == idle_.duration());
  });
  const struct {
    const char *how;
    bool released;  // played by the player that lets its output go after a moment
    bool played;    // played to the end rather than sought there
    bool stop;
    int state;
  } rows[] = {
      {"played to its end", false, true, false, 1},
      {"sought to its end", false, false, false, 0},
      {"played to its end and stopped, output let go", true, true, true, 0},
      {"played to its end and left so, output let go", true, true, false, 1},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.how);
    clsMusic &player = row.released ? idle_ : player_;
    const int &ends = row.released ? idleEnds : ends_;
    const int endsBefore = ends;
    player.SetFileName(Wav(QStringLiteral("a.wav"), 0.3));
    const double length = player.duration();
    EXPECT_NEAR(length, 0.3, 0.005);
    if (row.played) {
      player.Play();
      const int releasesBefore = idleService_.IdleReleases();
      ASSERT_TRUE(WaitFor([&] { return ends > endsBefore; }));
      if (row.stop) player.StopPlaying();
      if (row.released) {
        ASSERT_TRUE(WaitForRelease(releasesBefore + 1));
      }
    } else {
      player.SetPosition(player.duration());
    }
    EXPECT_EQ(player.State(), row.state);
    EXPECT_EQ(player.Position(), player.duration());
    EXPECT_EQ(player.duration(), length);

    player.Play();
    EXPECT_LT(player.Position(), 0.1);
    EXPECT_EQ(player.State(), 1);
    const int expectedEnds = endsBefore + (row.played ? 2 : 1);
    ASSERT_TRUE(WaitFor([&] { return ends >= expectedEnds; }));
    EXPECT_EQ(player.Position(), player.duration());
    EXPECT_EQ(ends, expectedEnds);
  }
  EXPECT_EQ(endsAtDuration_, std::vector<bool>(endsAtDuration_.size(), true));
  EXPECT_EQ(idleEndsAtDuration, std::vector<bool>(idleEndsAtDuration.size(), true));
}

TEST_F(PlayerTest, OpeningAnotherFileWhileOnePlaysReplacesIt) {
  player_.SetFileName(Wav("first.wav", 0.4));
  player_.SetVolume(-3000);
  player_.Play();
  ASSERT_TRUE(WaitFor([&] { return player_.Position() > 0.05; }));

  const QString second = Wav("second.wav", 0.8);
  player_.SetFileName(second);
  EXPECT_EQ(player_.FileName(), second);
  EXPECT_EQ(player_.State(), 0);
  EXPECT_EQ(player_.Position(), 0.0);
  EXPECT_NEAR(player_.duration(), 0.8, 0.005);
  EXPECT_EQ(player_.Volume(), 0) << "a new file starts at the default volume";

  // The first file would have ended halfway through the second: its end must never be reported.
  player_.Play();
  ASSERT_TRUE(WaitForEnd());
  // The first file's end would have come long before; a notice of it still queued is run here.
  test::ProcessQueuedEvents();
  EXPECT_EQ(ends_, 1);
  EXPECT_EQ(endsAtDuration_, std::vector<bool>{true});
}

TEST_F(PlayerTest, FilesThatCannotBeRenderedLeaveAnEmptyPlayer) {
  const auto write = [&](const QString &name, const QByteArray &bytes) {
    QFile f(dir_.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
  };
  QByteArray unknownCodec;
  {
    // A well-formed header for a codec nobody decodes (format tag 0x7A7A).
    const QString valid = Wav("valid.wav", 0.3);
    QFile f(valid);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    unknownCodec = f.readAll();
    unknownCodec[20] = 0x7A;
    unknownCodec[21] = 0x7A;
  }
  QByteArray truncated("RIFF\x24\x00\x00\x00WAVEfmt ", 16);
  QDir(dir_.path()).mkdir(QStringLiteral("folder.wav"));

  const std::vector<std::pair<const char *, QString>> cases = {
      {"missing file", dir_.filePath(QStringLiteral("no such file.wav"))},
      {"empty file", write(QStringLiteral("empty.wav"), {})},
      {"text", write(QStringLiteral("text.wav"), QByteArray("just some words\n").repeated(200))},
      {"truncated header", write(QStringLiteral("truncated.wav"), truncated)},
      {"unknown codec", write(QStringLiteral("codec.wav"), unknownCodec)},
      {"folder", dir_.filePath(QStringLiteral("folder.wav"))},
      {"empty path", QString()},
  };
  for (const auto &[what, path] : cases) {
    SCOPED_TRACE(what);
    player_.SetFileName(path);
    EXPECT_FALSE(player_.HasAudio());
    EXPECT_FALSE(player_.HasVideo());
    EXPECT_EQ(player_.duration(), 0.0);
    player_.SetVolume(-100);
    player_.SetBalance(100);
    player_.SetSpeed(2);
    player_.SetPosition(1);
    player_.Play();
    EXPECT_EQ(player_.Position(), 0.0);
    EXPECT_EQ(player_.State(), 0);
    EXPECT_EQ(player_.Volume(), 0);
    EXPECT_EQ(player_.Width(), 0);
  }
  // Still usable for a good file afterwards.
  player_.SetFileName(Wav("good.wav", 0.3));
  EXPECT_TRUE(player_.HasAudio());
  player_.Play();
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(ends_, 1);
}

TEST_F(PlayerTest, NamesFullOfUriSpecialCharactersPlay) {
  const QString folder = QStringLiteral("dir #1 %41 ?x");
  ASSERT_TRUE(QDir(dir_.path()).mkdir(folder));
  const QString path = Wav(folder + QStringLiteral("/a b#c%20d?e&f;g=h+i[1] ü ж 音.wav"), 0.3);
  player_.SetFileName(path);
  EXPECT_TRUE(player_.HasAudio());
  EXPECT_NEAR(player_.duration(), 0.3, 0.005);
  player_.Play();
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(player_.Position(), player_.duration());
}

TEST_F(PlayerTest, EveryCommonWavEncodingPlaysToItsEnd) {
  struct Case {
    const char *what;
    WavLayout layout;
    QString soxEncoding;  // empty: written directly
  };
  const std::vector<Case> cases = {
      {"PCM 8 bit", {8, false, 1, 8000}, {}},
      {"PCM 16 bit", {16, false, 2, 44100}, {}},
      {"PCM 24 bit", {24, false, 2, 48000}, {}},
      {"PCM 32 bit", {32, false, 1, 22050}, {}},
      {"float 32 bit", {32, true, 2, 44100}, {}},
      {"float 64 bit", {64, true, 1, 48000}, {}},
      {"6-channel extensible", {16, false, 6, 48000, true}, {}},
      {"mu-law", {}, QStringLiteral("mu-law")},
      {"a-law", {}, QStringLiteral("a-law")},
      {"IMA ADPCM", {}, QStringLiteral("ima-adpcm")},
      {"MS ADPCM", {}, QStringLiteral("ms-adpcm")},
      {"GSM 6.10", {}, QStringLiteral("gsm-full-rate")},
  };
  constexpr double kSeconds = 0.3;
  int index = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    QString path = Wav(QStringLiteral("source%1.wav").arg(index), kSeconds, c.layout);
    if (!c.soxEncoding.isEmpty()) {
      const QString encoded = dir_.filePath(QStringLiteral("encoded%1.wav").arg(index));
      ASSERT_TRUE(test::SoxEncode(path, encoded, c.soxEncoding)) << "sox is needed here";
      path = encoded;
    }
    ++index;
    player_.SetFileName(path);
    EXPECT_TRUE(player_.HasAudio());
    EXPECT_GT(player_.duration(), 0.0);
    player_.Play();
    ASSERT_TRUE(WaitForEnd(index));
    EXPECT_EQ(player_.Position(), player_.duration());
    // Block codecs round the length up to whole blocks. Checked at the end: for some ADPCM
    // headers the parser reports half the length until then.
    EXPECT_NEAR(player_.duration(), kSeconds, 0.07);
  }
}

// Volume and balance are checked on the sound itself, captured to a file instead of played.
class CapturedSoundTest : public ::testing::Test {
 protected:
  struct Rms {
    double left = 0;
    double right = 0;
  };

  // RMS of each channel of a 16-bit stereo capture, over [from, to) seconds.
  static Rms Measure(const QString &path, double from, double to) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray all = f.readAll();
    const int dataAt = all.indexOf("data") + 8;
    if (dataAt < 8) return {};
    const auto *samples = reinterpret_cast<const qint16 *>(all.constData() + dataAt);
    const qsizetype frames = (all.size() - dataAt) / 4;
    double sumL = 0, sumR = 0;
    qsizetype n = 0;
    for (qsizetype i = qsizetype(from * kRate); i < std::min(frames, qsizetype(to * kRate)); ++i) {
      sumL += double(samples[2 * i]) * samples[2 * i];
      sumR += double(samples[2 * i + 1]) * samples[2 * i + 1];
      ++n;
    }
    if (n == 0) return {};
    return {std::sqrt(sumL / n) / 32767, std::sqrt(sumR / n) / 32767};
  }

  static constexpr int kRate = 44100;
  QTemporaryDir dir_;
};

TEST_F(CapturedSoundTest, VolumeAndBalanceScaleTheChannels) {
  struct Case {
    int volume;
    int balance;
    double left;  // gain relative to the source
    double right;
  };
  const std::vector<Case> cases = {
      {0, 0, 1.0, 1.0},      {-600, 0, 0.501, 0.501}, {-2000, 0, 0.1, 0.1}, {-10000, 0, 0.0, 0.0},
      {0, -10000, 1.0, 0.0}, {0, 10000, 0.0, 1.0},    {0, 5000, 0.5, 1.0},  {-2000, -5000, 0.1, 0.05},
  };
  const QString source = dir_.filePath(QStringLiteral("source.wav"));
  ASSERT_TRUE(test::WriteWav(source, {16, false, 2, kRate}, 0.5, 0.5));
  const Rms reference{0.5 / std::sqrt(2.0), 0.5 / std::sqrt(2.0)};
  int index = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "volume " << c.volume << ", balance " << c.balance);
    const QString capture = dir_.filePath(QStringLiteral("capture%1.wav").arg(index++));
    GstMediaService service(QStringLiteral("audioconvert ! audio/x-raw,format=S16LE,channels=2 ! "
                                           "wavenc ! filesink location=\"%1\"")
                                .arg(capture));
    int ends = 0;
    QObject::connect(&service, &IMediaService::EndOfStream, [&] { ++ends; });
    {
      clsMusic player(service);
      player.SetFileName(source);
      player.SetVolume(c.volume);
      player.SetBalance(c.balance);
      player.Play();
      ASSERT_TRUE(WaitFor([&] { return ends > 0; }));
    }  // the capture is complete once the graph is gone
    // Skip the start: the first buffer passes before the settings are made.
    const Rms got = Measure(capture, 0.2, 0.45);
    EXPECT_NEAR(got.left / reference.left, c.left, 0.01);
    EXPECT_NEAR(got.right / reference.right, c.right, 0.01);
  }
}

// Centred, the balance lets the sound pass untouched; moved while it plays, it must take hold at once, and back.
TEST_F(CapturedSoundTest, BalanceMovedWhilePlayingTakesHoldAndCentresAgain) {
  const QString source = dir_.filePath(QStringLiteral("source.wav"));
  ASSERT_TRUE(test::WriteWav(source, {16, false, 2, kRate}, 1.2, 0.5));
  const QString capture = dir_.filePath(QStringLiteral("capture.wav"));
  GstMediaService service(
      QStringLiteral("audioconvert ! audio/x-raw,format=S16LE,channels=2 ! wavenc ! filesink sync=true location=\"%1\"")
          .arg(capture));
  int ends = 0;
  QObject::connect(&service, &IMediaService::EndOfStream, [&] { ++ends; });
  {
    clsMusic player(service);
    player.SetFileName(source);
    player.Play();
    ASSERT_TRUE(WaitFor([&] { return player.Position() > 0.3; }));
    player.SetBalance(-10000);
    ASSERT_TRUE(WaitFor([&] { return player.Position() > 0.7; }));
    player.SetBalance(0);
    ASSERT_TRUE(WaitFor([&] { return ends > 0; }));
  }
  const double full = 0.5 / std::sqrt(2.0);
  const Rms before = Measure(capture, 0.05, 0.25);
  const Rms moved = Measure(capture, 0.6, 0.7);
  const Rms centred = Measure(capture, 1.05, 1.15);
  EXPECT_NEAR(before.right / full, 1.0, 0.01);
  EXPECT_NEAR(moved.left / full, 1.0, 0.01);
  EXPECT_NEAR(moved.right / full, 0.0, 0.01);
  EXPECT_NEAR(centred.left / full, 1.0, 0.01);
  EXPECT_NEAR(centred.right / full, 1.0, 0.01);
}

TEST_F(CapturedSoundTest, VolumeSetWhileTheOutputIsReleasedIsHeard) {
  const QString source = dir_.filePath(QStringLiteral("source.wav"));
  ASSERT_TRUE(test::WriteWav(source, {16, false, 2, kRate}, 1.0, 0.5));
  const QString capture = dir_.filePath(QStringLiteral("capture.wav"));
  // The capture file starts again when the output comes back, so it holds only what was played after.
  GstMediaService service(QStringLiteral("audioconvert ! audio/x-raw,format=S16LE,channels=2 ! "
                                         "wavenc ! filesink location=\"%1\"")
                              .arg(capture),
                          std::chrono::milliseconds(40));
  int ends = 0;
  QObject::connect(&service, &IMediaService::EndOfStream, [&] { ++ends; });
  {
    clsMusic player(service);
    player.SetFileName(source);
    player.Play();
    ASSERT_TRUE(WaitFor([&] { return player.Position() > 0.05; }));
    player.StopPlaying();
    ASSERT_TRUE(WaitFor([&] { return service.IdleReleases() > 0; }));
    player.SetVolume(-2000);
    player.SetBalance(-10000);
    player.Play();
    ASSERT_TRUE(WaitFor([&] { return ends > 0; }));
  }
  const Rms got = Measure(capture, 0.2, 0.8);
  const double reference = 0.5 / std::sqrt(2.0);
  EXPECT_NEAR(got.left / reference, 0.1, 0.01);
  EXPECT_NEAR(got.right / reference, 0.0, 0.01);
}

// The output is a file in a folder that is gone when the released player is asked to go on: it holds where it
// stood, still playing as far as the user asked, and goes on by itself once the output can be opened again.
TEST_F(CapturedSoundTest, AnOutputThatWillNotComeBackLeavesThePlayerWhereItStood) {
  const QString source = dir_.filePath(QStringLiteral("source.wav"));
  ASSERT_TRUE(test::WriteWav(source, {16, false, 2, kRate}, 1.0, 0.5));
  const QString folder = dir_.filePath(QStringLiteral("out"));
  ASSERT_TRUE(QDir().mkpath(folder));
  GstMediaService service(
      QStringLiteral("audioconvert ! wavenc ! filesink sync=true location=\"%1/capture.wav\"").arg(folder),
      std::chrono::milliseconds(40));
  int ends = 0;
  QObject::connect(&service, &IMediaService::EndOfStream, [&] { ++ends; });
  clsMusic player(service);
  player.SetFileName(source);
  player.Play();
  ASSERT_TRUE(WaitFor([&] { return player.Position() > 0.2; }));
  player.Pause();
  const double held = player.Position();
  ASSERT_TRUE(WaitFor([&] { return service.IdleReleases() > 0; }));

  ASSERT_TRUE(QDir(folder).removeRecursively());
  player.Play();
  EXPECT_EQ(player.State(), 1) << "to play, as the user asked";
  test::LetClockRun(0.5);
  EXPECT_DOUBLE_EQ(player.Position(), held) << "nothing is played into an output that is not there";
  EXPECT_NEAR(player.duration(), 1.0, 0.005);
  EXPECT_TRUE(player.HasAudio());
  EXPECT_EQ(ends, 0);

  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(WaitFor([&] { return player.Position() > held; })) << "not back once the output could open";
  EXPECT_EQ(player.State(), 1);
  ASSERT_TRUE(WaitFor([&] { return ends > 0; }));
  EXPECT_EQ(player.Position(), player.duration());
}

}  // namespace
}  // namespace tallowick
