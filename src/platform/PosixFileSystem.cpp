// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PosixFileSystem.h"

#include "platform/LocalPath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>

namespace tallowick {

namespace {

QByteArray Encode(const QString &path) { return PathToBytes(path); }

// lstat on "link/" would follow the link; the attributes describe the path itself, so drop trailing slashes.
QByteArray EncodeWithoutTrailingSlashes(const QString &path) {
  QByteArray bytes = Encode(path);
  while (bytes.size() > 1 && bytes.endsWith('/')) bytes.chop(1);
  return bytes;
}

QString LastComponent(const QString &path) {
  qsizetype end = path.size();
  while (end > 0 && path.at(end - 1) == u'/') --end;
  if (end == 0) return QString();
  const qsizetype slash = path.lastIndexOf(u'/', end - 1);
  return path.mid(slash + 1, end - slash - 1);
}

bool MatchFolded(QStringView name, QStringView pattern) {
  qsizetype n = 0, p = 0, starP = -1, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      starP = p++;
      starN = n;
    } else if (starP >= 0) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

bool MatchesFoldedWildcard(QStringView foldedName, QStringView foldedPattern) {
  if (MatchFolded(foldedName, foldedPattern)) return true;
  return foldedPattern.endsWith(u".*") && MatchFolded(foldedName, foldedPattern.chopped(2));
}

// Whether name, read from raw, leads back to raw; a plain ASCII name always does.
bool RoundTrips(const QString &name, const char *raw) {
  return QtPrivate::isAscii(QLatin1StringView(raw)) || PathToBytes(name) == raw;
}

std::uint32_t AttributesOf(const QString &path, mode_t own, bool resolves, mode_t target) {
  std::uint32_t attributes = 0;
  if (S_ISLNK(own)) {
    attributes |= kAttrReparsePoint;
    // A dangling link keeps the attributes of the link alone.
    if (!resolves) target = own;
  } else {
    target = own;
  }
  const bool folder = S_ISDIR(target);
  if (folder) attributes |= kAttrFolder;
  if (S_ISREG(target)) attributes |= kAttrArchive;
  if (LastComponent(path).startsWith(u'.')) {
    attributes |= kAttrHidden;
    if (folder) attributes |= kAttrSystem;
  }
  return attributes;
}

// Closes the folder on every way out of a listing, a throw from the caller's callback included.
struct CloseDir {
  void operator()(DIR *dir) const { ::closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, CloseDir>;

// An entry of a folder as its listing saw it: its own type and, for a link, what it leads to.
struct Entry {
  const char *raw = nullptr;
  bool exists = true;  // false when it went between the listing and the look at it
  mode_t own = 0;
  bool resolves = true;
  mode_t target = 0;
  bool IsFolder() const { return exists && resolves && S_ISDIR(target); }
};

// Calls each(folderFd, entry) for every entry but "." and "..". The listing's type answers for all but links
// and entries of file systems that give none; those cost a stat or two.
template <typename Each>
void ForEachEntry(const QString &folder, Each &&each) {
  const QByteArray encoded = Encode(folder);
  const DirPtr dir(::opendir(encoded.constData()));
  if (!dir) throw FailureFromErrno(errno);
  const int fd = ::dirfd(dir.get());
  while (true) {
    errno = 0;
    const dirent *found = ::readdir(dir.get());
    if (found == nullptr) {
      if (errno != 0) throw FailureFromErrno(errno);
      break;
    }
    Entry entry;
    entry.raw = found->d_name;
    if (std::strcmp(entry.raw, ".") == 0 || std::strcmp(entry.raw, "..") == 0) continue;
    struct stat st {};
    if (found->d_type == DT_UNKNOWN) {
      entry.exists = ::fstatat(fd, entry.raw, &st, AT_SYMLINK_NOFOLLOW) == 0;
      entry.own = st.st_mode;
    } else {
      entry.own = DTTOIF(found->d_type);
    }
    entry.target = entry.own;
    if (entry.exists && S_ISLNK(entry.own)) {
      // Links count as what they point to, as folder links do elsewhere.
      entry.resolves = ::fstatat(fd, entry.raw, &st, 0) == 0;
      entry.target = entry.resolves ? st.st_mode : entry.own;
    }
    each(fd, entry);
  }
}

}  // namespace

Failure FailureFromErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return Failure(QStringLiteral("Permission denied"), kErrPermissionDenied);
    case ENOENT:
    case ENOTDIR:
      return Failure(QStringLiteral("Path not found"), kErrPathNotFound);
    default:
      return Failure(QString::fromLocal8Bit(std::strerror(error)), error);
  }
}

bool MatchesWildcard(const QString &name, const QString &pattern) {
  return MatchesFoldedWildcard(name.toCaseFolded(), pattern.toCaseFolded());
}

bool NameLessIgnoringCase(const QString &a, const QString &b) {
  const int folded = QString::compare(a, b, Qt::CaseInsensitive);
  if (folded != 0) return folded < 0;
  return QString::compare(a, b, Qt::CaseSensitive) < 0;
}

bool PosixFileSystem::FileExists(const QString &path) {
  if (path.isEmpty()) return false;
  struct stat st {};
  return ::stat(Encode(path).constData(), &st) == 0;
}

std::optional<std::uint32_t> PosixFileSystem::Attributes(const QString &path) {
  const auto status = Status(path);
  if (!status) return std::nullopt;
  return status->attributes;
}

std::optional<PathStatus> PosixFileSystem::Status(const QString &path) {
  if (path.isEmpty()) return std::nullopt;
  const QByteArray encoded = EncodeWithoutTrailingSlashes(path);
  struct stat own {};
  if (::lstat(encoded.constData(), &own) != 0) return std::nullopt;
  struct stat target = own;
  const bool resolves = !S_ISLNK(own.st_mode) || ::stat(encoded.constData(), &target) == 0;
  PathStatus status{AttributesOf(path, own.st_mode, resolves, target.st_mode), std::nullopt};
  if (resolves)
    status.identity =
        FolderIdentity{static_cast<std::uint64_t>(target.st_dev), static_cast<std::uint64_t>(target.st_ino)};
  return status;
}

bool PosixFileSystem::IsExistingFile(const QString &path) {
  if (path.isEmpty()) return false;
  // stat only: opening a FIFO or a device could block or have side effects.
  struct stat st {};
  return ::stat(Encode(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<ListedFile> PosixFileSystem::ListFilesWithAttributes(const QString &folder, const QString &pattern) {
  const QString base = folder.endsWith(u'/') ? folder : folder + u'/';
  const qsizetype baseBytes = Encode(base).size();
  const QString foldedPattern = pattern.toCaseFolded();
  std::vector<ListedFile> files;
  ForEachEntry(folder, [&](int, const Entry &entry) {
    if (entry.IsFolder()) return;
    QString name = PathFromBytes(QByteArrayView(entry.raw));
    if (!MatchesFoldedWildcard(name.toCaseFolded(), foldedPattern)) return;
    ListedFile file{std::move(name), std::nullopt, false};
    if (!RoundTrips(file.name, entry.raw) || baseBytes + qsizetype(std::strlen(entry.raw)) >= PATH_MAX) {
      // A question by this name is about another path, or one the system refuses as too long: the disk
      // answers it.
      file.attributes = Attributes(base + file.name);
      file.existingFile = IsExistingFile(base + file.name);
    } else if (entry.exists) {
      file.attributes = AttributesOf(file.name, entry.own, entry.resolves, entry.target);
      file.existingFile = entry.resolves && S_ISREG(entry.target);
    }
    files.push_back(std::move(file));
  });
  std::sort(files.begin(), files.end(),
            [](const ListedFile &a, const ListedFile &b) { return NameLessIgnoringCase(a.name, b.name); });
  return files;
}

QStringList PosixFileSystem::ListFileNames(const QString &folder, const QString &pattern) {
  QStringList names;
  for (ListedFile &file : ListFilesWithAttributes(folder, pattern)) names.append(std::move(file.name));
  return names;
}

QStringList PosixFileSystem::SubFolderNames(const QString &folder) {
  QStringList names;
  ForEachEntry(folder, [&](int, const Entry &entry) {
    if (entry.IsFolder()) names.append(PathFromBytes(QByteArrayView(entry.raw)));
  });
  std::sort(names.begin(), names.end(), NameLessIgnoringCase);
  return names;
}

bool PosixFileSystem::IsRootFolder(const QString &path) {
  return !path.isEmpty() && std::all_of(path.begin(), path.end(), [](QChar c) { return c == u'/'; });
}

std::optional<FolderIdentity> PosixFileSystem::Identity(const QString &path) {
  if (path.isEmpty()) return std::nullopt;
  struct stat st {};
  if (::stat(Encode(path).constData(), &st) != 0) return std::nullopt;
  return FolderIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace tallowick
