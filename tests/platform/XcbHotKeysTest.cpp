// SPDX-License-Identifier: GPL-3.0-or-later
// Real grabs on whatever X server DISPLAY names (e.g. Xvfb); key presses come from xdotool (XTEST).
#include "platform/hotkeys/XcbHotKeys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <QCoreApplication>
#include <QKeySequence>
#include <QProcess>
#include <QStandardPaths>
#include <cstdlib>

namespace tallowick::test {
namespace {

// Ids passed to Register and expected back through HotKeyPressed; the tests only need them to be
// distinct.
constexpr std::uint32_t kB = 0xC001, kC = 0xC003, kZ = 0xC005;

// Returns the first keycode whose first-column keysym equals keysym, or 0 when none matches.
xcb_keycode_t KeycodeOf(xcb_connection_t *connection, xcb_keysym_t keysym) {
  const xcb_setup_t *setup = xcb_get_setup(connection);
  // The mapping is requested for every keycode from min to max in one call.
  const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  auto *reply = xcb_get_keyboard_mapping_reply(
      connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr);
  xcb_keycode_t found = 0;
  const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
  for (int key = 0; key < count && !found; ++key)
    if (syms[key * reply->keysyms_per_keycode] == keysym) found = static_cast<xcb_keycode_t>(setup->min_keycode + key);
  std::free(reply);
  return found;
}

// Makes a checked passive grab of key with exactly these modifiers on the first screen's root
// window, and returns whether the server answered without an error, such as when another client
// already holds that combination.
bool GrabSucceeds(xcb_connection_t *connection, std::uint16_t modifiers, xcb_keycode_t key) {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  xcb_generic_error_t *error = xcb_request_check(
      connection, xcb_grab_key_checked(connection, 1, root, modifiers, key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  std::free(error);
  // Only the pointer's value is compared here; the error it pointed to was already freed above.
  return error == nullptr;
}

class XcbHotKeysTest : public ::testing::Test {
 protected:
  // The test is skipped, not failed, when there is no display, no xdotool or no reachable server.
  void SetUp() override {
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "DISPLAY is unset";
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "xdotool is missing";
    // Test processes that ctest runs side by side would take each other's grabs and lock keys.
    lockFile = ::open("/tmp/tallowick-xcb-hotkeys-test.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    // flock blocks until any other holder of the lock closes it. The lock is held until TearDown
    // closes the descriptor.
    if (lockFile >= 0) ::flock(lockFile, LOCK_EX);
    connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) GTEST_SKIP() << "no X server at " << display;
    // Each HotKeyPressed id and each notice is recorded so the tests can check them after Press or
    // Settle.
    hotKeys = std::make_unique<XcbHotKeys>(connection);
    QObject::connect(hotKeys.get(), &IHotKeys::HotKeyPressed, [this](quint32 id) { pressed.push_back(id); });
    QObject::connect(hotKeys.get(), &IHotKeys::Told, [this](const HotKeyNotice &n) { notices.push_back(n); });
  }
  // The notice of one tick's registrations comes from the event loop.
  void Settle() { QCoreApplication::processEvents(); }
  void TearDown() override {
    // The XcbHotKeys object was handed this raw connection, so it is destroyed before any
    // connection is closed. The lock is released last.
    hotKeys.reset();
    if (other) xcb_disconnect(other);
    if (connection) xcb_disconnect(connection);
    if (lockFile >= 0) ::close(lockFile);
  }

  // Presses the keys and hands every event that results to the hot keys, as the event loop would.
  std::vector<std::uint32_t> Press(const QString &keys) {
    // Only the ids emitted by the events this press produced are returned.
    pressed.clear();
    EXPECT_EQ(QProcess::execute("xdotool", {"key", keys}), 0);
    Drain();
    return pressed;
  }
  void Drain() {
    // The reply comes after every event that the server produced before it.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    // Every queued event is handed to HandleEvent and then freed, so events from an earlier press
    // cannot leak into the next one.
    while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
      hotKeys->HandleEvent(event);
      std::free(event);
    }
  }

  int lockFile = -1;
  xcb_connection_t *connection = nullptr;
  xcb_connection_t *other = nullptr;
  std::unique_ptr<XcbHotKeys> hotKeys;
  std::vector<std::uint32_t> pressed;
  std::vector<HotKeyNotice> notices;
};

TEST_F(XcbHotKeysTest, SameNameGivesTheSameAtomOnEveryConnection) {
  other = xcb_connect(nullptr, nullptr);
  XcbHotKeys second(other);
  // The same name asked for on two connections must give the same nonzero atom, and a different
  // name a different one.
  const std::uint32_t atom = hotKeys->Atom("A00F1");
  EXPECT_NE(atom, 0u);
  EXPECT_EQ(second.Atom("A00F1"), atom);
  EXPECT_NE(hotKeys->Atom("A00F2"), atom);
}

TEST_F(XcbHotKeysTest, CombinationIsCaughtWhateverTheLockKeysAndOnlyWithCtrlShift) {
  // Both combinations are registered with Ctrl+Shift only. The cases then check that CapsLock and
  // NumLock in any mix do not hide a press, while a missing Shift, an extra Alt or an unregistered
  // letter gives nothing.
  ASSERT_TRUE(hotKeys->Register(kB, kModControl | kModShift, 'B'));
  ASSERT_TRUE(hotKeys->Register(kZ, kModControl | kModShift, 'Z'));
  struct Case {
    const char *locks;  // toggled on before, off after
    const char *keys;
    std::vector<std::uint32_t> expected;
  };
  const Case cases[] = {
      {"", "ctrl+shift+b", {kB}},
      {"", "ctrl+shift+z", {kZ}},
      {"Num_Lock", "ctrl+shift+b", {kB}},
      {"Caps_Lock", "ctrl+shift+z", {kZ}},
      {"Num_Lock Caps_Lock", "ctrl+shift+b", {kB}},
      {"", "ctrl+b", {}},
      {"", "ctrl+shift+alt+b", {}},
      {"", "ctrl+shift+x", {}},
  };
  for (const auto &c : cases) {
    const QStringList locks = QString(c.locks).split(' ', Qt::SkipEmptyParts);
    // Each lock key is pressed once to switch it on, and what that press yields is ignored.
    for (const auto &lock : locks) Press(lock);
    EXPECT_EQ(Press(c.keys), c.expected) << c.locks << " " << c.keys;
    // Pressing the same lock keys again switches them off, so every case starts with no lock key
    // on.
    for (const auto &lock : locks) Press(lock);
  }
}

TEST_F(XcbHotKeysTest, CombinationHeldByAnotherProgramIsLeftWholeToIt) {
  other = xcb_connect(nullptr, nullptr);
  // The keycode is looked up on the other connection, which sees the same server keyboard mapping.
  const xcb_keycode_t c = KeycodeOf(other, 'c');
  ASSERT_NE(c, 0);
  // The other program holds only the CapsLock variant, which we meet after taking the plain one.
  ASSERT_TRUE(GrabSucceeds(other, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK, c));

  // Registration fails because one lock variant of Ctrl+Shift+C is held by the other connection,
  // yet B still registers after it.
  EXPECT_FALSE(hotKeys->Register(kC, kModControl | kModShift, 'C'));
  EXPECT_TRUE(hotKeys->Register(kB, kModControl | kModShift, 'B'));
  // The plain variant we took on the way was given back.
  EXPECT_TRUE(GrabSucceeds(other, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT, c));
  // With CapsLock off, Ctrl+Shift+C reaches none of our ids, since no partial grab of it is left
  // here.
  EXPECT_EQ(Press("ctrl+shift+c"), std::vector<std::uint32_t>{});
  EXPECT_EQ(Press("ctrl+shift+b"), std::vector<std::uint32_t>{kB});
  // One notice for the tick, naming what was taken and what another program holds.
  Settle();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].route, "x11");
  EXPECT_EQ(notices[0].keys, QStringList{"Ctrl+Shift+B"});
  EXPECT_EQ(notices[0].refused, QStringList{"Ctrl+Shift+C"});
}

TEST_F(XcbHotKeysTest, ASecondProgramsGrabsAreRefusedWhileTheFirstHoldsTheKeys) {
  other = xcb_connect(nullptr, nullptr);
  XcbHotKeys second(other);
  std::vector<HotKeyNotice> told;
  QObject::connect(&second, &IHotKeys::Told, [&](const HotKeyNotice &n) { told.push_back(n); });
  ASSERT_TRUE(hotKeys->Register(kB, kModControl | kModShift, 'B'));
  // Both attempts by the second program are refused. The second one uses another id but the same
  // key, and the refused list still holds one entry per failed attempt, even when the two texts
  // are the same.
  EXPECT_FALSE(second.Register(kB, kModControl | kModShift, 'B'));
  EXPECT_FALSE(second.Register(kZ, kModControl | kModShift, 'B'));
  Settle();
  ASSERT_EQ(told.size(), 1u);
  // Nothing was taken by the second program, so its single notice has no keys.
  EXPECT_TRUE(told[0].keys.isEmpty());
  EXPECT_EQ(told[0].refused, (QStringList{"Ctrl+Shift+B", "Ctrl+Shift+B"}));
}

TEST_F(XcbHotKeysTest, TheUsersChoiceReplacesSwitchesOffOrFallsBackToTheDefault) {
  // Each choice keeps the default Ctrl+Shift plus key, and carries the first combination parsed
  // from text as the replacement. Empty text gives no replacement at all, and the cases below
  // treat that as switched off.
  const auto choose = [](char key, const char *text) {
    const QKeySequence sequence = QKeySequence::fromString(text, QKeySequence::PortableText);
    return ChosenHotKey{kModControl | kModShift, key,
                        *text ? std::optional<QKeyCombination>(sequence[0]) : std::nullopt};
  };
  // The choices are set before Register, so each registration already uses its replacement or its
  // default.
  hotKeys->SetChosenKeys({choose('B', "Ctrl+Alt+Home"), choose('C', ""), choose('Z', "Ctrl+F35")});
  ASSERT_TRUE(hotKeys->Register(kB, kModControl | kModShift, 'B'));
  ASSERT_TRUE(hotKeys->Register(kC, kModControl | kModShift, 'C'));
  ASSERT_TRUE(hotKeys->Register(kZ, kModControl | kModShift, 'Z'));
  struct Case {
    const char *keys;
    std::vector<std::uint32_t> expected;
  };
  const Case cases[] = {
      {"ctrl+alt+Home", {kB}},  // the chosen key
      {"ctrl+shift+b", {}},     // its default is free again
      {"ctrl+shift+c", {}},     // switched off
      {"ctrl+shift+z", {kZ}},   // no such key on this keyboard: the default
  };
  for (const Case &c : cases) EXPECT_EQ(Press(c.keys), c.expected) << c.keys;
  // What is switched off is left to other programs.
  other = xcb_connect(nullptr, nullptr);
  // The other connection can grab the switched-off Ctrl+Shift+C, so that combination was never
  // grabbed here.
  EXPECT_TRUE(GrabSucceeds(other, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT, KeycodeOf(other, 'c')));
  // The same grab with Control and Mod1 on the keycode found for that keysym is refused, so this
  // program holds that combination.
  EXPECT_FALSE(GrabSucceeds(other, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, KeycodeOf(other, 0xff50)));
  Settle();
  ASSERT_EQ(notices.size(), 1u);
  // The notice names the chosen combination for B and the fallback default for Z. C appears in
  // neither list.
  EXPECT_EQ(notices[0].keys, (QStringList{"Ctrl+Alt+Home", "Ctrl+Shift+Z"}));
  EXPECT_TRUE(notices[0].refused.isEmpty());
}

TEST_F(XcbHotKeysTest, CombinationFollowsTheLetterAfterAKeyboardMappingChange) {
  if (QStandardPaths::findExecutable("xmodmap").isEmpty()) GTEST_SKIP() << "xmodmap is missing";
  ASSERT_TRUE(hotKeys->Register(kB, kModControl | kModShift, 'B'));
  const int b = KeycodeOf(connection, 'b'), n = KeycodeOf(connection, 'n');
  ASSERT_TRUE(b && n);
  // ASSERT_EQ inside this lambda returns only from the lambda, not from the test. Draining
  // afterwards hands the mapping-change events to HandleEvent before the next press.
  const auto swap = [&](const char *onB, const char *onN) {
    ASSERT_EQ(QProcess::execute("xmodmap", {"-e", QStringLiteral("keycode %1 = %2").arg(b).arg(onB), "-e",
                                            QStringLiteral("keycode %1 = %2").arg(n).arg(onN)}),
              0);
    Drain();
  };
  swap("n N", "b B");
  const std::vector<std::uint32_t> afterSwap = Press("ctrl+shift+b");
  const std::vector<std::uint32_t> onOldKey = Press("ctrl+shift+n");
  // The mapping is swapped back before any expectation is checked, so a failure cannot leave the
  // keyboard remapped for later tests.
  swap("b B", "n N");
  EXPECT_EQ(afterSwap, std::vector<std::uint32_t>{kB});
  EXPECT_EQ(onOldKey, std::vector<std::uint32_t>{});
  // After the swap back, the letter's original key triggers the combination again.
  EXPECT_EQ(Press("ctrl+shift+b"), std::vector<std::uint32_t>{kB});
}

}  // namespace
}  // namespace tallowick::test
