// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fakes and helpers for the playlist procedures: the window pointer, file systems with injected
// faults, and real temporary trees built byte by byte.
#include "fakes/FakePlatform.h"
#include "platform/Dialogs.h"
#include "platform/PosixFileSystem.h"
#include "playlist/PlaylistServices.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <ostream>

// Readable failure messages for texts and lists of texts.
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList &texts, std::ostream *out) {
  *out << "{";
  for (const QString &text : texts) *out << "\n  \"" << text.toStdString() << '"';
  *out << " }";
}

namespace tallowick::test {

class FakeWindowPointer : public IWindowPointer {
 public:
  int MousePointer() const override { return pointer; }
  void SetMousePointer(int value) override {
    pointer = value;
    history << value;
  }
  int pointer = kPointerDefault;
  QList<int> history;
};

// The real file system with listing failures injected by folder (trailing "/" ignored).
class FaultyFileSystem : public PosixFileSystem {
 public:
  QStringList SubFolderNames(const QString &folder) override {
    Fail(listingFailures, folder);
    QStringList names = PosixFileSystem::SubFolderNames(folder);
    if (afterSubFolderNames) afterSubFolderNames(Key(folder));
    return names;
  }
  std::vector<ListedFile> ListFilesWithAttributes(const QString &folder, const QString &pattern) override {
    if (beforeListFileNames) beforeListFileNames(Key(folder));
    if (!subFoldersOnly) Fail(listingFailures, folder);
    return PosixFileSystem::ListFilesWithAttributes(folder, pattern);
  }
  QStringList ListFileNames(const QString &folder, const QString &pattern) override {
    QStringList names;
    for (const ListedFile &file : ListFilesWithAttributes(folder, pattern)) names << file.name;
    return names;
  }

  // Folder path -> error number its listings fail with.
  QHash<QString, int> listingFailures;
  // Fail only the subfolder search, so the folder's own files could still be listed.
  bool subFoldersOnly = false;
  // Changes to the disk in the middle of a scan, given the folder (without trailing "/") being listed.
  std::function<void(const QString &)> afterSubFolderNames;
  std::function<void(const QString &)> beforeListFileNames;

 private:
  static QString Key(QString path) {
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    return path;
  }
  static void Fail(const QHash<QString, int> &failures, const QString &path) {
    const auto it = failures.constFind(Key(path));
    if (it != failures.cend()) throw Failure(QStringLiteral("Injected failure"), it.value());
  }
};

// A temporary folder whose entries are made by their raw bytes, so names need not be UTF-8.
class TempTree {
 public:
  TempTree() { EXPECT_TRUE(dir_.isValid()); }
  ~TempTree() {
    // QTemporaryDir cannot remove names that are not UTF-8.
    ::nftw(
        QFile::encodeName(dir_.path()).constData(),
        [](const char *name, const struct stat *, int, FTW *) {
          ::remove(name);
          return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
  }
  QString Root() const { return dir_.path(); }
  QString Path(const QString &relative) const { return dir_.path() + u'/' + relative; }

  void File(const QByteArray &relative) {
    const int fd = ::open(Raw(relative).constData(), O_CREAT | O_WRONLY, 0644);
    EXPECT_GE(fd, 0) << relative.constData();
    if (fd >= 0) ::close(fd);
  }
  void Folder(const QByteArray &relative) {
    EXPECT_EQ(::mkdir(Raw(relative).constData(), 0755), 0) << relative.constData();
  }
  void Link(const QByteArray &target, const QByteArray &relative) {
    EXPECT_EQ(::symlink(target.constData(), Raw(relative).constData()), 0) << relative.constData();
  }
  void Fifo(const QByteArray &relative) { EXPECT_EQ(::mkfifo(Raw(relative).constData(), 0644), 0); }
  void Remove(const QByteArray &relative) { EXPECT_EQ(::remove(Raw(relative).constData()), 0); }
  void Rename(const QByteArray &from, const QByteArray &to) {
    EXPECT_EQ(::rename(Raw(from).constData(), Raw(to).constData()), 0) << from.constData();
  }

 private:
  QByteArray Raw(const QByteArray &relative) const { return QFile::encodeName(dir_.path()) + '/' + relative; }
  QTemporaryDir dir_;
};

// Every service of the playlist procedures, as fakes over a given file system.
struct ServicesFixture {
  explicit ServicesFixture(IFileSystem &fs, QString programFolder = QString())
      : fileSystem(fs), services{playlist, fileSystem, events,
                                 boxes,    settings,   dialogs,
                                 shell,    pointer,    std::move(programFolder)} {}

  QStringList Warnings() const { return boxes.Texts(ShownBox::Warning); }

  Playlist playlist;
  IFileSystem &fileSystem;
  FakeEventProcessor events;
  FakeMessageBoxes boxes;
  FakeSettingsStore settings;
  FakeDialogs dialogs;
  FakeShell shell;
  FakeWindowPointer pointer;
  PlaylistServices services;
};

}  // namespace tallowick::test
