// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Settings.h"
#include "playback/TransportRig.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

namespace tallowick::test {
namespace {

// A file is open, so every setting reaches a graph.
struct Open : Rig {
  Open() : Rig(3) { transport.StartOrStop(); }
  FakeMediaGraph &Graph() { return *media.current; }
};

// The table fits volume = -(100 - level) * 10 for levels 1 to 100, so 37 gives -63 * 10 = -630,
// while level 0 drops to -10000 instead of -1000.
TEST(VolumeFromLevel, MapsTheLevelOntoTheTopTenDecibelsWithSilenceAtZero) {
  const std::pair<int, int> table[] = {{0, -10000}, {1, -990}, {37, -630}, {50, -500}, {99, -10}, {100, 0}};
  for (const auto &[level, volume] : table) EXPECT_EQ(VolumeFromLevel(level), volume) << level;
}

// Each level gets a fresh open rig, so the spy sees exactly one caption signal and nothing is left
// over from an earlier level.
TEST(Slider1, CaptionSaveAndVolume) {
  for (const auto &[level, volume] : {std::pair{0, -10000}, std::pair{100, 0}, std::pair{37, -630}}) {
    Open rig;
    QSignalSpy captions(&rig.sound, &SoundSettings::LevelCaptionChanged);
    rig.sound.SetLevel(level);
    const QString caption = QStringLiteral("Volume Level = ") + QString::number(level);
    EXPECT_EQ(rig.sound.LevelCaption(), caption);
    ASSERT_EQ(captions.size(), 1);
    EXPECT_EQ(captions.at(0).at(0).toString(), caption);
    // The level is saved as its decimal text under kVolumeLevel.
    EXPECT_EQ(rig.store.values.value(key::kVolumeLevel), QString::number(level));
    EXPECT_EQ(rig.Graph().volume, volume);
    // The member overload reports the mapping for the level last set, matching what reached the
    // graph.
    EXPECT_EQ(rig.sound.VolumeFromLevel(), volume);
  }
}

TEST(SettingsSliders, VolumeBalanceAndSpeedReachThePlayer) {
  // The volume slider skips the level mapping: the graph gets value - 10000, so 2500 gives -7500.
  for (const auto &[value, volume] : {std::pair{0, -10000}, std::pair{2500, -7500}, std::pair{10000, 0}}) {
    Open rig;
    rig.sound.SetVolume(value);
    EXPECT_EQ(rig.Graph().volume, volume) << value;
  }
  // Rate is value / 50 with a floor of 0.1: 25 gives 0.5 and 100 gives 2.0, while 3 would give
  // 0.06 and is raised to 0.1, as 0 is.
  for (const auto &[value, rate] : {std::pair{0, 0.1}, std::pair{3, 0.1}, std::pair{5, 0.1}, std::pair{25, 0.5},
                                    std::pair{50, 1.0}, std::pair{100, 2.0}}) {
    Open rig;
    rig.sound.SetSpeed(value);
    EXPECT_DOUBLE_EQ(rig.Graph().rate, rate) << value;
  }
  for (int value : {-10000, 0, 10000}) {
    Open rig;
    rig.sound.SetBalance(value);
    EXPECT_EQ(rig.Graph().balance, value);
  }
}

// There is no StartOrStop here, so no graph exists; the setters must neither call the media
// service nor raise a message box.
TEST(SettingsSliders, WithNoFileOpenNothingHappensAndNothingIsShown) {
  Rig rig(3);
  rig.sound.SetLevel(20);
  rig.sound.SetVolume(100);
  rig.sound.SetBalance(300);
  rig.sound.SetSpeed(10);
  EXPECT_TRUE(rig.media.calls.isEmpty());
  EXPECT_TRUE(rig.boxes.shown.empty());
}

TEST(PlayOrderOptions, EachClickSavesBothButtons) {
  Rig rig(0);
  rig.sound.SavePlayOrder(false, true);
  EXPECT_EQ(rig.store.values.value(key::kOption1), QStringLiteral("0"));
  EXPECT_EQ(rig.store.values.value(key::kOption2), QStringLiteral("1"));
  rig.sound.SavePlayOrder(true, false);
  EXPECT_EQ(rig.store.values.value(key::kOption1), QStringLiteral("1"));
  EXPECT_EQ(rig.store.values.value(key::kOption2), QStringLiteral("0"));
  // Each call writes both keys, kOption1 then kOption2, even when only one button changed.
  EXPECT_EQ(rig.store.writes, QStringList({key::kOption1, key::kOption2, key::kOption1, key::kOption2}));
}

// With every store write failing, the level still updates its caption and the graph, the later
// saves are still tried, and no message box appears.
TEST(SaveFailure, TheHandlerGoesOnAndTriesEverySave) {
  Open rig;
  rig.store.failWrites = true;
  rig.sound.SetLevel(37);
  EXPECT_EQ(rig.sound.LevelCaption(), QStringLiteral("Volume Level = 37"));
  EXPECT_EQ(rig.Graph().volume, -630);
  rig.sound.SavePlayOrder(true, false);
  EXPECT_EQ(rig.store.writes, QStringList({key::kVolumeLevel, key::kOption1, key::kOption2}));
  EXPECT_TRUE(rig.boxes.shown.empty());
}

// The level and volume sliders both set the graph's volume; whichever moved last is kept, and Next
// applies it again to the new file's graph, while the caption keeps showing the level.
TEST(VolumeInForce, TheSliderMovedLastWinsForThisFileAndTheNext) {
  {
    Open rig;
    rig.sound.SetLevel(37);
    rig.sound.SetVolume(2500);
    EXPECT_EQ(rig.Graph().volume, -7500);
    EXPECT_EQ(rig.sound.LevelCaption(), QStringLiteral("Volume Level = 37"));
    rig.transport.Next();
    EXPECT_EQ(rig.Graph().volume, -7500);
  }
  {
    Open rig;
    rig.sound.SetVolume(2500);
    rig.sound.SetLevel(37);
    rig.transport.Next();
    EXPECT_EQ(rig.Graph().volume, -630);
  }
}

TEST(NewFile, TakesOverTheSettingsInForceBeforeItStarts) {
  Open rig;
  rig.sound.SetLevel(37);
  rig.sound.SetBalance(-10000);
  rig.sound.SetSpeed(25);
  // This drops the calls made while opening the first file and moving the sliders, so only the
  // next file's calls are compared.
  rig.media.calls.clear();
  rig.media.PutAtEnd();
  // End-of-stream handling is queued, so the next file opens only once events are processed.
  QCoreApplication::processEvents();
  EXPECT_EQ(
      rig.media.calls,
      // The finished graph is silent already: it is not stopped first, which would wait on the sound server.
      QStringList({QStringLiteral("open ") + Track(2), QStringLiteral("volume -630"), QStringLiteral("balance -10000"),
                   QStringLiteral("rate 0.5"), QStringLiteral("position 0"), QStringLiteral("run")}));
}

// The saved level is restored through the caption and SetPlayerVolumeFromLevel before any file is
// open; the first open then sends only the volume, since balance and rate were never set.
TEST(NewFile, AtStartUpTakesTheSavedLevelAndLeavesBalanceAndRateAlone) {
  Rig rig(3);
  rig.sound.SetLevel(50);
  rig.sound.SetLevelCaption(QStringLiteral("Volume Level = 50"));
  rig.sound.SetPlayerVolumeFromLevel();
  rig.transport.StartOrStop();
  EXPECT_EQ(rig.media.calls, QStringList({QStringLiteral("open ") + Track(1), QStringLiteral("volume -500"),
                                          QStringLiteral("position 0"), QStringLiteral("run")}));
}

}  // namespace
}  // namespace tallowick::test
