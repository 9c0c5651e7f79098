// SPDX-License-Identifier: GPL-3.0-or-later
// Tags from the LIST/INFO chunk of WAV files laid out byte by byte: where the list sits, how texts are padded and
// encoded, and files that are not what they claim.
#include "platform/RiffInfoTags.h"

#include "platform/LocalPath.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstdio>
#include <functional>

using namespace tallowick;

namespace {

// Builds one RIFF chunk: the four-byte id, the body's length as a little-endian 32-bit count, the
// body, then one zero byte when that length is odd so the next chunk starts on an even offset. The
// stated size leaves that pad byte out, so a 5-byte body gives 8 + 5 + 1 = 14 bytes with size 5.
QByteArray Chunk(const QByteArray &id, const QByteArray &body) {
  QByteArray size(4, '\0');
  qToLittleEndian<quint32>(quint32(body.size()), size.data());
  return id + size + body + (body.size() % 2 ? QByteArray(1, '\0') : QByteArray());
}

// The LIST body starts with the "INFO" type, and each text becomes its own padded sub-chunk, in
// the order given.
QByteArray Info(const QList<std::pair<QByteArray, QByteArray>> &texts) {
  QByteArray body = "INFO";
  for (const auto &[id, text] : texts) body += Chunk(id, text);
  return Chunk("LIST", body);
}

// The RIFF size counts the "WAVE" form type and every chunk after it, but not the eight-byte RIFF
// header, so an empty chunk list gives a size of 4.
QByteArray Wave(const QByteArray &chunks) {
  QByteArray size(4, '\0');
  qToLittleEndian<quint32>(quint32(chunks.size() + 4), size.data());
  return "RIFF" + size + "WAVE" + chunks;
}

const QByteArray kFormat = Chunk("fmt ", QByteArray::fromHex("01000100112B0000225600000200100000"));
// With 1001 bytes, Chunk adds a pad byte, so a reader that skips by the stated size alone lands
// one byte short of whatever chunk follows.
const QByteArray kData = Chunk("data", QByteArray(1001, '\x01'));  // odd: padded
// The title keeps its trailing NUL (13 bytes, so its chunk needs no pad), while kAll expects the
// title without it, so the reader has to drop it. The other texts are all of even length.
const QByteArray kTags = Info({{"INAM", QByteArray("Evening Bell\0", 13)},
                               {"IART", "Merrow Choir"},
                               {"IPRD", "Chimes"},
                               {"ICMT", "live"},
                               {"IGNR", "Folk"}});
// Field order follows the expectations below: INAM gives the title, IART the artist, IPRD the
// album, ICMT the comment and IGNR the genre.
const MediaTags kAll{QStringLiteral("Evening Bell"), QStringLiteral("Merrow Choir"), QStringLiteral("Chimes"),
                     QStringLiteral("live"), QStringLiteral("Folk")};

TEST(RiffInfoTags, ReadsTheInfoListWhereverItIs) {
  struct Case {
    const char *name;
    QByteArray bytes;
    MediaTags expected;
  };
  // Of the damaged cases, "text size past the list" claims 255 bytes in a list body of 16, and
  // "list cut short" keeps the list's header, its type, the INAM header and 10 of the title's 13
  // bytes. In that case the RIFF size still claims the whole file. Every case expects empty tags
  // rather than a partial read.
  const std::vector<Case> cases = {
      {"after the data", Wave(kFormat + kData + kTags), kAll},
      {"before the data", Wave(kFormat + kTags + kData), kAll},
      {"after another list", Wave(kFormat + Chunk("LIST", "adtlxxxx") + kData + kTags), kAll},
      {"title only", Wave(kFormat + kData + Info({{"INAM", "Solo"}})), {QStringLiteral("Solo"), {}, {}, {}, {}}},
      {"UTF-8",
       Wave(kFormat + kData +
            Info({{"INAM",
                   "Gl\xc3\xb6"
                   "ckchen"}})),
       {QString::fromUtf8("Gl\xc3\xb6"
                          "ckchen"),
        {},
        {},
        {},
        {}}},
      {"Latin-1",
       Wave(kFormat + kData + Info({{"IART", "Bj\xf6rk"}})),
       {{}, QString::fromLatin1("Bj\xf6rk"), {}, {}, {}}},
      // Not UTF-8: the Windows code page its writers used, so quotes and dashes are not control characters.
      {"Windows-1252",
       Wave(kFormat + kData +
            Info({{"INAM",
                   "\x93"
                   "Bell\x94 \x96 Caf\xe9 \x80\x85"}})),
       {QStringLiteral(u"\u201cBell\u201d \u2013 Caf\u00e9 \u20ac\u2026"), {}, {}, {}, {}}},
      {"no list", Wave(kFormat + kData), {}},
      {"not RIFF", QByteArray("ID3\x03") + kTags, {}},
      {"RIFF but not WAVE", "RIFF\x10\0\0\0AVI " + kTags, {}},
      {"empty file", QByteArray(), {}},
      // A size past the end: nothing more is read, nothing is made up.
      {"data size past the end", Wave(kFormat + QByteArray("data\xff\xff\xff\x7f", 8) + kTags), {}},
      {"text size past the list", Wave(kFormat + Chunk("LIST", "INFOINAM\xff\0\0\0Lost")), {}},
      {"list cut short", Wave(kFormat + kData + kTags).left(Wave(kFormat + kData).size() + 30), {}},
  };
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = folder.filePath(QStringLiteral("file.wav"));
    QFile file(path);
    // Every case writes to the same path, so Truncate stops a short case from keeping the tail of
    // a longer one written before it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(c.bytes);
    file.close();
    const MediaTags tags = ReadRiffInfo(path);
    EXPECT_EQ(tags.title, c.expected.title);
    EXPECT_EQ(tags.artist, c.expected.artist);
    EXPECT_EQ(tags.album, c.expected.album);
    EXPECT_EQ(tags.comment, c.expected.comment);
    EXPECT_EQ(tags.genre, c.expected.genre);
  }
  // A missing file and a directory both come back as default, empty tags.
  EXPECT_EQ(ReadRiffInfo(folder.filePath(QStringLiteral("missing.wav"))), MediaTags());
  EXPECT_EQ(ReadRiffInfo(folder.path()), MediaTags());
  // A name that is not UTF-8 is read by its bytes, not by a lookalike.
  const QByteArray raw = QFile::encodeName(folder.path()) + "/caf\xe9.wav";
  const QByteArray bytes = Wave(kFormat + kData + kTags);
  // fopen takes the raw bytes, including the non-UTF-8 0xE9, so the name on disk is exactly those
  // bytes, and the expectation is that PathFromBytes leads ReadRiffInfo to that same file.
  std::FILE *file = std::fopen(raw.constData(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file), size_t(bytes.size()));
  std::fclose(file);
  EXPECT_EQ(ReadRiffInfo(PathFromBytes(raw)), kAll);
}

TEST(RiffInfoTags, AnswersEveryRequestLaterOnItsOwnThread) {
  QTemporaryDir folder;
  const QString tagged = folder.filePath(QStringLiteral("tagged.wav"));
  QFile file(tagged);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(Wave(kFormat + kData + kTags));
  file.close();
  RiffInfoTags reader;
  QSignalSpy read(&reader, &IMediaTags::TagsRead);
  reader.Request(tagged);
  reader.Request(folder.filePath(QStringLiteral("missing.wav")));
  // Both requests are made before any answer is checked, so an answer emitted synchronously inside
  // Request would already be in the spy.
  EXPECT_TRUE(read.isEmpty()) << "answered inside Request";
  ASSERT_TRUE(read.wait(5000));
  // The two answers may arrive within one wait or across two, so the second wait runs only when
  // the first returned with a single answer.
  if (read.size() < 2) {
    ASSERT_TRUE(read.wait(5000));
  }
  // Answers are expected in request order, with argument 0 the requested path and argument 1 the
  // tags.
  EXPECT_EQ(read.at(0).at(0).toString(), tagged);
  EXPECT_EQ(read.at(0).at(1).value<MediaTags>(), kAll);
  EXPECT_EQ(read.at(1).at(1).value<MediaTags>(), MediaTags());
}

}  // namespace
