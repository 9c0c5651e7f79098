// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlist/AddFolder.h"

#include "PlaylistTestSupport.h"
#include "app/ErrorReport.h"
#include "platform/LocalPath.h"

#include <QDir>
#include <QMap>
#include <functional>

namespace tallowick {
namespace {

using test::FaultyFileSystem;
using test::ServicesFixture;
using test::TempTree;

// Each case runs one path through NormalizePath and expects the listed text. A run of three or
// four slashes inside a path comes out as two, not one, because doubled slashes are not collapsed
// again by a second pass. A path with no doubled slash, and the empty string, come back unchanged.
TEST(NormalizePathTest, CollapsesDoubledSlashesInOnePass) {
  const struct {
    const char *in;
    const char *out;
  } cases[] = {
      {"/music/a.wav", "/music/a.wav"},
      {"//a.wav", "/a.wav"},  // the root joined with "/" and a name
      {"/music//a.wav", "/music/a.wav"},
      {"/m////a", "/m//a"},  // four become two: no rescan
      {"/m///a", "/m//a"},   // three become two
      {"////net/share//x", "/net/share/x"},
      {"relative//x", "relative/x"},
      {"a///b", "a//b"},
      {"///", "/"},
      {"", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(NormalizePath(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// Tab, a question mark, DEL (0x7F), the C1 controls 0x85 and 0x9F, and a lone high surrogate are
// unsafe. Accented, CJK and emoji names, the empty string and the no-break space 0xA0 pass.
TEST(IsUnsafeNameTest, RejectsControlsQuestionMarksAndUndecodableNames) {
  const struct {
    QString name;
    bool unsafe;
  } cases[] = {
      {QStringLiteral("Music"), false},
      {QString(), false},
      {QString::fromUtf8("Müsik ünd Späß"), false},
      {QString::fromUtf8("日本語"), false},
      {QString::fromUtf8("emoji \xF0\x9F\x8E\xB5"), false},
      {QStringLiteral("tab\there"), true},
      {QStringLiteral("why?"), true},
      {QString(QChar(0x7F)), true},
      {QString(QChar(0x85)), true},
      {QString(QChar(0x9F)), true},
      {QString(QChar(0xA0)), false},
      {QFile::decodeName("bad\xff"), true},
      {PathFromBytes("bad\xff caf\xe9"), false},
      {QString(QChar(0xD800)) + u'x', true},
  };
  // A name built with QFile::decodeName from bytes that are not UTF-8 counts as unsafe, but
  // similar bytes read through PathFromBytes do not, so the conversion a caller uses decides the
  // answer.
  for (const auto &c : cases) EXPECT_EQ(IsUnsafeName(c.name), c.unsafe) << c.name.toStdString();
}

// Every hazard at once, imported as the button does: only the expected files, in this order.
TEST(ImportFolderTreeTest, RealTreeWithEveryHazard) {
  // The tree mixes files the import must keep with ones it must pass over: a tilde file, dot
  // names, a wrong extension, a fifo, a dangling link, a link back to the root, a folder whose
  // listing fails, and names whose bytes are not UTF-8.
  TempTree tree;
  tree.File("a.wav");
  tree.File("B.WAV");
  tree.File("~tmp.wav");
  tree.File(".hidden.wav");
  tree.File("notes.txt");
  // The fifo matches the pattern by name, yet it is absent from the expected list, as is the
  // dangling link below.
  tree.Fifo("x.wav");
  tree.Link("nowhere.wav", "dangling.wav");
  // A link to a file that exists is kept under the link's own name.
  tree.Link("a.wav", "link.wav");
  tree.File("bad\xff.wav");
  tree.Folder("sub");
  tree.File("sub/c.wav");
  // The loop points back at the root, and every expected file appears once, so the walk does not
  // search a folder it has already searched.
  tree.Link("..", "sub/loop");
  tree.Folder("sub/deeper");
  tree.File("sub/deeper/d.WAV");
  tree.Folder(".dotdir");
  tree.File(".dotdir/e.wav");
  tree.Folder("Denied");
  tree.File("Denied/f.wav");
  tree.Folder("dir\xfe");
  tree.File("dir\xfe/g.wav");
  tree.Folder("zed");
  tree.File("zed/h.wav");
  // A folder starting with a tilde is still searched, although the tilde file at the root is left
  // out.
  tree.Folder("zed/~tilde");
  tree.File("zed/~tilde/i.wav");

  FaultyFileSystem fs;
  // Listing "Denied" fails with kErrPermissionDenied, which drops the folder and its f.wav without
  // showing any message box.
  fs.listingFailures[tree.Path("Denied")] = kErrPermissionDenied;
  ServicesFixture f(fs);
  ImportFolderTree(f.services.ForImport(), tree.Root(), QStringLiteral("*.wav"));

  // The start folder's files come first, sorted without regard to case, so "B.WAV" sits between
  // "a.wav" and "bad". The subfolders' files follow level by level, each level in folder-name
  // order, so the two deepest files come last.
  const QStringList expected{
      tree.Path("a.wav"),
      tree.Path("B.WAV"),
      tree.Path(PathFromBytes("bad\xff.wav")),
      tree.Path("link.wav"),
      tree.Path(PathFromBytes("dir\xfe/g.wav")),
      tree.Path("sub/c.wav"),
      tree.Path("zed/h.wav"),
      tree.Path("sub/deeper/d.WAV"),
      tree.Path("zed/~tilde/i.wav"),
  };
  EXPECT_EQ(f.playlist.Entries(), expected);
  EXPECT_TRUE(f.boxes.shown.empty());
  // The scan must have let the window handle events at least once while it ran.
  EXPECT_GT(f.events.calls, 0);
}

// How a folder that fails its search fares: 70 and 76 drop it with its files, others leave it in silently.
TEST(GetSubDirectoriesTest, SearchFailuresFollowTheErrorNumber) {
  // Only the error number decides the outcome. Both named errors drop folder "a" together with
  // a/1.wav, while 5 and EIO keep a/1.wav. In every case a/inner's 2.wav is missing, because the
  // failed search never reached it.
  const struct {
    int number;
    bool ownFilesImported;
  } cases[] = {{kErrPermissionDenied, false}, {kErrPathNotFound, false}, {5, true}, {EIO, true}};
  for (const auto &c : cases) {
    TempTree tree;
    tree.Folder("a");
    tree.File("a/1.wav");
    tree.Folder("a/inner");
    tree.File("a/inner/2.wav");
    tree.Folder("b");
    tree.File("b/3.wav");
    FaultyFileSystem fs;
    fs.subFoldersOnly = true;
    fs.listingFailures[tree.Path("a")] = c.number;
    ServicesFixture f(fs);
    ImportFolderTree(f.services.ForImport(), tree.Root(), QStringLiteral("*.wav"));

    QStringList expected;
    if (c.ownFilesImported) expected << tree.Path("a/1.wav");
    expected << tree.Path("b/3.wav");
    EXPECT_EQ(f.playlist.Entries(), expected) << c.number;
    EXPECT_TRUE(f.boxes.shown.empty()) << c.number;
  }
}

// Each found folder is appended with a trailing slash. With recursion on, the list comes out
// breadth first with names sorted within a level, and ".git" and everything below it are left out.
TEST(GetSubDirectoriesTest, SetHoldsFoldersLevelByLevel) {
  TempTree tree;
  for (const char *folder : {"b", "a", "a/y", "a/x", "b/z", "b/z/deep", ".git", ".git/objects"}) tree.Folder(folder);
  PosixFileSystem fs;
  ServicesFixture f(fs);
  QStringList set{tree.Root() + u'/'};
  VisitedFolders visited;
  // The set is both input and output: it starts holding the root and grows in place.
  GetSubDirectories2016(f.services.ForImport(), set, true, visited);
  const QString r = tree.Root();
  EXPECT_EQ(set, (QStringList{r + "/", r + "/a/", r + "/b/", r + "/a/x/", r + "/a/y/", r + "/b/z/", r + "/b/z/deep/"}));

  QStringList oneLevel{tree.Root() + u'/'};
  VisitedFolders fresh;
  // With recursion off, only the root's direct subfolders are appended.
  GetSubDirectories2016(f.services.ForImport(), oneLevel, false, fresh);
  EXPECT_EQ(oneLevel, (QStringList{r + "/", r + "/a/", r + "/b/"}));
}

TEST(GetSubDirectoriesTest, ASubfolderWhosePathReachesTheLimitIsLeftOut) {
  TempTree tree;
  // Folders one below the other down to a parent whose subfolders can end just below and at the limit.
  QByteArray parent;
  const auto parentBytes = [&] { return QFile::encodeName(tree.Root()).size() + 1 + parent.size(); };
  // Each step adds 151 bytes, a slash and 150 'd's. The loop stops once another step would leave
  // under 60 bytes for the last name, so the final room is between 60 and 210 bytes.
  while (parentBytes() + 151 <= kPathLimitBytes - 3 - 60) {
    parent += (parent.isEmpty() ? QByteArray() : QByteArray("/")) + QByteArray(150, 'd');
    tree.Folder(parent);
  }
  // parentBytes counts the root, a slash and parent, and p adds one more slash. A kept name of
  // room bytes then gives parentBytes + 1 + room + 1, which is kPathLimitBytes - 1, and left gives
  // one byte more, as the asserts check.
  const qsizetype room = kPathLimitBytes - 3 - parentBytes();  // a name that makes "parent/name/" one byte short
  const QByteArray kept(room, 'k');
  const QByteArray left(room + 1, 'l');
  tree.Folder(parent + '/' + kept);
  tree.Folder(parent + '/' + left);
  const QString p = tree.Path(QString::fromLatin1(parent)) + u'/';
  ASSERT_EQ(QFile::encodeName(p + QString::fromLatin1(kept) + u'/').size(), kPathLimitBytes - 1);
  ASSERT_EQ(QFile::encodeName(p + QString::fromLatin1(left) + u'/').size(), kPathLimitBytes);

  PosixFileSystem fs;
  ServicesFixture f(fs);
  QStringList set{p};
  VisitedFolders visited;
  GetSubDirectories2016(f.services.ForImport(), set, true, visited);
  // A subfolder path, trailing slash included, must stay shorter than kPathLimitBytes. The one at
  // limit minus one is kept, and the one at the limit is dropped without a message.
  EXPECT_EQ(set, (QStringList{p, p + QString::fromLatin1(kept) + u'/'}));
  EXPECT_TRUE(f.boxes.shown.empty());
}

// The disk changes while the scan runs: what is gone is passed over without a message, the rest is imported.
TEST(ImportFolderTreeTest, AFolderDeletedOrRenamedDuringTheScanIsPassedOver) {
  // Both of the first two moments hook the point just after a folder's subfolder names are read,
  // and differ only in which folder triggers the change. The third hooks the file listing.
  enum When { AfterItsParentListedIt, WhileItIsSearched, BeforeItsFilesAreListed };
  struct Case {
    const char *name;
    When when;
    const char *folder;  // the folder whose listing is the moment
    std::function<void(TempTree &)> change;
    QStringList imported;
  };
  // Each helper returns the change to run on the tree at the chosen moment, so every case can
  // build a fresh tree first.
  const auto removeTree = [](const char *relative) {
    return [relative](TempTree &t) { QDir(t.Path(QString::fromLatin1(relative))).removeRecursively(); };
  };
  const auto rename = [](const char *from, const char *to) { return [=](TempTree &t) { t.Rename(from, to); }; };
  const Case cases[] = {
      {"deleted after its parent listed it",
       AfterItsParentListedIt,
       "",
       removeTree("b"),
       {"top.wav", "a/1.wav", "c/4.wav"}},
      // The new name comes after the parent's listing: it is not seen.
      {"renamed after its parent listed it",
       AfterItsParentListedIt,
       "",
       rename("b", "z"),
       {"top.wav", "a/1.wav", "c/4.wav"}},
      {"renamed while it is searched", WhileItIsSearched, "b", rename("b", "z"), {"top.wav", "a/1.wav", "c/4.wav"}},
      // The walk's earlier look at it no longer holds: its files are listed from the disk as it is now.
      {"deleted while the folders below it are searched",
       WhileItIsSearched,
       "b/inner",
       removeTree("b"),
       {"top.wav", "a/1.wav", "c/4.wav"}},
      {"deleted after the walk",
       BeforeItsFilesAreListed,
       "",
       removeTree("c"),
       {"top.wav", "a/1.wav", "b/2.wav", "b/inner/3.wav"}},
      {"renamed after the walk",
       BeforeItsFilesAreListed,
       "",
       rename("a", "y"),
       {"top.wav", "b/2.wav", "c/4.wav", "b/inner/3.wav"}},
  };
  for (const Case &c : cases) {
    TempTree tree;
    for (const char *folder : {"a", "b", "b/inner", "c"}) tree.Folder(folder);
    for (const char *file : {"top.wav", "a/1.wav", "b/2.wav", "b/inner/3.wav", "c/4.wav"}) tree.File(file);
    FaultyFileSystem fs;
    // An empty folder name selects the root's own listing as the moment.
    const QString moment = *c.folder ? tree.Path(QString::fromLatin1(c.folder)) : tree.Root();
    bool changed = false;
    // The change runs only the first time the hook reports the chosen folder. The assert after the
    // import proves that moment was actually reached.
    const auto changeOnce = [&](const QString &folder) {
      if (changed || folder != moment) return;
      changed = true;
      c.change(tree);
    };
    // A change made just before the root's files are listed still removes c/4.wav, while b/inner's
    // file is kept. This shows that the walk has already found every folder by then and that files
    // are listed afterwards.
    if (c.when == BeforeItsFilesAreListed) {
      fs.beforeListFileNames = changeOnce;
    } else {
      fs.afterSubFolderNames = changeOnce;
    }
    ServicesFixture f(fs);
    ImportFolderTree(f.services.ForImport(), tree.Root(), QStringLiteral("*.wav"));
    ASSERT_TRUE(changed) << c.name;
    QStringList expected;
    for (const QString &file : c.imported) expected << tree.Path(file);
    // The files of a folder that is gone or renamed are missing, and the new name is never
    // searched.
    EXPECT_EQ(f.playlist.Entries(), expected) << c.name;
    EXPECT_TRUE(f.boxes.shown.empty()) << c.name;
  }
}

// A link to a folder is searched like the folder, once: a second way to a folder already searched is not taken
// again, and a hidden link counts as a hidden system folder.
TEST(ImportFolderTreeTest, LinksToASiblingAndToAFolderOutsideTheTree) {
  TempTree outside;
  outside.File("o.wav");
  outside.Folder("sub");
  outside.File("sub/s.wav");
  TempTree tree;
  tree.Folder("alpha");
  tree.File("alpha/1.wav");
  // "beta" leads to the folder already searched as "alpha", so alpha/1.wav is added only once.
  tree.Link("alpha", "beta");
  tree.Link(QFile::encodeName(outside.Root()), "gamma");
  // This link leads to the same outside folder as "gamma" but, being hidden, contributes nothing.
  tree.Link(QFile::encodeName(outside.Root()), ".hidden");
  PosixFileSystem fs;
  ServicesFixture f(fs);
  ImportFolderTree(f.services.ForImport(), tree.Root(), QStringLiteral("*.wav"));
  // Outside files are listed under the link's path, "gamma/...", not under the outside folder's
  // real path.
  EXPECT_EQ(f.playlist.Entries(),
            (QStringList{tree.Path("alpha/1.wav"), tree.Path("gamma/o.wav"), tree.Path("gamma/sub/s.wav")}));
  EXPECT_TRUE(f.boxes.shown.empty());
}

// A hidden system folder chosen as the start keeps its own files but is not searched.
TEST(ImportFolderTreeTest, HiddenSystemStartFolderIsListedButNotSearched) {
  TempTree tree;
  tree.Folder(".cache");
  tree.File(".cache/own.wav");
  tree.Folder(".cache/below");
  tree.File(".cache/below/deep.wav");
  PosixFileSystem fs;
  ServicesFixture f(fs);
  // Starting at ".cache" adds its own file, but nothing from ".cache/below".
  ImportFolderTree(f.services.ForImport(), tree.Path(".cache"), QStringLiteral("*.wav"));
  EXPECT_EQ(f.playlist.Entries(), QStringList{tree.Path(".cache/own.wav")});
}

TEST(ImportFolderTreeTest, ImportingTwiceAddsEveryFileTwice) {
  TempTree tree;
  tree.File("one.wav");
  tree.Folder("two");
  tree.File("two/two.wav");
  PosixFileSystem fs;
  ServicesFixture f(fs);
  ImportFolderTree(f.services.ForImport(), tree.Root(), QStringLiteral("*.wav"));
  ImportFolderTree(f.services.ForImport(), tree.Root(), QStringLiteral("*.wav"));
  const QStringList once{tree.Path("one.wav"), tree.Path("two/two.wav")};
  // Nothing is deduplicated: the second import appends both files again after the first two.
  EXPECT_EQ(f.playlist.Entries(), once + once);
}

// Lets the window handle events only every few times the scan asks, as the real one does on a time budget.
class PacedEvents : public IEventProcessor {
 public:
  explicit PacedEvents(int every) : every_(every) {}
  // An every of 0 never reports due. Otherwise each call counts one ask, and with every 3 the asks
  // numbered 3, 6, 9 and so on are due. asks_ is mutable because Due is const yet must count.
  bool Due() const override { return every_ > 0 && ++asks_ % every_ == 0; }
  void ProcessEvents() override {
    if (onProcess) onProcess();
  }
  std::function<void()> onProcess;

 private:
  int every_;
  mutable int asks_ = 0;
};

// The list takes the files in batches, yet whatever runs while the scan lets events through finds every file
// found so far already in it: a second import started then appends after them and before the rest.
TEST(ImportFolderTreeTest, FilesReachTheListInBatchesBeforeTheWindowLooks) {
  TempTree tree;
  for (const char *folder : {"a", "b", "b/c"}) tree.Folder(folder);
  for (const char *file : {"1.wav", "2.wav", "a/3.wav", "a/4.wav", "a/5.wav", "b/6.wav", "b/c/7.wav", "b/c/8.wav"})
    tree.File(file);
  TempTree other;
  other.File("x.wav");
  other.File("y.wav");
  PosixFileSystem fs;
  // A run with the fixture's own events gives the reference order of the eight files.
  ServicesFixture plain(fs);
  ImportFolderTree(plain.services.ForImport(), tree.Root(), QStringLiteral("*.wav"));
  const QStringList inOrder = plain.playlist.Entries();
  ASSERT_EQ(inOrder.size(), 8);

  // every 0 never lets events through, 1 lets them through on each ask, and 3 and 5 fall between.
  for (const int every : {0, 1, 3, 5}) {
    ServicesFixture f(fs);
    PacedEvents events(every);
    int insertions = 0;
    QObject::connect(&f.playlist, &QAbstractItemModel::rowsInserted, [&] { ++insertions; });
    qsizetype before = -1;
    // At the first event pass after the list has entries, another import runs once, and the list
    // size at that moment is kept in before.
    events.onProcess = [&] {
      if (before >= 0 || f.playlist.Count() == 0) return;
      before = f.playlist.Count();
      // The nested import uses the fixture's events rather than the PacedEvents object, so this
      // handler is not entered again.
      ImportFolderTree({fs, f.events, f.boxes, f.playlist}, other.Root(), QStringLiteral("*.wav"));
    };
    ImportFolderTree({fs, events, f.boxes, f.playlist}, tree.Root(), QStringLiteral("*.wav"));
    const QStringList nested{other.Path("x.wav"), other.Path("y.wav")};
    // Without any event pass, the whole import reaches the list as a single insertion.
    if (every == 0) {
      EXPECT_EQ(f.playlist.Entries(), inOrder);
      EXPECT_EQ(insertions, 1) << "one change for the whole import";
      continue;
    }
    ASSERT_GT(before, 0) << every;
    // The nested files sit right after the first before entries, which proves those entries were
    // already in the list when events ran.
    EXPECT_EQ(f.playlist.Entries(), inOrder.mid(0, before) + nested + inOrder.mid(before)) << every;
    if (every > 1) {
      // Fewer than ten insertions for ten files show batching. With every 1 no bound is checked.
      EXPECT_LT(insertions, 8 + 2) << every;
    }
  }
}

// A file system holding only what the test names, so the real root folder can be imported.
class MemoryFileSystem : public IFileSystem {
 public:
  MemoryFileSystem(QStringList folders, QStringList files) : folders_(std::move(folders)), files_(std::move(files)) {}
  bool FileExists(const QString &path) override { return IsFile(path) || IsDir(path); }
  std::optional<std::uint32_t> Attributes(const QString &path) override {
    if (IsDir(path)) return kAttrFolder;
    if (IsFile(path)) return kAttrArchive;
    return std::nullopt;
  }
  bool IsExistingFile(const QString &path) override { return IsFile(path); }
  QStringList ListFileNames(const QString &folder, const QString &pattern) override {
    QStringList names;
    for (const QString &file : files_)
      if (Parent(file) == Key(folder) && MatchesWildcard(Name(file), pattern)) names << Name(file);
    return names;
  }
  QStringList SubFolderNames(const QString &folder) override {
    // An unknown folder throws with kErrPathNotFound, as searching a missing folder does on disk.
    if (!IsDir(folder)) throw Failure(QStringLiteral("Path not found"), kErrPathNotFound);
    QStringList names;
    for (const QString &dir : folders_)
      if (dir != u"/" && Parent(dir) == Key(folder)) names << Name(dir);
    return names;
  }
  bool IsRootFolder(const QString &path) override { return Key(path) == u"/"; }
  std::optional<FolderIdentity> Identity(const QString &path) override {
    const qsizetype at = folders_.indexOf(Key(path));
    if (at < 0) return std::nullopt;
    // The first field is fixed at 1 and the second is the folder's index in folders_, so each
    // listed folder gets a distinct identity.
    return FolderIdentity{1, static_cast<std::uint64_t>(at)};
  }

 private:
  // Runs of slashes are collapsed by repeated replacing, and a trailing slash is dropped except on
  // "/" itself, so "/Music//" and "/Music" find the same entry.
  static QString Key(const QString &path) {
    QString key = path;
    while (key.contains(QStringLiteral("//"))) key.replace(QStringLiteral("//"), QStringLiteral("/"));
    if (key.size() > 1 && key.endsWith(u'/')) key.chop(1);
    return key;
  }
  static QString Parent(const QString &path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    // A slash at index 0 means the parent is the root. For example, "/a.wav" gives "/" and
    // "/Music/b.wav" gives "/Music".
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
  }
  static QString Name(const QString &path) { return path.mid(path.lastIndexOf(u'/') + 1); }
  bool IsDir(const QString &path) const { return folders_.contains(Key(path)); }
  bool IsFile(const QString &path) const { return files_.contains(Key(path)); }

  QStringList folders_;
  QStringList files_;
};

TEST(ImportFolderTreeTest, RootFolderGivesSingleSlashes) {
  MemoryFileSystem fs({"/", "/Music", "/Music/Old"}, {"/a.wav", "/Music/b.wav", "/Music/Old/c.WAV", "/x.txt"});
  ServicesFixture f(fs);
  ImportFolderTree(f.services.ForImport(), QStringLiteral("/"), QStringLiteral("*.wav"));
  // Joining names onto "/" must give "/a.wav", not "//a.wav". "x.txt" fails the pattern, while
  // "c.WAV" matches "*.wav" despite its case.
  EXPECT_EQ(f.playlist.Entries(), (QStringList{"/a.wav", "/Music/b.wav", "/Music/Old/c.WAV"}));
}

TEST(ImportFolderTreeTest, MissingStartFolderAddsNothingAndShowsNothing) {
  TempTree tree;
  PosixFileSystem fs;
  ServicesFixture f(fs);
  ImportFolderTree(f.services.ForImport(), tree.Path("gone"), QStringLiteral("*.wav"));
  EXPECT_EQ(f.playlist.Count(), 0);
  EXPECT_TRUE(f.boxes.shown.empty());
}

// Results come sorted without regard to case, and the fifo and the dangling link are dropped. A
// trailing slash or an upper-case pattern gives the same list, and a missing or denied folder
// yields an empty list rather than a failure.
TEST(ListFilesTest, KeepsOpenableFilesAndIsEmptyForUnreadableFolders) {
  TempTree tree;
  tree.File("b.wav");
  tree.File("A.wav");
  tree.Fifo("c.wav");
  tree.Link("nowhere", "d.wav");
  FaultyFileSystem fs;
  EXPECT_EQ(ListFiles(fs, tree.Root(), QStringLiteral("*.wav")), (QStringList{"A.wav", "b.wav"}));
  EXPECT_EQ(ListFiles(fs, tree.Root() + u'/', QStringLiteral("*.WAV")), (QStringList{"A.wav", "b.wav"}));
  EXPECT_TRUE(ListFiles(fs, tree.Path("missing"), QStringLiteral("*.*")).isEmpty());
  fs.listingFailures[tree.Root()] = kErrPermissionDenied;
  EXPECT_TRUE(ListFiles(fs, tree.Root(), QStringLiteral("*.*")).isEmpty());
}

TEST(BrowseForFolderTest, KeepsStartFolderAndCutsAtNul) {
  test::FakeDialogs dialogs;
  dialogs.chosenFolder = QStringLiteral("/home/u/Music") + QChar(0) + QStringLiteral("junk");
  // Text after a NUL in the chosen folder is cut off, and the start folder reaches the dialog
  // unchanged.
  EXPECT_EQ(BrowseForFolder(dialogs, kFolderDialogTitle, QStringLiteral("/start")), QStringLiteral("/home/u/Music"));
  // kFolderDialogTitle is shown as this text.
  EXPECT_EQ(dialogs.browseTitles, QStringList{"Please select folder:"});
  EXPECT_EQ(dialogs.browseStarts, QStringList{"/start"});
}

}  // namespace
}  // namespace tallowick
