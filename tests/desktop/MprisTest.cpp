// SPDX-License-Identifier: GPL-3.0-or-later
// The media-control commands and properties on a main window with fake services (no bus): each command
// runs the handler that fits the state, so the handlers' messages appear only where a button would show them.
#include "desktop/Form1.h"
#include "desktop/Mpris.h"
#include "fakes/FakeForm.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>

using namespace tallowick;
using namespace tallowick::test;

namespace {

enum class From { IdleEmpty, Idle, Playing, Paused, StartedOnEmptyList };

class MprisFixture : public ::testing::Test, protected FakeFormServices {
 protected:
  void SetUp() override {
    ASSERT_TRUE(programFolder.isValid());
    // In list order, so every start and step has one right entry.
    settings.values = {{QStringLiteral("Option1"), QStringLiteral("0")},
                       {QStringLiteral("Option2"), QStringLiteral("1")}};
    mpris.reset();
    form.reset();
    form = std::make_unique<Form1>(Services());
    form->Load();
    mpris = std::make_unique<Mpris>(*session);
  }
  QString MakeFile(const QString &name) {
    const QString path = programFolder.path() + u'/' + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return path;
  }
  void Reach(From state) {
    if (state != From::IdleEmpty && state != From::StartedOnEmptyList)
      form->List().AppendMany({MakeFile(QStringLiteral("one.wav")), MakeFile(QStringLiteral("two #2.wav"))});
    if (state == From::Playing || state == From::Paused || state == From::StartedOnEmptyList) form->PushButton1_Click();
    if (state == From::Paused) form->PushButton4_Click();
    boxes.shown.clear();
    media.calls.clear();
  }

  std::unique_ptr<Form1> form;
  std::unique_ptr<Mpris> mpris;
};

struct CommandCase {
  const char *name;
  From from;
  void (Mpris::*command)();
  const char *statusAfter;
  QStringList messages;
  bool opensAFile;
};

TEST_F(MprisFixture, EachCommandRunsTheHandlerThatFitsTheState) {
  const QString noFiles = QStringLiteral("No files added.");
  const QString startFirst = QStringLiteral("Please start playing first.");
  const std::vector<CommandCase> cases = {
      {"idle play", From::Idle, &Mpris::Play, "Playing", {}, true},
      {"idle play-pause", From::Idle, &Mpris::PlayPause, "Playing", {}, true},
      {"idle pause does nothing", From::Idle, &Mpris::Pause, "Stopped", {}, false},
      {"idle stop does nothing", From::Idle, &Mpris::Stop, "Stopped", {}, false},
      {"idle next starts", From::Idle, &Mpris::Next, "Playing", {}, true},
      {"playing play does nothing", From::Playing, &Mpris::Play, "Playing", {}, false},
      {"playing pause", From::Playing, &Mpris::Pause, "Paused", {}, false},
      {"playing play-pause", From::Playing, &Mpris::PlayPause, "Paused", {}, false},
      {"playing stop", From::Playing, &Mpris::Stop, "Stopped", {}, false},
      {"paused play resumes", From::Paused, &Mpris::Play, "Playing", {}, false},
      {"paused play-pause resumes", From::Paused, &Mpris::PlayPause, "Playing", {}, false},
      {"paused pause does nothing", From::Paused, &Mpris::Pause, "Paused", {}, false},
      {"paused stop", From::Paused, &Mpris::Stop, "Stopped", {}, false},
      {"paused previous starts another", From::Paused, &Mpris::Previous, "Playing", {}, true},
      // The Start handler's own rule: the caption turns to Stop even though nothing plays.
      {"empty list play-pause", From::IdleEmpty, &Mpris::PlayPause, "Playing", {noFiles}, false},
      {"empty list pause", From::IdleEmpty, &Mpris::Pause, "Stopped", {}, false},
      {"nothing started, pause stays quiet", From::StartedOnEmptyList, &Mpris::Pause, "Playing", {}, false},
      // Like Ctrl+Shift+C in that state: the Pause/Resume handler answers.
      {"nothing started, play-pause", From::StartedOnEmptyList, &Mpris::PlayPause, "Playing", {startFirst}, false},
      {"nothing started, stop", From::StartedOnEmptyList, &Mpris::Stop, "Stopped", {}, false},
  };
  for (const CommandCase &c : cases) {
    SCOPED_TRACE(c.name);
    mpris.reset();
    form.reset();
    SetUp();
    Reach(c.from);
    (mpris.get()->*c.command)();
    EXPECT_EQ(mpris->PlaybackStatus(), QString::fromLatin1(c.statusAfter));
    EXPECT_EQ(boxes.Texts(), c.messages);
    EXPECT_EQ(media.calls.filter(QStringLiteral("open ")).isEmpty(), !c.opensAFile)
        << media.calls.join(u',').toStdString();
  }
}

TEST_F(MprisFixture, MetadataIsTheSelectedEntryWithTheOpenFilesLength) {
  EXPECT_EQ(mpris->Metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
            QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
  const QString one = MakeFile(QStringLiteral("one.wav"));
  const QString two = MakeFile(QStringLiteral("two #2.wav"));
  media.durations[two] = 2.5;
  form->List().AppendMany({one, two});
  form->List().Select(2);

  QVariantMap meta = mpris->Metadata();
  EXPECT_EQ(meta.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("two #2.wav"));
  EXPECT_EQ(meta.value(QStringLiteral("xesam:url")).toString(),
            QStringLiteral("file://") +
                QString(two).replace(u' ', QStringLiteral("%20")).replace(u'#', QStringLiteral("%23")));
  EXPECT_FALSE(meta.contains(QStringLiteral("mpris:length")));  // not open yet
  const QString track = meta.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path();
  EXPECT_TRUE(track.startsWith(u'/') && !track.startsWith(QStringLiteral("/org/mpris"))) << track.toStdString();

  form->PushButton1_Click();
  meta = mpris->Metadata();
  EXPECT_EQ(meta.value(QStringLiteral("mpris:length")).toLongLong(), 2'500'000);
  EXPECT_EQ(meta.value(QStringLiteral("mpris:length")).metaType(), QMetaType::fromType<qlonglong>());
  form->List().Select(1);
  EXPECT_NE(mpris->Metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(), track);
}

// Nothing polls: every way a file gets opened must announce its length by itself.
TEST_F(MprisFixture, OpenedFilesAnnounceTheirLength) {
  const QString one = MakeFile(QStringLiteral("one.wav"));
  const QString two = MakeFile(QStringLiteral("two.wav"));
  media.durations[one] = 1.5;
  media.durations[two] = 2.5;
  form->List().AppendMany({one, two});
  QCoreApplication::processEvents();
  QSignalSpy changed(mpris.get(), &Mpris::PlayerPropertiesChanged);
  const auto announcedLength = [&] {
    QCoreApplication::processEvents();
    if (changed.isEmpty()) return qlonglong(-1);
    const QVariantMap meta = changed.takeLast().at(0).toMap().value(QStringLiteral("Metadata")).toMap();
    changed.clear();
    return meta.value(QStringLiteral("mpris:length"), qlonglong(0)).toLongLong();
  };

  // Opened without a caption or selection change, as the end-of-track check does after a stop.
  session->Commands().PlayTheFile(false, false);
  EXPECT_EQ(announcedLength(), 1'500'000);

  form->PushButton1_Click();
  form->PushButton1_Click();  // stopped and started again: the first entry's length, already announced
  QCoreApplication::processEvents();
  changed.clear();
  media.PutAtEnd();  // the check moves on to the second entry
  QCoreApplication::processEvents();
  EXPECT_EQ(announcedLength(), 2'500'000);
}

TEST_F(MprisFixture, VolumeIsTheSliderAndMovingEitherIsAnnounced) {
  auto *slider = form->findChild<QSlider *>(QStringLiteral("Slider1"));
  ASSERT_NE(slider, nullptr);
  QSignalSpy changed(mpris.get(), &Mpris::PlayerPropertiesChanged);

  const std::vector<std::pair<double, int>> levels = {{0.3, 30}, {1.7, 100}, {-1.0, 0}, {0.555, 56}};
  for (const auto &[volume, expected] : levels) {
    SCOPED_TRACE(volume);
    mpris->SetVolume(volume);
    EXPECT_EQ(slider->value(), expected);
    EXPECT_DOUBLE_EQ(mpris->Volume(), expected / 100.0);
    QCoreApplication::processEvents();
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_DOUBLE_EQ(changed.takeLast().at(0).toMap().value(QStringLiteral("Volume")).toDouble(), expected / 100.0);
  }
  EXPECT_EQ(settings.values.value(QStringLiteral("Volume Level")), QStringLiteral("56"));
}

TEST_F(MprisFixture, CaptionAndSelectionChangesAreAnnouncedOnceEach) {
  form->List().AppendMany({MakeFile(QStringLiteral("one.wav")), MakeFile(QStringLiteral("two.wav"))});
  QCoreApplication::processEvents();
  QSignalSpy changed(mpris.get(), &Mpris::PlayerPropertiesChanged);

  form->PushButton1_Click();  // starts the first entry
  QCoreApplication::processEvents();
  ASSERT_EQ(changed.size(), 1);
  const QVariantMap started = changed.takeFirst().at(0).toMap();
  EXPECT_EQ(started.value(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));

  form->PushButton4_Click();
  QCoreApplication::processEvents();
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed.takeFirst().at(0).toMap(),
            (QVariantMap{{QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")}}));

  form->PushButton7_Click();  // another entry, pause cancelled
  QCoreApplication::processEvents();
  ASSERT_EQ(changed.size(), 1);
  const QVariantMap next = changed.takeFirst().at(0).toMap();
  EXPECT_EQ(next.value(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
  EXPECT_EQ(next.value(QStringLiteral("Metadata")).toMap().value(QStringLiteral("xesam:title")).toString(),
            QStringLiteral("two.wav"));

  mpris->Refresh();  // nothing changed since
  EXPECT_TRUE(changed.isEmpty());
}

}  // namespace
