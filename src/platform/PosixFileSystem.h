// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file system as the program sees it, over POSIX calls: attribute bits derived from names and file types,
// wildcard listings that ignore letter case and come sorted by name ignoring case.
#include "platform/Failure.h"
#include "platform/FileSystem.h"

#include <cstdint>

namespace tallowick {

class PosixFileSystem : public IFileSystem {
 public:
  bool FileExists(const QString &path) override;
  std::optional<std::uint32_t> Attributes(const QString &path) override;
  bool IsExistingFile(const QString &path) override;
  QStringList ListFileNames(const QString &folder, const QString &pattern) override;
  QStringList SubFolderNames(const QString &folder) override;
  bool IsRootFolder(const QString &path) override;
  std::optional<FolderIdentity> Identity(const QString &path) override;
  // lstat, and stat only for a link.
  std::optional<PathStatus> Status(const QString &path) override;
  // The listing's own file types answer for regular files and folders; only links and file systems that
  // give no type cost a stat.
  std::vector<ListedFile> ListFilesWithAttributes(const QString &folder, const QString &pattern) override;
};

// The failure a listing reports for an errno value: 70 for a denied folder, 76 for a missing one,
// otherwise the errno value with the system's text.
Failure FailureFromErrno(int error);

// '*' any run, '?' one character, letter case ignored; a trailing ".*" also matches names without a dot.
bool MatchesWildcard(const QString &name, const QString &pattern);

// Order of listings: by name ignoring case, then exactly, so equal-looking names keep a fixed order.
bool NameLessIgnoringCase(const QString &a, const QString &b);

}  // namespace tallowick
