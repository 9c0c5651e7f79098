// SPDX-License-Identifier: GPL-3.0-or-later
// The play order on its own: which entry a draw stands for, the draw that avoids the last entry, the in-order
// step, and the entry the end of a track plays.
#include "platform/StdRandom.h"
#include "playback/PlayOrder.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace tallowick::test {
namespace {

// Hands out the scripted entries in turn and counts the draws; running out is a fault in the case.
struct ScriptedDraws {
  // Entries are handed out from the front, one per draw.
  std::deque<int> entries;
  int draws = 0;
  // The returned function holds this, so the script must outlive it; the entry count passed in is
  // ignored, and a draw is counted even when it then throws.
  DrawEntry Draw() {
    return [this](int) {
      ++draws;
      if (entries.empty()) throw std::logic_error("more draws than scripted");
      const int entry = entries.front();
      entries.pop_front();
      return entry;
    };
  }
};

// The entry is floor(draw × n) + 1: 0.19999 × 5 = 0.99995 gives 1 and 0.2 × 5 = 1.0 gives 2, while
// a draw of 1.0 is held to entry 5 rather than 6.
TEST(EntryForDraw, IsTheIntegerPartOfTheScaledDrawPlusOne) {
  const struct {
    double draw;
    int n;
    int entry;
  } table[] = {{.draw = 0.0, .n = 5, .entry = 1}, {.draw = 0.19999, .n = 5, .entry = 1},
               {.draw = 0.2, .n = 5, .entry = 2}, {.draw = 0.99999999, .n = 5, .entry = 5},
               {.draw = 0.5, .n = 1, .entry = 1}, {.draw = 0.0, .n = 1, .entry = 1},
               {.draw = 1.0, .n = 5, .entry = 5}};
  for (const auto &row : table) EXPECT_EQ(EntryForDraw(row.draw, row.n), row.entry) << row.draw << " of " << row.n;
}

TEST(EntryForDraw, RealDrawsStayInRangeAndReachEveryEntryEvenly) {
  StdRandom random;
  // Sized eight so that entries 1 to 7 index it directly; slot 0 stays unused.
  std::vector<int> seen(8, 0);
  for (int i = 0; i < 7000; ++i) {
    // Each draw follows a fresh reseed and must still land in 1 to 7.
    random.Reseed();
    const int k = EntryForDraw(random.Next(), 7);
    ASSERT_GE(k, 1);
    ASSERT_LE(k, 7);
    ++seen[k];
  }
  // Each of the seven has probability 1/7: 1000 expected, far from the bounds below.
  for (int k = 1; k <= 7; ++k) {
    // Each count is binomial with 7000 tries at 1/7, so its standard deviation is √(7000 × 1/7 ×
    // 6/7) ≈ 29, and 800 and 1200 lie about seven deviations out.
    EXPECT_GT(seen[k], 800) << k;
    EXPECT_LT(seen[k], 1200) << k;
  }
}

// The rows fix the number of draws: with last 2, the draws 2, 2, 5 take three to reach 5; last 0
// avoids nothing; a single entry is returned after one draw, because no other entry exists.
TEST(DrawAvoiding, DrawsAgainOnlyWhileTheLastEntryComesUp) {
  const struct {
    const char *name;
    int n;
    int last;
    std::deque<int> draws = {};
    int entry;
    int drawsTaken;
  } table[] = {
      {.name = "another entry at once", .n = 5, .last = 2, .draws = {4}, .entry = 4, .drawsTaken = 1},
      {.name = "the last entry twice", .n = 5, .last = 2, .draws = {2, 2, 5}, .entry = 5, .drawsTaken = 3},
      {.name = "no last entry", .n = 5, .last = 0, .draws = {1}, .entry = 1, .drawsTaken = 1},
      {.name = "a single entry repeats", .n = 1, .last = 1, .draws = {1}, .entry = 1, .drawsTaken = 1},
      {.name = "two alternate", .n = 2, .last = 1, .draws = {1, 1, 1, 2}, .entry = 2, .drawsTaken = 4},
  };
  for (const auto &row : table) {
    // Each row gets its own copy of the draws, so the count starts at zero.
    ScriptedDraws script{.entries = row.draws};
    EXPECT_EQ(DrawAvoiding(row.n, row.last, script.Draw()), row.entry) << row.name;
    EXPECT_EQ(script.draws, row.drawsTaken) << row.name;
  }
}

TEST(DrawAvoiding, RealDrawsNeverRepeatTheLastOfTwo) {
  StdRandom random;
  // Real draws are mapped over two entries, so every result must differ from the one before.
  const DrawEntry draw = [&](int n) { return EntryForDraw(random.Next(), n); };
  int last = 1;
  for (int i = 0; i < 200; ++i) {
    const int entry = DrawAvoiding(2, last, draw);
    ASSERT_NE(entry, last) << "draw " << i;
    last = entry;
  }
}

// Forward from the last entry wraps to 1, back from 1 wraps to n, and a single entry steps onto
// itself either way.
TEST(StepInOrder, StepsAndWrapsAtEitherEnd) {
  const struct {
    int n;
    int k;
    bool back;
    int entry;
  } table[] = {
      {.n = 5, .k = 2, .back = false, .entry = 3}, {.n = 5, .k = 5, .back = false, .entry = 1},
      {.n = 5, .k = 3, .back = true, .entry = 2},  {.n = 5, .k = 1, .back = true, .entry = 5},
      {.n = 1, .k = 1, .back = false, .entry = 1}, {.n = 1, .k = 1, .back = true, .entry = 1},
  };
  for (const auto &row : table)
    EXPECT_EQ(StepInOrder(row.n, row.k, row.back), row.entry)
        << row.k << (row.back ? " back" : " on") << " of " << row.n;
}

// Precedence shown by the rows: an empty list plays 0; a request beats any order, but one past the
// count plays 0; random order beats in-order and play-selected-next and avoids the ending entry
// (draws 3 then 1 from entry 3 give 1); in order steps and wraps, or replays the entry when
// play-selected-next is set; with no order the entry replays.
TEST(EntryAtTheEnd, FollowsTheRequestThenTheOrder) {
  const struct {
    const char *name;
    TrackEnding ending;
    std::deque<int> draws = {};
    int entry;
  } table[] = {
      {.name = "empty list", .ending = {.count = 0, .entry = 0, .randomly = true}, .draws = {}, .entry = 0},
      {.name = "request", .ending = {.count = 5, .entry = 2, .request = 4, .randomly = true}, .draws = {}, .entry = 4},
      {.name = "request past the end plays none", .ending = {.count = 3, .entry = 2, .request = 4}, .entry = 0},
      {.name = "randomly avoids the ending entry",
       .ending = {.count = 5, .entry = 3, .randomly = true},
       .draws = {3, 1},
       .entry = 1},
      {.name = "randomly beats in order",
       .ending = {.count = 5, .entry = 3, .randomly = true, .inOrder = true},
       .draws = {5},
       .entry = 5},
      {.name = "randomly ignores play-selected-next",
       .ending = {.count = 5, .entry = 3, .playSelectedNext = true, .randomly = true},
       .draws = {2},
       .entry = 2},
      {.name = "in order steps on", .ending = {.count = 5, .entry = 3, .inOrder = true}, .entry = 4},
      {.name = "in order wraps", .ending = {.count = 5, .entry = 5, .inOrder = true}, .entry = 1},
      {.name = "in order without a selection plays none",
       .ending = {.count = 5, .entry = 0, .inOrder = true},
       .entry = 0},
      {.name = "in order replays the selected entry when due",
       .ending = {.count = 5, .entry = 3, .playSelectedNext = true, .inOrder = true},
       .entry = 3},
      {.name = "neither order replays", .ending = {.count = 5, .entry = 3}, .entry = 3},
  };
  for (const auto &row : table) {
    ScriptedDraws script{.entries = row.draws};
    EXPECT_EQ(EntryAtTheEnd(row.ending, script.Draw()), row.entry) << row.name;
    // Every scripted draw must be used, and a draw past the script throws, so each row gives
    // exactly the draws its case takes.
    EXPECT_TRUE(script.entries.empty()) << row.name << ": every scripted draw is taken";
  }
}

}  // namespace
}  // namespace tallowick::test
