// SPDX-License-Identifier: GPL-3.0-or-later
// The sound output's life: a graph whose output is gone waits for one only while it is to run, tries again on a
// timer rather than spinning, and stops waking the moment it is back or the user stops it.
#include "platform/GstHeardPosition_p.h"
#include "platform/GstOutputLife_p.h"

#include <gtest/gtest.h>
#include <QTest>
#include <functional>

namespace tallowick::gstimpl {
namespace {

TEST(OutputLife, WaitsForAnOutputOnlyWhileTheGraphIsToRunAndRestsOnceItIsBack) {
  int tries = 0;
  bool answers = false;
  std::unique_ptr<OutputLife> life;
  life = std::make_unique<OutputLife>(std::chrono::milliseconds(5), [&] {
    ++tries;
    if (answers) life->Back();
    return answers;
  });
  using State = OutputLife::State;
  struct Step {
    const char *what;
    std::function<void()> act;
    State state;
    bool waking;
    bool triesMore = false;  // a try is made before the step is checked
  };
  const Step steps[] = {
      {"playing, the user pausing", [&] { life->Wanted(false); }, State::Playing, false},
      {"lost while it plays", [&] { life->Lost(true); }, State::Waiting, true, true},
      {"paused while it waits", [&] { life->Wanted(false); }, State::Lost, false},
      {"resumed", [&] { life->Wanted(true); }, State::Waiting, true, true},
      {"an output answers", [&] { answers = true; }, State::Playing, false, true},
      {"lost while it stands still", [&] { life->Lost(false); }, State::Lost, false},
      {"started with no output", [&] { answers = false, life->Wanted(true); }, State::Waiting, true, true},
      {"stopped", [&] { life->Wanted(false); }, State::Lost, false},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    const int before = tries;
    step.act();
    if (step.triesMore) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return tries > before && life->Now() == step.state; }, 2000));
    }
    EXPECT_EQ(life->Now(), step.state);
    // Nothing wakes a graph that does not wait: its only timer is off.
    EXPECT_EQ(life->Waking(), step.waking);
  }
}

// Where a lost output cut the sound: the last good answer run on by the clock, whatever the dead output says after.
TEST(HeardPosition, KeepsWhereTheSoundStandsThroughADeadOutputsAnswersPausesAndRates) {
  using namespace std::chrono_literals;
  const auto t0 = HeardPosition::Clock::time_point{} + 100s;
  struct Step {
    const char *what;
    std::function<void(HeardPosition &)> act;
    double expected;  // the estimate at t0 + 10 s
  };
  const Step steps[] = {
      {"running since 2 s in, 10 s ago", [&](HeardPosition &h) { h.Set(2, true, t0); }, 12},
      {"the output says 9.05 s at 9 s: its word over the clock's",
       [&](HeardPosition &h) {
         h.Set(0, true, t0);
         EXPECT_TRUE(h.Read(9.05, t0 + 9s));
       },
       10.05},
      {"a dead output's 0 after good answers",
       [&](HeardPosition &h) {
         h.Set(0, true, t0);
         EXPECT_TRUE(h.Read(5, t0 + 5s));
         EXPECT_FALSE(h.Read(0.01, t0 + 6s));
       },
       10},
      {"an answer a little behind the clock is still the output's",
       [&](HeardPosition &h) {
         h.Set(0, true, t0);
         EXPECT_TRUE(h.Read(4.9, t0 + 5s));
       },
       9.9},
      {"paused 3 s in, for the rest of the time",
       [&](HeardPosition &h) {
         h.Set(0, true, t0);
         h.Hold(t0 + 3s);
         EXPECT_FALSE(h.Read(0, t0 + 4s));
       },
       3},
      {"paused, then running again for the last 2 s",
       [&](HeardPosition &h) {
         h.Set(1, true, t0);
         h.Hold(t0 + 2s);
         h.Move(t0 + 8s);
       },
       5},
      {"a seek back is a new place, not a dead output",
       [&](HeardPosition &h) {
         h.Set(0, true, t0);
         EXPECT_TRUE(h.Read(8, t0 + 8s));
         h.Set(1, true, t0 + 8s);
       },
       3},
      {"twice the speed from 4 s on",
       [&](HeardPosition &h) {
         h.Set(0, true, t0);
         h.SetRate(2, t0 + 4s);
       },
       16},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    HeardPosition heard;
    step.act(heard);
    EXPECT_NEAR(heard.Estimate(t0 + 10s), step.expected, 1e-9);
  }
}

}  // namespace
}  // namespace tallowick::gstimpl
