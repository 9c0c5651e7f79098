// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ErrorReport.h"
#include "desktop/HotKeyPump.h"
#include "fakes/FakePlatform.h"
#include "fakes/FakeTray.h"

#include <gtest/gtest.h>
#include <QEventLoop>
#include <QTimer>

namespace tallowick::test {
namespace {

class HotKeyPumpTest : public ::testing::Test {
 protected:
  HotKeyHandlers Handlers() {
    return {[this] { Run("Next"); }, [this] { Run("StartStop"); }, [this] { Run("Pause"); },
            [this] { Run("Previous"); }};
  }
  // As the window runs its handlers: through the gate.
  void Run(const QString &name) {
    gate.Run([&] {
      ran << name;
      if (auto it = during.find(name); it != during.end()) it->second();
    });
  }
  void Start() {
    pump.Timer1_Timer([this] { ran << "Show"; });
    ran.clear();
  }

  FakeHotKeys hotKeys;
  FakeMessageBoxes boxes;
  QStringList ran;
  std::map<QString, std::function<void()>> during;  // what a handler does while it runs
  HandlerGate gate;
  HotKeyPump pump{hotKeys, boxes, gate, Handlers()};
};

TEST_F(HotKeyPumpTest, FirstTickRegistersTheFiveCombinationsInSlotOrderThenShowsTheWindowOnce) {
  hotKeys.available = true;
  pump.Timer1_Timer([&] { ran << QStringLiteral("Show after %1").arg(hotKeys.registrations.size()); });
  pump.Timer1_Timer([&] { ran << "Show again"; });

  const char keys[] = {'B', 'V', 'C', 'X', 'Z'};
  ASSERT_EQ(hotKeys.registrations.size(), 5u);
  for (int slot = 0; slot < 5; ++slot) {
    const auto &r = hotKeys.registrations[slot];
    EXPECT_EQ(r.id, hotKeys.atoms.at(QStringLiteral("A00F%1").arg(slot + 1))) << slot;
    EXPECT_EQ(pump.HotKeyIds[slot], r.id);
    EXPECT_EQ(r.modifiers, kModControl | kModShift);
    EXPECT_EQ(r.key, keys[slot]);
  }
  EXPECT_EQ(ran, QStringList{"Show after 5"});
  EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(HotKeyPumpTest, EachCombinationRunsItsSlotsHandler) {
  Start();
  const std::pair<char, QString> table[] = {
      {'B', "Next"}, {'V', "StartStop"}, {'C', "Pause"}, {'X', "StartStop"}, {'Z', "Previous"}};
  for (const auto &[key, handler] : table) {
    ran.clear();
    hotKeys.Press(key);
    EXPECT_EQ(ran, QStringList{handler}) << key;
  }
}

TEST_F(HotKeyPumpTest, IdentifierOfNoSlotAndHotKeysBeforeThePumpAreIgnored) {
  hotKeys.Press('B');  // nothing registered yet
  Start();
  emit hotKeys.HotKeyPressed(0x1234);
  emit hotKeys.HotKeyPressed(0);
  EXPECT_TRUE(ran.isEmpty());
  EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(HotKeyPumpTest, HotKeyDuringAnotherHandlerHasNoEffect) {
  Start();
  // Nested event processing inside a running handler: a modal box, a scan, the balloon wait.
  during["Next"] = [&] { hotKeys.Press('C'); };
  hotKeys.Press('B');
  EXPECT_EQ(ran, QStringList{"Next"});

  ran.clear();
  {
    const HandlerGate::Hold clickHandler(gate);
    hotKeys.Press('Z');
  }
  EXPECT_TRUE(ran.isEmpty());
  hotKeys.Press('Z');
  EXPECT_EQ(ran, QStringList{"Previous"});
}

TEST_F(HotKeyPumpTest, HotKeyInsideANestedEventLoopOfAHandlerHasNoEffect) {
  Start();
  QEventLoop outer;
  QTimer::singleShot(0, &outer, [&] {
    hotKeys.Press('V');  // the application's own loop: taken
    // A handler's modal loop.
    const HandlerGate::Hold handler(gate);
    QEventLoop modal;
    QTimer::singleShot(0, &modal, [&] {
      hotKeys.Press('X');  // a modal loop inside it: dropped
      modal.quit();
    });
    modal.exec();
    outer.quit();
  });
  outer.exec();
  EXPECT_EQ(ran, QStringList{"StartStop"});
}

TEST_F(HotKeyPumpTest, CombinationHeldElsewhereIsLeftSilentlyAndTheOthersWork) {
  hotKeys.heldElsewhere = {'C'};
  Start();
  EXPECT_TRUE(boxes.shown.empty());
  for (const char key : {'B', 'V', 'C', 'X', 'Z'}) hotKeys.Press(key);
  EXPECT_EQ(ran, (QStringList{"Next", "StartStop", "StartStop", "Previous"}));
}

TEST_F(HotKeyPumpTest, FailedAtomIsReportedAndLeavesOnlyItsCombinationWithoutEffect) {
  hotKeys.failingAtoms = {"A00F3"};
  Start();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, ErrorReportText(loc::kTimer1, "Atom table full", 106));
  EXPECT_EQ(hotKeys.registrations.size(), 4u);
  for (const char key : {'B', 'V', 'C', 'X', 'Z'}) hotKeys.Press(key);
  EXPECT_EQ(ran, (QStringList{"Next", "StartStop", "StartStop", "Previous"}));
}

TEST_F(HotKeyPumpTest, FailingHandlerIsReportedAtItsSlotsLabelAndThePumpGoesOn) {
  Start();
  const std::pair<char, int> table[] = {{'B', 108}, {'V', 112}, {'C', 116}, {'X', 120}, {'Z', 124}};
  for (const QString handler : {"Next", "StartStop", "Pause", "Previous"})
    during[handler] = [] { throw Failure("File not found", 53); };
  for (const auto &[key, label] : table) {
    boxes.shown.clear();
    hotKeys.Press(key);
    ASSERT_EQ(boxes.shown.size(), 1u) << key;
    EXPECT_EQ(boxes.shown[0].text, ErrorReportText(loc::kProcessMessages, "File not found", label)) << key;
  }
  during.clear();
  ran.clear();
  hotKeys.Press('B');
  EXPECT_EQ(ran, QStringList{"Next"});
}

TEST_F(HotKeyPumpTest, WithoutGlobalHotKeysNothingIsRegisteredOrReportedAndTheWindowShows) {
  hotKeys.available = false;
  pump.Timer1_Timer([&] { ran << "Show"; });
  EXPECT_TRUE(hotKeys.atoms.empty());
  EXPECT_TRUE(hotKeys.registrations.empty());
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_EQ(ran, QStringList{"Show"});
}

}  // namespace
}  // namespace tallowick::test
