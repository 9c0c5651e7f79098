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

// Fixture that builds a HotKeyPump over fake hot keys, message boxes and settings. Each handler
// records its name in ran, and each notice appends its title and then its text to told, so a
// single notice adds exactly two entries.
class HotKeyPumpTest : public ::testing::Test {
 protected:
  HotKeyHandlers Handlers() {
    return {[this] { Run("Next"); }, [this] { Run("StartStop"); }, [this] { Run("Pause"); },
            [this] { Run("Previous"); }, [this](const QString &title, const QString &text) { told << title << text; }};
  }
  // As the window runs its handlers: through the gate.
  void Run(const QString &name) {
    gate.Run([&] {
      ran << name;
      if (auto it = during.find(name); it != during.end()) it->second();
    });
  }
  // Starting means the first tick, which is where registration happens. ran is cleared afterwards
  // so the tests that follow see only handler names and not Show.
  void Start() {
    pump.Timer1_Timer([this] { ran << "Show"; });
    ran.clear();
  }

  FakeHotKeys hotKeys;
  FakeMessageBoxes boxes;
  QStringList ran;
  QStringList told;                                 // title, text of each notice
  std::map<QString, std::function<void()>> during;  // what a handler does while it runs
  FakeSettingsStore settings;
  HandlerGate gate;
  // Members are initialised in declaration order. The pump therefore comes after every object it
  // is given, and after ran, told, during and gate, which the Handlers lambdas use.
  HotKeyPump pump{hotKeys, boxes, settings, gate, Handlers()};
};

// A second tick must neither register again nor show again. ran holding one entry proves the show
// callback runs only once.
TEST_F(HotKeyPumpTest, FirstTickRegistersTheFiveCombinationsInSlotOrderThenShowsTheWindowOnce) {
  hotKeys.available = true;
  // The callback records how many registrations existed when it ran. "Show after 5" therefore
  // proves the window is shown only after all five are registered.
  pump.Timer1_Timer([&] { ran << QStringLiteral("Show after %1").arg(hotKeys.registrations.size()); });
  pump.Timer1_Timer([&] { ran << "Show again"; });

  const char keys[] = {'B', 'V', 'C', 'X', 'Z'};
  ASSERT_EQ(hotKeys.registrations.size(), 5u);
  for (int slot = 0; slot < 5; ++slot) {
    const auto &r = hotKeys.registrations[slot];
    // Slot n takes the atom A00F followed by n+1. For example, slot 2 uses "A00F3" and key 'C'
    // with Ctrl+Shift.
    EXPECT_EQ(r.id, hotKeys.atoms.at(QStringLiteral("A00F%1").arg(slot + 1))) << slot;
    EXPECT_EQ(pump.HotKeyIds[slot], r.id);
    EXPECT_EQ(r.modifiers, kModControl | kModShift);
    EXPECT_EQ(r.key, keys[slot]);
  }
  EXPECT_EQ(ran, QStringList{"Show after 5"});
  EXPECT_TRUE(boxes.shown.empty());
}

// Each case builds a fresh FakeHotKeys and pump and fires Unavailable twice. Two entries in told,
// one title and one text, show the notice is given once per run.
TEST_F(HotKeyPumpTest, NoGlobalKeysAreToldOnceARunWithWhatStillWorksOrWhatToBind) {
  struct Case {
    const char *what;
    QStringList untriggered;
    QStringList mentioned;
  };
  const Case cases[] = {
      {"none at all", {}, {"not available on this desktop", "media keys and media controls still work"}},
      {"taken without keys",
       {"start-stop", "next"},
       {"Bind start-stop, next of io.github.merrowfen.Tallowick", "media controls still work"}},
  };
  for (const Case &c : cases) {
    FakeHotKeys keys;
    HotKeyPump run{keys, boxes, settings, gate, Handlers()};
    told.clear();
    emit keys.Unavailable(c.untriggered);
    emit keys.Unavailable(c.untriggered);
    ASSERT_EQ(told.size(), 2) << c.what;
    EXPECT_EQ(told[0], "Tallowick") << c.what;
    for (const QString &part : c.mentioned)
      EXPECT_TRUE(told[1].contains(part)) << c.what << ": " << told[1].toStdString();
    // The text must fit in 255 UTF-8 bytes, not 255 characters.
    EXPECT_LE(told[1].toUtf8().size(), 255) << "the shell's balloon field";
    EXPECT_TRUE(boxes.shown.empty());
  }
}

// Within a case, every start makes a new pump but reuses the same install store. Anything told
// "once per install" is therefore remembered through the settings rather than through the pump.
TEST_F(HotKeyPumpTest, WhatTheDesktopDidWithTheKeysIsToldOncePerInstallAndNamesWhereToChangeThem) {
  using Kind = HotKeyNotice::Kind;
  const QStringList allFive{"Ctrl+Shift+X", "Ctrl+Shift+V", "Ctrl+Shift+C", "Ctrl+Shift+Z", "Ctrl+Shift+B"};
  struct Case {
    const char *what;
    std::vector<HotKeyNotice> notices;   // one start each
    std::vector<QStringList> mentioned;  // what each start told; empty: nothing
  };
  const Case cases[] = {
      {"X11 grabs: the first start only, with the settings file",
       {{Kind::Taken, "x11", allFive, {}}, {Kind::Taken, "x11", allFive, {}}},
       {{"Ctrl+Shift+X, Ctrl+Shift+V", "~/.config/Merrowfen/Tallowick.conf"}, {}}},
      {"KDE: System Settings",
       {{Kind::Taken, "kde", allFive, {}}},
       {{"Ctrl+Shift+B", "System Settings > Shortcuts > Tallowick"}}},
      {"a key held elsewhere: named with the keys taken, then only when another key is refused",
       {{Kind::Taken, "x11", {"Ctrl+Shift+X"}, {"Ctrl+Shift+C"}},
        {Kind::Taken, "x11", {"Ctrl+Shift+X"}, {"Ctrl+Shift+C"}},
        {Kind::Taken, "x11", {"Ctrl+Shift+X"}, {"Ctrl+Shift+Z"}}},
       {{"Global hot keys: Ctrl+Shift+X.", "Ctrl+Shift+C: held by another program", "Tallowick.conf"},
        {},
        {"Ctrl+Shift+Z: held by another program", "Tallowick.conf"}}},
      {"a KDE component holds one",
       {{Kind::Taken, "kde", {}, {"Ctrl+Shift+C (Konsole)"}}},
       {{"Ctrl+Shift+C (Konsole): held by another program", "System Settings > Shortcuts"}}},
      {"no keys at all on a new desktop: nothing to announce", {{Kind::Taken, "portal", {}, {}}}, {{}}},
      {"Hyprland: the line for its configuration, once",
       {{Kind::BindInConfiguration,
         "hyprland",
         {"bind = CTRL SHIFT, X, global, io.github.merrowfen.Tallowick:start-stop"},
         {}},
        {Kind::BindInConfiguration,
         "hyprland",
         {"bind = CTRL SHIFT, X, global, io.github.merrowfen.Tallowick:start-stop"},
         {}}},
       {{"bind = CTRL SHIFT, X, global, io.github.merrowfen.Tallowick:start-stop"}, {}}},
      {"no desktop entry: said so, every start",
       {{Kind::NoDesktopEntry, "portal", {}, {}}, {Kind::NoDesktopEntry, "portal", {}, {}}},
       {{"io.github.merrowfen.Tallowick.desktop"}, {"io.github.merrowfen.Tallowick.desktop"}}},
  };
  // A new install store per case keeps what one case remembered from silencing the next.
  for (const Case &c : cases) {
    FakeSettingsStore install;
    for (std::size_t start = 0; start < c.notices.size(); ++start) {
      FakeHotKeys keys;
      HotKeyPump run{keys, boxes, install, gate, Handlers()};
      told.clear();
      emit keys.Told(c.notices[start]);
      // The second emission must add nothing. told is checked for exactly two entries, or for none
      // at all.
      emit keys.Told(c.notices[start]);  // the same run hears it twice: told once
      // An empty list in mentioned means this start must tell nothing. For example, the second x11
      // start with the same keys is silent, while a newly refused key (Z instead of C) is told
      // again.
      if (c.mentioned[start].isEmpty()) {
        EXPECT_TRUE(told.isEmpty()) << c.what << " start " << start << ": " << told.join('|').toStdString();
        continue;
      }
      ASSERT_EQ(told.size(), 2) << c.what << " start " << start << ": " << told.join('|').toStdString();
      for (const QString &part : c.mentioned[start])
        EXPECT_TRUE(told[1].contains(part)) << c.what << " start " << start << ": " << told[1].toStdString();
      EXPECT_LE(told[1].toUtf8().size(), 255) << c.what << ": the shell's balloon field";
    }
  }
}

// Only a configurable desktop invites a click in its first-start notice. Further clicks on the
// same notice do not open the dialog again, so two clicks still give configured == 1.
TEST_F(HotKeyPumpTest, AClickOnThePortalsFirstNoticeOpensTheDesktopsDialogOnlyWhereItOffersOne) {
  const HotKeyNotice taken{HotKeyNotice::Kind::Taken, "portal", {"Ctrl+Shift+X"}, {}};
  struct Case {
    const char *what;
    bool configurable;
    int clicks;
    int configured;
  };
  const Case cases[] = {
      {"version 2: one click opens it", true, 1, 1},
      {"version 2: a second click on the same notice does nothing more", true, 2, 1},
      {"version 1: no dialog to open", false, 1, 0},
  };
  for (const Case &c : cases) {
    FakeHotKeys keys;
    FakeSettingsStore install;
    keys.configurable = c.configurable;
    HotKeyPump run{keys, boxes, install, gate, Handlers()};
    told.clear();
    emit keys.Told(taken);
    ASSERT_EQ(told.size(), 2) << c.what;
    EXPECT_EQ(told[1].contains("Click this notice"), c.configurable) << c.what << ": " << told[1].toStdString();
    EXPECT_LE(told[1].toUtf8().size(), 255) << c.what << ": the shell's balloon field";
    // NoticeClicked is called on the pump that told the notice, not on the fixture's pump.
    for (int i = 0; i < c.clicks; ++i) run.NoticeClicked();
    EXPECT_EQ(keys.configured, c.configured) << c.what;
  }
  // A click on another notice (no first-start one told) opens nothing.
  hotKeys.configurable = true;
  // The fixture's pump never heard a Told, so even with a configurable desktop its click opens
  // nothing.
  pump.NoticeClicked();
  EXPECT_EQ(hotKeys.configured, 0);
}

// A Declined notice is stored as "declined" under "Hot Keys On Desktop" and produces no notice
// text.
TEST_F(HotKeyPumpTest, ADeclineInTheDesktopsDialogIsRememberedSilently) {
  emit hotKeys.Told({HotKeyNotice::Kind::Declined, "portal", {}, {}});
  EXPECT_EQ(settings.Read("Hot Keys On Desktop"), std::optional<QString>("declined"));
  EXPECT_TRUE(told.isEmpty());
}

TEST_F(HotKeyPumpTest, EachCombinationRunsItsSlotsHandler) {
  Start();
  const std::pair<char, QString> table[] = {
      {'B', "Next"}, {'V', "StartStop"}, {'C', "Pause"}, {'X', "StartStop"}, {'Z', "Previous"}};
  for (const auto &[key, handler] : table) {
    ran.clear();
    // ran is cleared before each press, so each key must run exactly one handler.
    hotKeys.Press(key);
    EXPECT_EQ(ran, QStringList{handler}) << key;
  }
}

TEST_F(HotKeyPumpTest, IdentifierOfNoSlotAndHotKeysBeforeThePumpAreIgnored) {
  // Before Start nothing is registered, so this press has no identifier to match and runs nothing.
  hotKeys.Press('B');  // nothing registered yet
  Start();
  // Neither 0x1234 nor 0 is among the five identifiers registered, so both presses are dropped
  // without a box.
  emit hotKeys.HotKeyPressed(0x1234);
  emit hotKeys.HotKeyPressed(0);
  EXPECT_TRUE(ran.isEmpty());
  EXPECT_TRUE(boxes.shown.empty());
}

// A press is taken only when no handler holds the gate. That covers a nested press from a running
// handler, a held click handler, and a modal loop started inside a handler.
TEST_F(HotKeyPumpTest, OnlyTheApplicationsOwnLoopTakesAHotKeyNotTheEventProcessingOfARunningHandler) {
  struct Case {
    const char *where;
    std::function<void()> press;
    QStringList ran;
  };
  const Case cases[] = {
      {"the application's own loop",
       [&] {
         QEventLoop outer;
         QTimer::singleShot(0, &outer, [&] {
           hotKeys.Press('V');
           outer.quit();
         });
         outer.exec();
       },
       {"StartStop"}},
      {"another hot key's handler",
       [&] {
         // Next presses C while it is still running through the gate. Only "Next" appears, so the
         // nested Pause was dropped rather than queued.
         during["Next"] = [&] { hotKeys.Press('C'); };
         hotKeys.Press('B');
         during.clear();
       },
       {"Next"}},
      {"a click handler",
       [&] {
         // While this Hold exists the gate is taken, and the press of Z runs nothing.
         const HandlerGate::Hold clickHandler(gate);
         hotKeys.Press('Z');
       },
       {}},
      {"a modal loop inside a handler",
       [&] {
         QEventLoop outer;
         QTimer::singleShot(0, &outer, [&] {
           const HandlerGate::Hold handler(gate);
           QEventLoop modal;
           QTimer::singleShot(0, &modal, [&] {
             hotKeys.Press('X');
             modal.quit();
           });
           modal.exec();
           outer.quit();
         });
         outer.exec();
       },
       {}},
  };
  // Registration happens once for all cases. Each case ends by checking that Z runs Previous
  // again, so no case leaves the gate held.
  Start();
  for (const Case &c : cases) {
    ran.clear();
    c.press();
    EXPECT_EQ(ran, c.ran) << c.where;
    // Once that handler has returned, the next hot key is taken again.
    ran.clear();
    hotKeys.Press('Z');
    EXPECT_EQ(ran, QStringList{"Previous"}) << "after " << c.where;
  }
}

// Both ways of losing slot C leave the other four working. A key held elsewhere still registers
// all five with no report, while a failed atom reports at loc::kTimer1 with 106 and registers
// four.
TEST_F(HotKeyPumpTest, ACombinationLostAtRegistrationLeavesOnlyItselfWithoutEffect) {
  struct Case {
    const char *why;
    QSet<char> heldElsewhere;
    QSet<QString> failingAtoms;
    QStringList reports;
    std::size_t registered;
  };
  const Case cases[] = {
      {"held by another program", {'C'}, {}, {}, 5},
      {"its atom failed", {}, {"A00F3"}, {ErrorReportText(loc::kTimer1, "Atom table full", 106)}, 4},
  };
  for (const Case &c : cases) {
    FakeHotKeys keys;
    keys.heldElsewhere = c.heldElsewhere;
    keys.failingAtoms = c.failingAtoms;
    boxes.shown.clear();
    HotKeyPump own{keys, boxes, settings, gate, Handlers()};
    // The show callback is empty because only the registrations and reports matter here.
    own.Timer1_Timer([] {});
    EXPECT_EQ(boxes.Texts(), c.reports) << c.why;
    EXPECT_EQ(keys.registrations.size(), c.registered) << c.why;
    ran.clear();
    for (const char key : {'B', 'V', 'C', 'X', 'Z'}) keys.Press(key);
    // Pause is missing because C is the one lost slot. V and X both run StartStop.
    EXPECT_EQ(ran, (QStringList{"Next", "StartStop", "StartStop", "Previous"})) << c.why;
  }
}

TEST_F(HotKeyPumpTest, FailingHandlerIsReportedAtItsSlotsLabelAndThePumpGoesOn) {
  Start();
  // Each slot's label is 108 plus 4 times its index, so B gives 108 and Z gives 124.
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
  // Once during is cleared, B runs Next again, showing that a failure leaves the pump working.
  hotKeys.Press('B');
  EXPECT_EQ(ran, QStringList{"Next"});
}

// With hot keys unavailable, no atoms are created, nothing is registered, and no box is shown. The
// show callback still runs once.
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
