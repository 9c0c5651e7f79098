// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The folder scan and the file helpers shared by the ways of adding files.
#include "platform/Dialogs.h"
#include "platform/FileSystem.h"
#include "playlist/PlaylistServices.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace tallowick {

// The platform's limit for a path, in bytes of its encoded form.
inline constexpr int kPathLimitBytes = 4096;
inline const QString kFolderDialogTitle = QStringLiteral("Please select folder:");

// What one import's walk has learnt so far.
struct VisitedFolders {
  // (device, inode) of the folders searched.
  std::set<std::pair<std::uint64_t, std::uint64_t>> searched;
  // The walk's look at each folder it searched, which also answers the look taken when the folder joins the set.
  QHash<QString, PathStatus> looks;
};

// Opens the directory-only dialog at start; "" when the user cancels.
QString BrowseForFolder(IDialogs &dialogs, const QString &title, const QString &start);

// Appends every file of folder (no trailing "/") and of all folders below it that matches pattern. The list
// takes them in batches, each just before the window may look at it.
void ImportFolderTree(const FolderImportServices &services, const QString &folder, const QString &pattern);
// Expands set (paths ending with "/") with all folders below, breadth first; a failing folder with error
// 70 or 76 is removed, and a folder already in visited is removed rather than searched again.
void GetSubDirectories2016(const FolderImportServices &services, QStringList &set, bool recurse,
                           VisitedFolders &visited);
// The files of folder matching pattern that can be opened, with their attributes; empty when the folder cannot
// be listed.
std::vector<ListedFile> ListExistingFiles(IFileSystem &fileSystem, const QString &folder, const QString &pattern);
// Their names alone.
QStringList ListFiles(IFileSystem &fileSystem, const QString &folder, const QString &pattern);
bool IsExistingFile(IFileSystem &fileSystem, const QString &path);
bool IsFolder(IFileSystem &fileSystem, const QString &path);
bool IsUnsafeName(const QString &name);
QString NormalizePath(const QString &path);

}  // namespace tallowick
