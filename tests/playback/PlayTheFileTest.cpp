// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ErrorReport.h"
#include "desktop/PlaylistView.h"
#include "platform/PosixFileSystem.h"
#include "platform/StdRandom.h"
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

// Both sets the random and in-order flags together, and Neither clears both.
enum class Order { Randomly, InOrder, Neither, Both };

// One row of PlayTheFile's choice: the list state and flags before the call, the values the fake
// random hands out, and plays, the entry expected to be selected and open afterwards.
struct ChoiceCase {
  const char *name;
  Order order = Order::InOrder;
  int selected = 0;
  bool playSelectedNext = false;
  int playRequestIndex = 0;
  bool GoBack = false;
  bool Navigate = false;
  std::deque<double> draws = {};
  int plays = 0;
};

// The first flag is random order and the second is in order.
void SetOrder(Rig &rig, Order order) {
  rig.transport.SetPlayOrder(order == Order::Randomly || order == Order::Both,
                             order == Order::InOrder || order == Order::Both);
}

// Lets gtest print a failing row by its name instead of its bytes.
void PrintTo(const ChoiceCase &c, std::ostream *os) { *os << c.name; }

TEST(PlayTheFile, OpensAppliesTheSoundRewindsAndRunsInThatOrder) {
  Rig rig(5);
  rig.list.Select(2);
  rig.transport.PlayTheFile(false, false);
  // Only calls from the open onward are compared, so calls made while building the rig are
  // ignored; volume and position 0 are applied after opening and before run.
  EXPECT_EQ(rig.media.calls.mid(rig.media.calls.indexOf(QStringLiteral("open ") + Track(2))),
            QStringList({QStringLiteral("open ") + Track(2), QStringLiteral("volume -10000"),
                         QStringLiteral("position 0"), QStringLiteral("run")}));
}

class PlayTheFileChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(PlayTheFileChoice, SelectsScrollsAndPlaysTheChosenEntry) {
  const ChoiceCase &c = GetParam();
  Rig rig(5);
  SetOrder(rig, c.order);
  rig.list.Select(c.selected);
  rig.transport.SetPlaySelectedNext(c.playSelectedNext);
  rig.transport.SetPlayRequestIndex(c.playRequestIndex);
  rig.fakeRandom.values = c.draws;

  // GoBack steps backwards only together with Navigate; without Navigate, play-selected-next still
  // replays the selected entry, as the GoBackWithoutNavigate row shows.
  rig.transport.PlayTheFile(c.GoBack, c.Navigate);

  EXPECT_EQ(rig.list.SelectedPosition(), c.plays);
  EXPECT_EQ(rig.Playing(), Track(c.plays));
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
        ChoiceCase{.name = "InOrderFirstStartKeepsSelected", .selected = 2, .playSelectedNext = true, .plays = 2},
        ChoiceCase{.name = "InOrderLaterStartStepsOn", .selected = 2, .plays = 3},
        ChoiceCase{.name = "InOrderEndOfTrackWrapsToFirst", .selected = 5, .plays = 1},
        ChoiceCase{.name = "InOrderNextStepsEvenWhenSelectedWasDue",
                   .selected = 2,
                   .playSelectedNext = true,
                   .Navigate = true,
                   .plays = 3},
        ChoiceCase{
            .name = "InOrderNextFromLastWraps", .selected = 5, .playSelectedNext = true, .Navigate = true, .plays = 1},
        ChoiceCase{.name = "InOrderPreviousStepsBack", .selected = 3, .GoBack = true, .Navigate = true, .plays = 2},
        ChoiceCase{.name = "InOrderPreviousFromFirstWrapsToLast",
                   .selected = 1,
                   .playSelectedNext = true,
                   .GoBack = true,
                   .Navigate = true,
                   .plays = 5},
        ChoiceCase{.name = "InOrderGoBackWithoutNavigateStillWaitsForSelected",
                   .selected = 3,
                   .playSelectedNext = true,
                   .GoBack = true,
                   .plays = 3},
        ChoiceCase{.name = "NeitherOrderReplaysSelected",
                   .order = Order::Neither,
                   .selected = 3,
                   .Navigate = true,
                   .plays = 3},
        ChoiceCase{.name = "NeitherOrderPreviousReplaysSelected",
                   .order = Order::Neither,
                   .selected = 3,
                   .GoBack = true,
                   .Navigate = true,
                   .plays = 3},
        ChoiceCase{.name = "RandomlyDrawsAnEntry",
                   .order = Order::Randomly,
                   .selected = 2,
                   .playSelectedNext = true,
                   .draws = {0.8},
                   .plays = 5},
        ChoiceCase{.name = "RandomlyRedrawsTheLastEntry",
                   .order = Order::Randomly,
                   .selected = 2,
                   .Navigate = true,
                   .draws = {0.2, 0.3, 0.6},
                   .plays = 4},
        ChoiceCase{.name = "RandomlyPreviousDrawsLikeNext",
                   .order = Order::Randomly,
                   .selected = 4,
                   .GoBack = true,
                   .Navigate = true,
                   .draws = {0.0},
                   .plays = 1},
        ChoiceCase{.name = "BothOrdersPlayRandomly", .order = Order::Both, .selected = 1, .draws = {0.4}, .plays = 3},
        ChoiceCase{.name = "RequestBeatsInOrderPrevious",
                   .selected = 2,
                   .playRequestIndex = 5,
                   .GoBack = true,
                   .Navigate = true,
                   .plays = 5},
        ChoiceCase{.name = "RequestBeatsRandom",
                   .order = Order::Randomly,
                   .selected = 2,
                   .playRequestIndex = 4,
                   .Navigate = true,
                   .draws = {0.0},
                   .plays = 4},
        ChoiceCase{.name = "RequestBeatsSelectedNext",
                   .selected = 1,
                   .playSelectedNext = true,
                   .playRequestIndex = 3,
                   .plays = 3},
        ChoiceCase{.name = "RequestOfTheSelectedEntryReplaysIt",
                   .order = Order::Randomly,
                   .selected = 2,
                   .playRequestIndex = 2,
                   .Navigate = true,
                   .draws = {0.8},
                   .plays = 2}),
    [](const auto &row) { return std::string(row.param.name); });

// A random play reseeds twice, once at the start and once before drawing; with a request only the
// first reseed happens, so the count goes from 2 to 3.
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

// With one entry the draw cannot avoid the last one, so every navigation opens Track 1 again
// without a message, whether the rig is given a StdRandom or none.
TEST(PlayTheFileRandom, OneEntryPlaysEveryTime) {
  for (bool real : {false, true}) {
    StdRandom random;
    Rig rig({.entries = 1, .random = real ? &random : nullptr});
    rig.Randomly();
    for (int i = 0; i < 5; ++i) rig.transport.PlayTheFile(false, true);
    EXPECT_EQ(rig.Opened(), QStringList(5, QStringLiteral("open ") + Track(1)));
    EXPECT_TRUE(rig.boxes.shown.empty());
  }
}

TEST(PlayTheFileRandom, TwoEntriesAlternateStrictly) {
  for (bool real : {false, true}) {
    StdRandom random;
    Rig rig({.entries = 2, .random = real ? &random : nullptr});
    rig.Randomly();
    // Scripted: every draw first hits the entry that played last.
    rig.fakeRandom.values = {};
    QList<int> played;
    for (int i = 0; i < 200; ++i) {
      if (!real) {
        // Over two entries a draw below 0.5 gives entry 1 and one at 0.5 or above gives 2: from
        // entry 1, 0.1 hits 1 twice before 0.6 gives 2; from entry 2, 0.9 hits 2 twice before 0.4
        // gives 1.
        if (rig.list.SelectedPosition() == 1)
          rig.fakeRandom.values = {0.1, 0.1, 0.6};
        else
          rig.fakeRandom.values = {0.9, 0.9, 0.4};
      }
      rig.transport.PlayTheFile(false, false);
      played << rig.list.SelectedPosition();
    }
    // Any repeat of the previous entry fails at once, and every one of the 200 plays opens a file.
    for (int i = 1; i < played.size(); ++i) ASSERT_NE(played[i], played[i - 1]) << "draw " << i;
    EXPECT_EQ(rig.Opened().size(), 200);
  }
}

// With no selection there is no last entry to avoid, so the single draw 0.5 of three gives entry 2
// at once.
TEST(PlayTheFileNoSelection, RandomlyDrawsWithoutTheRepeatTest) {
  Rig rig(3);
  rig.Randomly();
  rig.list.Select(0);
  rig.fakeRandom.values = {0.5};
  rig.transport.PlayTheFile(false, false);
  EXPECT_EQ(rig.Playing(), Track(2));
  EXPECT_TRUE(rig.boxes.shown.empty());
}

// In order needs a selection to step from; with none, only the information message appears,
// whether navigating or not, and nothing is opened or reported.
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

// Each case runs once with the first file still playing and once with it stopped; a second
// StartOrStop stops it.
TEST_P(PlayTheFileMessage, ShowsOneMessageAndLeavesThePlayerAlone) {
  const MessageCase &c = GetParam();
  for (bool wasPlaying : {true, false}) {
    Rig rig(3);
    rig.InOrder();
    rig.transport.StartOrStop();
    ASSERT_EQ(rig.Playing(), Track(1));
    if (!wasPlaying) rig.transport.StartOrStop();
    ASSERT_EQ(rig.transport.IsPlaying(), wasPlaying);
    // Taken before arrange, so the later comparison shows that neither the case's change nor
    // PlayTheFile touched the media service.
    const QStringList callsBefore = rig.media.calls;
    c.arrange(rig);
    const int timerBefore = rig.window.timerEnables;
    // Cleared so that the SetFocus check sees only calls made by this PlayTheFile.
    rig.view.calls.clear();

    // In order with Navigate steps from entry 1 to entry 2, the entry that every case except
    // EmptyList spoils; the selection still moves there before the message.
    rig.transport.PlayTheFile(false, true);

    EXPECT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.Information(), QStringList{c.message});
    EXPECT_EQ(rig.list.SelectedPosition(), c.selectedAfter);
    // An empty list leaves nothing selected, so focus is expected only when an entry was selected.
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
                                    // Also registered as a regular file below, so only the leading
                                    // dot can make it count as missing.
                                    rig.list.SetTextAt(2, QStringLiteral("/music/.track2.wav"));
                                    rig.files.regular.insert(QStringLiteral("/music/.track2.wav"));
                                  },
                                  message::kFileDoesNotExist, 2},
                      MessageCase{"FolderOrDevice", [](Rig &rig) { rig.list.SetTextAt(2, QStringLiteral("/music")); },
                                  message::kFileDoesNotExist, 2}),
    [](const auto &row) { return std::string(row.param.name); });

// A hidden window gets only EnsureVisible: stepping from 11 to 12 with five rows shown moves the
// top just far enough to show 12 as the last row, at 12 − 5 + 1 = 8.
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
  // The top row before the call.
  int top;
  // The entry scrolled to, or shown.
  int i;
  // The top row expected afterwards.
  int expectedTop;
};
// ScrollToItem puts the entry at the top, but with twenty entries the top can go no lower than 20
// − 5 + 1 = 16, so 18 and 20 both give 16.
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
  // EnsureVisible leaves an entry that is already shown alone (7 with top 5), brings one above the
  // view to the top (3), and brings one below to the bottom row (12 from top 1 gives 8).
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
  // The view is shown first so that its row height and viewport are real; the second resize keeps
  // the extra height (outer height minus viewport height) and adds exactly five rows.
  explicit RealListView(Playlist &list) : view_(list) {
    view_.resize(600, 400);
    view_.show();
    const int row = view_.RowHeightPixels();
    view_.resize(600, view_.height() - view_.viewport()->height() + 5 * row);
    view_.activateWindow();
  }
  // True only once the window is active and the viewport holds exactly five rows, since the focus
  // and top-row checks depend on both.
  bool Ready() {
    return QTest::qWaitForWindowActive(&view_) && view_.viewport()->height() == 5 * view_.RowHeightPixels();
  }
  // The entry whose row starts at the top edge of the visible area, 0 for none.
  int TopEntry() {
    for (int row = 0; row < view_.model()->rowCount(); ++row)
      if (view_.visualRect(view_.model()->index(row, 0)).top() == 0) return row + 1;
    return 0;
  }
  // The scroll bar value is used as the top row counted from 0; the test asserts TopEntry against
  // it before scrolling.
  void ShowFrom(int top) { view_.verticalScrollBar()->setValue(top - 1); }
  PlaylistView &View() { return view_; }

 private:
  PlaylistView view_;
};

// Runs the same tables against the real widget, so the fake view cannot pass a case that the real
// one would fail.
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
    // Detached before the real view is destroyed at the end of the iteration.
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

// A symbolic link to a regular file counts as present; a dot file, a folder, a FIFO, a device and
// a missing path each give the does-not-exist message and open nothing.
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
  // mkfifo creates a named pipe, a special file that is not a regular one.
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

  // Each row gets a fresh rig over the real POSIX file system holding only this path; random order
  // needs no selection to play it.
  for (const auto &row : table) {
    PosixFileSystem files;
    Rig rig({.entries = 0, .files = &files});
    rig.Randomly();
    rig.list.Append(row.path);

    rig.transport.PlayTheFile(false, false);

    EXPECT_EQ(rig.boxes.Texts(), row.present ? QStringList() : QStringList{message::kFileDoesNotExist})
        << row.path.toStdString();
    // current is set only when a file was opened.
    EXPECT_EQ(rig.media.current != nullptr, row.present) << row.path.toStdString();
  }
}

// Throws from whichever of the two calls its flag names; otherwise it draws 0.0, which maps to
// entry 1.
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

// Each case fails one list-view call. With the window hidden, EnsureVisible fails and is reported
// under one label; with it shown, any of the scroll and focus steps fails, all under another. Each
// failure is reported once, and the file still plays and the timer still starts.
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
    // Reports appear as a box titled Application Error.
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

// A request for entry 9 of three cannot be met: it is reported, cleared to 0, and play falls back
// to the selected entry 2.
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

// With both calls failing, the start reseed and the reseed before drawing each report once, under
// their own labels, and no draw failure is reported. Once reseeding works, the draw's failure
// comes under the same label as the second reseed. In both runs the selected entry 2 still plays.
TEST(PlayTheFileReport, RandomFailuresAreReportedInStepOrder) {
  ThrowingRandom random;
  Rig rig({.entries = 3, .random = &random});
  rig.Randomly();
  rig.list.Select(2);
  random.failReseed = true;
  random.failNext = true;

  rig.transport.PlayTheFile(false, false);

  ASSERT_EQ(rig.boxes.shown.size(), 2u);
  EXPECT_EQ(rig.boxes.shown[0].text, ErrorReportText(loc::kPlayTheFile, QStringLiteral("Reseed failed"), 100));
  EXPECT_EQ(rig.boxes.shown[1].text, ErrorReportText(loc::kPlayTheFile, QStringLiteral("Reseed failed"), 112));
  EXPECT_EQ(rig.Playing(), Track(2));

  // Cleared so that only the second call's boxes are compared.
  rig.boxes.shown.clear();
  random.failReseed = false;
  rig.transport.PlayTheFile(false, false);
  EXPECT_EQ(rig.boxes.Texts(), QStringList{ErrorReportText(loc::kPlayTheFile, QStringLiteral("Draw failed"), 112)});
  EXPECT_EQ(rig.Playing(), Track(2));
}

}  // namespace
}  // namespace tallowick::test
