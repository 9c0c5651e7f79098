// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakes/FakePlatform.h"
#include "fakes/Unprivileged.h"
#include "platform/LocalPath.h"
#include "platform/PosixFileSystem.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>

namespace tallowick {
namespace {

// QTemporaryDir cannot remove names that are not UTF-8; remove the tree by its bytes.
void RemoveTree(const QString &path) {
  ::nftw(
      QFile::encodeName(path).constData(),
      [](const char *name, const struct stat *, int, FTW *) {
        ::remove(name);
        // Returning 0 keeps the walk going even when a remove fails. FTW_DEPTH visits a folder's
        // contents before the folder itself, so each folder is empty by the time it is removed.
        // FTW_PHYS removes links themselves instead of following them out of the tree. 16 is the
        // most folders nftw keeps open at once.
        return 0;
      },
      16, FTW_DEPTH | FTW_PHYS);
}

// Each test builds entries in a fresh temporary folder through raw POSIX calls on byte names, so
// links, FIFOs and names that are not UTF-8 can be made. It then checks PosixFileSystem's answers
// against them.
class PosixFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  // Runs before dir_ is destroyed, so the folder, whose root nftw also removes, is already gone
  // when QTemporaryDir tries.
  void TearDown() override { RemoveTree(dir_.path()); }

  // Path is the text form handed to the file system under test; Raw is the byte form the POSIX
  // helpers use. Both name the same entry whenever the relative name is UTF-8.
  QString Path(const QString &relative) const { return dir_.path() + u'/' + relative; }
  QByteArray Raw(const QByteArray &relative) const { return QFile::encodeName(dir_.path()) + '/' + relative; }

  // A fatal assertion inside a helper returns only from the helper, not from the test that called
  // it.
  void MakeFile(const QByteArray &relative) {
    const int fd = ::open(Raw(relative).constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0) << relative.constData();
    ::close(fd);
  }
  void MakeFolder(const QByteArray &relative) { ASSERT_EQ(::mkdir(Raw(relative).constData(), 0755), 0); }
  void MakeLink(const QByteArray &target, const QByteArray &relative) {
    // The target is stored as given and resolves relative to the link's own folder, so "song.wav"
    // points into the temporary folder and "nowhere" dangles.
    ASSERT_EQ(::symlink(target.constData(), Raw(relative).constData()), 0);
  }
  // A named pipe exists but is neither a regular file nor a folder.
  void MakeFifo(const QByteArray &relative) { ASSERT_EQ(::mkfifo(Raw(relative).constData(), 0644), 0); }

  QTemporaryDir dir_;
  PosixFileSystem fs_;
};

// A trailing slash gives the same answer as the bare name. A dangling link still has attributes, a
// FIFO has 0 rather than none, and only a missing name gives nullopt.
TEST_F(PosixFileSystemTest, AttributesFollowNamesAndFileTypes) {
  MakeFile("song.wav");
  MakeFile(".hidden.wav");
  MakeFolder("music");
  MakeFolder(".config");
  MakeLink("song.wav", "file-link");
  MakeLink("music", "folder-link");
  MakeLink("music", ".folder-link");
  MakeLink("nowhere", "dangling");
  MakeFifo("pipe.wav");

  const struct {
    const char *name;
    std::optional<std::uint32_t> attributes;
  } cases[] = {
      {"song.wav", 32},          {".hidden.wav", 34},    {"music", 16},       {"music/", 16},
      {".config", 22},           {".config/", 22},       {"file-link", 1056}, {"folder-link", 1040},
      {"folder-link/", 1040},    {".folder-link", 1046}, {"dangling", 1024},  {"pipe.wav", 0},
      {"missing", std::nullopt},
  };
  for (const auto &c : cases) EXPECT_EQ(fs_.Attributes(Path(QString::fromUtf8(c.name))), c.attributes) << c.name;
  // The root reads the same as a plain folder such as "music".
  EXPECT_EQ(fs_.Attributes(QStringLiteral("/")), 16u);
}

// FileExists is true for the folder and the FIFO, while IsExistingFile is true only for a regular
// file or a link to one. The dangling link fails both, so existence is judged through links.
TEST_F(PosixFileSystemTest, OnlyPathsResolvingToRegularFilesAreExistingFiles) {
  MakeFile("song.wav");
  MakeFolder("music");
  MakeLink("song.wav", "file-link");
  MakeLink("nowhere", "dangling");
  // Opening a FIFO for reading would block until a writer comes: the test would hang if it were opened.
  MakeFifo("pipe.wav");

  const struct {
    const char *name;
    bool existingFile;
    bool exists;
  } cases[] = {
      {"song.wav", true, true},  {"file-link", true, true},  {"music", false, true},
      {"pipe.wav", false, true}, {"dangling", false, false}, {"missing", false, false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(fs_.IsExistingFile(Path(QString::fromUtf8(c.name))), c.existingFile) << c.name;
    EXPECT_EQ(fs_.FileExists(Path(QString::fromUtf8(c.name))), c.exists) << c.name;
  }
  // A character device is no regular file.
  EXPECT_FALSE(fs_.IsExistingFile(QStringLiteral("/dev/null")));
  EXPECT_FALSE(fs_.IsExistingFile(QString()));
}

// The order ignores case and puts '.' before letters. "*.wav" takes in the dangling link and the
// FIFO but not the folder dir.wav. "*.*" also matches "readme", which has no dot. Only links that
// resolve to a folder count as subfolders.
TEST_F(PosixFileSystemTest, ListingsAreSortedIgnoringCaseAndSplitFilesFromFolders) {
  for (const char *name : {"b.wav", "A.WAV", "c.Wav", "readme", "notes.txt", ".dot.wav"}) MakeFile(name);
  MakeFolder("Zeta");
  MakeFolder("alpha");
  MakeFolder("dir.wav");
  MakeLink("alpha", "Beta-link");
  MakeLink("nowhere", "dangling.wav");
  MakeFifo("pipe.wav");

  EXPECT_EQ(fs_.ListFileNames(dir_.path(), QStringLiteral("*.wav")),
            (QStringList{".dot.wav", "A.WAV", "b.wav", "c.Wav", "dangling.wav", "pipe.wav"}));
  EXPECT_EQ(fs_.ListFileNames(dir_.path() + u'/', QStringLiteral("*.*")),
            (QStringList{".dot.wav", "A.WAV", "b.wav", "c.Wav", "dangling.wav", "notes.txt", "pipe.wav", "readme"}));
  EXPECT_EQ(fs_.SubFolderNames(dir_.path()), (QStringList{"alpha", "Beta-link", "dir.wav", "Zeta"}));
}

// A folder scan takes each file's attributes and whether it is an existing file from the listing alone: the
// answers must be the ones a look at the file's path gives.
TEST_F(PosixFileSystemTest, ListingWithAttributesAnswersAsALookAtEachPathDoes) {
  MakeFile("song.wav");
  MakeFile(".hidden.wav");
  MakeFolder("music");
  MakeLink("song.wav", "file-link.wav");
  MakeLink("music", "folder-link.wav");
  MakeLink("nowhere", "dangling.wav");
  MakeFifo("pipe.wav");
  // Its name as text is another path: the answers are about that path, which does not exist.
  MakeFile("bad\xff.wav");

  // The folder path is given with a trailing slash here, unlike the ListFileNames call it is
  // compared with.
  const std::vector<ListedFile> files = fs_.ListFilesWithAttributes(dir_.path() + u'/', QStringLiteral("*.wav"));
  QStringList names;
  for (const ListedFile &file : files) {
    names << file.name;
    EXPECT_EQ(file.attributes, fs_.Attributes(Path(file.name))) << file.name.toStdString();
    EXPECT_EQ(file.existingFile, fs_.IsExistingFile(Path(file.name))) << file.name.toStdString();
  }
  EXPECT_EQ(names, fs_.ListFileNames(dir_.path(), QStringLiteral("*.wav")));
  // Seven .wav entries exist; folder-link.wav resolves to a folder and is left out, which leaves
  // 6.
  ASSERT_EQ(names.size(), 6);
  // It comes first because '.' sorts before letters.
  EXPECT_EQ(files[0].attributes, 34u);  // .hidden.wav
  const auto at = [&](const char *name) {
    return *std::find_if(files.begin(), files.end(),
                         [&](const ListedFile &f) { return f.name == QLatin1String(name); });
  };
  EXPECT_TRUE(at("song.wav").existingFile);
  EXPECT_TRUE(at("file-link.wav").existingFile);
  EXPECT_FALSE(at("pipe.wav").existingFile);
  EXPECT_FALSE(at("dangling.wav").existingFile);

  // A file whose full path is too long for the system is no file to play, listed or not.
  QString deep = dir_.path();
  // Each 200-byte component stays under the per-name limit. Every mkdir path stays below PATH_MAX:
  // before the last step it is under PATH_MAX − 300, and a step adds 201 bytes.
  while (QFile::encodeName(deep).size() < PATH_MAX - 300) {
    deep += u'/' + QString(200, u'd');
    ASSERT_EQ(::mkdir(QFile::encodeName(deep).constData(), 0755), 0);
  }
  const QByteArray longName = QByteArray(250, 'f') + ".wav";
  // The file is made with openat relative to this descriptor, so no call ever takes its full path.
  const int folderFd = ::open(QFile::encodeName(deep).constData(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folderFd, 0);
  const int fileFd = ::openat(folderFd, longName.constData(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fileFd, 0);
  ::close(fileFd);
  const std::vector<ListedFile> deepFiles = fs_.ListFilesWithAttributes(deep, QStringLiteral("*.wav"));
  ASSERT_EQ(deepFiles.size(), 1u);
  EXPECT_EQ(deepFiles.front().name, QString::fromLatin1(longName));
  EXPECT_FALSE(deepFiles.front().existingFile);
  EXPECT_FALSE(fs_.IsExistingFile(deep + u'/' + QString::fromLatin1(longName)));
  // The temporary folder cannot remove it by its full path.
  ::unlinkat(folderFd, longName.constData(), 0);
  ::close(folderFd);
}

// One look at a path answers what a folder scan asks of a folder: its attributes and which folder it is.
TEST_F(PosixFileSystemTest, StatusAnswersAsAttributesAndIdentityDo) {
  // A dangling link still has a status, as it has attributes. Identity follows the link, so
  // "music" and "folder-link" share one.
  MakeFile("song.wav");
  MakeFolder("music");
  MakeFolder(".config");
  MakeLink("music", "folder-link");
  MakeLink("nowhere", "dangling");
  for (const char *name : {"song.wav", "music", "music/", ".config", "folder-link", "folder-link/", "dangling"}) {
    const QString path = Path(QString::fromUtf8(name));
    const auto status = fs_.Status(path);
    ASSERT_TRUE(status) << name;
    EXPECT_EQ(status->attributes, fs_.Attributes(path)) << name;
    EXPECT_EQ(status->identity, fs_.Identity(path)) << name;
  }
  EXPECT_EQ(fs_.Status(Path("missing")), std::nullopt);
  EXPECT_EQ(fs_.Status(Path("music"))->identity, fs_.Status(Path("folder-link"))->identity);
}

// A folder scan lists thousands of folders: each listing must give its folder back.
TEST_F(PosixFileSystemTest, ListingsLeaveNoFolderOpen) {
  // Counting /proc/self/fd is Linux-only. The loop runs 200 listings, so one leaked descriptor per
  // listing would far exceed the slack of 50.
  MakeFile("a.wav");
  MakeFolder("sub");
  const auto openDescriptors = [] { return QDir(QStringLiteral("/proc/self/fd")).count(); };
  const auto before = openDescriptors();
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(fs_.ListFileNames(dir_.path(), QStringLiteral("*.wav")).size(), 1);
    EXPECT_EQ(fs_.SubFolderNames(dir_.path()).size(), 1);
  }
  // Some slack for descriptors other threads of the test program may open meanwhile.
  EXPECT_LT(openDescriptors(), before + 50);
}

// '*' matches any run, including an empty one or one with dots, and '?' matches exactly one
// character. The whole name must match, and case is ignored for non-ASCII letters too.
TEST(WildcardTest, MatchesIgnoringCase) {
  const struct {
    const char *name;
    const char *pattern;
    bool matches;
  } cases[] = {
      {"song.wav", "*.wav", true},
      {"song.WAV", "*.wav", true},
      {"song.wave", "*.wav", false},
      {"song.wav.txt", "*.wav", false},
      {"a.b.wav", "*.wav", true},
      {"README", "*.*", true},
      {"x", "?", true},
      {"xy", "?", false},
      {"Ünïcode.WAV", "ü*.wav", true},
      {"track01.wav", "track??.wav", true},
      {"", "*", true},
      {"abc", "a*b*c", true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(MatchesWildcard(QString::fromUtf8(c.name), QString::fromUtf8(c.pattern)), c.matches)
        << c.name << " ~ " << c.pattern;
}

// PathToBytes must give back the original bytes from the text the scan returned, so a listed name
// can be used as a path again.
TEST_F(PosixFileSystemTest, NamesThatAreNotUtf8KeepTheirBytesThroughAScan) {
  MakeFolder("dir\xfe");
  MakeFile("dir\xfe/caf\xe9 latin1.wav");
  const QStringList folders = fs_.SubFolderNames(dir_.path());
  ASSERT_EQ(folders.size(), 1);
  EXPECT_EQ(PathToBytes(folders.front()), "dir\xfe");
  const QString folder = Path(folders.front());
  const QStringList files = fs_.ListFileNames(folder, QStringLiteral("*.wav"));
  ASSERT_EQ(files.size(), 1);
  const QString file = folder + u'/' + files.front();
  EXPECT_EQ(PathToBytes(file), Raw("dir\xfe/caf\xe9 latin1.wav"));
  const std::vector<ListedFile> listed = fs_.ListFilesWithAttributes(folder, QStringLiteral("*.wav"));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed.front().name, files.front());
  EXPECT_EQ(listed.front().attributes, std::optional<std::uint32_t>(kAttrArchive));
  EXPECT_TRUE(listed.front().existingFile);
  // Asked right after the listing and again from the disk, as the import and then the player ask.
  EXPECT_TRUE(fs_.IsExistingFile(file));
  EXPECT_EQ(fs_.Attributes(file), std::optional<std::uint32_t>(kAttrArchive));
  // New instances rule out any answer kept by fs_ from its listing.
  EXPECT_TRUE(PosixFileSystem().FileExists(file));
  EXPECT_TRUE(PosixFileSystem().IsExistingFile(file));
  // Writing the raw byte's character as U+FFFD names a different path, which does not exist.
  EXPECT_FALSE(PosixFileSystem().FileExists(QString(file).replace(QChar(RawByteChar(0xE9)), QChar(0xFFFD))));
}

// A missing folder and a regular file used as a folder both map to the same number, which matches
// ENOENT and ENOTDIR sharing 76 below.
TEST_F(PosixFileSystemTest, ListingFailuresCarryTheProgramsNumbers) {
  MakeFile("file");
  for (const QString &folder : {Path("missing"), Path("file")}) {
    try {
      fs_.SubFolderNames(folder);
      ADD_FAILURE() << "listing " << folder.toStdString() << " should fail";
    } catch (const Failure &failure) {
      EXPECT_EQ(failure.Number(), kErrPathNotFound);
      EXPECT_EQ(failure.Description(), QStringLiteral("Path not found"));
    }
  }
  EXPECT_THROW(fs_.ListFileNames(Path("missing"), QStringLiteral("*")), Failure);
}

// Permission errors share one number and not-found errors share another. Any other errno passes
// through unchanged, with its strerror text in the local 8-bit encoding.
TEST(FailureFromErrnoTest, MapsErrnoValues) {
  const struct {
    int error;
    int number;
  } cases[] = {{EACCES, 70}, {EPERM, 70}, {ENOENT, 76}, {ENOTDIR, 76}, {EIO, EIO}, {ELOOP, ELOOP}};
  for (const auto &c : cases) EXPECT_EQ(FailureFromErrno(c.error).Number(), c.number) << c.error;
  EXPECT_EQ(FailureFromErrno(EACCES).Description(), QStringLiteral("Permission denied"));
  EXPECT_EQ(FailureFromErrno(EIO).Description(), QString::fromLocal8Bit(std::strerror(EIO)));
}

TEST_F(PosixFileSystemTest, DeniedFolderFailsWithPermissionDenied) {
  MakeFolder("denied");
  ASSERT_EQ(::chmod(Raw("denied").constData(), 0700), 0);
  // Lets a process under another user pass through the temporary folder to reach "denied".
  ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
  // Root ignores permission bits, so as root the folder keeps mode 0700 but belongs to root, and
  // only the unprivileged run is refused.
  const bool root = ::geteuid() == 0;
  if (root)
    ASSERT_EQ(::chown(Raw("denied").constData(), 0, 0), 0);
  else
    ASSERT_EQ(::chmod(Raw("denied").constData(), 0000), 0);

  const QString denied = Path("denied");
  // Returns the failure's number, or 0 if the listing did not throw.
  const int number = test::RunUnprivileged([&] {
    try {
      PosixFileSystem fs;
      fs.SubFolderNames(denied);
    } catch (const Failure &failure) {
      return failure.Number();
    }
    return 0;
  });
  // Restored before any assertion can end the test, so TearDown can still empty the folder.
  if (!root) ::chmod(Raw("denied").constData(), 0700);
  ASSERT_NE(number, test::kCouldNotDropPrivileges) << "could not drop privileges";
  EXPECT_EQ(number, kErrPermissionDenied);
}

// Only slash-only paths are the root; an empty or relative path is not. Identity names the folder
// itself, so a path and a link to it agree, and a missing path has none.
TEST(PosixFileSystemIdentityTest, RootAndIdentity) {
  PosixFileSystem fs;
  const struct {
    const char *path;
    bool root;
  } cases[] = {{"/", true}, {"//", true}, {"/tmp", false}, {"", false}, {"tmp/", false}};
  for (const auto &c : cases) EXPECT_EQ(fs.IsRootFolder(QString::fromUtf8(c.path)), c.root) << c.path;

  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("a")));
  ASSERT_EQ(::symlink("a", QFile::encodeName(dir.path() + QStringLiteral("/link")).constData()), 0);
  const auto viaFolder = fs.Identity(dir.path() + QStringLiteral("/a/"));
  const auto viaLink = fs.Identity(dir.path() + QStringLiteral("/link/"));
  ASSERT_TRUE(viaFolder && viaLink);
  EXPECT_EQ(*viaFolder, *viaLink);
  EXPECT_NE(*viaFolder, *fs.Identity(dir.path()));
  EXPECT_FALSE(fs.Identity(dir.path() + QStringLiteral("/missing")));
}

}  // namespace
}  // namespace tallowick
