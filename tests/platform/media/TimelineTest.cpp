// SPDX-License-Identifier: GPL-3.0-or-later
// The timeline alone: which file and place the count of frames played stands for, and which decoded sound may
// still reach the ear after a seek or a withdrawal.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "platform/media/Timeline_p.h"

namespace tallowick::media {
namespace {

BufferPtr Frames(std::int64_t frames) {
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  return BufferPtr(gst_buffer_new_allocate(nullptr, static_cast<gsize>(frames * kFrameBytes), nullptr));
}

// File 1 of 300 frames in two chunks, then file 2 of 200 frames, decoded whole.
struct TwoFiles {
  TwoFiles() {
    EXPECT_TRUE(timeline.Append(1, 1, 0, Frames(100)));
    EXPECT_TRUE(timeline.Append(1, 1, 100, Frames(200)));
    EXPECT_TRUE(timeline.Append(1, 2, 0, Frames(200)));
    timeline.MarkComplete(1);
    // The output flushes once to the timeline's first epoch.
    const auto flush = timeline.FlushNeeded(0);
    EXPECT_TRUE(flush);
    epoch = flush ? flush->first : 0;
  }
  Timeline timeline{1};
  std::uint64_t epoch = 0;
};

TEST(Timeline, FramesPlayedMapToTheFileHeard) {
  struct Row {
    std::int64_t played;
    int file;
    std::int64_t frame;
    bool secondStarted;
    bool ended;
  };
  const Row rows[] =
      {
          {0, 1, 0, false, false},     {150, 1, 150, false, false}, {300, 1, 300, false, false},
          {301, 2, 1, true, false},    {499, 2, 199, true, false},  {500, 2, 200, true, true},
          {10000, 2, 200, true, true},  // never past what was decoded
      };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.played);
    TwoFiles t;
    const auto events = t.timeline.SetHeard(t.epoch, row.played);
    const Timeline::Heard heard = t.timeline.Now();
    EXPECT_EQ(heard.fileId, row.file);
    EXPECT_EQ(heard.fileFrame, row.frame);
    EXPECT_EQ(heard.ended, row.ended);
    const bool started = std::count(events.begin(), events.end(), std::make_pair(HeardEvent::FileStarted, 2)) == 1;
    EXPECT_EQ(started, row.secondStarted);
  }
}

TEST(Timeline, APlayedCountFromBeforeAFlushIsIgnored) {
  TwoFiles t;
  t.timeline.SetHeard(t.epoch, 50);
  t.timeline.Seek(1, 200);
  EXPECT_TRUE(t.timeline.SetHeard(t.epoch, 400).empty());
  EXPECT_EQ(t.timeline.Now().fileId, 1);
  EXPECT_EQ(t.timeline.Now().fileFrame, 200) << "a seek is heard at once";
}

// Every start from stopped goes to the file's beginning: done again, it would throw away the first decoded sound and
// make the user wait for it a second time.
TEST(Timeline, ASeekToWhereTheSoundStandsStillKeepsWhatWasDecoded) {
  TwoFiles t;
  EXPECT_FALSE(t.timeline.Seek(1, 0));
  EXPECT_FALSE(t.timeline.FlushNeeded(t.epoch));
  EXPECT_TRUE(t.timeline.Slice(t.epoch, 0, 100).samples) << "the first chunk is still there";
  struct Row {
    const char *what;
    std::int64_t heard;
    double pace;
    std::int64_t to;
  };
  const Row rows[] = {
      {"elsewhere in the file", 0, 0, 120},
      {"the same frame while the sound moves on", 120, 48000, 120},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    TwoFiles moving;
    moving.timeline.SetHeard(moving.epoch, row.heard, row.pace);
    EXPECT_TRUE(moving.timeline.Seek(1, row.to));
    EXPECT_TRUE(moving.timeline.FlushNeeded(moving.epoch));
  }
}

TEST(Timeline, ChunksDecodedBeforeASeekNeverReachTheOutput) {
  Timeline timeline(1);
  timeline.Seek(1, 4800);
  EXPECT_FALSE(timeline.Append(1, 1, 0, Frames(100))) << "the old generation";
  EXPECT_FALSE(timeline.Append(2, 1, 4800, Frames(100))) << "before the decoder sought";
  timeline.SeekDone(2);
  EXPECT_TRUE(timeline.Append(2, 1, 4800, Frames(100)));
}

TEST(Timeline, AWithdrawnFollowerIsCutOffAndTheOutputFlushedOnlyIfItHadIt) {
  struct Row {
    const char *what;
    std::int64_t pushedUpTo;  // frames the output took before the withdrawal
    bool flushed;
  };
  const Row rows[] = {
      {"the follower not yet pushed", 300, false},
      {"the follower partly pushed", 350, true},
      {"everything pushed with the end", 500, true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    TwoFiles t;
    for (std::int64_t at = 0; at < row.pushedUpTo;) at += t.timeline.Slice(t.epoch, at, 1000).frames;
    if (row.pushedUpTo == 500) {
      EXPECT_TRUE(t.timeline.Slice(t.epoch, 500, 1000).endOfStream);
      t.timeline.NoteEndOfStreamPushed(t.epoch);
    }
    t.timeline.SetHeard(t.epoch, 120);
    t.timeline.Withdraw({2});
    EXPECT_EQ(t.timeline.FlushNeeded(t.epoch).has_value(), row.flushed);
    const std::uint64_t epoch = t.timeline.FlushNeeded(t.epoch).value_or(std::make_pair(t.epoch, 0)).first;
    EXPECT_FALSE(t.timeline.Slice(epoch, 300, 1000).samples) << "nothing of the follower is left to push";
    const auto events = t.timeline.SetHeard(epoch, 300);
    EXPECT_EQ(events, (std::vector<std::pair<HeardEvent, int>>{{HeardEvent::Ended, 1}}));
    EXPECT_FALSE(t.timeline.Append(1, 2, 200, Frames(10))) << "its decoder's late chunks are dropped";
  }
}

// The output reads the sink only every so often: a flush that starts again from what is heard takes the reading made
// just before it, or it would replay what was played since the last one.
TEST(Timeline, ACountReadJustBeforeAFlushIsWhereTheOutputStartsAgain) {
  struct Row {
    const char *what;
    std::function<void(Timeline &)> flush;
    std::int64_t readAfter;
    std::optional<std::int64_t> origin;  // none: the reading is refused
  };
  const Row rows[] = {
      {"a change of speed", [](Timeline &t) { t.Replay(); }, 250, 250},
      {"the follower withdrawn while the output had it", [](Timeline &t) { t.Withdraw({2}); }, 250, 250},
      {"the follower withdrawn, read beyond the cut", [](Timeline &t) { t.Withdraw({2}); }, 400, 300},
      {"a seek", [](Timeline &t) { t.Seek(1, 0); }, 250, std::nullopt},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    TwoFiles t;
    for (std::int64_t at = 0; at < 400;) at += t.timeline.Slice(t.epoch, at, 1000).frames;
    t.timeline.SetHeard(t.epoch, 100);
    row.flush(t.timeline);
    t.timeline.SetHeard(t.epoch, row.readAfter);
    const auto flush = t.timeline.FlushNeeded(t.epoch);
    ASSERT_TRUE(flush);
    EXPECT_EQ(flush->second, row.origin.value_or(100));
  }
}

TEST(Timeline, BetweenReadingsTheSoundGoesOnOnlyWithinTheFileHeardAndWhatWasPushed) {
  TwoFiles t;
  for (std::int64_t at = 0; at < 250;) at += t.timeline.Slice(t.epoch, at, 50).frames;
  // A pace no sink has: any time at all takes it to the bound.
  t.timeline.SetHeard(t.epoch, 100, 1e12);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(t.timeline.Now().fileFrame, 250) << "never beyond what the output was given";
  for (std::int64_t at = 250; at < 500;) at += t.timeline.Slice(t.epoch, at, 1000).frames;
  EXPECT_EQ(t.timeline.Now().fileId, 1);
  EXPECT_EQ(t.timeline.Now().fileFrame, 300) << "a file's end, and no further: the next one is told when heard";
  t.timeline.StandStill();
  EXPECT_EQ(t.timeline.Now().fileFrame, 100) << "paused: where it was read";
}

TEST(Timeline, TheNextMarkIsTheNextFilesStartThenTheEnd) {
  TwoFiles t;
  EXPECT_EQ(t.timeline.NextMark(t.epoch, 0), 300);
  t.timeline.SetHeard(t.epoch, 320);
  EXPECT_EQ(t.timeline.NextMark(t.epoch, 320), 500);
  EXPECT_FALSE(t.timeline.NextMark(t.epoch + 1, 320)) << "not for an epoch that is not the timeline's";
  Timeline filling{1};
  EXPECT_TRUE(filling.Append(1, 1, 0, Frames(100)));
  EXPECT_FALSE(filling.NextMark(1, 0)) << "nothing decoded yet tells when the sound changes";
}

}  // namespace
}  // namespace tallowick::media
