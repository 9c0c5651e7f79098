// SPDX-License-Identifier: GPL-3.0-or-later
// The media-control commands and properties on a main window with fake services (no bus): each command
// runs the handler that fits the state, so the handlers' messages appear only where a button would show them.
#include "desktop/Form1.h"
#include "desktop/Mpris.h"
#include "desktop/PlaylistView.h"
#include "fakes/FakeForm.h"
#include "fakes/FakeMediaTags.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <cmath>

using namespace tallowick;
using namespace tallowick::test;

namespace {

enum class From { IdleEmpty, Idle, Playing, Paused, StartedOnEmptyList };

QString TrackId(const QVariantMap &meta) {
  return meta.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path();
}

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
    mpris = std::make_unique<Mpris>(*session, tags, notices);
    notices.texts.clear();
    QCoreApplication::processEvents();  // the tags of the selected entry
    followed = Read();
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

  // The properties as a client reads them.
  QVariantMap Read() const {
    return {{QStringLiteral("PlaybackStatus"), mpris->PlaybackStatus()},
            {QStringLiteral("Metadata"), mpris->Metadata()},
            {QStringLiteral("CanPlay"), mpris->CanPlay()},
            {QStringLiteral("CanPause"), mpris->CanPause()},
            {QStringLiteral("CanGoNext"), mpris->CanGoNext()},
            {QStringLiteral("CanGoPrevious"), mpris->CanGoPrevious()},
            {QStringLiteral("Shuffle"), mpris->Shuffle()},
            {QStringLiteral("LoopStatus"), mpris->LoopStatus()}};
  }
  // What a client that read everything at the start and then followed the announcements holds now.
  QVariantMap Followed(QSignalSpy &changed) {
    // Twice: what a queued call posts (a file opened by the end-of-track check) waits for the next round.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    for (const QList<QVariant> &batch : changed) {
      const QVariantMap map = batch.at(0).toMap();
      for (auto it = map.cbegin(); it != map.cend(); ++it) followed.insert(it.key(), it.value());
    }
    changed.clear();
    return followed;
  }

  FakeMediaTags tags;
  FakeNotices notices;
  std::unique_ptr<Form1> form;
  std::unique_ptr<Mpris> mpris;
  QVariantMap followed;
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
      // With nothing to play, nothing is offered and no command opens a message.
      {"empty list play-pause", From::IdleEmpty, &Mpris::PlayPause, "Stopped", {}, false},
      {"empty list play", From::IdleEmpty, &Mpris::Play, "Stopped", {}, false},
      {"empty list pause", From::IdleEmpty, &Mpris::Pause, "Stopped", {}, false},
      {"empty list next", From::IdleEmpty, &Mpris::Next, "Stopped", {}, false},
      {"empty list previous", From::IdleEmpty, &Mpris::Previous, "Stopped", {}, false},
      {"nothing started, pause stays quiet", From::StartedOnEmptyList, &Mpris::Pause, "Stopped", {}, false},
      {"nothing started, play-pause", From::StartedOnEmptyList, &Mpris::PlayPause, "Stopped", {}, false},
      {"nothing started, next", From::StartedOnEmptyList, &Mpris::Next, "Stopped", {}, false},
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

// What a desktop offers, and what it says plays, in each state; every value it shows was announced.
TEST_F(MprisFixture, CapabilitiesAndStatusFollowTheListAndWhatIsHeard) {
  struct Case {
    const char *name;
    std::function<void()> reach;
    const char *status;
    bool canPlay, canPause, canGoNext;
  };
  QString one, two;
  const auto entries = [&] {
    one = MakeFile(QStringLiteral("one.wav"));
    two = MakeFile(QStringLiteral("two.wav"));
    form->List().AppendMany({one, two});
  };
  const std::vector<Case> cases = {
      {"empty list", [] {}, "Stopped", false, false, false},
      // The Start handler turns its caption to Stop and says "No files added.": nothing plays all the same.
      {"started on an empty list", [&] { form->PushButton1_Click(); }, "Stopped", false, false, false},
      {"stopped with entries", entries, "Stopped", true, false, true},
      {"playing", [&] { entries(), form->PushButton1_Click(); }, "Playing", true, true, true},
      {"paused", [&] { entries(), form->PushButton1_Click(), form->PushButton4_Click(); }, "Paused", true, true, true},
      {"stopped after playing", [&] { entries(), form->PushButton1_Click(), form->PushButton1_Click(); }, "Stopped",
       true, false, true},
      // The list emptied under the file that plays: it can still be paused, but nothing comes next. It can be
      // played all the same: a desktop drops the card of a player that cannot.
      {"playing, list cleared", [&] { entries(), form->PushButton1_Click(), form->PushButton11_Click(); }, "Playing",
       true, true, false},
      {"paused, list cleared",
       [&] { entries(), form->PushButton1_Click(), form->PushButton4_Click(), form->PushButton11_Click(); }, "Paused",
       true, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    QSignalSpy changed(mpris.get(), &Mpris::PlayerPropertiesChanged);
    c.reach();
    const QVariantMap expected = {{QStringLiteral("PlaybackStatus"), QString::fromLatin1(c.status)},
                                  {QStringLiteral("CanPlay"), c.canPlay},
                                  {QStringLiteral("CanPause"), c.canPause},
                                  {QStringLiteral("CanGoNext"), c.canGoNext},
                                  {QStringLiteral("CanGoPrevious"), c.canGoNext}};
    const QVariantMap now = Read(), seen = Followed(changed);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
      EXPECT_EQ(now.value(it.key()), it.value()) << it.key().toStdString();
      EXPECT_EQ(seen.value(it.key()), it.value()) << it.key().toStdString() << " as announced";
    }
  }
}

// A message open in the middle of a command: the file still heard is what plays, and a command from the bus is
// dropped, as a hot key would be.
TEST_F(MprisFixture, WhileAMessageIsOpenTheFileHeardIsReported) {
  const QString one = MakeFile(QStringLiteral("one.wav"));
  form->List().AppendMany({one, programFolder.path() + QStringLiteral("/missing.wav")});
  form->PushButton1_Click();
  boxes.shown.clear();
  QVariantMap during;
  boxes.whileOpen = [&] {
    during = Read();
    mpris->Stop();  // dropped: the handler that opened the box still runs
  };
  form->PushButton7_Click();  // onto the missing entry: "File selected does not exists."
  boxes.whileOpen = nullptr;
  EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("File selected does not exists.")});
  EXPECT_EQ(during.value(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
  EXPECT_EQ(during.value(QStringLiteral("Metadata")).toMap().value(QStringLiteral("xesam:title")).toString(),
            QStringLiteral("one"));
  EXPECT_TRUE(during.value(QStringLiteral("CanPause")).toBool());
  EXPECT_TRUE(during.value(QStringLiteral("CanGoNext")).toBool());
  EXPECT_EQ(mpris->PlaybackStatus(), QStringLiteral("Playing"));
  EXPECT_EQ(session->Player().FileName(), one);
}

// The end-of-track check plays on under the "Start" caption after a stop given while its message was open: the
// status says so, and Stop silences it with the one handler that can without a message.
TEST_F(MprisFixture, AFileTheCheckStartsUnderStartIsReportedAndStopped) {
  const QString one = MakeFile(QStringLiteral("one.wav"));
  const QString three = MakeFile(QStringLiteral("three.wav"));
  form->List().AppendMany({one, programFolder.path() + QStringLiteral("/missing.wav"), three});
  form->PushButton1_Click();
  boxes.shown.clear();
  // A stop given while the check's message is open.
  boxes.whileOpen = [&] {
    session->Transport().StartOrStop();
    boxes.whileOpen = nullptr;
  };
  media.PutAtEnd();
  QCoreApplication::processEvents();
  ASSERT_EQ(boxes.Texts(), QStringList{QStringLiteral("File selected does not exists.")});
  form->tmrTimer_Timer();  // the check looks again
  ASSERT_EQ(session->Player().FileName(), three);
  ASSERT_EQ(session->Transport().StartStopCaption(), caption::kStartPlaying);
  EXPECT_EQ(mpris->PlaybackStatus(), QStringLiteral("Playing"));
  mpris->Stop();
  EXPECT_EQ(mpris->PlaybackStatus(), QStringLiteral("Paused"));
  EXPECT_EQ(boxes.Texts().size(), 1);
}

// The metadata follows the file heard, not the selection: nothing a user does to the list changes it, and the
// file that follows without a gap replaces it.
TEST_F(MprisFixture, MetadataIsTheFileHeard) {
  struct Case {
    const char *name;
    std::function<void(QTreeView &)> act;
    const char *title;
    bool sameTrack;
  };
  const std::vector<Case> cases = {
      {"arrow key up", [](QTreeView &view) { QTest::keyClick(&view, Qt::Key_Up); }, "two", true},
      {"Clear List", [&](QTreeView &) { form->PushButton11_Click(); }, "two", true},
      {"drag-swap",
       [&](QTreeView &view) {
         const auto centre = [&](int row) { return view.visualRect(form->List().index(row)).center(); };
         QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, centre(1));
         QMouseEvent move(QEvent::MouseMove, QPointF(centre(0)), view.viewport()->mapToGlobal(QPointF(centre(0))),
                          Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(view.viewport(), &move);
         QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, centre(0));
         ASSERT_EQ(form->List().TextAt(1), programFolder.path() + QStringLiteral("/two.wav"));
       },
       "two", true},
      {"gapless follower starts", [&](QTreeView &) { ASSERT_TRUE(media.PlayQueuedNext()); }, "three", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    media.gapless = true;
    SetUp();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    const QString two = MakeFile(QStringLiteral("two.wav"));
    media.durations[two] = 2.5;
    form->List().AppendMany({MakeFile(QStringLiteral("one.wav")), two, MakeFile(QStringLiteral("three.wav"))});
    form->List().Select(2);
    form->PushButton1_Click();
    QSignalSpy changed(mpris.get(), &Mpris::PlayerPropertiesChanged);
    const QVariantMap before = Followed(changed).value(QStringLiteral("Metadata")).toMap();
    ASSERT_EQ(before.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("two"));
    ASSERT_EQ(before.value(QStringLiteral("mpris:length")).toLongLong(), 2'500'000);
    c.act(form->ListView());
    const QVariantMap after = Followed(changed).value(QStringLiteral("Metadata")).toMap();
    EXPECT_EQ(after, mpris->Metadata());
    EXPECT_EQ(after.value(QStringLiteral("xesam:title")).toString(), QString::fromLatin1(c.title));
    EXPECT_EQ(TrackId(after) == TrackId(before), c.sameTrack) << TrackId(after).toStdString();
    EXPECT_TRUE(after.contains(QStringLiteral("mpris:length")));
    EXPECT_EQ(mpris->PlaybackStatus(), QStringLiteral("Playing"));
  }
}

TEST_F(MprisFixture, NothingOpenDescribesTheSelectedEntry) {
  EXPECT_EQ(TrackId(mpris->Metadata()), QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
  const QString two = MakeFile(QStringLiteral("two #2.wav"));
  form->List().AppendMany({MakeFile(QStringLiteral("one.wav")), two});
  form->List().Select(2);
  const QVariantMap meta = mpris->Metadata();
  EXPECT_EQ(meta.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("two #2"));
  EXPECT_EQ(meta.value(QStringLiteral("xesam:url")).toString(),
            QStringLiteral("file://") +
                QString(two).replace(u' ', QStringLiteral("%20")).replace(u'#', QStringLiteral("%23")));
  EXPECT_FALSE(meta.contains(QStringLiteral("mpris:length")));  // not open yet
  EXPECT_TRUE(TrackId(meta).startsWith(u'/') && !TrackId(meta).startsWith(QStringLiteral("/org/mpris")));
}

// A file that starts again is a new track, so a progress bar starts again too.
TEST_F(MprisFixture, TheSameFileStartingAgainIsAnnouncedAsANewTrack) {
  const std::vector<std::pair<const char *, std::function<void()>>> restarts = {
      {"played to its end", [&] { media.PutAtEnd(); }},
      {"Next on a one-entry list", [&] { form->PushButton7_Click(); }},
      {"stopped and started", [&] { form->PushButton1_Click(), form->PushButton1_Click(); }},
  };
  for (const auto &[name, restart] : restarts) {
    SCOPED_TRACE(name);
    SetUp();
    form->List().AppendMany({MakeFile(QStringLiteral("only.wav"))});
    form->PushButton1_Click();
    QSignalSpy changed(mpris.get(), &Mpris::PlayerPropertiesChanged);
    const QString first = TrackId(Followed(changed).value(QStringLiteral("Metadata")).toMap());
    media.calls.clear();
    restart();
    const QVariantMap meta = Followed(changed).value(QStringLiteral("Metadata")).toMap();
    ASSERT_EQ(media.calls.filter(QStringLiteral("open ")).size(), 1) << media.calls.join(u',').toStdString();
    EXPECT_NE(TrackId(meta), first);
    EXPECT_EQ(meta.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("only"));
  }
}

// Tags arrive after the file opens, and are announced then.
TEST_F(MprisFixture, TagsOfTheFileAreAnnouncedWhenTheyArrive) {
  const QString tagged = MakeFile(QStringLiteral("tagged.wav"));
  const QString plain = MakeFile(QStringLiteral("plain.take.wav"));
  tags.tags[tagged] = {QStringLiteral("Evening Bell"), QStringLiteral("Merrow Choir"), QStringLiteral("Chimes"),
                       QStringLiteral("recorded live"), QStringLiteral("Folk")};
  form->List().AppendMany({tagged, plain});
  form->PushButton1_Click();
  QSignalSpy changed(mpris.get(), &Mpris::PlayerPropertiesChanged);
  QVariantMap meta = Followed(changed).value(QStringLiteral("Metadata")).toMap();
  EXPECT_EQ(meta.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Evening Bell"));
  EXPECT_EQ(meta.value(QStringLiteral("xesam:artist")).metaType(), QMetaType::fromType<QStringList>());
  EXPECT_EQ(meta.value(QStringLiteral("xesam:artist")).toStringList(), QStringList{QStringLiteral("Merrow Choir")});
  EXPECT_EQ(meta.value(QStringLiteral("xesam:album")).toString(), QStringLiteral("Chimes"));
  EXPECT_EQ(meta.value(QStringLiteral("xesam:comment")).toStringList(), QStringList{QStringLiteral("recorded live")});
  EXPECT_EQ(meta.value(QStringLiteral("xesam:genre")).toStringList(), QStringList{QStringLiteral("Folk")});

  form->PushButton7_Click();
  meta = Followed(changed).value(QStringLiteral("Metadata")).toMap();
  EXPECT_EQ(meta.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("plain.take"));
  EXPECT_FALSE(meta.contains(QStringLiteral("xesam:artist")));
  EXPECT_FALSE(meta.contains(QStringLiteral("xesam:album")));
}

// Shuffle is "Play randomly"; LoopStatus is "Track" only while neither order is set. A write selects the option
// buttons as a click would: the transport follows, the order is saved, and both properties are announced.
TEST_F(MprisFixture, ShuffleAndLoopStatusAreThePlayOrder) {
  struct Case {
    const char *name;
    const char *option1, *option2;  // stored at start
    std::function<void()> act;
    bool randomly, inOrder;
    const char *loop;
  };
  const auto clickOption = [&](const char *name) {
    return [this, name] { form->findChild<QRadioButton *>(QString::fromLatin1(name))->click(); };
  };
  const std::vector<Case> cases = {
      {"shuffle on", "0", "1", [&] { mpris->SetShuffle(true); }, true, false, "Playlist"},
      {"shuffle off", "1", "0", [&] { mpris->SetShuffle(false); }, false, true, "Playlist"},
      {"shuffle off while in order", "0", "1", [&] { mpris->SetShuffle(false); }, false, true, "Playlist"},
      {"shuffle on from neither", "0", "0", [&] { mpris->SetShuffle(true); }, true, false, "Playlist"},
      {"loop track", "1", "0", [&] { mpris->SetLoopStatus(QStringLiteral("Track")); }, false, false, "Track"},
      {"loop playlist from neither", "0", "0", [&] { mpris->SetLoopStatus(QStringLiteral("Playlist")); }, false, true,
       "Playlist"},
      // A desktop cycles Playlist, Track, None: from Track, None goes on in order, so the cycle never sticks.
      {"loop none from neither plays in order", "0", "0", [&] { mpris->SetLoopStatus(QStringLiteral("None")); }, false,
       true, "Playlist"},
      {"loop none keeps an order in force", "1", "0", [&] { mpris->SetLoopStatus(QStringLiteral("None")); }, true,
       false, "Playlist"},
      {"an unknown loop value is refused", "0", "0", [&] { mpris->SetLoopStatus(QStringLiteral("Forever")); }, false,
       false, "Track"},
      {"a click on Play randomly", "0", "1", clickOption("Option1"), true, false, "Playlist"},
      {"a click on Play in order", "1", "0", clickOption("Option2"), false, true, "Playlist"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    mpris.reset();
    form.reset();
    settings.values = {{QStringLiteral("Option1"), QString::fromLatin1(c.option1)},
                       {QStringLiteral("Option2"), QString::fromLatin1(c.option2)}};
    form = std::make_unique<Form1>(Services());
    form->Load();
    mpris = std::make_unique<Mpris>(*session, tags, notices);
    QCoreApplication::processEvents();
    QSignalSpy changed(mpris.get(), &Mpris::PlayerPropertiesChanged);
    c.act();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->findChild<QRadioButton *>(QStringLiteral("Option1"))->isChecked(), c.randomly);
    EXPECT_EQ(form->findChild<QRadioButton *>(QStringLiteral("Option2"))->isChecked(), c.inOrder);
    EXPECT_EQ(session->Transport().PlaysRandomly(), c.randomly);
    EXPECT_EQ(session->Transport().PlaysInOrder(), c.inOrder);
    EXPECT_EQ(settings.values.value(QStringLiteral("Option1")), QLatin1String(c.randomly ? "1" : "0"));
    EXPECT_EQ(settings.values.value(QStringLiteral("Option2")), QLatin1String(c.inOrder ? "1" : "0"));
    EXPECT_EQ(mpris->Shuffle(), c.randomly);
    EXPECT_EQ(mpris->LoopStatus(), QString::fromLatin1(c.loop));
    QVariantMap announced;
    for (const QList<QVariant> &batch : changed) announced.insert(batch.at(0).toMap());
    const bool orderChanged = QLatin1String(c.option1) != QLatin1String(c.randomly ? "1" : "0");
    if (orderChanged) {
      EXPECT_EQ(announced.value(QStringLiteral("Shuffle")), QVariant(c.randomly));
    }
    // A refused value is announced again, so a client that showed it takes it back.
    const bool loopChanged =
        QLatin1String(c.loop) != QLatin1String(c.option1[0] == '1' || c.option2[0] == '1' ? "Playlist" : "Track");
    if (loopChanged || QLatin1String(c.name).contains(QLatin1String("loop"))) {
      EXPECT_EQ(announced.value(QStringLiteral("LoopStatus")), QVariant(QString::fromLatin1(c.loop)));
    }
    EXPECT_TRUE(boxes.shown.empty());
  }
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
  session->Transport().PlayTheFile(false, false);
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

  // A write that rounds to the level in force moves nothing, but the client learns where it stands.
  changed.clear();
  mpris->SetVolume(0.558);
  QCoreApplication::processEvents();
  EXPECT_EQ(slider->value(), 56);
  ASSERT_FALSE(changed.isEmpty());
  EXPECT_DOUBLE_EQ(changed.takeLast().at(0).toMap().value(QStringLiteral("Volume")).toDouble(), 0.56);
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
            QStringLiteral("two"));

  mpris->Refresh();  // nothing changed since
  EXPECT_TRUE(changed.isEmpty());
}

// From the bus, a missing or empty entry is told in a notice, never a box; the rest of the command happens as
// the button would do it: the entry is selected, the captions change, and the next command goes on from there.
TEST_F(MprisFixture, BusCommandsTellInNoticesNeverInBoxes) {
  struct Case {
    const char *name;
    From from;
    void (Mpris::*command)();
    int selectedAfter;  // 1 one, 2 missing, 3 three
    const char *heardAfter;
  };
  const std::vector<Case> cases = {
      {"next while playing", From::Playing, &Mpris::Next, 2, "one"},
      {"next while paused", From::Paused, &Mpris::Next, 2, "one"},
      {"next while stopped", From::Idle, &Mpris::Next, 2, ""},
      {"previous from the last entry", From::Playing, &Mpris::Previous, 2, "three"},
      {"play of the missing entry shown", From::Idle, &Mpris::Play, 2, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const QString one = MakeFile(QStringLiteral("one.wav")), three = MakeFile(QStringLiteral("three.wav"));
    form->List().AppendMany({one, programFolder.path() + QStringLiteral("/missing.wav"), three});
    if (c.from == From::Playing || c.from == From::Paused) form->PushButton1_Click();
    if (c.from == From::Paused) form->PushButton4_Click();
    if (c.command == &Mpris::Previous) {
      form->PushButton7_Click(), boxes.shown.clear(), form->PushButton7_Click();  // onto three, past missing
      ASSERT_EQ(session->Player().FileName(), three);
    }
    if (c.command == &Mpris::Play) form->List().Select(2);
    boxes.shown.clear();
    (mpris.get()->*c.command)();
    EXPECT_TRUE(boxes.shown.empty()) << boxes.Texts().join(u'|').toStdString();
    EXPECT_EQ(notices.texts.join(u'|').toStdString(), "File selected does not exists.");
    EXPECT_EQ(form->List().SelectedPosition(), c.selectedAfter);
    EXPECT_EQ(QFileInfo(session->Player().FileName()).completeBaseName(), QLatin1String(c.heardAfter));
    EXPECT_EQ(session->Transport().StartStopCaption(), caption::kStopPlaying);
    // The chain goes on from the entry selected.
    (mpris.get()->*c.command)();
    EXPECT_EQ(session->Player().FileName(), c.command == &Mpris::Previous ? one
                                            : c.command == &Mpris::Play   ? QString()
                                                                          : three);
    EXPECT_TRUE(boxes.shown.empty());
  }
  // The window's own buttons still answer with the box.
  form->List().Select(1);
  form->PushButton7_Click();
  EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("File selected does not exists.")});
}

// Inside another handler's wait (here its message box) and once the close has begun, nothing from the bus
// runs, commands and property writes alike; a write is then answered with the value in force.
TEST_F(MprisFixture, BusCallsWaitForNoHandler) {
  struct Case {
    const char *name;
    std::function<void()> call;
    const char *reannounced;  // nullptr: a command
    std::function<QVariant()> inForce;
  };
  const std::vector<Case> cases = {
      {"stop", [&] { mpris->Stop(); }, nullptr, {}},
      {"pause", [&] { mpris->Pause(); }, nullptr, {}},
      {"next", [&] { mpris->Next(); }, nullptr, {}},
      {"shuffle", [&] { mpris->SetShuffle(true); }, "Shuffle", [&] { return QVariant(mpris->Shuffle()); }},
      {"loop", [&] { mpris->SetLoopStatus(QStringLiteral("Track")); }, "LoopStatus",
       [&] { return QVariant(mpris->LoopStatus()); }},
      {"volume", [&] { mpris->SetVolume(0.9); }, "Volume", [&] { return QVariant(mpris->Volume()); }},
      {"rate", [&] { mpris->SetRate(2.0); }, "Rate", [&] { return QVariant(mpris->Rate()); }},
  };
  for (const bool closed : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (closed ? " after close began" : " inside a box"));
      SetUp();
      const QString one = MakeFile(QStringLiteral("one.wav")), two = MakeFile(QStringLiteral("two.wav"));
      form->List().AppendMany({one, programFolder.path() + QStringLiteral("/missing.wav"), two});
      form->PushButton1_Click();
      QCoreApplication::processEvents();
      QSignalSpy changed(mpris.get(), &Mpris::PlayerPropertiesChanged);
      const QVariantMap before = Read();
      const int level = session->Sound().Level();
      const double rate = mpris->Rate();
      if (closed) {
        session->Gate().Close();
        c.call();
      } else {
        boxes.whileOpen = c.call;
        form->PushButton7_Click();  // onto the missing entry: its box is open while the call comes
        boxes.whileOpen = nullptr;
      }
      QCoreApplication::processEvents();
      EXPECT_EQ(session->Player().FileName(), one);
      EXPECT_EQ(mpris->PlaybackStatus(), QStringLiteral("Playing"));
      EXPECT_EQ(mpris->Shuffle(), before.value(QStringLiteral("Shuffle")).toBool());
      EXPECT_EQ(mpris->LoopStatus(), before.value(QStringLiteral("LoopStatus")).toString());
      EXPECT_EQ(session->Sound().Level(), level);
      EXPECT_DOUBLE_EQ(mpris->Rate(), rate);
      EXPECT_TRUE(notices.texts.isEmpty());
      if (c.reannounced) {
        QVariantMap announced;
        for (const QList<QVariant> &batch : changed) announced.insert(batch.at(0).toMap());
        EXPECT_EQ(announced.value(QString::fromLatin1(c.reannounced)), c.inForce());
      }
    }
  }
}

// A command from the bus that arrives while a handler waits runs once it is done, not inside it.
TEST_F(MprisFixture, ABusCommandWaitsForTheHandlerThatRuns) {
  form->List().AppendMany({MakeFile(QStringLiteral("one.wav"))});
  form->PushButton1_Click();
  {
    const HandlerGate::Hold balloon(session->Gate());
    mpris->PostWhenFree(&Mpris::Pause);
    QTest::qWait(150);
    EXPECT_EQ(mpris->PlaybackStatus(), QStringLiteral("Playing"));
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return mpris->PlaybackStatus() == QStringLiteral("Paused"); }, 1000));
  // Once the close has begun it is dropped.
  session->Gate().Close();
  mpris->PostWhenFree(&Mpris::Play);
  QTest::qWait(150);
  EXPECT_EQ(mpris->PlaybackStatus(), QStringLiteral("Paused"));
}

// With nothing heard, the card shows the selected entry and Play plays that entry, whatever the order would
// choose: at start in random order, after a stop in order, and after the user picked another row.
TEST_F(MprisFixture, PlayFromTheCardPlaysTheEntryShown) {
  struct Case {
    const char *name;
    const char *option1, *option2;
    std::function<void()> before;
    const char *shown;
  };
  const std::vector<Case> cases = {
      {"start, random order", "1", "0", [] {}, "one"},
      {"stopped, in order", "0", "1", [&] { form->PushButton1_Click(), form->PushButton1_Click(); }, "one"},
      // The draw of a random start avoids exactly the entry selected, which is the one stopped.
      {"stopped, random order", "1", "0", [&] { form->PushButton1_Click(), form->PushButton1_Click(); }, nullptr},
      {"another row picked after a stop", "0", "1",
       [&] { form->PushButton1_Click(), form->PushButton1_Click(), form->List().Select(3); }, "three"},
      {"ended, list in order", "0", "1",
       [&] {
         form->PushButton1_Click(), media.PutAtEnd(), QCoreApplication::processEvents(), form->PushButton1_Click();
       },
       "two"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    settings.values = {{QStringLiteral("Option1"), QString::fromLatin1(c.option1)},
                       {QStringLiteral("Option2"), QString::fromLatin1(c.option2)}};
    random.values = {0.0, 0.5, 0.9};  // entries 1, 2, 3
    mpris.reset();
    form.reset();
    form = std::make_unique<Form1>(Services());
    form->Load();
    mpris = std::make_unique<Mpris>(*session, tags, notices);
    form->List().AppendMany({MakeFile(QStringLiteral("one.wav")), MakeFile(QStringLiteral("two.wav")),
                             MakeFile(QStringLiteral("three.wav"))});
    form->List().Select(1);
    c.before();
    QCoreApplication::processEvents();
    ASSERT_EQ(mpris->PlaybackStatus(), QStringLiteral("Stopped"));
    const QString shown = c.shown ? QString::fromLatin1(c.shown)
                                  : QFileInfo(form->List().TextAt(form->List().SelectedPosition())).completeBaseName();
    const QVariantMap card = mpris->Metadata();
    EXPECT_EQ(card.value(QStringLiteral("xesam:title")).toString(), shown);
    // Not a track yet: nothing is open, so no length and no progress.
    EXPECT_FALSE(card.contains(QStringLiteral("mpris:length")));
    EXPECT_EQ(mpris->Position(), 0);
    mpris->Play();
    EXPECT_EQ(mpris->PlaybackStatus(), QStringLiteral("Playing"));
    EXPECT_EQ(QFileInfo(session->Player().FileName()).completeBaseName(), shown);
    EXPECT_EQ(mpris->Metadata().value(QStringLiteral("xesam:title")).toString(), shown);
    EXPECT_TRUE(boxes.shown.empty());
  }
}

// The end of the last file, and a file that cannot be played, are silence: announced as Stopped, with nothing
// to pause, the clock at 0 and no track.
TEST_F(MprisFixture, SilenceIsAnnouncedAsStopped) {
  struct Case {
    const char *name;
    std::function<void()> reach;
    bool canPlay;
  };
  QString one, broken;
  const std::vector<Case> cases = {
      {"ended, list cleared", [&] { form->PushButton11_Click(), media.PutAtEnd(); }, false},
      {"ended, only entry removed",
       [&] { form->PushButton11_Click(), media.PutAtEnd(), QCoreApplication::processEvents(); }, false},
      {"the file that followed cannot be played",
       [&] {
         media.unrenderable.insert(broken);
         media.PutAtEnd();
       },
       true},
      {"stopped by the user", [&] { form->PushButton1_Click(); }, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    one = MakeFile(QStringLiteral("one.wav"));
    broken = MakeFile(QStringLiteral("broken.wav"));
    media.durations[one] = 3.0;
    form->List().AppendMany({one, broken});
    form->PushButton1_Click();
    media.current->position = 1.5;
    QSignalSpy changed(mpris.get(), &Mpris::PlayerPropertiesChanged);
    Followed(changed);
    ASSERT_EQ(mpris->Position(), 1'500'000);
    c.reach();
    const QVariantMap seen = Followed(changed);
    EXPECT_EQ(seen.value(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
    EXPECT_EQ(seen.value(QStringLiteral("CanPause")).toBool(), false);
    EXPECT_EQ(seen.value(QStringLiteral("CanPlay")).toBool(), c.canPlay);
    EXPECT_EQ(mpris->PlaybackStatus(), QStringLiteral("Stopped"));
    EXPECT_EQ(mpris->Position(), 0);
    EXPECT_EQ(seen.value(QStringLiteral("Metadata")), mpris->Metadata());
    EXPECT_FALSE(mpris->Metadata().contains(QStringLiteral("mpris:length")));
  }
}

// Each track is announced once, with its tags; a reader that never answers holds it back only briefly, and a
// file opened again has its tags read again.
TEST_F(MprisFixture, EachTrackIsAnnouncedOnceWithItsTags) {
  const QString one = MakeFile(QStringLiteral("one.wav"));
  form->List().AppendMany({one});
  tags.tags[one] = {QStringLiteral("First Take"), {}, {}, {}, {}};
  QCoreApplication::processEvents();
  QSignalSpy changed(mpris.get(), &Mpris::PlayerPropertiesChanged);
  const auto titlesAnnounced = [&] {
    QStringList titles;
    for (const QList<QVariant> &batch : changed)
      if (batch.at(0).toMap().contains(QStringLiteral("Metadata")))
        titles << batch.at(0)
                      .toMap()
                      .value(QStringLiteral("Metadata"))
                      .toMap()
                      .value(QStringLiteral("xesam:title"))
                      .toString();
    changed.clear();
    return titles;
  };

  form->PushButton1_Click();
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(titlesAnnounced(), QStringList{QStringLiteral("First Take")});

  // Rewritten since, and opened again: read again.
  tags.tags[one] = {QStringLiteral("Second Take"), {}, {}, {}, {}};
  form->PushButton1_Click(), form->PushButton1_Click();
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(titlesAnnounced(), QStringList{QStringLiteral("Second Take")});
  EXPECT_EQ(tags.requests.count(one), 3);

  // No answer: the file's name after a short wait, and nothing before it.
  tags.answers = false;
  form->PushButton1_Click(), form->PushButton1_Click();
  QCoreApplication::processEvents();
  EXPECT_TRUE(titlesAnnounced().isEmpty());
  QTest::qWait(200);
  EXPECT_EQ(titlesAnnounced(), QStringList{QStringLiteral("one")});
  EXPECT_EQ(mpris->PlaybackStatus(), QStringLiteral("Playing"));
}

// Rate is the Speed slider: its value and range are reported, a write moves it, and 0 pauses.
TEST_F(MprisFixture, RateIsTheSpeedSlider) {
  auto *speed = form->findChild<QSlider *>(QStringLiteral("Speed"));
  ASSERT_NE(speed, nullptr);
  form->List().AppendMany({MakeFile(QStringLiteral("one.wav"))});
  form->PushButton1_Click();
  EXPECT_DOUBLE_EQ(mpris->Rate(), 1.0);
  QSignalSpy changed(mpris.get(), &Mpris::PlayerPropertiesChanged);
  struct Case {
    double asked;
    int slider;
    double rate;
  };
  // The slider's lowest steps play at the player's least rate, which is what is reported.
  const std::vector<Case> cases = {{0.5, 25, 0.5}, {2.0, 100, 2.0},  {3.0, 100, 2.0},
                                   {0.05, 5, 0.1}, {1.23, 62, 1.24}, {std::nan(""), 62, 1.24}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.asked);
    mpris->SetRate(c.asked);
    QCoreApplication::processEvents();
    EXPECT_EQ(speed->value(), c.slider);
    EXPECT_DOUBLE_EQ(mpris->Rate(), c.rate);
    EXPECT_DOUBLE_EQ(media.current->rate, c.rate);
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_DOUBLE_EQ(changed.takeLast().at(0).toMap().value(QStringLiteral("Rate")).toDouble(), c.rate);
    changed.clear();
  }
  // Moved by the user: announced too.
  speed->setValue(0);
  QCoreApplication::processEvents();
  EXPECT_DOUBLE_EQ(mpris->Rate(), 0.1);
  ASSERT_FALSE(changed.isEmpty());
  EXPECT_DOUBLE_EQ(changed.takeLast().at(0).toMap().value(QStringLiteral("Rate")).toDouble(), 0.1);

  mpris->SetRate(0);
  EXPECT_EQ(mpris->PlaybackStatus(), QStringLiteral("Paused"));
  EXPECT_EQ(speed->value(), 0);
}

}  // namespace
