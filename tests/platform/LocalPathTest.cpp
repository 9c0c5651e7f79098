// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/LocalPath.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

namespace tallowick {
namespace {

QString Raw(unsigned char byte) { return QString(QChar(RawByteChar(byte))); }

TEST(LocalPathTest, BytesAndTextConvertWithoutLoss) {
  struct Case {
    QByteArray bytes;
    QString text;
  };
  const Case cases[] = {
      {"/music/plain.wav", QStringLiteral("/music/plain.wav")},
      {"/caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5.wav", QStringLiteral(u"/café € \U0001F3B5.wav")},
      {"caf\xe9 latin1.wav", "caf" + Raw(0xE9) + " latin1.wav"},
      {"\x80\xff", Raw(0x80) + Raw(0xFF)},
      {"\xc3", Raw(0xC3)},                                                  // cut short at the end
      {"\xc3(", Raw(0xC3) + "("},                                           // cut short by a plain byte
      {"\xe2\x82", Raw(0xE2) + Raw(0x82)},                                  // three-byte form cut short
      {"\xc0\xaf", Raw(0xC0) + Raw(0xAF)},                                  // overlong '/'
      {"\xe0\x80\xaf", Raw(0xE0) + Raw(0x80) + Raw(0xAF)},                  // overlong '/' in three bytes
      {"\xed\xb3\xa9", Raw(0xED) + Raw(0xB3) + Raw(0xA9)},                  // an encoded surrogate is no character
      {"\xf4\x90\x80\x80", Raw(0xF4) + Raw(0x90) + Raw(0x80) + Raw(0x80)},  // past U+10FFFF
      {"\xef\xbf\xbd", QStringLiteral(u"\uFFFD")},                          // a real replacement character stays one
  };
  for (const Case &c : cases) {
    EXPECT_EQ(PathFromBytes(c.bytes), c.text) << c.bytes.toHex().constData();
    EXPECT_EQ(PathToBytes(c.text), c.bytes) << c.bytes.toHex().constData();
    EXPECT_EQ(HoldsRawBytes(c.text), c.bytes.isValidUtf8() ? false : true) << c.bytes.toHex().constData();
  }
  // Every byte pair, valid or not, comes back as it was.
  for (int a = 0x80; a <= 0xFF; ++a)
    for (int b = 0; b <= 0xFF; b += 0x11) {
      const char pair[] = {char(a), char(b), 'x'};
      const QByteArray bytes(pair, 3);
      ASSERT_EQ(PathToBytes(PathFromBytes(bytes)), bytes) << bytes.toHex().constData();
    }
}

TEST(LocalPathTest, TextThatNamesNoBytesIsRefusedNotGuessed) {
  // A lone surrogate outside the raw-byte range cannot come from a name: it is written as U+FFFD.
  EXPECT_EQ(PathToBytes(QString(QChar(0xD800)) + "a"),
            "\xef\xbf\xbd"
            "a");
  EXPECT_EQ(PathToBytes(QString(QChar(0xDC7F))), "\xef\xbf\xbd");
}

TEST(LocalPathTest, DisplayShowsRawBytesAsWindows1252) {
  EXPECT_EQ(DisplayPath(PathFromBytes("/caf\xe9 \x80 latin1.wav")), QStringLiteral(u"/café € latin1.wav"));
  EXPECT_EQ(DisplayPath(PathFromBytes("\x81")), QStringLiteral(u"\uFFFD"));
  EXPECT_EQ(DisplayPath(QStringLiteral(u"/café.wav")), QStringLiteral(u"/café.wav"));
}

TEST(LocalPathTest, FileUrlsKeepTheirPercentEncodedBytes) {
  struct Case {
    const char *url;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"file:///tmp/caf%E9%20latin1.wav", "/tmp/caf\xe9 latin1.wav"},
      {"file:///tmp/caf%C3%A9.wav", "/tmp/caf\xc3\xa9.wav"},
      {"file:///tmp/100%25 sure.wav", "/tmp/100% sure.wav"},
      {"file:///tmp/plain.wav", "/tmp/plain.wav"},
  };
  for (const Case &c : cases) {
    const QUrl url = QUrl::fromEncoded(c.url);
    EXPECT_EQ(PathToBytes(PathFromUrl(url)), c.bytes) << c.url;
    EXPECT_EQ(PathToBytes(PathFromUrl(QUrl::fromEncoded(UrlFromPath(PathFromUrl(url))))), c.bytes) << c.url;
  }
  EXPECT_EQ(PathFromUrl(QUrl(QStringLiteral("https://example.org/a.wav"))), QString());
  // A name that is UTF-8 gets the URL it always had.
  EXPECT_EQ(UrlFromPath(u"/tmp/a b&c.wav"), QUrl::fromLocalFile(QStringLiteral("/tmp/a b&c.wav")).toEncoded());
}

// QTemporaryDir cannot remove names that are not UTF-8; remove the tree by its bytes.
class RawTree : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  void TearDown() override {
    ::nftw(
        QFile::encodeName(dir_.path()).constData(),
        [](const char *name, const struct stat *, int, FTW *) { return ::remove(name), 0; }, 16, FTW_DEPTH | FTW_PHYS);
  }
  QByteArray Root() const { return QFile::encodeName(dir_.path()); }
  void MakeFile(const QByteArray &relative) {
    const int fd = ::open((Root() + '/' + relative).constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  // What Qt's own dialogs answer for a path: its bytes through Qt's decoding.
  QString AsQtShowsIt(const QByteArray &relative) const { return QFile::decodeName(Root() + '/' + relative); }
  QTemporaryDir dir_;
};

TEST_F(RawTree, QtDecodedPathsFindTheirBytesOnDisk) {
  ASSERT_EQ(::mkdir((Root() + "/old\xfe").constData(), 0755), 0);
  MakeFile("old\xfe/caf\xe9 latin1.wav");
  MakeFile("caf\xe9.wav");
  MakeFile("caf\xef\xbf\xbd.wav");  // a name that holds U+FFFD itself
  MakeFile("twin\xe9.wav");
  MakeFile("twin\xe8.wav");
  struct Case {
    QByteArray shown;  // the bytes Qt decoded
    QByteArray found;
  };
  const Case cases[] = {
      {"old\xfe/caf\xe9 latin1.wav", "old\xfe/caf\xe9 latin1.wav"},
      {"caf\xef\xbf\xbd.wav", "caf\xef\xbf\xbd.wav"},  // what exists as it is, is taken as it is
      {"plain.wav", "plain.wav"},
      {"twin\xe9.wav", "twin\xef\xbf\xbd.wav"},  // two names look alike: no guess, the path stays
      {"gone\xe9.wav", "gone\xef\xbf\xbd.wav"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(PathToBytes(RecoverQtPath(AsQtShowsIt(c.shown))), Root() + '/' + c.found) << c.shown.constData();
}

}  // namespace
}  // namespace tallowick
