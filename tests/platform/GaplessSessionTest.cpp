// SPDX-License-Identifier: GPL-3.0-or-later
// The playback session over the real GStreamer graph: whatever changes during the last second of a track, the
// next one is the entry the rules give at the moment of the end, queued gaplessly or not.
#include "fakes/FakePlatform.h"
#include "fakes/MediaFiles.h"
#include "platform/GstMediaService.h"
#include "platform/PosixFileSystem.h"
#include "platform/StdRandom.h"
#include "playback/PlaybackSession.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

namespace tallowick {
namespace {

constexpr double kSeconds = 1.5;

struct Session {
  Session() {
    for (int i = 1; i <= 3; ++i) {
      paths << dir.filePath(QStringLiteral("track%1.wav").arg(i));
      EXPECT_TRUE(test::WriteWav(paths.last(), {}, kSeconds));
    }
    session.List().AppendMany(paths);
    session.Commands().SetPlaysRandomly(false);
    session.Commands().SetPlaysInOrder(true);
  }
  QTemporaryDir dir;
  QStringList paths;
  GstMediaService media{QStringLiteral("fakesink sync=true")};
  test::FakeSettingsStore settings;
  test::FakeMessageBoxes boxes;
  StdRandom random;
  PosixFileSystem files;
  PlaybackSession session{{media, settings, boxes, random, files}};
};

TEST(GaplessSession, AChangeInTheLastSecondDecidesTheNextEntryAtTheEnd) {
  struct Case {
    const char *name;
    std::function<void(Session &)> change;
    // The entry expected after the end, 0 for "any but the first"; the message expected instead of a file.
    int next;
    QString message;
  };
  const Case cases[] = {
      {"Nothing", [](Session &) {}, 2, {}},
      {"DragSwap", [](Session &s) { s.session.List().SwapEntries(2, 3); }, 2, {}},
      {"RandomOrder",
       [](Session &s) {
         s.session.Commands().SetPlaysInOrder(false);
         s.session.Commands().SetPlaysRandomly(true);
       },
       0,
       {}},
      {"VolumeMoved", [](Session &s) { s.session.Sound().SetLevel(40); }, 2, {}},
      {"OtherSpeed", [](Session &s) { s.session.Sound().SetSpeed(60); }, 2, {}},
      {"NextFileGone", [](Session &s) { QFile::remove(s.paths[1]); }, 2,
       QStringLiteral("File selected does not exists.")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.session.Commands().StartOrStop();
    ASSERT_EQ(s.session.Player().FileName(), s.paths[0]);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return s.session.Player().Position() >= s.session.Player().duration() - 0.8; }, 10000));
    c.change(s);
    const QStringList orderAtTheEnd = s.session.List().Entries();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return s.session.Player().FileName() != s.paths[0] || !s.boxes.shown.empty(); }, 10000));
    const int selected = s.session.List().SelectedPosition();
    if (c.next == 0) {
      EXPECT_NE(selected, 1);
    } else {
      EXPECT_EQ(selected, c.next);
    }
    if (c.message.isEmpty()) {
      EXPECT_TRUE(s.boxes.shown.empty()) << s.boxes.Texts().join(u'|').toStdString();
      EXPECT_EQ(s.session.Player().FileName(), orderAtTheEnd[selected - 1]) << "the entry's file is what plays";
    } else {
      EXPECT_EQ(s.boxes.Texts(), QStringList{c.message});
    }
  }
}

}  // namespace
}  // namespace tallowick
