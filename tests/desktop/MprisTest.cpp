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
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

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
    mpris = std::make_unique<Mpris>(*session, tags);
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
      // The list emptied under the file that plays: it can still be paused, but nothing comes next.
      {"playing, list cleared", [&] { entries(), form->PushButton1_Click(), form->PushButton11_Click(); }, "Playing",
       false, true, false},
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

// A message open in the middle of a command: the file still heard is what plays, and a command from the bus
// stops it without a message of its own.
TEST_F(MprisFixture, WhileAMessageIsOpenTheFileHeardIsReported) {
  const QString one = MakeFile(QStringLiteral("one.wav"));
  form->List().AppendMany({one, programFolder.path() + QStringLiteral("/missing.wav")});
  form->PushButton1_Click();
  boxes.shown.clear();
  QVariantMap during;
  boxes.whileOpen = [&] {
    during = Read();
    mpris->Stop();
  };
  form->PushButton7_Click();  // onto the missing entry: "File selected does not exists."
  boxes.whileOpen = nullptr;
  EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("File selected does not exists.")});
  EXPECT_EQ(during.value(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
  EXPECT_EQ(during.value(QStringLiteral("Metadata")).toMap().value(QStringLiteral("xesam:title")).toString(),
            QStringLiteral("one"));
  EXPECT_TRUE(during.value(QStringLiteral("CanPause")).toBool());
  EXPECT_TRUE(during.value(QStringLiteral("CanGoNext")).toBool());
  // The Next handler sets its captions after the message, but nothing plays.
  EXPECT_EQ(mpris->PlaybackStatus(), QStringLiteral("Stopped"));
}

// The end-of-track check plays on under the "Start" caption after a stop given while its message was open: the
// status says so, and Stop silences it with the one handler that can without a message.
TEST_F(MprisFixture, AFileTheCheckStartsUnderStartIsReportedAndStopped) {
  const QString one = MakeFile(QStringLiteral("one.wav"));
  const QString three = MakeFile(QStringLiteral("three.wav"));
  form->List().AppendMany({one, programFolder.path() + QStringLiteral("/missing.wav"), three});
  form->PushButton1_Click();
  boxes.shown.clear();
  boxes.whileOpen = [&] {
    mpris->Stop();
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
      {"loop none is refused", "1", "0", [&] { mpris->SetLoopStatus(QStringLiteral("None")); }, true, false,
       "Playlist"},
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
    mpris = std::make_unique<Mpris>(*session, tags);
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
    if (loopChanged || QLatin1String(c.name).contains(QLatin1String("refused"))) {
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

}  // namespace
