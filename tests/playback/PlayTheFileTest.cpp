// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ErrorReport.h"
#include "desktop/PlaylistView.h"
#include "platform/PosixFileSystem.h"
#include "playback/TransportRig.h"

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <ostream>

namespace tallowick::test {
namespace {

enum class Order { Randomly, InOrder, Neither, Both };

struct ChoiceCase {
  const char *name;
  Order order;
  int selected;
  bool playSelectedNext;
  int playRequestIndex;
  bool GoBack;
  bool Navigate;
  std::deque<double> draws;
  int expected;
};

void SetOrder(Rig &rig, Order order) {
  rig.transport.SetPlayOrder(order == Order::Randomly || order == Order::Both,
                             order == Order::InOrder || order == Order::Both);
}

void PrintTo(const ChoiceCase &c, std::ostream *os) { *os << c.name; }

class PlayTheFileChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(PlayTheFileChoice, SelectsScrollsAndPlaysTheChosenEntry) {
  const ChoiceCase &c = GetParam();
  Rig rig(5);
  SetOrder(rig, c.order);
  rig.list.Select(c.selected);
  rig.transport.SetPlaySelectedNext(c.playSelectedNext);
  rig.transport.SetPlayRequestIndex(c.playRequestIndex);
  rig.fakeRandom.values = c.draws;

  rig.transport.PlayTheFile(c.GoBack, c.Navigate);

  EXPECT_EQ(rig.list.SelectedPosition(), c.expected);
  EXPECT_EQ(rig.Playing(), Track(c.expected));
  EXPECT_EQ(rig.media.calls.mid(rig.media.calls.indexOf(QStringLiteral("open ") + Track(c.expected))),
            QStringList({QStringLiteral("open ") + Track(c.expected), QStringLiteral("volume -10000"),
                         QStringLiteral("position 0"), QStringLiteral("run")}));
  EXPECT_EQ(rig.Player.State(), kPlayerPlaying);
  EXPECT_TRUE(rig.transport.IsPlaying());
  EXPECT_FALSE(rig.transport.PlaySelectedNext());
  EXPECT_EQ(rig.transport.PlayRequestIndex(), 0);
  EXPECT_EQ(rig.view.calls.last(), QStringLiteral("SetFocus"));
  EXPECT_EQ(rig.view.focusCount, 1);
  EXPECT_EQ(rig.window.timerEnables, 1);
  EXPECT_TRUE(rig.boxes.shown.empty()) << rig.boxes.Texts().join(QStringLiteral(" | ")).toStdString();
}

// Draws map to entries of five as 0.0 -> 1, 0.2 -> 2, 0.4 -> 3, 0.6 -> 4, 0.8 -> 5.
INSTANTIATE_TEST_SUITE_P(
    Table, PlayTheFileChoice,
    ::testing::Values(
        ChoiceCase{"InOrderFirstStartKeepsSelected", Order::InOrder, 2, true, 0, false, false, {}, 2},
        ChoiceCase{"InOrderLaterStartStepsOn", Order::InOrder, 2, false, 0, false, false, {}, 3},
        ChoiceCase{"InOrderEndOfTrackWrapsToFirst", Order::InOrder, 5, false, 0, false, false, {}, 1},
        ChoiceCase{"InOrderNextStepsEvenWhenSelectedWasDue", Order::InOrder, 2, true, 0, false, true, {}, 3},
        ChoiceCase{"InOrderNextFromLastWraps", Order::InOrder, 5, true, 0, false, true, {}, 1},
        ChoiceCase{"InOrderPreviousStepsBack", Order::InOrder, 3, false, 0, true, true, {}, 2},
        ChoiceCase{"InOrderPreviousFromFirstWrapsToLast", Order::InOrder, 1, true, 0, true, true, {}, 5},
        ChoiceCase{"InOrderGoBackWithoutNavigateStillWaitsForSelected", Order::InOrder, 3, true, 0, true, false, {}, 3},
        ChoiceCase{"NeitherOrderReplaysSelected", Order::Neither, 3, false, 0, false, true, {}, 3},
        ChoiceCase{"NeitherOrderPreviousReplaysSelected", Order::Neither, 3, false, 0, true, true, {}, 3},
        ChoiceCase{"RandomlyDrawsAnEntry", Order::Randomly, 2, true, 0, false, false, {0.8}, 5},
        ChoiceCase{"RandomlyRedrawsTheLastEntry", Order::Randomly, 2, false, 0, false, true, {0.2, 0.3, 0.6}, 4},
        ChoiceCase{"RandomlyPreviousDrawsLikeNext", Order::Randomly, 4, false, 0, true, true, {0.0}, 1},
        ChoiceCase{"BothOrdersPlayRandomly", Order::Both, 1, false, 0, false, false, {0.4}, 3},
        ChoiceCase{"RequestBeatsInOrderPrevious", Order::InOrder, 2, false, 5, true, true, {}, 5},
        ChoiceCase{"RequestBeatsRandom", Order::Randomly, 2, false, 4, false, true, {0.0}, 4},
        ChoiceCase{"RequestBeatsSelectedNext", Order::InOrder, 1, true, 3, false, false, {}, 3},
        ChoiceCase{"RequestOfTheSelectedEntryReplaysIt", Order::Randomly, 2, false, 2, false, true, {0.8}, 2}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(PlayTheFileRandom, ReseedsAtTheStartAndAgainBeforeDrawing) {
  Rig rig(5);
  rig.Randomly();
  rig.fakeRandom.values = {0.8};
  rig.transport.PlayTheFile(false, false);
  EXPECT_EQ(rig.fakeRandom.reseeds, 2);

  rig.transport.SetPlayRequestIndex(1);
  rig.transport.PlayTheFile(false, false);
  EXPECT_EQ(rig.fakeRandom.reseeds, 3) << "a request takes no draw";
}

TEST(PlayTheFileRandom, OneEntryPlaysEveryTime) {
  for (auto source : {Rig::Scripted, Rig::Real}) {
    Rig rig(1, source);
    rig.Randomly();
    for (int i = 0; i < 5; ++i) rig.transport.PlayTheFile(false, true);
    EXPECT_EQ(rig.Opened(), QStringList(5, QStringLiteral("open ") + Track(1)));
    EXPECT_TRUE(rig.boxes.shown.empty());
  }
}

TEST(PlayTheFileRandom, TwoEntriesAlternateStrictly) {
  for (auto source : {Rig::Scripted, Rig::Real}) {
    Rig rig(2, source);
    rig.Randomly();
    // Scripted: every draw first hits the entry that played last.
    rig.fakeRandom.values = {};
    QList<int> played;
    for (int i = 0; i < 200; ++i) {
      if (source == Rig::Scripted) {
        if (rig.list.SelectedPosition() == 1)
          rig.fakeRandom.values = {0.1, 0.1, 0.6};
        else
          rig.fakeRandom.values = {0.9, 0.9, 0.4};
      }
      rig.transport.PlayTheFile(false, false);
      played << rig.list.SelectedPosition();
    }
    for (int i = 1; i < played.size(); ++i) ASSERT_NE(played[i], played[i - 1]) << "draw " << i;
    EXPECT_EQ(rig.Opened().size(), 200);
  }
}

TEST(PlayTheFileNoSelection, RandomlyDrawsWithoutTheRepeatTest) {
  Rig rig(3);
  rig.Randomly();
  rig.list.Select(0);
  rig.fakeRandom.values = {0.5};
  rig.transport.PlayTheFile(false, false);
  EXPECT_EQ(rig.Playing(), Track(2));
  EXPECT_TRUE(rig.boxes.shown.empty());
}

TEST(PlayTheFileNoSelection, InOrderAsksForASelectionWithoutReports) {
  for (bool Navigate : {false, true}) {
    Rig rig(3);
    rig.InOrder();
    rig.transport.SetPlaySelectedNext(false);
    rig.list.Select(0);
    rig.transport.PlayTheFile(false, Navigate);
    EXPECT_EQ(rig.Information(), QStringList{message::kOpenOrSelectFirst});
    EXPECT_TRUE(rig.Reports().isEmpty());
    EXPECT_EQ(rig.list.SelectedPosition(), 0);
    EXPECT_TRUE(rig.Opened().isEmpty());
  }
}

// After each message: the selection has moved and is in view, the previous file is left as it was,
// IsPlaying keeps its value and nothing else is opened.
struct MessageCase {
  const char *name;
  std::function<void(Rig &)> arrange;
  QString message;
  int selectedAfter;
};

void PrintTo(const MessageCase &c, std::ostream *os) { *os << c.name; }

class PlayTheFileMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(PlayTheFileMessage, ShowsOneMessageAndLeavesThePlayerAlone) {
  const MessageCase &c = GetParam();
  for (bool wasPlaying : {true, false}) {
    Rig rig(3);
    rig.InOrder();
    rig.transport.StartOrStop();
    ASSERT_EQ(rig.Playing(), Track(1));
    if (!wasPlaying) rig.transport.StartOrStop();
    ASSERT_EQ(rig.transport.IsPlaying(), wasPlaying);
    const QStringList callsBefore = rig.media.calls;
    c.arrange(rig);
    const int timerBefore = rig.window.timerEnables;
    rig.view.calls.clear();

    rig.transport.PlayTheFile(false, true);

    EXPECT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.Information(), QStringList{c.message});
    EXPECT_EQ(rig.list.SelectedPosition(), c.selectedAfter);
    if (c.selectedAfter != 0) {
      EXPECT_TRUE(rig.view.calls.contains(QStringLiteral("SetFocus")));
    }
    EXPECT_EQ(rig.media.calls, callsBefore);
    EXPECT_EQ(rig.Playing(), Track(1));
    EXPECT_EQ(rig.transport.IsPlaying(), wasPlaying);
    EXPECT_EQ(rig.window.timerEnables, timerBefore);
    EXPECT_FALSE(rig.transport.PlaySelectedNext());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlayTheFileMessage,
    ::testing::Values(MessageCase{"EmptyList", [](Rig &rig) { rig.list.Clear(); }, message::kNoFilesAdded, 0},
                      MessageCase{"EmptyEntryText", [](Rig &rig) { rig.list.SetTextAt(2, QString()); },
                                  message::kOpenOrSelectFirst, 2},
                      MessageCase{"MissingFile", [](Rig &rig) { rig.files.regular.remove(Track(2)); },
                                  message::kFileDoesNotExist, 2},
                      MessageCase{"DotFile",
                                  [](Rig &rig) {
                                    rig.list.SetTextAt(2, QStringLiteral("/music/.track2.wav"));
                                    rig.files.regular.insert(QStringLiteral("/music/.track2.wav"));
                                  },
                                  message::kFileDoesNotExist, 2},
                      MessageCase{"FolderOrDevice", [](Rig &rig) { rig.list.SetTextAt(2, QStringLiteral("/music")); },
                                  message::kFileDoesNotExist, 2}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(PlayTheFileView, HiddenWindowOnlyMakesTheEntryVisible) {
  Rig rig(20);
  rig.InOrder();
  rig.window.visible = false;
  rig.list.Select(11);
  rig.transport.PlayTheFile(false, true);
  EXPECT_EQ(rig.list.SelectedPosition(), 12);
  EXPECT_EQ(rig.view.calls, QStringList{QStringLiteral("EnsureVisible 12")});
  EXPECT_EQ(rig.view.Top(), 8);
  EXPECT_EQ(rig.Playing(), Track(12));
}

// Twenty entries, five rows shown: the top row can be 1 to 16. The fake list view and the real one must both
// give these, so the fake cannot decide for the tests what the real widget would not do.
struct ScrollCase {
  int top;
  int i;
  int expectedTop;
};
const ScrollCase kScrollToItemCases[] = {{1, 8, 8},    {10, 3, 3}, {1, 16, 16}, {1, 18, 16},
                                         {16, 20, 16}, {7, 7, 7},  {16, 1, 1}};
// EnsureVisible moves the list only as far as the entry needs.
const ScrollCase kEnsureVisibleCases[] = {{1, 12, 8}, {10, 3, 3}, {5, 7, 5}, {1, 20, 16}, {16, 16, 16}};

TEST(ScrollToItem, TheEntryBecomesTheTopRowWhereTheListCanScrollThatFar) {
  for (const ScrollCase &c : kScrollToItemCases) {
    Rig rig(20);
    rig.view.SetTop(c.top);
    rig.transport.ScrollToItem(c.i);
    EXPECT_EQ(rig.view.Top(), c.expectedTop) << c.top << " -> " << c.i;
    EXPECT_EQ(rig.list.SelectedPosition(), c.i);
    EXPECT_EQ(rig.view.calls.last(), QStringLiteral("SetFocus"));
  }
  for (const ScrollCase &c : kEnsureVisibleCases) {
    Rig rig(20);
    rig.view.SetTop(c.top);
    rig.view.EnsureVisible(c.i);
    EXPECT_EQ(rig.view.Top(), c.expectedTop) << c.top << " shows " << c.i;
  }
}

// The real list on the offscreen screen, sized to show exactly five whole rows.
class RealListView {
 public:
  explicit RealListView(Playlist &list) : view_(list) {
    view_.resize(600, 400);
    view_.show();
    const int row = view_.RowHeightPixels();
    view_.resize(600, view_.height() - view_.viewport()->height() + 5 * row);
    view_.activateWindow();
  }
  bool Ready() {
    return QTest::qWaitForWindowActive(&view_) && view_.viewport()->height() == 5 * view_.RowHeightPixels();
  }
  // The entry whose row starts at the top edge of the visible area, 0 for none.
  int TopEntry() {
    for (int row = 0; row < view_.model()->rowCount(); ++row)
      if (view_.visualRect(view_.model()->index(row, 0)).top() == 0) return row + 1;
    return 0;
  }
  void ShowFrom(int top) { view_.verticalScrollBar()->setValue(top - 1); }
  PlaylistView &View() { return view_; }

 private:
  PlaylistView view_;
};

TEST(ScrollToItem, TheRealListViewScrollsAsTheFakeOne) {
  for (const ScrollCase &c : kScrollToItemCases) {
    Rig rig(20);
    RealListView real(rig.list);
    ASSERT_TRUE(real.Ready()) << "the view does not show exactly five whole rows";
    rig.transport.AttachScreen(real.View(), rig.window);
    real.ShowFrom(c.top);
    ASSERT_EQ(real.TopEntry(), c.top);
    rig.transport.ScrollToItem(c.i);
    EXPECT_EQ(real.TopEntry(), c.expectedTop) << c.top << " -> " << c.i;
    EXPECT_EQ(real.View().FirstVisiblePosition(), c.expectedTop) << c.top << " -> " << c.i;
    EXPECT_EQ(rig.list.SelectedPosition(), c.i);
    EXPECT_EQ(real.View().currentIndex().row(), c.i - 1) << "the view shows the selection";
    EXPECT_TRUE(real.View().hasFocus());
    rig.transport.DetachScreen();
  }
  for (const ScrollCase &c : kEnsureVisibleCases) {
    Rig rig(20);
    RealListView real(rig.list);
    ASSERT_TRUE(real.Ready());
    real.ShowFrom(c.top);
    real.View().EnsureVisible(c.i);
    EXPECT_EQ(real.TopEntry(), c.expectedTop) << c.top << " shows " << c.i;
  }
}

TEST(PlayTheFileExistence, OnlyARegularFileWithoutALeadingDotCountsAsPresent) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const auto touch = [&](const QString &name) {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return file.fileName();
  };
  const QString regular = touch(QStringLiteral("song.wav"));
  const QString dotFile = touch(QStringLiteral(".song.wav"));
  const QString link = dir.filePath(QStringLiteral("link.wav"));
  ASSERT_TRUE(QFile::link(regular, link));
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.wav")));
  const QString fifo = dir.filePath(QStringLiteral("fifo.wav"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const struct {
    QString path;
    bool present;
  } table[] = {{regular, true},
               {link, true},
               {dotFile, false},
               {dir.filePath(QStringLiteral("folder.wav")), false},
               {fifo, false},
               {QStringLiteral("/dev/null"), false},
               {dir.filePath(QStringLiteral("missing.wav")), false}};

  for (const auto &row : table) {
    FakeMediaService media;
    clsMusic Player(media);
    Playlist list;
    FakeListView view(list);
    FakeMessageBoxes boxes;
    FakeRandom random;
    PosixFileSystem files;
    FakeSettingsStore store;
    FakeWindow window;
    SoundSettings sound(Player, store);
    HandlerGate gate;
    Transport transport(Player, list, boxes, random, files, sound, gate);
    transport.AttachScreen(view, window);
    list.Append(row.path);

    transport.PlayTheFile(false, false);

    EXPECT_EQ(boxes.Texts(), row.present ? QStringList() : QStringList{message::kFileDoesNotExist})
        << row.path.toStdString();
    EXPECT_EQ(media.current != nullptr, row.present) << row.path.toStdString();
  }
}

class ThrowingRandom : public IRandom {
 public:
  void Reseed() override {
    if (failReseed) throw Failure(QStringLiteral("Reseed failed"));
  }
  double Next() override {
    if (failNext) throw Failure(QStringLiteral("Draw failed"));
    return 0.0;
  }
  bool failReseed = false;
  bool failNext = false;
};

TEST(PlayTheFileReport, AFailingListOperationIsReportedUnderItsStepAndPlayGoesOn) {
  struct Case {
    const char *failOn;
    bool visible;
    int label;
  };
  for (const Case &c : {Case{"EnsureVisible", false, 142}, Case{"FirstVisiblePosition", true, 144},
                        Case{"ScrollRows", true, 144}, Case{"SetFocus", true, 144}}) {
    Rig rig(5);
    rig.InOrder();
    rig.window.visible = c.visible;
    rig.view.failOn = QString::fromLatin1(c.failOn);
    rig.transport.PlayTheFile(false, true);
    EXPECT_EQ(rig.Reports(),
              QStringList{ErrorReportText(loc::kPlayTheFile, QStringLiteral("List view operation failed"), c.label)})
        << c.failOn;
    EXPECT_EQ(rig.boxes.shown.front().title, QStringLiteral("Application Error"));
    EXPECT_EQ(rig.Playing(), Track(2)) << c.failOn;
    EXPECT_TRUE(rig.transport.IsPlaying());
    EXPECT_EQ(rig.window.timerEnables, 1);
  }
}

TEST(PlayTheFileReport, AFailingScrollAbandonsTheRestOfScrollToItem) {
  Rig rig(5);
  rig.InOrder();
  rig.view.failOn = QStringLiteral("ScrollRows");
  rig.list.Select(2);
  rig.transport.PlayTheFile(false, true);
  // The in-order step selected entry 3 already; ScrollToItem's own select and focus never ran.
  EXPECT_EQ(rig.list.SelectedPosition(), 3);
  EXPECT_EQ(rig.view.focusCount, 0);
}

TEST(PlayTheFileReport, AStaleRequestIsReportedAndTheSelectedEntryPlays) {
  Rig rig(3);
  rig.InOrder();
  rig.list.Select(2);
  rig.transport.SetPlayRequestIndex(9);
  rig.transport.PlayTheFile(false, false);
  EXPECT_EQ(rig.Reports(), QStringList{ErrorReportText(loc::kPlayTheFile, QStringLiteral("Index out of bounds"), 108)});
  EXPECT_EQ(rig.transport.PlayRequestIndex(), 0);
  EXPECT_EQ(rig.Playing(), Track(2));
}

TEST(PlayTheFileReport, RandomFailuresAreReportedInStepOrder) {
  FakeMediaService media;
  clsMusic Player(media);
  Playlist list;
  FakeListView view(list);
  FakeMessageBoxes boxes;
  ThrowingRandom random;
  FakeFiles files;
  FakeSettingsStore store;
  FakeWindow window;
  SoundSettings sound(Player, store);
  HandlerGate gate;
  Transport transport(Player, list, boxes, random, files, sound, gate);
  transport.AttachScreen(view, window);
  for (int i = 1; i <= 3; ++i) {
    list.Append(Track(i));
    files.regular.insert(Track(i));
  }
  list.Select(2);
  random.failReseed = true;
  random.failNext = true;

  transport.PlayTheFile(false, false);

  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(boxes.shown[0].text, ErrorReportText(loc::kPlayTheFile, QStringLiteral("Reseed failed"), 100));
  EXPECT_EQ(boxes.shown[1].text, ErrorReportText(loc::kPlayTheFile, QStringLiteral("Reseed failed"), 112));
  EXPECT_EQ(media.current->path, Track(2));

  boxes.shown.clear();
  random.failReseed = false;
  transport.PlayTheFile(false, false);
  EXPECT_EQ(boxes.Texts(), QStringList{ErrorReportText(loc::kPlayTheFile, QStringLiteral("Draw failed"), 112)});
  EXPECT_EQ(media.current->path, Track(2));
}

}  // namespace
}  // namespace tallowick::test
