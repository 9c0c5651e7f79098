// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlist/PlaylistCommands.h"

#include "PlaylistTestSupport.h"
#include "app/ErrorReport.h"
#include "app/Settings.h"

namespace tallowick {
namespace {

using test::FaultyFileSystem;
using test::ServicesFixture;
using test::ShownBox;
using test::TempTree;

class FolderButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.File("top.wav");
    tree_.File("skip.txt");
    tree_.Folder("sub");
    tree_.File("sub/low.WAV");
  }
  TempTree tree_;
  FaultyFileSystem fs_;
  ServicesFixture f_{fs_};
};

// The chosen folder's scan adds top.wav and sub/low.WAV but not skip.txt, so the extension match
// ignores letter case and reaches subfolders. The onProcess hook samples state while the scan
// runs: every sample must show the busy pointer and the new folder already stored, so the setting
// is written before the import starts. The pointer history then proves exactly one switch to busy
// and one back to default.
TEST_F(FolderButtonTest, ImportsUnderTheBusyPointerAfterStoringTheChoice) {
  f_.settings.values[key::kLastFolder] = QStringLiteral("/previous");
  f_.dialogs.chosenFolder = tree_.Root();
  QList<int> pointerDuringScan;
  QStringList lastFolderDuringScan;
  f_.events.onProcess = [&] {
    pointerDuringScan << f_.pointer.pointer;
    lastFolderDuringScan << f_.settings.values.value(key::kLastFolder);
  };

  AddFolder(f_.services);

  EXPECT_EQ(f_.dialogs.browseTitles, QStringList{"Please select folder:"});
  EXPECT_EQ(f_.dialogs.browseStarts, QStringList{"/previous"});
  EXPECT_EQ(f_.playlist.Entries(), (QStringList{tree_.Path("top.wav"), tree_.Path("sub/low.WAV")}));
  EXPECT_EQ(f_.settings.values.value(key::kLastFolder), tree_.Root());
  ASSERT_FALSE(pointerDuringScan.isEmpty());
  for (int pointer : pointerDuringScan) EXPECT_EQ(pointer, kPointerBusy);
  for (const QString &stored : lastFolderDuringScan) EXPECT_EQ(stored, tree_.Root());
  EXPECT_EQ(f_.pointer.history, (QList<int>{kPointerBusy, kPointerDefault}));
  EXPECT_TRUE(f_.boxes.shown.empty());
}

// chosenFolder is left unset, so the browse returns nothing, which this test treats as Cancel.
// Nothing may follow from it: no settings write, no playlist change, no pointer switch and no
// message box.
TEST_F(FolderButtonTest, CancelChangesNothing) {
  f_.settings.values[key::kLastFolder] = QStringLiteral("/previous");
  AddFolder(f_.services);
  EXPECT_TRUE(f_.settings.writes.isEmpty());
  EXPECT_EQ(f_.playlist.Count(), 0);
  EXPECT_TRUE(f_.pointer.history.isEmpty());
  EXPECT_TRUE(f_.boxes.shown.empty());
}

// A failing settings write produces one warning at the kPushButton2 location, yet both files are
// still imported and the pointer ends at default, so the write failure does not end the command.
TEST_F(FolderButtonTest, FailedStoreIsReportedAndTheImportStillRuns) {
  f_.dialogs.chosenFolder = tree_.Root();
  f_.settings.failWrites = true;
  AddFolder(f_.services);
  EXPECT_EQ(f_.Warnings(), QStringList{ErrorReportText(loc::kPushButton2, "Settings could not be saved", 104)});
  EXPECT_EQ(f_.playlist.Count(), 2);
  EXPECT_EQ(f_.pointer.pointer, kPointerDefault);
}

// "Clear List" pressed while the scan processes events is refused; afterwards it works.
TEST_F(FolderButtonTest, ClearListDuringTheScanIsRefused) {
  f_.playlist.Append(QStringLiteral("/before.wav"));
  f_.dialogs.chosenFolder = tree_.Root();
  // Each event-processing call during the scan presses Clear List while the pointer is busy, so
  // every one of those calls must leave the list alone. The earlier entry therefore stays first,
  // ahead of the imported files.
  f_.events.onProcess = [&] { ClearList(f_.services); };
  AddFolder(f_.services);
  EXPECT_EQ(f_.playlist.Entries(),
            (QStringList{QStringLiteral("/before.wav"), tree_.Path("top.wav"), tree_.Path("sub/low.WAV")}));
  // Without the hook the pointer is back at default, so this ClearList call must empty the list,
  // including the imported entries.
  f_.events.onProcess = nullptr;
  ClearList(f_.services);
  EXPECT_EQ(f_.playlist.Count(), 0);
}

TEST(ClearListTest, ClearsUnlessTheWindowIsBusy) {
  const struct {
    int pointer;
    int entries;
    int remaining;
  } cases[] = {{kPointerDefault, 3, 0}, {kPointerHand, 3, 0}, {kPointerBusy, 3, 3}, {kPointerDefault, 0, 0}};
  for (const auto &c : cases) {
    PosixFileSystem fs;
    ServicesFixture f(fs);
    // The same path is appended three times, so the playlist keeps duplicates and Count reflects
    // every Append.
    for (int i = 0; i < c.entries; ++i) f.playlist.Append(QStringLiteral("/same.wav"));
    f.pointer.pointer = c.pointer;
    ClearList(f.services);
    EXPECT_EQ(f.playlist.Count(), c.remaining) << c.pointer << " " << c.entries;
    EXPECT_TRUE(f.boxes.shown.empty());
  }
}

TEST(AddFilesTest, AppendsTheChosenPaths) {
  const struct {
    QStringList chosen;
    QStringList added;
  } cases[] = {
      {{}, {}},
      {{"/m/one file.wav"}, {"/m/one file.wav"}},
      {{"/m//odd.wav"}, {"/m//odd.wav"}},  // one file is appended unchanged
      {{"/m/a.wav", "/m/b.wav", "/m/c.txt", "/m/d.wav", "/m/e.wav"},
       {"/m/a.wav", "/m/b.wav", "/m/c.txt", "/m/d.wav", "/m/e.wav"}},
      {{"/a.wav", "/b.wav"}, {"/a.wav", "/b.wav"}},
      {{"/m/x.wav", "/m/x.wav"}, {"/m/x.wav", "/m/x.wav"}},
  };
  for (const auto &c : cases) {
    PosixFileSystem fs;
    ServicesFixture f(fs);
    // A pre-existing /m/x.wav shows that chosen files are appended after it, not put in its place.
    // The last case appends x.wav twice more without removing duplicates, and c.txt passes through
    // even though the filter names only .wav.
    f.playlist.Append(QStringLiteral("/m/x.wav"));
    f.dialogs.chosenFiles = c.chosen;
    AddFiles(f.services);
    EXPECT_EQ(f.playlist.Entries(), QStringList{"/m/x.wav"} + c.added) << c.chosen.join(u' ').toStdString();
    EXPECT_EQ(f.dialogs.openTitles, QStringList{"Add File(s) - Hold Ctrl or Shift to select multiple files"});
    EXPECT_EQ(f.dialogs.openFilters, QStringList{"WAV Files (*.wav)|*.wav|"});
    EXPECT_TRUE(f.boxes.shown.empty());
  }
}

TEST(AddFilesTest, ResultFormIsFolderThenNamesSeparatedByNul) {
  const QChar nul(0);
  EXPECT_EQ(FileDialogResultText({}), QString());
  EXPECT_EQ(FileDialogResultText({"/m/a.wav"}), QStringLiteral("/m/a.wav"));
  // With several files the form is their common folder without a trailing slash, then each bare
  // name, all separated by NUL. A single file stays as its full path.
  EXPECT_EQ(FileDialogResultText({"/m/a.wav", "/m/b.wav"}), QStringLiteral("/m") + nul + "a.wav" + nul + "b.wav");
  // When the folder is the root, "/" stays as it is, so the folder part is one character long.
  EXPECT_EQ(FileDialogResultText({"/a.wav", "/b.wav"}), QStringLiteral("/") + nul + "a.wav" + nul + "b.wav");
}

// The selection's one-string form must fit in 30,000 characters; otherwise the advice and nothing added.
TEST(AddFilesTest, SelectionLongerThanTheBufferAddsNothing) {
  const struct {
    int folderLength;
    int files;
    bool fits;
  } cases[] = {{100, 299, true}, {101, 299, false}, {2, 300, false}, {2, 299, true}};
  for (const auto &c : cases) {
    // Each name is 99 characters, 100 with its NUL.
    const QString folder = u'/' + QString(c.folderLength - 1, u'f');
    QStringList chosen;
    // Padding the number to 95 digits and adding ".wav" gives each name its 99 characters. The
    // folder is "/" plus folderLength − 1 letters, so it is exactly folderLength long.
    for (int i = 0; i < c.files; ++i) chosen << folder + u'/' + QStringLiteral("%1.wav").arg(i, 95, 10, QChar(u'0'));
    ASSERT_EQ(FileDialogResultText(chosen).size(), c.folderLength + 100 * c.files);

    PosixFileSystem fs;
    ServicesFixture f(fs);
    f.dialogs.chosenFiles = chosen;
    AddFiles(f.services);
    if (c.fits) {
      EXPECT_EQ(f.playlist.Entries(), chosen);
      EXPECT_TRUE(f.boxes.shown.empty());
    } else {
      EXPECT_EQ(f.playlist.Count(), 0);
      ASSERT_EQ(f.boxes.shown.size(), 1u);
      EXPECT_EQ(f.boxes.shown[0].kind, ShownBox::Information);
      EXPECT_EQ(f.boxes.shown[0].text, QStringLiteral("You've selected too many files to add.\r\rPlease try adding "
                                                      "via the \"Add All\" button."));
    }
  }
}

// A dialog failure other than too long a selection is shown as a warning at the kPushButton5
// location, and nothing is added.
TEST(AddFilesTest, OtherDialogFailuresAreReported) {
  PosixFileSystem fs;
  ServicesFixture f(fs);
  f.dialogs.openFailure = Failure(QStringLiteral("Dialog broke"), 32755);
  AddFiles(f.services);
  EXPECT_EQ(f.Warnings(), QStringList{ErrorReportText(loc::kPushButton5, "Dialog broke", 100)});
  EXPECT_EQ(f.playlist.Count(), 0);
}

// A drop keeps the shell's order: files where they stand, each folder's whole tree in its place.
TEST(DropTest, FilesAndFoldersMixed) {
  TempTree tree;
  tree.File("first.txt");
  tree.Folder("A");
  tree.File("A/x.txt");
  tree.File("A/~y.wav");
  tree.File("A/.hid");
  tree.Folder("A/sub");
  tree.File("A/sub/z.WAV");
  tree.File("A/sub/README");
  tree.Folder("B");
  tree.File("B/b.wav");
  FaultyFileSystem fs;
  ServicesFixture f(fs);
  // The hand pointer is set, and the empty pointer history below shows that a drop never changes
  // the pointer. The empty settings writes show that it stores no folder either.
  f.pointer.pointer = kPointerHand;

  AddDroppedPaths(f.services,
                  {tree.Path("first.txt"), tree.Path("A"), tree.Path("missing.wav"), tree.Path("B"), tree.Path("A")});

  // Folder A yields x.txt, then its subfolder's README and z.WAV. The expected list leaves out
  // ~y.wav and .hid, but unlike the folder button it keeps files of any extension. missing.wav is
  // kept although it does not exist, and A dropped twice is imported twice.
  const QStringList folderA{tree.Path("A/x.txt"), tree.Path("A/sub/README"), tree.Path("A/sub/z.WAV")};
  const QStringList expected = QStringList{tree.Path("first.txt")} + folderA +
                               QStringList{tree.Path("missing.wav"), tree.Path("B/b.wav")} + folderA;
  EXPECT_EQ(f.playlist.Entries(), expected);
  EXPECT_TRUE(f.boxes.shown.empty());
  EXPECT_TRUE(f.settings.writes.isEmpty());
  EXPECT_TRUE(f.pointer.history.isEmpty());
}

// A failure in the middle of a dropped folder's import (thrown here by what the scan lets the window handle after
// the first file) is reported; what was found before it stays, and the next path is handled.
TEST(DropTest, FailingPathIsReportedAndTheNextOneHandled) {
  TempTree tree;
  tree.Folder("A");
  tree.File("A/1.wav");
  tree.File("A/2.wav");
  tree.File("after.wav");
  PosixFileSystem fs;
  ServicesFixture f(fs);
  bool failed = false;
  // The hook throws once, as soon as the playlist holds exactly one entry, which is after A/1.wav.
  // The flag keeps it from throwing again while after.wav is handled. So A/2.wav is lost,
  // after.wav is still added, and a single warning is reported at kDropLocation.
  f.events.onProcess = [&] {
    if (failed || f.playlist.Count() != 1) return;
    failed = true;
    throw Failure(QStringLiteral("Injected failure"), 51);
  };
  AddDroppedPaths(f.services, {tree.Path("A"), tree.Path("after.wav")});
  EXPECT_EQ(f.playlist.Entries(), (QStringList{tree.Path("A/1.wav"), tree.Path("after.wav")}));
  EXPECT_EQ(f.Warnings(), QStringList{ErrorReportText(kDropLocation, "Injected failure", 100)});
}

}  // namespace
}  // namespace tallowick
