// SPDX-License-Identifier: GPL-3.0-or-later
// Files chosen ahead to follow the open one without a gap: which ones, what happens when one is heard, and how a
// change of what the choice rests on makes it again.
#include "playback/TransportRig.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <functional>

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
    EXPECT_EQ(rig.Queued(), c.queuedAfter) << c.name;
  }
}

}  // namespace
}  // namespace tallowick::test
