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

// What IsFolder asks, from one look at the path that also answers the folder's other questions; never fails.
std::optional<PathStatus> FolderStatus(IFileSystem &fileSystem, const QString &path) {
  try {
    auto status = fileSystem.Status(path);
    if (status && (status->attributes & kAttrFolder) != 0) return status;
  } catch (...) {
  }
  return std::nullopt;
}

// Files found wait here and reach the list together just before the window may next look at it, so the view
// and the accessibility bridge see one change per batch, and never a list that lags behind the scan.
class FoundFiles {
 public:
  FoundFiles(Playlist &playlist, IEventProcessor &events) : playlist_(playlist), events_(events) {}
  void Add(QString path) {
    pending_.append(std::move(path));
    if (!events_.Due()) return;
    HandOver();
    events_.ProcessEvents();
  }
  void HandOver() {
    playlist_.AppendMany(pending_);
    pending_.clear();
  }

 private:
  Playlist &playlist_;
  IEventProcessor &events_;
  QStringList pending_;
};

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
  FoundFiles found(services.playlist, services.events);
  try {
    for (const QString &entry : std::as_const(set)) {
      const QString v = entry.chopped(1);
      // The listing's one look at each file answers every question about it: that it is an existing file
      // (asked by the listing and again here) and its attributes.
      for (const ListedFile &file : ListExistingFiles(services.fileSystem, v, pattern)) {
        if (file.name.startsWith(u'~')) continue;
        if (file.attributes == kHiddenArchive) continue;
        found.Add(NormalizePath(v + u'/' + file.name));
      }
    }
  } catch (...) {
    // What was found before a failure stays found.
    found.HandOver();
    throw;
  }
  found.HandOver();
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
      // One look at v answers whether it is a folder, its attributes and which folder it is.
      const auto status = FolderStatus(fs, v);
      if (!status) continue;
      visited.looks.insert(v, *status);
      if (EncodedSize(v) >= kPathLimitBytes) continue;
      services.events.ProcessEvents();
      if (!fs.IsRootFolder(v) && IsHiddenSystemFolder(status->attributes)) continue;
      // A link back up the tree (or two paths to one folder) must not be searched or listed twice.
      if (const auto &identity = status->identity) {
        if (!visited.searched.insert({identity->device, identity->inode}).second) {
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
      // The recursion above has just looked at w; a second look would answer the same.
      const auto looked = visited.looks.constFind(w);
      const auto status = looked != visited.looks.cend() ? std::optional(*looked) : fs.Status(w);
      if (!status || (status->attributes & kAttrFolder) == 0) return;
      if (!fs.IsRootFolder(w) && IsHiddenSystemFolder(status->attributes)) return;
      services.events.ProcessEvents();
      set.append(w);
    });
  }
}

std::vector<ListedFile> ListExistingFiles(IFileSystem &fileSystem, const QString &folder, const QString &pattern) {
  const QString base = folder.endsWith(u'/') ? folder : folder + u'/';
  std::vector<ListedFile> files;
  try {
    files = fileSystem.ListFilesWithAttributes(base, pattern);
  } catch (...) {
    // Like a wildcard listing of a folder that cannot be read: no names.
    return {};
  }
  std::erase_if(files, [](const ListedFile &file) { return !file.existingFile; });
  return files;
}

QStringList ListFiles(IFileSystem &fileSystem, const QString &folder, const QString &pattern) {
  QStringList names;
  for (const ListedFile &file : ListExistingFiles(fileSystem, folder, pattern)) names.append(file.name);
  return names;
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
