// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace tallowick {

// Attribute bits as the program tests them.
enum Attribute : std::uint32_t {
  kAttrReadOnly = 1,
  kAttrHidden = 2,
  kAttrSystem = 4,
  kAttrFolder = 16,
  kAttrArchive = 32,
  kAttrReparsePoint = 1024,
};

struct FolderIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FolderIdentity &) const = default;
};

class IFileSystem {
 public:
  virtual ~IFileSystem() = default;
  // Modification time readable: the file or folder exists. Never throws.
  virtual bool FileExists(const QString &path) = 0;
  // Attribute bits, nullopt when the path cannot be queried. Never throws.
  virtual std::optional<std::uint32_t> Attributes(const QString &path) = 0;
  // True only for a path that resolves to a regular file; never opens anything that could block.
  virtual bool IsExistingFile(const QString &path) = 0;
  // Names of the non-folder entries of folder matching pattern ('*', '?', case ignored), sorted by
  // name ignoring case. Throws Failure (70, 76, other) when the folder cannot be listed.
  virtual QStringList ListFileNames(const QString &folder, const QString &pattern) = 0;
  // Names of the subfolders of folder, sorted by name ignoring case. Throws Failure 70 / 76 / other.
  virtual QStringList SubFolderNames(const QString &folder) = 0;
  virtual bool IsRootFolder(const QString &path) = 0;
  // Device and inode of a folder, nullopt when it cannot be read.
  virtual std::optional<FolderIdentity> Identity(const QString &path) = 0;
};

}  // namespace tallowick
