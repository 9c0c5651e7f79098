// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlist/AddFolder.h"

#include "app/ErrorReport.h"
#include "platform/Failure.h"
#include "platform/LocalPath.h"

namespace tallowick {

namespace {

constexpr std::uint32_t kHiddenSystemFolder = kAttrFolder | kAttrSystem | kAttrHidden;
constexpr std::uint32_t kHiddenSystemFolderLink = kHiddenSystemFolder | kAttrReparsePoint;
constexpr std::uint32_t kHiddenArchive = kAttrArchive | kAttrHidden;

bool IsHiddenSystemFolder(std::uint32_t attributes) {
  return attributes == kHiddenSystemFolder || attributes == kHiddenSystemFolderLink;
}

qsizetype EncodedSize(const QString &text) { return text.toUtf8().size(); }

// Removes the first element equal to value; keeps the walk's index on the element that followed.
void RemoveFirstEqual(QStringList &list, const QString &value, qsizetype &walkIndex) {
  const qsizetype at = list.indexOf(value);
  if (at < 0) return;
  list.removeAt(at);
  if (at <= walkIndex) --walkIndex;
}

bool SkipSubFolderName(const QString &parent, const QString &name) {
  if (name == u"." || name == u"..") return true;
  if (IsUnsafeName(name) || name.contains(u'?')) return true;
  // A path the platform cannot open is skipped here rather than failing later.
  return EncodedSize(parent + name + u'/') >= kPathLimitBytes;
}

}  // namespace

QString BrowseForFolder(IDialogs &dialogs, const QString &title, const QString &start) {
  const QString chosen = dialogs.BrowseForFolder(title, start);
  const qsizetype nul = chosen.indexOf(QChar(0));
  return nul < 0 ? chosen : chosen.left(nul);
}

void ImportFolderTree(const FolderImportServices &services, const QString &folder, const QString &pattern) {
  QStringList set{folder + u'/'};
  VisitedFolders visited;
  GetSubDirectories2016(services, set, true, visited);
  for (const QString &entry : std::as_const(set)) {
    const QString v = entry.chopped(1);
    const QStringList names = ListFiles(services.fileSystem, v, pattern);
    for (const QString &name : names) {
      if (name.startsWith(u'~')) continue;
      const QString path = v + u'/' + name;
      if (!IsExistingFile(services.fileSystem, path)) continue;
      if (services.fileSystem.Attributes(path) == kHiddenArchive) continue;
      services.playlist.Append(NormalizePath(path));
    }
  }
}

void GetSubDirectories2016(const FolderImportServices &services, QStringList &set, bool recurse,
                           VisitedFolders &visited) {
  ReportingProcedure procedure(services.boxes, loc::kGetSubDirectories2016);
  IFileSystem &fs = services.fileSystem;
  QStringList found;

  // The scan's own handling: a folder that cannot be searched ends its turn; 70 and 76 drop it from the set.
  for (qsizetype i = 0; i < set.size(); ++i) {
    const QString v = set.at(i);
    try {
      if (!IsFolder(fs, v)) continue;
      if (EncodedSize(v) >= kPathLimitBytes) continue;
      services.events.ProcessEvents();
      const bool root = fs.IsRootFolder(v);
      if (!root) {
        const auto attributes = fs.Attributes(v);
        if (!attributes) throw Failure(QStringLiteral("Path not found"), kErrPathNotFound);
        if (IsHiddenSystemFolder(*attributes)) continue;
      }
      // A link back up the tree (or two paths to one folder) must not be searched or listed twice.
      if (const auto identity = fs.Identity(v)) {
        if (!visited.insert({identity->device, identity->inode}).second) {
          RemoveFirstEqual(set, v, i);
          continue;
        }
      }
      const QStringList names = fs.SubFolderNames(v);
      for (const QString &name : names) {
        services.events.ProcessEvents();
        if (SkipSubFolderName(v, name)) continue;
        found.append(v + name + u'/');
      }
    } catch (const Failure &failure) {
      if (failure.Number() == kErrPermissionDenied || failure.Number() == kErrPathNotFound) RemoveFirstEqual(set, v, i);
    } catch (...) {
      // Any other failure leaves the folder in the set and the walk goes on.
    }
  }

  if (recurse && !found.isEmpty()) procedure.Step(104, [&] { GetSubDirectories2016(services, found, true, visited); });

  for (const QString &w : std::as_const(found)) {
    procedure.Step(106, [&] {
      if (!IsFolder(fs, w)) return;
      if (!fs.IsRootFolder(w) && IsHiddenSystemFolder(fs.Attributes(w).value_or(0))) return;
      services.events.ProcessEvents();
      set.append(w);
    });
  }
}

QStringList ListFiles(IFileSystem &fileSystem, const QString &folder, const QString &pattern) {
  const QString base = folder.endsWith(u'/') ? folder : folder + u'/';
  QStringList listed;
  try {
    listed = fileSystem.ListFileNames(base, pattern);
  } catch (...) {
    // Like a wildcard listing of a folder that cannot be read: no names.
    return {};
  }
  QStringList kept;
  kept.reserve(listed.size());
  for (const QString &name : std::as_const(listed))
    if (IsExistingFile(fileSystem, base + name)) kept.append(name);
  return kept;
}

bool IsExistingFile(IFileSystem &fileSystem, const QString &path) {
  try {
    return fileSystem.IsExistingFile(path);
  } catch (...) {
    return false;
  }
}

bool IsFolder(IFileSystem &fileSystem, const QString &path) {
  try {
    const auto attributes = fileSystem.Attributes(path);
    return attributes && (*attributes & kAttrFolder) != 0;
  } catch (...) {
    return false;
  }
}

bool IsUnsafeName(const QString &name) {
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t c = name.at(i).unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < name.size() && QChar::isLowSurrogate(name.at(i + 1).unicode())) {
      ++i;
      continue;
    }
    // A byte that is not UTF-8 is held as a raw-byte character and opens as it was listed.
    if (IsRawByteChar(c)) continue;
    if (QChar::isSurrogate(c)) return true;
    // U+FFFD is what Qt's own decoding makes of such a byte: a name that came that way cannot be opened again.
    if (c < 32 || (c >= 0x7F && c <= 0x9F) || c == u'?' || c == 0xFFFD) return true;
  }
  return false;
}

QString NormalizePath(const QString &path) {
  if (!path.startsWith(u'/')) {
    QString result = path;
    return result.replace(QStringLiteral("//"), QStringLiteral("/"));
  }
  qsizetype j = 0;
  while (j < path.size() && path.at(j) == u'/') ++j;
  QString rest = path.mid(j);
  return u'/' + rest.replace(QStringLiteral("//"), QStringLiteral("/"));
}

}  // namespace tallowick
