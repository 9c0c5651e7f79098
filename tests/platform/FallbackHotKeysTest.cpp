// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/hotkeys/FallbackHotKeys.h"

#include "fakes/FakeTray.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QSignalSpy>

namespace tallowick::test {
namespace {

// The window's side: atoms by name, then one registration a combination, as HotKeyPump does.
struct Window {
  explicit Window(IHotKeys &route) : keys(route) {
    for (const auto &[name, key] : kSlots) ids[key] = keys.Atom(name);
    for (const auto &[name, key] : kSlots) keys.Register(ids[key], kModControl | kModShift, key);
  }
  static constexpr std::pair<const char *, char> kSlots[] = {{"A00F1", 'B'}, {"A00F2", 'V'}, {"A00F4", 'X'}};
  IHotKeys &keys;
  std::map<char, std::uint32_t> ids;
};

class FallbackHotKeysTest : public ::testing::Test {
 protected:
  FallbackHotKeysTest() {
    auto owned = std::make_unique<FakeHotKeys>();
    first = owned.get();
    // The next route numbers its atoms apart from the first's, as X atoms differ from the portal's.
    keys = std::make_unique<FallbackHotKeys>(std::move(owned), [this] {
      ++made;
      auto route = std::make_unique<FakeHotKeys>();
      route->atoms[QStringLiteral("unrelated")] = 0;
      route->failingAtoms = nextFailingAtoms;
      next = route.get();
      return route;
    });
  }

  QPointer<FakeHotKeys> first;
  FakeHotKeys *next = nullptr;
  QSet<QString> nextFailingAtoms;
  int made = 0;
  std::unique_ptr<FallbackHotKeys> keys;
};

TEST_F(FallbackHotKeysTest, UntilTheFirstRouteAbandonsItAloneHoldsTheKeysAndIsHeard) {
  Window window(*keys);
  QSignalSpy pressed(keys.get(), &IHotKeys::HotKeyPressed);
  QSignalSpy told(keys.get(), &IHotKeys::Told);
  QSignalSpy unavailable(keys.get(), &IHotKeys::Unavailable);

  ASSERT_EQ(first->registrations.size(), 3u);
  first->Press('X');
  emit first->Told({HotKeyNotice::Kind::Taken, "portal", {"Ctrl+Shift+X"}, {}});
  // A failure that comes after the keys were held is told, not a reason to change routes.
  emit first->Unavailable({});
  keys->Release();

  EXPECT_EQ(made, 0);
  ASSERT_EQ(pressed.size(), 1);
  EXPECT_EQ(pressed[0][0].value<quint32>(), window.ids['X']);
  EXPECT_EQ(told.size(), 1);
  EXPECT_EQ(unavailable.size(), 1);
  EXPECT_EQ(first->released, 1);
}

TEST_F(FallbackHotKeysTest, TheNextRouteTakesTheSameKeysUnderTheWindowsIdsAndTheFirstIsHeardNoMore) {
  Window window(*keys);
  QSignalSpy pressed(keys.get(), &IHotKeys::HotKeyPressed);
  QSignalSpy unavailable(keys.get(), &IHotKeys::Unavailable);
  QSignalSpy told(keys.get(), &IHotKeys::Told);

  emit first->Abandoned();
  // What the first says of its failure afterwards is no news: the next route holds the keys.
  emit first->Unavailable({});
  first->Press('X');
  ASSERT_EQ(made, 1);
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(keys->TookOver());

  ASSERT_EQ(next->registrations.size(), 3u);
  for (const auto &registration : next->registrations) {
    EXPECT_EQ(registration.modifiers, kModControl | kModShift);
    EXPECT_NE(registration.id, window.ids[registration.key]) << "the fixture must number the routes apart";
  }
  next->Press('V');
  next->Press('B');
  emit next->Told({HotKeyNotice::Kind::Taken, "x11", {"Ctrl+Shift+X"}, {}});
  emit next->Unavailable({});
  emit next->Abandoned();  // no third route: nothing happens
  keys->Release();

  ASSERT_EQ(pressed.size(), 2);
  EXPECT_EQ(pressed[0][0].value<quint32>(), window.ids['V']);
  EXPECT_EQ(pressed[1][0].value<quint32>(), window.ids['B']);
  EXPECT_EQ(told.size(), 1);
  EXPECT_EQ(unavailable.size(), 1);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(next->released, 1);
  // The first goes once the event loop is back, and with it whatever it held.
  ASSERT_FALSE(first.isNull());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());
}

TEST_F(FallbackHotKeysTest, AnAtomTheNextRouteCannotMakeLeavesOnlyThatKeyWithout) {
  nextFailingAtoms = {QStringLiteral("A00F2")};
  Window window(*keys);
  QSignalSpy pressed(keys.get(), &IHotKeys::HotKeyPressed);
  emit first->Abandoned();
  ASSERT_NE(next, nullptr);
  ASSERT_EQ(next->registrations.size(), 2u);
  EXPECT_EQ(next->registrations[0].key, 'B');
  EXPECT_EQ(next->registrations[1].key, 'X');
  next->Press('X');
  ASSERT_EQ(pressed.size(), 1);
  EXPECT_EQ(pressed[0][0].value<quint32>(), window.ids['X']);
}

}  // namespace
}  // namespace tallowick::test
