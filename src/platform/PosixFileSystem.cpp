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

// How long a listing's stat may stand for a later question about the same file.
constexpr qint64 kListedValidMs = 1000;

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

enum class Want { Files, Folders };

using EntryFound = std::function<void(int folderFd, const char *raw, const QString &name)>;

QStringList ListEntries(const QString &folder, Want want, const QString &pattern, const EntryFound &found = {}) {
  const QByteArray encoded = Encode(folder);
  const DirPtr dir(::opendir(encoded.constData()));
  if (!dir) throw FailureFromErrno(errno);
  const int fd = ::dirfd(dir.get());
  QStringList names;
  while (true) {
    errno = 0;
    const dirent *entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) throw FailureFromErrno(errno);
      break;
    }
    const char *raw = entry->d_name;
    if (std::strcmp(raw, ".") == 0 || std::strcmp(raw, "..") == 0) continue;
    bool isFolder = entry->d_type == DT_DIR;
    // Links count as what they point to, as folder links do elsewhere; only they and unknown types need a stat.
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      isFolder = ::fstatat(fd, raw, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    if (isFolder != (want == Want::Folders)) continue;
    const QString name = PathFromBytes(QByteArrayView(raw));
    if (want == Want::Files && !MatchesWildcard(name, pattern)) continue;
    if (found) found(fd, raw, name);
    names.append(name);
  }
  std::sort(names.begin(), names.end(), NameLessIgnoringCase);
  return names;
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
  const QString foldedName = name.toCaseFolded();
  const QString foldedPattern = pattern.toCaseFolded();
  if (MatchFolded(foldedName, foldedPattern)) return true;
  return foldedPattern.endsWith(QStringLiteral(".*")) && MatchFolded(foldedName, QStringView(foldedPattern).chopped(2));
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

const PosixFileSystem::ListedFile *PosixFileSystem::JustListed(const QString &path) {
  if (listed_.isEmpty()) return nullptr;
  const auto it = listed_.constFind(path);
  // Any other question, or one that comes late, ends the listing's say.
  if (it == listed_.cend() || clock_.NowMs() - listedAtMs_ > kListedValidMs) {
    listed_.clear();
    return nullptr;
  }
  return it->known ? &it.value() : nullptr;
}

std::optional<std::uint32_t> PosixFileSystem::Attributes(const QString &path) {
  if (path.isEmpty()) return std::nullopt;
  if (const ListedFile *file = JustListed(path)) {
    if (!file->exists) return std::nullopt;
    return AttributesOf(path, file->own, file->resolves, file->target);
  }
  const QByteArray encoded = EncodeWithoutTrailingSlashes(path);
  struct stat own {};
  if (::lstat(encoded.constData(), &own) != 0) return std::nullopt;
  struct stat target = own;
  const bool resolves = !S_ISLNK(own.st_mode) || ::stat(encoded.constData(), &target) == 0;
  return AttributesOf(path, own.st_mode, resolves, target.st_mode);
}

bool PosixFileSystem::IsExistingFile(const QString &path) {
  if (path.isEmpty()) return false;
  if (const ListedFile *file = JustListed(path)) return file->exists && file->resolves && S_ISREG(file->target);
  // stat only: opening a FIFO or a device could block or have side effects.
  struct stat st {};
  return ::stat(Encode(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

QStringList PosixFileSystem::ListFileNames(const QString &folder, const QString &pattern) {
  listed_.clear();
  const QString base = folder.endsWith(u'/') ? folder : folder + u'/';
  const qsizetype baseBytes = Encode(base).size();
  QHash<QString, ListedFile> listed;
  const QStringList names =
      ListEntries(folder, Want::Files, pattern, [&](int fd, const char *raw, const QString &name) {
        struct stat own {};
        ListedFile file;  // one that has gone already is missing when asked about
        if (PathToBytes(name) != raw || baseBytes + qsizetype(std::strlen(raw)) >= PATH_MAX) {
          // A question by this name is about another path, or one the system refuses as too long: the disk
          // answers it.
          file.known = false;
        } else if (::fstatat(fd, raw, &own, AT_SYMLINK_NOFOLLOW) == 0) {
          file = {true, true, own.st_mode, true, own.st_mode};
        }
        if (file.exists && S_ISLNK(own.st_mode)) {
          struct stat target {};
          file.resolves = ::fstatat(fd, raw, &target, 0) == 0;
          file.target = target.st_mode;
        }
        listed.insert(base + name, file);
      });
  listed_ = std::move(listed);
  listedAtMs_ = clock_.NowMs();
  return names;
}

QStringList PosixFileSystem::SubFolderNames(const QString &folder) { return ListEntries(folder, Want::Folders, {}); }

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
