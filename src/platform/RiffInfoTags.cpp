// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/RiffInfoTags.h"

#include "platform/LocalPath.h"

#include <fcntl.h>
#include <unistd.h>
#include <QFile>
#include <QMetaObject>
#include <QStringDecoder>
#include <QtEndian>

namespace tallowick {

namespace {

// Enough for any tags a person writes; a larger list is not read at all.
constexpr quint32 kMaxInfoSize = 64 * 1024;
// Beyond this many chunks the file is not a WAV file written by anything sane.
constexpr int kMaxChunks = 256;

struct ChunkHeader {
  QByteArray id;
  quint32 size = 0;
};

bool ReadHeader(QFile &file, ChunkHeader &header) {
  const QByteArray bytes = file.read(8);
  if (bytes.size() != 8) return false;
  header.id = bytes.left(4);
  header.size = qFromLittleEndian<quint32>(bytes.constData() + 4);
  return true;
}

// Windows-1252 from 0x80 to 0x9F, where it differs from Latin-1: curly quotes, dashes, the euro sign. The five
// bytes it leaves undefined stay the control characters Latin-1 gives them.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString FromCp1252(const QByteArray &bytes) {
  QString text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    text.append(byte >= 0x80 && byte <= 0x9F ? QChar(kCp1252High[byte - 0x80]) : QChar(byte));
  }
  return text;
}

// INFO texts carry no encoding: UTF-8 where they are valid UTF-8, otherwise the Windows-1252 that the writers
// of such files (Windows programs) used.
QString DecodeText(QByteArray bytes) {
  if (const qsizetype end = bytes.indexOf('\0'); end >= 0) bytes.truncate(end);
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(bytes);
  if (utf8.hasError()) text = FromCp1252(bytes);
  return text.trimmed();
}

void ReadInfoList(const QByteArray &list, MediaTags &tags) {
  qsizetype at = 4;  // after "INFO"
  while (at + 8 <= list.size()) {
    const QByteArray id = list.mid(at, 4);
    const quint32 size = qFromLittleEndian<quint32>(list.constData() + at + 4);
    at += 8;
    if (size > quint32(list.size() - at)) return;
    const QString text = DecodeText(list.mid(at, size));
    at += size + (size & 1);
    QString *field = id == "INAM"   ? &tags.title
                     : id == "IART" ? &tags.artist
                     : id == "IPRD" ? &tags.album
                     : id == "ICMT" ? &tags.comment
                     : id == "IGNR" ? &tags.genre
                                    : nullptr;
    if (field && field->isEmpty()) *field = text;
  }
}

}  // namespace

MediaTags ReadRiffInfo(const QString &path) {
  MediaTags tags;
  // Opened by its bytes: QFile would turn a name that is not UTF-8 into another path.
  const int fd = ::open(PathToBytes(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return tags;
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return tags;
  }
  const QByteArray riff = file.read(12);
  if (riff.size() != 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE") return tags;
  ChunkHeader header;
  for (int n = 0; n < kMaxChunks && ReadHeader(file, header); ++n) {
    const qint64 next = file.pos() + qint64(header.size) + (header.size & 1);
    if (header.id == "LIST" && header.size >= 4 && header.size <= kMaxInfoSize) {
      const QByteArray list = file.read(header.size);
      if (list.size() != qsizetype(header.size)) break;
      if (list.startsWith("INFO")) {
        ReadInfoList(list, tags);
        break;
      }
    }
    if (next > file.size() || !file.seek(next)) break;
  }
  return tags;
}

RiffInfoTags::RiffInfoTags() { pool_.setMaxThreadCount(1); }

RiffInfoTags::~RiffInfoTags() {
  pool_.clear();
  pool_.waitForDone();
}

void RiffInfoTags::Request(const QString &path) {
  pool_.start([this, path] {
    const MediaTags tags = ReadRiffInfo(path);
    // Queued to this object: the destructor waits for this job, so the object is still there to post to.
    QMetaObject::invokeMethod(
        this, [this, path, tags] { emit TagsRead(path, tags); }, Qt::QueuedConnection);
  });
}

}  // namespace tallowick
