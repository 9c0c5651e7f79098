// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Settings.h"
#include "fakes/FakePlatform.h"
#include "fakes/Unprivileged.h"
#include "platform/LocalPath.h"
#include "platform/QSettingsStore.h"
#include "platform/ThreadedSettingsStore.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>

using namespace tallowick;
using tallowick::test::FakeSettingsStore;

// The default applies only to a key that is absent, and is returned as text: 50 becomes "50".
TEST(ReadSetting, DefaultsOnlyForMissingKeys) {
  FakeSettingsStore store;
  EXPECT_EQ(ReadSetting(store, key::kVolumeLevel, 50), QStringLiteral("50"));
  EXPECT_EQ(ReadSetting(store, key::kFiles), QString());
  // A stored empty value is a value, so the default 50 is not used.
  store.values[key::kVolumeLevel] = QString();
  EXPECT_EQ(ReadSetting(store, key::kVolumeLevel, 50), QString()) << "an existing empty value is not the default";
  store.values[key::kLastFolder] = QStringLiteral("  /music  ");
  EXPECT_EQ(ReadSetting(store, key::kLastFolder), QStringLiteral("  /music  ")) << "texts are not trimmed";
}

// Strict accepts spaces around a plain decimal and throws kErrTypeMismatch for anything else;
// lenient reads digits from the start, skipping inner spaces ("1 2" gives 12), stops at the first
// other character ("1e3" gives 1) and gives 0 when none are found.
TEST(NumberConversion, StrictAndLenient) {
  struct Case {
    const char *text;
    bool strictOk;
    double strict;
    double lenient;
  };
  const Case cases[] = {
      {"1", true, 1, 1},       {"0", true, 0, 0},       {" 1 ", true, 1, 1},  {"-3", true, -3, -3},
      {"1.5", true, 1.5, 1.5}, {"12abc", false, 0, 12}, {"abc", false, 0, 0}, {"", false, 0, 0},
      {"1 2", false, 0, 12},   {"0x10", false, 0, 0},   {"1e3", false, 0, 1}, {"  73", true, 73, 73},
      {"inf", false, 0, 0},    {"++1", false, 0, 0},
  };
  for (const Case &c : cases) {
    const QString text = QString::fromLatin1(c.text);
    if (c.strictOk) {
      EXPECT_DOUBLE_EQ(ToNumberStrict(text), c.strict) << c.text;
    } else {
      // A strict call that returns must fail the test; one that throws must use the type-mismatch
      // number.
      try {
        ToNumberStrict(text);
        ADD_FAILURE() << "strict conversion accepted " << c.text;
      } catch (const Failure &f) {
        EXPECT_EQ(f.Number(), kErrTypeMismatch);
      }
    }
    EXPECT_DOUBLE_EQ(ToNumberLenient(text), c.lenient) << c.text;
  }
}

// Exact halves go to the even neighbour, 2.5 to 2 and -1.5 to -2; other values go to the nearest
// whole number.
TEST(NumberConversion, RoundsHalvesToEven) {
  const std::pair<double, long long> cases[] = {{0.5, 0}, {1.5, 2},  {2.5, 2},   {2.4, 2},
                                                {2.6, 3}, {-0.5, 0}, {-1.5, -2}, {73, 73}};
  for (auto [value, rounded] : cases) EXPECT_EQ(RoundHalfEven(value), rounded) << value;
}

TEST(PersistedList, FormatAndRestoreRules) {
  const QString sep = kListSeparator;
  EXPECT_EQ(JoinPersistedList({}), QString());
  // Every entry, the last included, is followed by the separator; an empty list gives "".
  EXPECT_EQ(JoinPersistedList({"/a.wav", "/b.wav"}), "/a.wav" + sep + "/b.wav" + sep);

  struct Case {
    QString stored;
    QStringList restored;
  };
  // On restore a missing trailing separator is tolerated, blank and all-space pieces are dropped,
  // other pieces keep their spaces, duplicates stay, and a piece holding only part of the
  // separator text is not split.
  const Case cases[] = {
      {QString(), {}},
      {"/a.wav" + sep, {"/a.wav"}},
      {"  " + sep + "/a.wav", {"/a.wav"}},                                         // hand-edited: no trailing separator
      {"/a.wav" + sep + sep + "  " + sep + "/b.wav" + sep, {"/a.wav", "/b.wav"}},  // blank pieces skipped
      {" /lead space.wav" + sep, {" /lead space.wav"}},                            // untrimmed
      {"/x.wav" + sep + "/x.wav" + sep, {"/x.wav", "/x.wav"}},                     // duplicates stay
      {"/a|MySeparator12.wav" + sep, {"/a|MySeparator12.wav"}},
  };
  for (const Case &c : cases) EXPECT_EQ(SplitPersistedList(c.stored), c.restored) << c.stored.toStdString();
}

// A name that is not UTF-8 is held with its raw bytes as lone surrogates (platform/LocalPath.h).
TEST(PersistedList, NamesThatAreNotUtf8AreStoredMarkedAndComeBackExactly) {
  const QString sep = kListSeparator;
  const QString latin1 = PathFromBytes("/old/caf\xe9 100% latin1.wav");
  const QString utf8 = QStringLiteral(u"/new/café 100%E9.wav");
  // The unreadable name sits between two copies of the readable one, so a marker that leaks into a
  // neighbouring entry would show.
  const QString stored = JoinPersistedList({utf8, latin1, utf8});
  // Only the name that is not UTF-8 is stored with a leading NUL; its raw byte becomes %E9 and its
  // own '%' becomes %25, while the UTF-8 name's literal "%E9" is stored as it stands.
  EXPECT_EQ(stored, utf8 + sep + QChar(u'\0') + "/old/caf%E9 100%25 latin1.wav" + sep + utf8 + sep);
  EXPECT_EQ(SplitPersistedList(stored), QStringList({utf8, latin1, utf8}));
  EXPECT_EQ(PathToBytes(SplitPersistedList(stored).at(1)), "/old/caf\xe9 100% latin1.wav");

  // Only what the save writes is read as marked; any other piece is an entry as it stands.
  const QString asStored[] = {
      QChar(u'\0') + QStringLiteral("/no raw byte %25.wav"),
      QChar(u'\0') + QStringLiteral("/lower %e9.wav"),
      QChar(u'\0') + QStringLiteral("/ascii %41 %E9.wav"),
      QChar(u'\0') + QStringLiteral("/cut %E"),
      QStringLiteral("/unmarked %E9.wav"),
  };
  // Each piece must come back exactly as written, with no unescaping.
  for (const QString &piece : asStored)
    EXPECT_EQ(SplitPersistedList(piece + sep), QStringList{piece}) << piece.toStdString();
}

TEST(PersistedList, HundredThousandEntriesRoundTripInOrderWithDuplicates) {
  QStringList items;
  // i % 99991 makes the last nine names repeat the first nine, so duplicates are spread over the
  // list.
  for (int i = 0; i < 100000; ++i) items << QStringLiteral("/music/track %1.wav").arg(i % 99991);
  EXPECT_EQ(SplitPersistedList(JoinPersistedList(items)), items);
}

// The real store, on a private configuration folder; the folder the rest of the process uses comes back after.
class RealStore : public ::testing::Test {
 protected:
  // The temporary folder becomes the user-scope settings path for this test only.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // A store's file name has the form path/organisation/application.conf, so two absolutePath
    // calls leave the current path.
    const QString probe =
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("o"), QStringLiteral("a")).fileName();
    previous_ = QFileInfo(QFileInfo(probe).absolutePath()).absolutePath();
    // Every QSettings made after this call writes below the temporary folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
  }
  void TearDown() override { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, previous_); }
  // The file the store is expected to use below the temporary path.
  QString FilePath() const { return dir_.path() + QStringLiteral("/Merrowfen/Tallowick.conf"); }
  QString Folder() const { return dir_.path() + QStringLiteral("/Merrowfen"); }
  // Even root cannot write a file into a folder that has become a plain file.
  void ReplaceFolderByAFile() {
    // Afterwards any attempt to create a file inside Folder() fails, because Folder() is no longer
    // a directory.
    QDir(Folder()).removeRecursively();
    QFile blocker(Folder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  }
  QTemporaryDir dir_;
  QString previous_;
};

// No file of the process may grow past the limit while it stands; root is bound by it too.
class FileSizeLimit {
 public:
  // Sets only the soft limit; ignoring SIGXFSZ makes a write past the limit fail with an error
  // instead of ending the process.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Restores the limit and the signal handler in that order, so every later test runs without the
  // limit.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previousHandler_);
  }
  // Not copyable, so the saved limit is restored exactly once.
  FileSizeLimit(const FileSizeLimit &) = delete;
  FileSizeLimit &operator=(const FileSizeLimit &) = delete;

 private:
  rlimit saved_{};
  sighandler_t previousHandler_ = SIG_DFL;
};

// Codes 1 to 255 go through the real file unchanged; the inner scope ends the first store before
// the second one reads the file.
TEST_F(RealStore, EveryCodeFromOneTo255RoundTripsThroughTheFile) {
  QString all;
  for (int c = 1; c <= 255; ++c) all += QChar(c);
  {
    QSettingsStore store;
    EXPECT_EQ(store.FileName(), FilePath());
    store.Write(key::kSnapshot, all);
    store.Write(key::kFiles, QString());
  }
  QSettingsStore again;
  EXPECT_EQ(again.Read(key::kSnapshot), std::optional<QString>(all));
  EXPECT_EQ(again.Read(key::kFiles), std::optional<QString>(QString()));
  // A stored empty value reads as "", while a key never written reads as nullopt.
  EXPECT_EQ(again.Read(key::kOption1), std::nullopt);
}

// A list holding a name that is not UTF-8 survives the real file with its raw bytes intact.
TEST_F(RealStore, ListWithANameThatIsNotUtf8RoundTripsThroughTheFile) {
  const QStringList items{QStringLiteral(u"/new/café.wav"), PathFromBytes("/old/caf\xe9 latin1.wav")};
  QSettingsStore().Write(key::kFiles, JoinPersistedList(items));
  const QStringList restored = SplitPersistedList(QSettingsStore().Read(key::kFiles).value_or(QString()));
  EXPECT_EQ(restored, items);
  ASSERT_EQ(restored.size(), 2);
  EXPECT_EQ(PathToBytes(restored[1]), "/old/caf\xe9 latin1.wav");
}

TEST_F(RealStore, FileIsReadableOnlyByItsOwner) {
  QSettingsStore store;
  store.Write(key::kOption1, QStringLiteral("1"));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(FilePath()).constData(), &st), 0);
  // Only the owner may read or write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  QFile file(FilePath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_TRUE(text.contains("[Tallowick]")) << text.constData();
  EXPECT_TRUE(text.contains("Option1=1")) << text.constData();
}

// The limit equals the current file size, so the larger rewrite cannot be saved; the old file and
// the store's memory of it must both keep the earlier list.
TEST_F(RealStore, FailedWriteIsAnErrorAndKeepsTheOldValue) {
  const QString old = QStringLiteral("/old.wav") + kListSeparator;
  QSettingsStore store;
  store.Write(key::kFiles, old);
  {
    // The new file cannot be written whole: the rewrite must fail before it replaces the old one.
    const FileSizeLimit limit(static_cast<rlim_t>(QFileInfo(FilePath()).size()));
    // The 4096 extra characters make the new file surely larger than the limit.
    EXPECT_THROW(store.Write(key::kFiles, old + QString(4096, u'n')), Failure);
  }
  // The first check asks the same store, the second a new one that reads the file.
  EXPECT_EQ(store.Read(key::kFiles), std::optional<QString>(old)) << "the refused value is not taken for stored";
  EXPECT_EQ(QSettingsStore().Read(key::kFiles), std::optional<QString>(old));
  QFile file(FilePath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "[Tallowick]\nFiles=/old.wav||MySeparator12||\n");
}

// As root the file is handed to nobody, so it stays writable after privileges are dropped; only
// the folder, mode 0555, refuses the new file the save needs.
TEST_F(RealStore, ReadOnlyFolderRefusesWriteAndKeepsPreviousValue) {
  {
    QSettingsStore store;
    store.Write(key::kFiles, QStringLiteral("/old.wav") + kListSeparator);
  }
  const QByteArray folder = QFile::encodeName(Folder());
  const bool root = ::geteuid() == 0;
  // The parent must be 0755 so that nobody can reach the folder at all.
  if (root) {
    ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
    ASSERT_EQ(::chown(QFile::encodeName(FilePath()).constData(), test::kNobody, test::kNobody), 0);
  }
  // The file stays writable: the atomic save needs the folder, and that is what is refused.
  QSettingsStore store;
  ASSERT_EQ(::chmod(folder.constData(), 0555), 0);

  // 0 means the write threw Failure, 1 means it returned as if it had succeeded.
  const int outcome = test::RunUnprivileged([&] {
    try {
      store.Write(key::kFiles, QStringLiteral("/new.wav"));
    } catch (const Failure &) {
      return 0;
    }
    return 1;
  });
  ::chmod(folder.constData(), 0700);
  // The folder's mode was restored just before this, so an early return here does not stop the
  // temporary folder's cleanup.
  ASSERT_NE(outcome, test::kCouldNotDropPrivileges) << "could not drop privileges";
  EXPECT_EQ(outcome, 0) << "the refused write was not reported";
  QSettingsStore again;
  EXPECT_EQ(again.Read(key::kFiles), std::optional<QString>(QStringLiteral("/old.wav") + kListSeparator));
}

// A file left behind by another user (a run as root): the list it holds is not shown, and no write of this
// user's copy, of a setting or of the list, replaces it.
TEST_F(RealStore, AFileTheUserCannotReadIsNeitherReadNorReplaced) {
  // Written by hand: a file this process wrote through Qt would be answered from Qt's memory of it.
  const QByteArray before = "[Tallowick]\nFiles=/kept.wav||MySeparator12||\n";
  // Root writes the file and keeps ownership; chowning only the folder to nobody lets the
  // unprivileged side create files there but not read this one.
  QDir().mkpath(Folder());
  QFile file(FilePath());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(before);
  file.close();
  // Mode 0600 on a file owned by root hides its content from nobody.
  ASSERT_EQ(::chmod(QFile::encodeName(FilePath()).constData(), 0600), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
  // The expected owner checked at the end is uid 0, so this test relies on running as root.
  ASSERT_EQ(::chown(QFile::encodeName(Folder()).constData(), test::kNobody, test::kNobody), 0);

  // 0 is success, 1 means the list was read, and 2 means a write was not refused.
  const int outcome = test::RunUnprivileged([] {
    ThreadedSettingsStore store;
    // A Read that returns any value, even an empty one, counts as reading the hidden list.
    if (store.Read(key::kFiles)) return 1;
    int refused = 0;
    for (const QString &k : {key::kOption1, key::kOption2, key::kVolumeLevel, key::kFiles}) {
      try {
        store.Write(k, QString());
      } catch (const Failure &) {
        ++refused;
      }
    }
    // These deferred writes are not counted; the unchanged file and owner checked afterwards show
    // that they did not replace it either.
    store.WriteSoon(key::kVolumeLevel, QStringLiteral("61"));
    store.WriteInBackground(key::kFiles, [] { return QString(); });
    store.Close();
    return refused == 4 ? 0 : 2;
  });
  ASSERT_NE(outcome, test::kCouldNotDropPrivileges) << "could not drop privileges";
  EXPECT_EQ(outcome, 0) << "1: the list was read, 2: a write was not refused";
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), before);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(FilePath()).constData(), &st), 0);
  // A replacing save would have left a file owned by nobody.
  EXPECT_EQ(st.st_uid, 0u) << "the file was replaced";
}

// Lines without '=' and control bytes are skipped; keys around them still load, and a later write
// keeps them.
TEST_F(RealStore, HandBrokenFileKeepsTheOtherKeys) {
  QDir().mkpath(Folder());
  QFile file(FilePath());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(
      "[Tallowick]\nOption1=0\ngarbage line without equals\n\x01\x02\x03\nVolume%20Level=73\nLastFolder=/music\n");
  file.close();
  QSettingsStore store;
  EXPECT_EQ(store.Read(key::kOption1), std::optional<QString>(QStringLiteral("0")));
  EXPECT_EQ(store.Read(key::kVolumeLevel), std::optional<QString>(QStringLiteral("73")));
  store.Write(key::kFiles, QStringLiteral("/a.wav") + kListSeparator);
  QSettingsStore again;
  EXPECT_EQ(again.Read(key::kLastFolder), std::optional<QString>(QStringLiteral("/music")));
  EXPECT_EQ(again.Read(key::kFiles), std::optional<QString>(QStringLiteral("/a.wav") + kListSeparator));
}

// The save replaces the file, so the test takes an unchanged inode as proof that no save took
// place.
TEST_F(RealStore, UnchangedValueIsNotRewrittenUnlessAnotherCopyWroteTheFile) {
  const auto inode = [&] {
    struct stat st {};
    ::stat(QFile::encodeName(FilePath()).constData(), &st);
    return st.st_ino;
  };
  QSettingsStore first;
  first.Write(key::kOption1, QStringLiteral("1"));
  // The inode of the file after the first real write.
  const auto written = inode();
  first.Write(key::kOption1, QStringLiteral("1"));
  EXPECT_EQ(inode(), written) << "the same value must not rewrite the file";

  {
    // A second store on the same file changes the value behind the first one's back.
    QSettingsStore second;  // another running copy
    second.Write(key::kOption1, QStringLiteral("0"));
  }
  // The first store's own last value is also "1", but the file now holds "0", so this write must
  // still reach the disk.
  first.Write(key::kOption1, QStringLiteral("1"));
  QSettingsStore reader;
  EXPECT_EQ(reader.Read(key::kOption1), std::optional<QString>(QStringLiteral("1"))) << "the last writer wins";
}

// WriteSoon updates what Read returns at once and saves later; six quick values end in one save of
// the last one.
TEST_F(RealStore, QuickSuccessiveValuesReachTheDiskTogether) {
  const auto onDisk = [&] {
    QFile file(FilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  };
  QSettingsStore store;
  store.Write(key::kFiles, QStringLiteral("/a.wav") + kListSeparator);
  // Only the newest value, 45, is expected in the file.
  for (int level = 40; level <= 45; ++level) store.WriteSoon(key::kVolumeLevel, QString::number(level));
  EXPECT_EQ(store.Read(key::kVolumeLevel), std::optional<QString>(QStringLiteral("45")));
  EXPECT_FALSE(onDisk().contains(QStringLiteral("Volume%20Level"))) << "not yet written";
  // Waits up to 5000 ms for the deferred save.
  EXPECT_TRUE(QTest::qWaitFor([&] { return onDisk().contains(QStringLiteral("Volume%20Level=45")); }, 5000));

  // The immediate Write below carries this pending value to disk even though the list itself is
  // unchanged.
  store.WriteSoon(key::kVolumeLevel, QStringLiteral("46"));
  // An unchanged value written at once still takes the pending one along (the close's save of the list).
  store.Write(key::kFiles, QStringLiteral("/a.wav") + kListSeparator);
  EXPECT_TRUE(onDisk().contains(QStringLiteral("Volume%20Level=46")));

  // Left pending on purpose; the store's destruction must still write it.
  store.WriteSoon(key::kVolumeLevel, QStringLiteral("47"));
}

// The temporary store is destroyed at the end of its statement, and the value it held pending must
// reach the file.
TEST_F(RealStore, PendingValueIsWrittenWhenTheStoreCloses) {
  { QSettingsStore(nullptr).WriteSoon(key::kVolumeLevel, QStringLiteral("12")); }
  QSettingsStore again;
  EXPECT_EQ(again.Read(key::kVolumeLevel), std::optional<QString>(QStringLiteral("12")));
}

namespace {

// An unreadable or missing file gives "".
QString OnDisk(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

// A Write on the threaded store is on disk when it returns, and a failure on its thread is thrown
// to the caller.
TEST_F(RealStore, ThreadedStoreWritesOnItsThreadAndReportsFailuresToTheCaller) {
  ThreadedSettingsStore store;
  EXPECT_EQ(store.FileName(), FilePath());
  store.Write(key::kFiles, QStringLiteral("/a.wav") + kListSeparator);
  EXPECT_EQ(store.Read(key::kFiles), std::optional<QString>(QStringLiteral("/a.wav") + kListSeparator));
  EXPECT_TRUE(OnDisk(FilePath()).contains(QStringLiteral("Files=/a.wav||MySeparator12||")));
  store.WriteSoon(key::kVolumeLevel, QStringLiteral("61"));
  // Flush waits until the deferred value has been saved.
  store.Flush();
  EXPECT_TRUE(OnDisk(FilePath()).contains(QStringLiteral("Volume%20Level=61")));

  // Makes the next save fail because the folder is now a plain file.
  ReplaceFolderByAFile();
  EXPECT_THROW(store.Write(key::kFiles, QStringLiteral("/b.wav")), Failure) << "the caller learns of the failure";
  // Removes the blocking file.
  QFile::remove(Folder());
}

// The first background value blocks its producer; the second is replaced by the third while both
// wait, so the second producer never runs.
TEST_F(RealStore, BackgroundValuesAreMadeOffTheCallersThreadAndOnlyTheNewestWaitingOneIsWritten) {
  ThreadedSettingsStore store;
  store.Write(key::kOption1, QStringLiteral("1"));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::vector<std::thread::id> producers;
  std::mutex producersMutex;
  // The value and the blocking flag are copied into each producer; the vector, mutex and future
  // are shared by reference.
  const auto producer = [&](QString value, bool block) {
    return [&, value, block] {
      {
        const std::lock_guard lock(producersMutex);
        producers.push_back(std::this_thread::get_id());
      }
      if (block) released.wait();
      return value;
    };
  };
  // Held inside its producer until release is set.
  store.WriteInBackground(key::kFiles, producer(QStringLiteral("/first.wav"), true));
  // Wait until the first one runs, so the next two queue behind it.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    const std::lock_guard lock(producersMutex);
    return producers.size() == 1;
  }));
  // This one and the next queue behind the blocked one; only the newer one is made.
  store.WriteInBackground(key::kFiles, producer(QStringLiteral("/second.wav"), false));
  store.WriteInBackground(key::kFiles, producer(QStringLiteral("/third.wav"), false));
  // Lets the first producer finish; Flush then waits for the queued third value.
  release.set_value();
  store.Flush();
  EXPECT_TRUE(OnDisk(FilePath()).contains(QStringLiteral("Files=/third.wav"))) << OnDisk(FilePath()).toStdString();
  // Both producers that ran did so off the test thread.
  ASSERT_EQ(producers.size(), 2u) << "the value that was replaced while waiting is never made";
  for (std::thread::id id : producers) EXPECT_NE(id, std::this_thread::get_id());
}

// Values of two keys waiting together behind a long write: each key's newest value is saved, neither replaces
// the other.
TEST_F(RealStore, BackgroundValuesOfTwoKeysInOneBurstAreBothWritten) {
  // running shows that the first producer has started; release lets it finish.
  ThreadedSettingsStore store;
  std::promise<void> running;
  std::promise<void> release;
  // The future is captured by value so the producer does not depend on release's lifetime.
  store.WriteInBackground(key::kLastFolder, [&, released = release.get_future().share()] {
    running.set_value();
    released.wait();
    return QStringLiteral("/music");
  });
  // Guarantees the three writes below queue while the first is still running.
  running.get_future().wait();
  store.WriteInBackground(key::kFiles, [] { return QStringLiteral("/old.wav"); });
  store.WriteInBackground(key::kSnapshot, [] { return QStringLiteral("record"); });
  // Replaces the waiting "/old.wav" for the same key; the Snapshot value queued between them is
  // kept.
  store.WriteInBackground(key::kFiles, [] { return QStringLiteral("/new.wav"); });
  release.set_value();
  store.Flush();
  const QString text = OnDisk(FilePath());
  EXPECT_TRUE(text.contains(QStringLiteral("LastFolder=/music"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Files=/new.wav"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Snapshot=record"))) << text.toStdString();
}

// A failed background save does not throw, even from Flush; it leaves no lasting block, and the
// next background value is saved.
TEST_F(RealStore, FailedBackgroundWriteIsOnlyLoggedAndTheNextOneTriesAgain) {
  ThreadedSettingsStore store;
  store.Write(key::kFiles, QStringLiteral("/old.wav") + kListSeparator);
  ReplaceFolderByAFile();
  // Fails because the folder is a plain file.
  store.WriteInBackground(key::kFiles, [] { return QStringLiteral("/lost.wav"); });
  EXPECT_NO_THROW(store.Flush());
  // The folder path is free again, so the next save can recreate it.
  ASSERT_TRUE(QFile::remove(Folder()));
  store.WriteInBackground(key::kFiles, [] { return QStringLiteral("/new.wav"); });
  store.Flush();
  EXPECT_TRUE(OnDisk(FilePath()).contains(QStringLiteral("Files=/new.wav"))) << OnDisk(FilePath()).toStdString();
}

// Close saves both the deferred value and the background value.
TEST_F(RealStore, ClosingTheThreadedStoreWritesWhatIsPending) {
  {
    ThreadedSettingsStore store;
    store.WriteSoon(key::kVolumeLevel, QStringLiteral("17"));
    store.WriteInBackground(key::kFiles, [] { return QStringLiteral("/kept.wav"); });
    store.Close();
    // After Close a direct Write throws instead of saving.
    EXPECT_THROW(store.Write(key::kOption1, QStringLiteral("1")), Failure) << "a closed store writes nothing";
  }
  const QString text = OnDisk(FilePath());
  EXPECT_TRUE(text.contains(QStringLiteral("Volume%20Level=17"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Files=/kept.wav"))) << text.toStdString();
}
