// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file system as the program sees it, over POSIX calls: attribute bits derived from names and file types,
// wildcard listings that ignore letter case and come sorted by name ignoring case.
#include "platform/Clock.h"
#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "platform/SteadyClock.h"

#include <sys/stat.h>
#include <QHash>
#include <cstdint>

namespace tallowick {

class PosixFileSystem : public IFileSystem {
 public:
  // clock, when given, must outlive this object; it times how long a listing may answer for the disk.
  explicit PosixFileSystem(IClock *clock = nullptr) : clock_(clock ? *clock : steadyClock_) {}
  PosixFileSystem(const PosixFileSystem &) = delete;
  PosixFileSystem &operator=(const PosixFileSystem &) = delete;

  bool FileExists(const QString &path) override;
  std::optional<std::uint32_t> Attributes(const QString &path) override;
  bool IsExistingFile(const QString &path) override;
  QStringList ListFileNames(const QString &folder, const QString &pattern) override;
  QStringList SubFolderNames(const QString &folder) override;
  bool IsRootFolder(const QString &path) override;
  std::optional<FolderIdentity> Identity(const QString &path) override;

 private:
  // What one stat of a listed file found: the entry itself and, for a link, what it points to.
  struct ListedFile {
    bool known = true;  // false when the name as text does not give back the bytes on disk
    bool exists = false;
    mode_t own = 0;
    bool resolves = false;
    mode_t target = 0;
  };
  const ListedFile *JustListed(const QString &path);

  // A folder import asks about each file it has just listed three times, by full path. The listing's own
  // stat, relative to the open folder, answers those questions while nobody asks about anything else and
  // for a moment only.
  QHash<QString, ListedFile> listed_;
  std::int64_t listedAtMs_ = 0;
  SteadyClock steadyClock_;
  IClock &clock_;
};

// The failure a listing reports for an errno value: 70 for a denied folder, 76 for a missing one,
// otherwise the errno value with the system's text.
Failure FailureFromErrno(int error);

// '*' any run, '?' one character, letter case ignored; a trailing ".*" also matches names without a dot.
bool MatchesWildcard(const QString &name, const QString &pattern);

// Order of listings: by name ignoring case, then exactly, so equal-looking names keep a fixed order.
bool NameLessIgnoringCase(const QString &a, const QString &b);

}  // namespace tallowick
