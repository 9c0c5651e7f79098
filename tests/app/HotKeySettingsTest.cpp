// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/HotKeySettings.h"
#include "fakes/FakePlatform.h"

#include <gtest/gtest.h>
#include <QKeySequence>

namespace tallowick::test {
namespace {

// For the pause setting: a missing or unreadable value gives no choice, so the default stays; an
// empty or blank one gives a choice that is switched off; a valid one is trimmed and replaces the
// default.
TEST(HotKeySettingsTest, EachValueReplacesSwitchesOffOrKeepsItsDefault) {
  struct Case {
    const char *value;   // nullptr: no value stored
    bool present;        // a choice is made at all
    const char *chosen;  // nullptr: switched off
  };
  // Unreadable values include an unknown modifier name, modifiers with no key, and a sequence of
  // more than one combination.
  const Case cases[] = {
      {nullptr, false, nullptr},
      {"Ctrl+Alt+P", true, "Ctrl+Alt+P"},
      {" Meta+F9 ", true, "Meta+F9"},
      {"", true, nullptr},
      {"   ", true, nullptr},
      {"Ctrl+Shft+X", false, nullptr},     // no such modifier: the default
      {"Ctrl+Shift", false, nullptr},      // modifiers without a key
      {"Ctrl+A, Ctrl+B", false, nullptr},  // a sequence is no hot key
  };
  for (const Case &c : cases) {
    FakeSettingsStore store;
    // Set only when non-null, so the first case tests a missing key rather than an empty value.
    if (c.value) store.values["Hot Key Pause or Resume"] = c.value;
    const std::vector<ChosenHotKey> choices = ReadHotKeyChoices(store);
    ASSERT_EQ(choices.size(), c.present ? 1u : 0u) << (c.value ? c.value : "(none)");
    if (!c.present) continue;
    // A choice always carries its setting's default of Control+Shift+C, whether it replaces or
    // switches off.
    EXPECT_EQ(choices[0].key, 'C') << c.value;
    EXPECT_EQ(choices[0].modifiers, kModControl | kModShift) << c.value;
    ASSERT_EQ(choices[0].chosen.has_value(), c.chosen != nullptr) << c.value;
    if (c.chosen) {
      // PortableText gives names like "Ctrl+Alt+P", the same form as the expected strings.
      EXPECT_EQ(QKeySequence(*choices[0].chosen).toString(QKeySequence::PortableText), c.chosen) << c.value;
    }
  }
}

// Each of the five names is set to Alt plus its own default letter, so a name tied to the wrong
// default would give a mismatch.
TEST(HotKeySettingsTest, TheFiveSettingsBelongToTheirOwnDefaults) {
  FakeSettingsStore store;
  const std::pair<const char *, char> table[] = {{"Hot Key Start or Stop", 'X'},
                                                 {"Hot Key Start or Stop 2", 'V'},
                                                 {"Hot Key Pause or Resume", 'C'},
                                                 {"Hot Key Previous", 'Z'},
                                                 {"Hot Key Next", 'B'}};
  // "Hot Key Previous" with 'Z' becomes "Alt+Z".
  for (const auto &[name, key] : table) store.values[name] = QStringLiteral("Alt+%1").arg(QChar::fromLatin1(key));
  const std::vector<ChosenHotKey> choices = ReadHotKeyChoices(store);
  ASSERT_EQ(choices.size(), 5u);
  for (const ChosenHotKey &choice : choices)
    EXPECT_EQ(*choice.chosen, QKeyCombination(Qt::AltModifier, Qt::Key(choice.key))) << choice.key;
}

}  // namespace
}  // namespace tallowick::test
