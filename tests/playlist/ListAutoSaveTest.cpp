// SPDX-License-Identifier: GPL-3.0-or-later
// Saving the list shortly after it changes: one save per burst, the newest list, and never after the close.
#include "app/Settings.h"
#include "fakes/FakePlatform.h"
#include "playlist/ListAutoSave.h"
#include "playlist/Playlist.h"

#include <gtest/gtest.h>
#include <QTest>
#include <functional>

namespace tallowick::test {
namespace {

using namespace std::chrono_literals;

QString Stored(const QStringList &entries) {
  QString text;
  for (const QString &entry : entries) text += entry + kListSeparator;
  return text;
}

class ListAutoSaveTest : public ::testing::Test {
 protected:
  ListAutoSaveTest() {
    list.AppendMany({QStringLiteral("/a.wav"), QStringLiteral("/b.wav"), QStringLiteral("/c.wav")});
  }
  // Lets the delay pass; the save is then due.
  static void Wait() { QTest::qWait(80); }

  Playlist list;
  FakeSettingsStore store;
  ListAutoSave autoSave{list, store, 20ms};
};

TEST_F(ListAutoSaveTest, EachKindOfChangeIsSavedOnceTheDelayHasPassed) {
  struct Case {
    const char *name;
    std::function<void(Playlist &)> change;
    QStringList saved;
  };
  const Case cases[] = {
      {"Append", [](Playlist &l) { l.Append(QStringLiteral("/d.wav")); }, {"/a.wav", "/b.wav", "/c.wav", "/d.wav"}},
      {"DragSwap", [](Playlist &l) { l.SwapEntries(1, 3); }, {"/c.wav", "/b.wav", "/a.wav"}},
      {"Clear", [](Playlist &l) { l.Clear(); }, {}},
  };
  for (const Case &c : cases) {
    Playlist changed;
    FakeSettingsStore saved;
    changed.AppendMany({QStringLiteral("/a.wav"), QStringLiteral("/b.wav"), QStringLiteral("/c.wav")});
    ListAutoSave watching(changed, saved, 20ms);
    c.change(changed);
    EXPECT_TRUE(saved.writes.isEmpty()) << c.name << ": not before the delay";
    Wait();
    EXPECT_EQ(saved.writes, QStringList{key::kFiles}) << c.name;
    EXPECT_EQ(saved.values.value(key::kFiles), Stored(c.saved)) << c.name;
  }
}

TEST_F(ListAutoSaveTest, ABurstOfChangesIsOneSaveOfTheNewestList) {
  for (int i = 0; i < 1000; ++i) list.Append(QStringLiteral("/import/%1.wav").arg(i));
  list.SwapEntries(1, 2);
  list.Clear();
  list.Append(QStringLiteral("/last.wav"));
  Wait();
  EXPECT_EQ(store.writes, QStringList{key::kFiles});
  EXPECT_EQ(store.values.value(key::kFiles), Stored({QStringLiteral("/last.wav")}));
}

TEST_F(ListAutoSaveTest, AFailedSaveIsTriedAgainAtTheNextChange) {
  store.failWrites = true;
  list.Append(QStringLiteral("/d.wav"));
  Wait();
  EXPECT_FALSE(store.values.contains(key::kFiles));
  store.failWrites = false;
  list.Append(QStringLiteral("/e.wav"));
  Wait();
  EXPECT_EQ(store.values.value(key::kFiles), Stored({"/a.wav", "/b.wav", "/c.wav", "/d.wav", "/e.wav"}));
}

TEST_F(ListAutoSaveTest, NothingIsSavedOnceStopped) {
  list.Append(QStringLiteral("/d.wav"));
  autoSave.Stop();
  list.Append(QStringLiteral("/e.wav"));
  Wait();
  EXPECT_TRUE(store.writes.isEmpty());
}

// Makes the value only when asked, as a store on another thread would, after the list has moved on.
class DeferringStore : public FakeSettingsStore {
 public:
  void WriteInBackground(const QString &key, std::function<QString()> produce) override {
    waitingKey = key;
    waiting = std::move(produce);
  }
  QString waitingKey;
  std::function<QString()> waiting;
};

TEST(ListAutoSaveSnapshot, TheSavedListIsTheOneAtTheSaveEvenAfterTheListWasClearedAndRefilled) {
  Playlist list;
  list.AppendPersisted(Stored({"/stored/1.wav", "/stored/2.wav"}));
  list.Append(QStringLiteral("/added.wav"));
  list.SwapEntries(1, 3);
  DeferringStore store;
  ListAutoSave autoSave(list, store, 1ms);
  list.Append(QStringLiteral("/later.wav"));
  QTest::qWait(30);
  ASSERT_TRUE(store.waiting);
  list.Clear();
  list.AppendMany({QStringLiteral("/other.wav")});
  EXPECT_EQ(store.waitingKey, key::kFiles);
  EXPECT_EQ(store.waiting(), Stored({"/added.wav", "/stored/2.wav", "/stored/1.wav", "/later.wav"}));
}

}  // namespace
}  // namespace tallowick::test
