// SPDX-License-Identifier: GPL-3.0-or-later
// The sound output's life: an output that cannot be opened is tried again only while something is to play, on a
// timer rather than spinning, and not at all once it is back or the user stops; while it rests, its thread sleeps.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "platform/media/GstMediaService.h"
#include "platform/media/Output_p.h"

namespace tallowick::media {
namespace {

using namespace std::chrono_literals;

TEST(OutputLife, TriesAgainOnlyWhileSoundIsWantedAndRestsOnceItIsBack) {
  GstMediaService initialises;  // GStreamer, as the program has it before any output
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString folder = dir.filePath(QStringLiteral("out"));
  // A sink that cannot open while its folder is missing: an output that will not come, until it does.
  Output output(QStringLiteral("filesink location=\"%1/capture.raw\"").arg(folder), 10s, 50ms);
  const auto timeline = std::make_shared<Timeline>(1);
  const auto attempts = [&] { return output.Report().attempts; };
  struct Step {
    const char *what;
    std::function<void()> act;
    bool open;
    bool waiting;
    bool triesMore;  // tries to open again after the step
  };
  const Step steps[] = {
      {"played with no output", [&] { output.Play(timeline, 1.0, 1.0, 0.0); }, false, true, true},
      {"paused while it waits", [&] { output.Hold(timeline.get()); }, false, false, false},
      {"resumed", [&] { output.Play(timeline, 1.0, 1.0, 0.0); }, false, true, true},
      {"left while it waits", [&] { output.Leave(timeline.get()); }, false, false, false},
      {"played again", [&] { output.Play(timeline, 1.0, 1.0, 0.0); }, false, true, true},
      {"the output can open", [&] { ASSERT_TRUE(QDir().mkpath(folder)); }, true, false, false},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    const int before = attempts();
    step.act();
    if (step.triesMore) {
      // More than one more: it keeps trying, each try on the retry timer.
      ASSERT_TRUE(QTest::qWaitFor([&] { return attempts() >= before + 2; }, 5000));
    } else if (step.open) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return output.Report().open; }, 5000));
    }
    ASSERT_TRUE(output.WaitApplied(5s));
    const OutputReport report = output.Report();
    EXPECT_EQ(report.open, step.open);
    EXPECT_EQ(report.waiting, step.waiting);
    if (!step.triesMore) {
      // Nothing more is tried once it rests: a few retry periods pass without one.
      const int settled = attempts();
      QTest::qWait(300);
      EXPECT_EQ(attempts(), settled);
    }
  }
}

}  // namespace
}  // namespace tallowick::media
