// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlist/SampleFiles.h"

#include "PlaylistTestSupport.h"
#include "app/ErrorReport.h"
#include "app/Settings.h"
#include "playlist/PlaylistCommands.h"

namespace tallowick {
namespace {

using test::FakeEventProcessor;
using test::ServicesFixture;
using test::ShownBox;
using test::TempTree;

// The bytes are built from integer codes, so cases can name values above 127 and single bytes
// without writing escape strings.
QByteArray Codes(std::initializer_list<int> codes) {
  QByteArray bytes;
  for (int c : codes) bytes.append(static_cast<char>(c));
  return bytes;
}

// Key "pinecove" = 112 105 110 101 99 111 118 101; sums above 255 lose 255, differences below 1 gain 255.
TEST(ScrambleTest, KnownValues) {
  const struct {
    QByteArray plain;
    QByteArray scrambled;
  } cases[] = {
      {"a", Codes({209})},
      {Codes({1}), Codes({113})},
      {Codes({255}), Codes({112})},
      {Codes({143}), Codes({255})},
      {Codes({144}), Codes({1})},
      {"aaaaaaaaa", Codes({209, 202, 207, 198, 196, 208, 215, 198, 209})},
      {"", ""},
  };
  const QByteArray key = kScrambleKey.toUtf8();
  for (const auto &c : cases) {
    FakeEventProcessor events;
    EXPECT_EQ(ScrambleBytes(events, c.plain, key), c.scrambled) << c.plain.toHex().constData();
    EXPECT_EQ(UnscrambleBytes(events, c.scrambled, key), c.plain) << c.plain.toHex().constData();
    // Each byte processes events once in each direction, so the empty case makes no calls.
    EXPECT_EQ(events.calls, 2 * c.plain.size());
  }
}

TEST(ScrambleTest, EveryByteValueAtEveryKeyPositionRoundTrips) {
  QByteArray all;
  // There are 255 codes per round and 255 ≡ −1 (mod 8), so each round shifts the key alignment by
  // one. Across 8 rounds, every byte value meets all 8 key positions.
  for (int round = 0; round < 8; ++round)
    for (int code = 1; code <= 255; ++code) all.append(static_cast<char>(code));
  FakeEventProcessor events;
  const QByteArray key = kScrambleKey.toUtf8();
  const QByteArray scrambled = ScrambleBytes(events, all, key);
  EXPECT_EQ(scrambled.size(), all.size());
  // Results stay within 1..255, so a scrambled byte is never zero, which the plain input never
  // contains either.
  EXPECT_FALSE(scrambled.contains('\0'));
  EXPECT_EQ(UnscrambleBytes(events, scrambled, key), all);
}

TEST(ScrambleTest, TextsRoundTripThroughOneCharacterPerByte) {
  QString text;
  for (char16_t code = 1; code < 0x800; ++code) text += QChar(code);
  text += QString::fromUtf8("日本語 \xF0\x9F\x8E\xB5 /home/u/Späße.wav|/x");
  FakeEventProcessor events;
  const QString scrambled = ScrambleText(events, text, kScrambleKey);
  // The text is scrambled as UTF-8 and each byte becomes one character. That makes the scrambled
  // length equal the UTF-8 byte count, even for the added characters that take more than two
  // bytes.
  EXPECT_EQ(scrambled.size(), text.toUtf8().size());
  for (QChar c : scrambled) {
    ASSERT_GE(c.unicode(), 1);
    ASSERT_LE(c.unicode(), 255);
  }
  EXPECT_EQ(UnscrambleText(events, scrambled, kScrambleKey), text);
  EXPECT_EQ(ScrambleText(events, QString(), kScrambleKey), QString());
  EXPECT_EQ(UnscrambleText(events, QString(), kScrambleKey), QString());
}

// The limit counts bytes: 16,384 two-byte characters are one byte too many.
TEST(ScrambleTest, MoreThan32767BytesOverflow) {
  const struct {
    QString text;
    bool overflows;
  } cases[] = {
      {QString(32767, u'a'), false},
      {QString(32768, u'a'), true},
      {QString(16384, QChar(0xE9)), true},
      {QString(16383, QChar(0xE9)) + u'a', false},
  };
  for (const auto &c : cases) {
    FakeEventProcessor events;
    if (!c.overflows) {
      EXPECT_NO_THROW(ScrambleText(events, c.text, kScrambleKey));
      continue;
    }
    try {
      ScrambleText(events, c.text, kScrambleKey);
      ADD_FAILURE() << "no overflow for " << c.text.size() << " characters";
    } catch (const Failure &failure) {
      EXPECT_EQ(failure.Number(), kErrOverflow);
      EXPECT_EQ(failure.Description(), QStringLiteral("Overflow"));
    }
  }
}

class SampleFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.Folder("Samples");
    // The folder holds a hidden file and a text file next to the WAV files, so the tests can show
    // what recording and loading do with files that are not WAV.
    for (const char *name : {"one.wav", "Two.WAV", "späß.wav", ".hidden", "notes.txt"})
      tree_.File(QByteArray("Samples/") + name);
  }
  QString Sample(const QString &name) const { return tree_.Path("Samples/" + name); }
  QStringList Recorded() {
    // The snapshot setting holds the scrambled paths joined by '|', and this undoes both steps.
    return UnscrambleText(f_.events, f_.settings.values.value(key::kSnapshot), kScrambleKey).split(u'|');
  }
  int Questions() const {
    int n = 0;
    // Only question boxes carrying the open-sample-folder text are counted, so other boxes cannot
    // pass for the offer.
    for (const auto &box : f_.boxes.shown) n += box.kind == ShownBox::Question && box.text == kOpenSampleFolderQuestion;
    return n;
  }

  TempTree tree_;
  PosixFileSystem fs_;
  // The program folder is the tree root, so the code looks for the samples under Root()/Samples.
  ServicesFixture f_{fs_, tree_.Root()};
};

TEST_F(SampleFilesTest, RecordsEveryFileOfTheSampleFolder) {
  RecordSampleFiles(fs_, f_.events, f_.settings, tree_.Root());
  // Every file is recorded, hidden ones included. Two.WAV comes last, so the order is not plain
  // byte order, which would put it before notes.txt.
  EXPECT_EQ(Recorded(), (QStringList{Sample(".hidden"), Sample("notes.txt"), Sample("one.wav"), Sample("späß.wav"),
                                     Sample("Two.WAV")}));
}

TEST_F(SampleFilesTest, LoadingTwiceAddsEachSampleOnceAndAsksBothTimes) {
  RecordSampleFiles(fs_, f_.events, f_.settings, tree_.Root());
  f_.playlist.Append(Sample("ONE.WAV"));  // another letter case is another path
  f_.playlist.Append(Sample("notes.txt"));
  AddSamples(f_.services);
  AddSamples(f_.services);
  // The second call adds nothing, and notes.txt is not repeated. one.wav is still added beside
  // ONE.WAV because the comparison keeps letter case.
  EXPECT_EQ(f_.playlist.Entries(), (QStringList{Sample("ONE.WAV"), Sample("notes.txt"), Sample(".hidden"),
                                                Sample("one.wav"), Sample("späß.wav"), Sample("Two.WAV")}));
  EXPECT_EQ(Questions(), 2);
  EXPECT_EQ(f_.boxes.shown.size(), 2u);
}

TEST_F(SampleFilesTest, OffersTheFilesOfTheFirstRecordThatStillExist) {
  RecordSampleFiles(fs_, f_.events, f_.settings, tree_.Root());
  tree_.Remove("Samples/one.wav");
  tree_.File("Samples/later.wav");
  LoadSampleFiles(f_.services);
  // The record taken before the changes decides what is offered: the removed one.wav is skipped,
  // and the new later.wav is not added.
  EXPECT_EQ(f_.playlist.Entries(),
            (QStringList{Sample(".hidden"), Sample("notes.txt"), Sample("späß.wav"), Sample("Two.WAV")}));
}

TEST_F(SampleFilesTest, OpensTheSampleFolderOnlyOnYes) {
  for (bool yes : {false, true}) {
    // The opened list is cleared on each pass, so each pass is judged only by its own answer.
    f_.shell.opened.clear();
    f_.boxes.answerYes = yes;
    LoadSampleFiles(f_.services);
    EXPECT_EQ(f_.shell.opened, yes ? QStringList{tree_.Root() + "/Samples"} : QStringList{});
  }
}

TEST(SampleFilesEmptyTest, NoRecordOrNoFolderAddsNothingButStillAsks) {
  TempTree tree;
  PosixFileSystem fs;
  ServicesFixture f(fs, tree.Root());
  LoadSampleFiles(f.services);  // "Snapshot" missing
  RecordSampleFiles(fs, f.events, f.settings, tree.Root());
  // With no Samples folder, recording stores an empty snapshot rather than leaving the key unset.
  // Loading either one still shows the question, so two boxes appear.
  EXPECT_EQ(f.settings.values.value(key::kSnapshot, QStringLiteral("unset")), QString());
  LoadSampleFiles(f.services);
  EXPECT_EQ(f.playlist.Count(), 0);
  EXPECT_EQ(f.boxes.shown.size(), 2u);
}

TEST(SampleButtonTest, FailureIsReportedAndEndsTheWork) {
  TempTree tree;
  PosixFileSystem fs;
  ServicesFixture f(fs, tree.Root());
  f.settings.failReads = true;
  AddSamples(f.services);
  // The read failure ends the command before the question, so the warning at the kPushButton3
  // location is the only box shown.
  ASSERT_EQ(f.boxes.shown.size(), 1u);
  EXPECT_EQ(f.Warnings(), QStringList{ErrorReportText(loc::kPushButton3, "Settings store unavailable", 100)});
}

}  // namespace
}  // namespace tallowick
