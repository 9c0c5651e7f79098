// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file system as the program asks about it: existence, attribute bits, and folder listings.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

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

// What one look at a path found.
struct PathStatus {
  std::uint32_t attributes = 0;
  // Of what the path resolves to; nullopt for a link that leads nowhere.
  std::optional<FolderIdentity> identity;
};

// A file of a folder listing, with what the listing's one look at it found.
struct ListedFile {
  QString name;
  // nullopt when the file could not be queried (gone since it was listed).
  std::optional<std::uint32_t> attributes;
  // Resolves to a regular file.
  bool existingFile = false;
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

  // Attributes and identity from one look at the path; nullopt when it cannot be queried. Never throws.
  virtual std::optional<PathStatus> Status(const QString &path) {
    const auto attributes = Attributes(path);
    if (!attributes) return std::nullopt;
    return PathStatus{*attributes, Identity(path)};
  }
  // The files ListFileNames gives, in its order, each with the answers of Attributes and IsExistingFile. A
  // folder scan asks this of every folder: a real file system answers from the listing itself.
  virtual std::vector<ListedFile> ListFilesWithAttributes(const QString &folder, const QString &pattern) {
    const QString base = folder.endsWith(u'/') ? folder : folder + u'/';
    std::vector<ListedFile> files;
    for (const QString &name : ListFileNames(folder, pattern))
      files.push_back({name, Attributes(base + name), IsExistingFile(base + name)});
    return files;
  }
};

}  // namespace tallowick
