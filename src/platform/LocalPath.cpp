// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/LocalPath.h"

#include <QFile>
#include <QStringList>
#include <QUrl>

#include <dirent.h>
#include <sys/stat.h>
#include <memory>

namespace tallowick {

namespace {

// The length of the valid UTF-8 sequence at the start of bytes and its code point; 0 when there is none.
qsizetype ValidSequence(QByteArrayView bytes, char32_t &codePoint) {
  // Precondition: bytes is not empty; PathFromBytes passes the rest of the name from a byte of
  // 0x80 or more. Lead bytes 0xC0, 0xC1 and above 0xF4 fall to the last branch, since they only
  // start overlong forms or code points past U+10FFFF.
  const auto lead = static_cast<unsigned char>(bytes[0]);
  qsizetype length = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    least = 0x80;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    least = 0x800;
    codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    least = 0x10000;
    codePoint = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the name is not valid, so each of its bytes is kept raw.
  if (bytes.size() < length) return 0;
  for (qsizetype i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) return 0;
    // Example: C3 A9 gives 0x3, then (0x3 << 6) | 0x29 = 0xE9, two bytes and at least 0x80, so it
    // is accepted.
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  // Overlong forms and encoded surrogates are not UTF-8: they would decode to a name that encodes otherwise.
  if (codePoint < least || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
  return length;
}

// c is a code point from PathToBytes: a surrogate pair's value, a character that is not a
// surrogate, or the replacement character.
void AppendUtf8(QByteArray &out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// Windows-1252 at 0x80..0x9F; the five unassigned bytes stay unreadable.
constexpr char16_t kWindows1252[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                       0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Closes the listing on every return from EntryShownAs, the early ones included.
struct CloseDir {
  void operator()(DIR *dir) const { ::closedir(dir); }
};

// The one entry of folder that Qt's decoding shows as name; empty when none or several do.
QByteArray EntryShownAs(const QByteArray &folder, const QString &name) {
  // An empty folder is the current one, as for the first part of a relative path.
  const std::unique_ptr<DIR, CloseDir> dir(::opendir(folder.isEmpty() ? "." : folder.constData()));
  if (!dir) return {};
  QByteArray found;
  while (const dirent *entry = ::readdir(dir.get())) {
    const QByteArray raw(entry->d_name);
    if (QFile::decodeName(raw) != name) continue;
    // Two raw names can decode to the same text with U+FFFD; neither is chosen then.
    if (!found.isEmpty()) return {};
    found = raw;
  }
  return found;
}

bool Exists(const QByteArray &path) {
  struct stat st {};
  // lstat, so a dangling symbolic link still counts as present.
  return ::lstat(path.constData(), &st) == 0;
}

}  // namespace

QString PathFromBytes(QByteArrayView bytes) {
  // Most names are plain ASCII, which reads the same in every scheme.
  if (QtPrivate::isAscii(QLatin1StringView(bytes))) return QString::fromLatin1(bytes);
  QString path;
  path.reserve(bytes.size());
  // Example: bytes 61 E9 62 give 'a', U+DCE9, 'b', because 0xE9 starts a three-byte sequence but
  // 0x62 is no continuation byte.
  for (qsizetype i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x80) {
      path += QChar(byte);
      ++i;
      continue;
    }
    char32_t codePoint = 0;
    const qsizetype length = ValidSequence(bytes.sliced(i), codePoint);
    if (length == 0) {
      path += QChar(RawByteChar(byte));
      ++i;
    } else {
      // fromUcs4 yields a surrogate pair for code points above U+FFFF.
      path += QStringView(QChar::fromUcs4(codePoint));
      i += length;
    }
  }
  return path;
}

QByteArray PathToBytes(QStringView path) {
  if (QtPrivate::isAscii(path)) return path.toLatin1();
  QByteArray bytes;
  bytes.reserve(path.size());
  for (qsizetype i = 0; i < path.size(); ++i) {
    const char16_t c = path[i].unicode();
    if (c < 0x80) {
      bytes += char(c);
    } else if (QChar::isHighSurrogate(c) && i + 1 < path.size() && path[i + 1].isLowSurrogate()) {
      AppendUtf8(bytes, QChar::surrogateToUcs4(c, path[i + 1].unicode()));
      ++i;
    } else if (IsRawByteChar(c)) {
      // Undoes RawByteChar: U+DCE9 becomes the byte 0xE9 again, so the name round-trips.
      bytes += char(c - 0xDC00);
    } else if (QChar::isSurrogate(c)) {
      // A lone surrogate outside U+DC80..DCFF cannot come from PathFromBytes.
      AppendUtf8(bytes, QChar::ReplacementCharacter);  // no name on disk holds it
    } else {
      AppendUtf8(bytes, c);
    }
  }
  return bytes;
}

bool HoldsRawBytes(QStringView path) {
  for (QChar c : path)
    if (IsRawByteChar(c.unicode())) return true;
  return false;
}

QString DisplayPath(QStringView path) {
  QString shown = path.toString();
  for (QChar &c : shown) {
    if (!IsRawByteChar(c.unicode())) continue;
    const unsigned byte = c.unicode() - 0xDC00u;
    // Bytes from 0xA0 on are shown as the Latin-1 character of the same number, which Windows-1252
    // shares; only 0x80..0x9F need the table. Example: U+DCE9 shows as U+00E9.
    c = QChar(byte < 0xA0 ? kWindows1252[byte - 0x80] : char16_t(byte));
  }
  return shown;
}

QString PathFromUrl(const QUrl &url) {
  if (!url.isLocalFile()) return {};
  // A host names another machine's file: Qt's own form for it is as good as any.
  if (!url.host().isEmpty()) return url.toLocalFile();
  // Decoding the percent-encoded path to bytes here lets a %E9 that is not UTF-8 reach
  // PathFromBytes as byte 0xE9 and become U+DCE9.
  return PathFromBytes(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

QByteArray UrlFromPath(QStringView path) {
  if (!HoldsRawBytes(path)) return QUrl::fromLocalFile(path.toString()).toEncoded();
  // Raw bytes bypass QUrl's UTF-8 encoding: the exact bytes are percent-encoded, '/' left as is.
  return "file://" + PathToBytes(path).toPercentEncoding("/");
}

QString RecoverQtPath(const QString &path) {
  // Nothing to recover without U+FFFD, or when the path already names an entry as it stands.
  if (!path.contains(QChar::ReplacementCharacter) || Exists(PathToBytes(path))) return path;
  const QStringList parts = path.split(u'/');
  QByteArray bytes;
  for (qsizetype i = 0; i < parts.size(); ++i) {
    if (i > 0) bytes += '/';
    const QByteArray asIs = PathToBytes(parts[i]);
    // Parts are resolved left to right, so each listing uses the folder bytes already recovered; a
    // part with no U+FFFD, or one present as it is, is kept.
    if (!parts[i].contains(QChar::ReplacementCharacter) || Exists(bytes + asIs)) {
      bytes += asIs;
      continue;
    }
    const QByteArray found = EntryShownAs(bytes, parts[i]);
    // One part that no single entry matches returns the whole path as it came.
    if (found.isEmpty()) return path;
    bytes += found;
  }
  return PathFromBytes(bytes);
}

}  // namespace tallowick
