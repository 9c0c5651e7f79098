// SPDX-License-Identifier: GPL-3.0-or-later
// Saving the list shortly after it changes: one save per burst, the newest list, and never after the close.
#include "app/Settings.h"
#include "fakes/FakePlatform.h"
#include "platform/LocalPath.h"
#include "playlist/ListAutoSave.h"
#include "playlist/Playlist.h"

#include <gtest/gtest.h>
#include <QTest>
#include <QTimer>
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
  // Runs the event loop until a timer started now, three delays long, has fired. Timers fire in the order
  // they fall due, so a save due within the delay has run by then, however late the machine runs them.
  static void RunPastTheDelay() {
    QTimer later;
    later.setSingleShot(true);
    later.setTimerType(Qt::PreciseTimer);
    bool fired = false;
    QObject::connect(&later, &QTimer::timeout, [&] { fired = true; });
    later.start(3 * kDelay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fired; }, 60000));
  }
  static constexpr std::chrono::milliseconds kDelay{20};

  Playlist list;
  FakeSettingsStore store;
  ListAutoSave autoSave{list, store, kDelay};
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
    ListAutoSave watching(changed, saved, kDelay);
    c.change(changed);
    EXPECT_TRUE(saved.writes.isEmpty()) << c.name << ": not before the delay";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !saved.writes.isEmpty(); }, 60000)) << c.name;
    RunPastTheDelay();
    EXPECT_EQ(saved.writes, QStringList{key::kFiles}) << c.name << ": once";
    EXPECT_EQ(saved.values.value(key::kFiles), Stored(c.saved)) << c.name;
  }
}

TEST_F(ListAutoSaveTest, ABurstOfChangesIsOneSaveOfTheNewestList) {
  for (int i = 0; i < 1000; ++i) list.Append(QStringLiteral("/import/%1.wav").arg(i));
  list.SwapEntries(1, 2);
  list.Clear();
  list.Append(QStringLiteral("/last.wav"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !store.writes.isEmpty(); }, 60000));
  RunPastTheDelay();
  EXPECT_EQ(store.writes, QStringList{key::kFiles});
  EXPECT_EQ(store.values.value(key::kFiles), Stored({QStringLiteral("/last.wav")}));
}

TEST_F(ListAutoSaveTest, AFailedSaveIsTriedAgainAtTheNextChange) {
  store.failWrites = true;
  list.Append(QStringLiteral("/d.wav"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return store.writes.size() == 1; }, 60000));
  EXPECT_FALSE(store.values.contains(key::kFiles));
  store.failWrites = false;
  list.Append(QStringLiteral("/e.wav"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return store.writes.size() == 2; }, 60000));
  EXPECT_EQ(store.values.value(key::kFiles), Stored({"/a.wav", "/b.wav", "/c.wav", "/d.wav", "/e.wav"}));
}

TEST_F(ListAutoSaveTest, NothingIsSavedOnceStopped) {
  list.Append(QStringLiteral("/d.wav"));
  autoSave.Stop();
  list.Append(QStringLiteral("/e.wav"));
  RunPastTheDelay();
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
  ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(store.waiting); }, 60000));
  list.Clear();
  list.AppendMany({QStringLiteral("/other.wav")});
  EXPECT_EQ(store.waitingKey, key::kFiles);
  EXPECT_EQ(store.waiting(), Stored({"/added.wav", "/stored/2.wav", "/stored/1.wav", "/later.wav"}));
}

// The list's own save and restore, as the close and the start run them: a name that is not UTF-8 keeps its
// bytes, is shown readably, and the entries around it are stored as they always were.
TEST(PersistedPlaylist, NameThatIsNotUtf8ComesBackWithItsBytes) {
  const QString raw = PathFromBytes("/old/caf\xe9 latin1.wav");
  Playlist list;
  list.AppendMany({QStringLiteral("/a.wav"), raw});
  list.SwapEntries(1, 2);
  const QString stored = list.JoinedWithSeparator(kListSeparator);
  EXPECT_EQ(stored,
            QChar(u'\0') + QStringLiteral("/old/caf%E9 latin1.wav") + kListSeparator + "/a.wav" + kListSeparator);

  Playlist restored;
  restored.AppendPersisted(QStringLiteral("/first.wav") + kListSeparator + stored);
  ASSERT_EQ(restored.Count(), 3);
  EXPECT_EQ(PathToBytes(restored.TextAt(2)), "/old/caf\xe9 latin1.wav");
  EXPECT_EQ(restored.TextAt(3), QStringLiteral("/a.wav"));
  EXPECT_EQ(restored.data(restored.index(1), Qt::DisplayRole).toString(), QStringLiteral(u"/old/café latin1.wav"));
  EXPECT_EQ(restored.data(restored.index(1), Qt::AccessibleTextRole).toString(),
            QStringLiteral(u"/old/café latin1.wav"));
  EXPECT_EQ(restored.JoinedWithSeparator(kListSeparator), QStringLiteral("/first.wav") + kListSeparator + stored);
}

}  // namespace
}  // namespace tallowick::test
