// SPDX-License-Identifier: GPL-3.0-or-later
// Files chosen ahead to follow the open one without a gap: which ones, what happens when one is heard, and how a
// change of what the choice rests on makes it again.
#include "playback/TransportRig.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <random>

namespace tallowick::test {
namespace {

// A player that takes followers, in list order unless a case says otherwise.
struct GaplessRig : Rig {
  explicit GaplessRig(int entries = 3) : Rig(entries) { media.gapless = true; }
  QStringList Queued() const { return media.current ? media.current->queued : QStringList(); }
};

TEST(Followers, InOrderTheNextTwoEntriesAreQueuedAndOneHeardBecomesTheOpenFile) {
  GaplessRig rig(3);
  rig.transport.StartOrStop();
  ASSERT_EQ(rig.Playing(), Track(1));
  EXPECT_EQ(rig.Queued(), (QStringList{Track(2), Track(3)}));

  const int opened = rig.Opened().size();
  rig.media.PlayQueuedNext();
  EXPECT_EQ(rig.Opened().size(), opened) << "the same graph plays on";
  EXPECT_EQ(rig.list.SelectedPosition(), 2) << "the selection moves when the file is heard";
  EXPECT_EQ(rig.Player.FileName(), Track(2));
  EXPECT_EQ(rig.Player.duration(), rig.media.defaultDuration);
  EXPECT_EQ(rig.Player.Position(), 0);
  EXPECT_EQ(rig.Queued(), (QStringList{Track(3), Track(1)})) << "wrapping round at the end";
  EXPECT_EQ(rig.pushButton1, caption::kStopPlaying);
  EXPECT_TRUE(rig.boxes.shown.empty());

  // Heard and done: the end of the last one is not an end of the list.
  rig.media.PlayQueuedNext();
  rig.media.PlayQueuedNext();
  EXPECT_EQ(rig.list.SelectedPosition(), 1);
}

TEST(Followers, RandomlyEachIsDrawnAvoidingTheOneBeforeIt) {
  GaplessRig rig(3);
  rig.Randomly();
  // 0.4 draws entry 2, 0.8 entry 3, 0.0 entry 1; a draw of the entry before is drawn again.
  rig.fakeRandom.values = {0.4, 0.4, 0.8, 0.8, 0.0};
  rig.transport.StartOrStop();
  ASSERT_EQ(rig.Playing(), Track(2));
  EXPECT_EQ(rig.Queued(), (QStringList{Track(3), Track(1)}));
  rig.fakeRandom.values = {0.8};
  rig.media.PlayQueuedNext();
  EXPECT_EQ(rig.list.SelectedPosition(), 3);
  EXPECT_EQ(rig.Queued(), (QStringList{Track(1), Track(3)})) << "the one already chosen stays first";
}

TEST(Followers, WhatCannotFollowIsNotQueuedAndItsEndGoesAsBefore) {
  GaplessRig rig(3);
  rig.files.regular.remove(Track(2));
  rig.transport.StartOrStop();
  EXPECT_TRUE(rig.Queued().isEmpty());
  rig.media.PutAtEnd();
  QCoreApplication::processEvents();
  EXPECT_EQ(rig.Information(), QStringList{message::kFileDoesNotExist});
  EXPECT_EQ(rig.list.SelectedPosition(), 2);
}

TEST(Followers, AChangeOfWhatTheChoiceRestsOnMakesItAgain) {
  struct Case {
    const char *name;
    std::function<void(GaplessRig &)> change;
    QStringList queuedAfter;
  };
  const Case cases[] = {
      {"Unchanged", [](GaplessRig &) {}, {Track(2), Track(3)}},
      {"EntryAppendedWhileTheLastPlays",
       [](GaplessRig &r) {
         r.transport.Next();
         r.transport.Next();
         r.files.regular.insert(Track(4));
         r.list.Append(Track(4));
       },
       {Track(4), Track(1)}},
      {"DragSwap", [](GaplessRig &r) { r.list.SwapEntries(2, 3); }, {Track(3), Track(2)}},
      {"Cleared", [](GaplessRig &r) { r.list.Clear(); }, {}},
      {"PlayOrderRandom",
       [](GaplessRig &r) {
         r.fakeRandom.values = {0.9, 0.0, 0.9, 0.0};
         r.Randomly();
       },
       {Track(3), Track(1)}},
      {"NextCommand", [](GaplessRig &r) { r.transport.Next(); }, {Track(3), Track(1)}},
      {"OtherSpeed", [](GaplessRig &r) { r.sound.SetSpeed(75); }, {}},
      {"SpeedBack",
       [](GaplessRig &r) {
         r.sound.SetSpeed(75);
         r.sound.SetSpeed(50);
       },
       {Track(2), Track(3)}},
      {"VolumeMoved", [](GaplessRig &r) { r.sound.SetLevel(30); }, {Track(2), Track(3)}},
      {"FileGone",
       [](GaplessRig &r) {
         r.files.regular.remove(Track(2));
         r.list.SwapEntries(3, 3);
       },
       {}},
  };
  for (const Case &c : cases) {
    GaplessRig rig(3);
    rig.transport.StartOrStop();
    c.change(rig);
    // A list edit right after another is chosen for at the end of a short quiet time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.Queued() == c.queuedAfter; }, 1000))
        << c.name << ": " << rig.Queued().join(u' ').toStdString();
  }
}

TEST(Followers, AChangeOfPlayOrderDrawsTheFollowersOnce) {
  // Draws entry 2 of three, then entry 3, and so on round.
  struct CountingRandom : IRandom {
    void Reseed() override {}
    double Next() override { return ++draws % 2 ? 0.5 : 0.9; }
    int draws = 0;
  } random;
  Rig rig({.entries = 3, .random = &random});
  rig.media.gapless = true;
  rig.transport.StartOrStop();
  ASSERT_EQ(random.draws, 0) << "in order nothing is drawn";

  rig.Randomly();

  EXPECT_EQ(random.draws, 2) << "one draw for each of the two followers";
  EXPECT_EQ(rig.media.current->queued, (QStringList{Track(2), Track(3)}));
}

// What plays, and which messages appear, over a run of ends of tracks with nobody acting: the entries that
// started, in order, with "!" and the entry for a message instead.
QStringList RunOfEnds(Rig &rig, const std::function<void()> &end, int ends) {
  QStringList heard;
  QObject::connect(&rig.transport, &Transport::FileOpened,
                   [&] { heard << QString::number(rig.list.SelectedPosition()); });
  rig.boxes.whileOpen = [&] { heard << QStringLiteral("!%1").arg(rig.list.SelectedPosition()); };
  rig.list.Select(1);
  rig.transport.EntryClicked();
  for (int i = 0; i < ends; ++i) {
    const int before = heard.size();
    end();
    QCoreApplication::processEvents();
    // A message instead of a file: the finished file still stands at its end, and the next tick looks again.
    for (int tick = 0; tick < 20 && heard.size() > before && heard.last().startsWith(u'!'); ++tick) {
      const int shown = heard.size();
      rig.transport.CheckEndOfTrack();
      if (heard.size() == shown) break;
    }
  }
  return heard;
}

std::deque<double> Seeded(unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::deque<double> values;
  for (int i = 0; i < 5000; ++i) values.push_back(unit(generator));
  return values;
}

TEST(Followers, RandomOrderDrawsExactlyAsTheEndOfEachTrackWouldWithoutThem) {
  // Entries 2 and 4 are in another sample format, entry 5 is missing: none of them can follow gaplessly.
  for (const unsigned seed : {1u, 7u, 42u}) {
    SCOPED_TRACE(seed);
    Rig plain(6);
    plain.Randomly();
    plain.files.regular.remove(Track(5));
    plain.fakeRandom.values = Seeded(seed);
    const QStringList expected = RunOfEnds(
        plain, [&] { plain.media.PutAtEnd(); }, 40);

    GaplessRig gapless(6);
    gapless.Randomly();
    gapless.files.regular.remove(Track(5));
    gapless.media.cannotFollow = {Track(2), Track(4)};
    gapless.fakeRandom.values = Seeded(seed);
    const QStringList heard = RunOfEnds(
        gapless, [&] { gapless.media.PlayQueuedNext(); }, 40);

    EXPECT_EQ(heard, expected);
    EXPECT_TRUE(expected.filter(QStringLiteral("!5")).size() > 0) << "the missing entry is drawn, and says so";
    EXPECT_TRUE(gapless.media.calls.filter(QStringLiteral("follow ")).size() > 0) << "some joins were gapless";
    EXPECT_GT(heard.size(), 40);
  }
}

TEST(Followers, ShortFilesAreChosenAheadForSecondsOfSoundAndOneMoreForEachHandedOver) {
  GaplessRig rig(12);
  rig.media.lengthsKnown = true;
  rig.media.defaultDuration = 0.5;
  rig.transport.StartOrStop();
  ASSERT_EQ(rig.Playing(), Track(1));
  // Playbin reads a short file whole at once and asks for the next: three seconds are queued beyond the file.
  EXPECT_EQ(rig.Queued(), (QStringList{Track(2), Track(3), Track(4), Track(5), Track(6), Track(7)}));
  rig.media.HandOverFirst();
  EXPECT_EQ(rig.Queued(), (QStringList{Track(2), Track(3), Track(4), Track(5), Track(6), Track(7), Track(8)}))
      << "the one on its way no longer counts: one more is chosen behind the others";
  rig.media.PlayQueuedNext();
  EXPECT_EQ(rig.Player.FileName(), Track(2));
  EXPECT_EQ(rig.Queued().first(), Track(3)) << "the chain goes on from the file heard";

  GaplessRig longer(12);
  longer.media.lengthsKnown = true;
  longer.media.defaultDuration = 10.0;
  longer.transport.StartOrStop();
  EXPECT_EQ(longer.Queued(), (QStringList{Track(2), Track(3)})) << "long files need no more than two ahead";
}

TEST(Followers, ADrawnFollowerWhoseFileLeavesStaysTheChoiceAndSaysSoAtTheEnd) {
  QTemporaryDir dir;
  GaplessRig rig(0);
  for (int i = 1; i <= 4; ++i) {
    const QString path = dir.filePath(QStringLiteral("track%1.wav").arg(i));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    rig.files.regular.insert(path);
    rig.list.Append(path);
  }
  rig.Randomly();
  rig.fakeRandom.values = Seeded(11);
  rig.transport.StartOrStop();
  const QList<int> chosen = rig.transport.ChosenFollowers();
  ASSERT_EQ(chosen.size(), 2);
  const int drawn = chosen.first();

  const QString gone = rig.list.TextAt(drawn);
  ASSERT_TRUE(QFile::remove(gone));
  rig.files.regular.remove(gone);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.transport.WatchedFiles().contains(gone); }, 5000));
  EXPECT_EQ(rig.transport.ChosenFollowers(), QList<int>{drawn}) << "not drawn again, and nothing drawn past it";
  EXPECT_TRUE(rig.Queued().isEmpty());

  // Its end plays it the ordinary way: the missing file says so.
  rig.media.PlayQueuedNext();
  QCoreApplication::processEvents();
  EXPECT_EQ(rig.list.SelectedPosition(), drawn);
  EXPECT_EQ(rig.Information(), QStringList{message::kFileDoesNotExist});
}

TEST(Followers, OnlyTheChosenFollowersAreWatchedHoweverManyJoinsWent) {
  // Watching needs files that exist.
  QTemporaryDir dir;
  GaplessRig rig(0);
  for (int i = 1; i <= 5; ++i) {
    const QString path = dir.filePath(QStringLiteral("track%1.wav").arg(i));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    rig.files.regular.insert(path);
    rig.list.Append(path);
  }
  rig.transport.StartOrStop();
  for (int join = 0; join < 20; ++join) ASSERT_TRUE(rig.media.PlayQueuedNext());
  QStringList chosen;
  for (const int entry : rig.transport.ChosenFollowers()) chosen << rig.list.TextAt(entry);
  QStringList watched = rig.transport.WatchedFiles();
  watched.sort();
  chosen.sort();
  EXPECT_EQ(watched, chosen);
  EXPECT_LE(watched.size(), 2);
}

TEST(Followers, TheSelectionIsTheCurrentTrackWhateverMovesIt) {
  GaplessRig rig(5);
  rig.transport.StartOrStop();
  ASSERT_EQ(rig.Queued(), (QStringList{Track(2), Track(3)}));
  rig.list.Select(3);  // as the arrow keys or a press that turned into a drag do it
  EXPECT_EQ(rig.Queued(), (QStringList{Track(4), Track(5)}));
  rig.media.PlayQueuedNext();
  EXPECT_EQ(rig.list.SelectedPosition(), 4);
  EXPECT_EQ(rig.Player.FileName(), Track(4));
}

TEST(Followers, ACommandEndingInAMessageChoosesFromWhereItLeftTheSelection) {
  GaplessRig rig(3);
  rig.files.regular.remove(Track(2));
  rig.transport.StartOrStop();
  QStringList queuedWhileOpen;
  rig.boxes.whileOpen = [&] { queuedWhileOpen = rig.Queued(); };
  rig.transport.Next();
  EXPECT_EQ(rig.Information(), QStringList{message::kFileDoesNotExist});
  EXPECT_EQ(queuedWhileOpen, (QStringList{Track(3), Track(1)})) << "the file still playing is followed by entry 3";
}

TEST(Followers, TheEndOfTrackWhileACommandsMessageIsOpenStillPlaysTheNextEntry) {
  for (const bool gaplessJoin : {false, true}) {
    SCOPED_TRACE(gaplessJoin);
    GaplessRig rig(3);
    rig.media.gapless = gaplessJoin;
    rig.files.regular.remove(Track(2));
    rig.transport.StartOrStop();
    rig.boxes.whileOpen = [&] {
      rig.boxes.whileOpen = nullptr;
      // The track ends while "File selected does not exists." waits for OK.
      if (gaplessJoin) {
        rig.media.PlayQueuedNext();
      } else {
        rig.media.PutAtEnd();
      }
      QCoreApplication::processEvents();
      rig.transport.CheckEndOfTrack();
    };
    rig.transport.Next();
    EXPECT_EQ(rig.Player.FileName(), Track(3));
    EXPECT_EQ(rig.list.SelectedPosition(), 3);
    EXPECT_TRUE(rig.transport.IsPlaying());
    EXPECT_EQ(rig.pushButton1, caption::kStopPlaying);
  }
}

}  // namespace
}  // namespace tallowick::test
