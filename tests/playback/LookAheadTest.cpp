// SPDX-License-Identifier: GPL-3.0-or-later
// The look-ahead on its own, over a fake player that takes followers: what it gives up when the list moved under
// a chosen entry, and how a burst of changes is answered.
#include "playback/LookAhead.h"
#include "playback/TransportRig.h"

#include <gtest/gtest.h>
#include <QTest>

namespace tallowick::test {
namespace {

// Five entries played in order from entry 1, the open file being entry 1's.
struct LookAheadRig {
  // Members are built in declaration order, so each argument here is a member declared above the
  // one it builds: media before player, player and store before sound, and all of them before
  // lookAhead.
  LookAheadRig()
      : player(media), sound(player, store), lookAhead(player, list, files, random, sound, [this] {
          // The lambda reads the list through this each time it runs, so the ending it reports
          // follows later selections and edits, not the state at construction.
          return TrackEnding{.count = list.Count(), .entry = list.SelectedPosition(), .inOrder = true};
        }) {
    media.gapless = true;
    // Every entry is also registered as a regular file, so none is passed over as missing.
    for (int i = 1; i <= 5; ++i) {
      list.Append(Track(i));
      files.regular.insert(Track(i));
    }
    // Selection and open file agree on entry 1, the state from which in-order choosing gives
    // entries 2 and 3.
    list.Select(1);
    player.SetFileName(Track(1));
  }
  QStringList Queued() const { return media.current ? media.current->queued : QStringList(); }

  FakeMediaService media;
  clsMusic player;
  Playlist list;
  FakeFiles files;
  FakeRandom random;
  FakeSettingsStore store;
  SoundSettings sound;
  LookAhead lookAhead;
};

TEST(LookAhead, AdoptsTheHeardFileOnlyWhenItIsTheFirstChosenAndStillInItsEntry) {
  const struct {
    const char *name;
    std::function<void(LookAheadRig &)> change;
    QString heard;
    int entry;
    QList<int> left;
  } table[] = {
      {.name = "the first", .change = [](LookAheadRig &) {}, .heard = Track(2), .entry = 2, .left = {3}},
      {.name = "the second", .change = [](LookAheadRig &) {}, .heard = Track(3), .entry = 0, .left = {}},
      {.name = "its entry holds another file",
       .change = [](LookAheadRig &r) { r.list.SetTextAt(2, Track(9)); },
       .heard = Track(2),
       .entry = 0,
       .left = {}},
      {.name = "its entry is gone",
       .change = [](LookAheadRig &r) { r.list.Clear(); },
       .heard = Track(2),
       .entry = 0,
       .left = {}},
  };
  for (const auto &row : table) {
    LookAheadRig rig;
    // Choosing directly from entry 1 in order gives entries 2 and 3; each row then changes the
    // list and offers a heard file.
    rig.lookAhead.ChooseAgain();
    ASSERT_EQ(rig.lookAhead.Entries(), (QList<int>{2, 3}));
    row.change(rig);
    EXPECT_EQ(rig.lookAhead.AdoptHeard(row.heard), row.entry) << row.name;
    EXPECT_EQ(rig.lookAhead.Entries(), row.left) << row.name;
  }
}

TEST(LookAhead, TakesTheDrawnFollowerOnlyFromTheEntryItWasDrawnFrom) {
  const struct {
    const char *name;
    std::function<void(LookAheadRig &)> change;
    int taken;
  } table[] = {
      {.name = "unchanged", .change = [](LookAheadRig &) {}, .taken = 2},
      {.name = "the selection moved", .change = [](LookAheadRig &r) { r.list.Select(4); }, .taken = 0},
      {.name = "its entry holds another file",
       .change = [](LookAheadRig &r) { r.list.SetTextAt(2, Track(9)); },
       .taken = 0},
      {.name = "a burst waits to choose again",
       .change =
           [](LookAheadRig &r) {
             // Two calls in a row: the first chooses at once and the second withdraws and waits
             // for quiet, so there is no drawn follower to take.
             r.lookAhead.ChooseSoon();
             r.lookAhead.ChooseSoon();
           },
       .taken = 0},
  };
  for (const auto &row : table) {
    LookAheadRig rig;
    rig.lookAhead.ChooseAgain();
    row.change(rig);
    EXPECT_EQ(rig.lookAhead.TakeDrawnFollower(), row.taken) << row.name;
  }
}

TEST(LookAhead, ABurstWithdrawsAtOnceAndChoosesAgainWhenQuiet) {
  LookAheadRig rig;
  rig.lookAhead.ChooseSoon();
  EXPECT_EQ(rig.Queued(), (QStringList{Track(2), Track(3)})) << "the first change chooses at once";
  // Swapping entries 2 and 3 before the second call makes the earlier choice stale; once quiet,
  // the new choice follows the swapped order, Track 3 then Track 2.
  rig.list.SwapEntries(2, 3);
  rig.lookAhead.ChooseSoon();
  EXPECT_TRUE(rig.Queued().isEmpty()) << "what was chosen before the change no longer follows";
  EXPECT_TRUE(rig.lookAhead.Entries().isEmpty());
  // qWaitFor runs the event loop for up to a second, so the quiet-time choice can run.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !rig.Queued().isEmpty(); }, 1000));
  EXPECT_EQ(rig.Queued(), (QStringList{Track(3), Track(2)}));
}

}  // namespace
}  // namespace tallowick::test
