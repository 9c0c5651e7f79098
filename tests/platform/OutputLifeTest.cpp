// SPDX-License-Identifier: GPL-3.0-or-later
// The sound output's life: a graph whose output is gone waits for one only while it is to run, tries again on a
// timer rather than spinning, and stops waking the moment it is back or the user stops it.
#include "platform/GstOutputLife_p.h"

#include <gtest/gtest.h>
#include <QTest>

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

}  // namespace
}  // namespace tallowick::gstimpl
