// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Waits shared by the tests over the real GStreamer graph: for what is queued to the user-interface thread, and for
// time to pass on the clock that paces the graphs.
#include <gtest/gtest.h>

#include <QObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "fakes/MediaFiles.h"
#include "platform/media/GstMediaService.h"

namespace tallowick::test {

inline constexpr int kGstDeadlineMs = 10000;

// Runs what is queued for the UI thread, twice over: a notice posted while the first round ran is run too, and one
// that belongs to a graph gone since would run in between if it were not dropped.
inline void ProcessQueuedEvents() {
  for (int round = 0; round < 2; ++round) {
    bool reached = false;
    QTimer::singleShot(0, [&] { reached = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return reached; }, kGstDeadlineMs));
  }
}

// Lets a graph of its own, paced by the same clock, play seconds of sound to its end: time that has surely passed
// for every clock-paced graph, where a sleep on a loaded machine may pass with nothing played at all.
inline void LetClockRun(double seconds) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("clock.wav"));
  ASSERT_TRUE(WriteWav(path, {}, seconds));
  GstMediaService clockService(QStringLiteral("fakesink sync=true"));
  bool ended = false;
  QObject::connect(&clockService, &IMediaService::EndOfStream, [&] { ended = true; });
  auto clock = clockService.CreateGraph();
  ASSERT_TRUE(clock);
  ASSERT_TRUE(clock->RenderFile(path));
  ASSERT_TRUE(clock->Run());
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, kGstDeadlineMs));
}

}  // namespace tallowick::test
