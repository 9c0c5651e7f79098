// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlist/ListDragSwap.h"

#include "PlaylistTestSupport.h"
#include "fakes/FakeListView.h"

namespace tallowick {
namespace {

// Row height in pixels, shared by PointListView and RowY so that computed points land on known
// rows.
constexpr int kRow = 17;

// Rows of 17 pixels from the top row down; below the last entry is empty space.
class PointListView : public test::FakeListView {
 public:
  PointListView(Playlist &list, int visibleRows) : FakeListView(list, visibleRows), list_(list) {}
  int RowHeightPixels() override {
    // The base call is kept so the fake still logs it, and the scroll test then filters it out.
    FakeListView::RowHeightPixels();
    return kRow;
  }
  int EntryAt(int, int y) override {
    // x is ignored. With Top 1, y from 0 to 16 is row 1 and y 17 is row 2. A negative y, or a row
    // past the last entry, gives 0 for empty space.
    const int position = Top() + y / kRow;
    return y >= 0 && position <= list_.Count() ? position : 0;
  }

 private:
  Playlist &list_;
};

// Returns a row's middle pixel, so small moves stay inside it. Position 2 with top 1 gives 17 + 8
// = 25.
int RowY(int position, int top = 1) { return (position - top) * kRow + kRow / 2; }

class ListDragSwapTest : public ::testing::Test {
 protected:
  void Fill(const QStringList &texts) {
    for (const QString &t : texts) playlist_.Append(t);
  }
  // Presses on one row, then hovers over each listed row in order.
  void Drag(int from, const QList<int> &over) {
    drag_.MouseDown(5, RowY(from));
    for (int position : over) drag_.MouseMove(5, RowY(position), kHeight);
  }

  // Ten rows tall, matching the ten visible rows of view_.
  static constexpr int kHeight = 10 * kRow;
  Playlist playlist_;
  PointListView view_{playlist_, 10};
  test::FakeWindowPointer pointer_;
  // Only the fixture's drag gets the fake window pointer. The drags built in the case loop have
  // none.
  ListDragSwap drag_{playlist_, view_, &pointer_};
};

TEST_F(ListDragSwapTest, SwapsOnlyTheDraggedAndHoveredTexts) {
  const struct {
    QStringList texts;
    int from;
    QList<int> over;
    QStringList expected;
    int selected;
  } cases[] = {
      {{"1", "2", "3", "4", "5"}, 2, {5}, {"1", "5", "3", "4", "2"}, 5},
      {{"A", "B", "A"}, 1, {3}, {"A", "B", "A"}, 1},
      {{"1", "2", "3"}, 2, {2}, {"1", "2", "3"}, 2},
      {{"1", "2", "3", "4", "5"}, 2, {3, 4}, {"1", "3", "4", "2", "5"}, 4},
      {{"1", "2", "3", "4", "5"}, 2, {5, 2}, {"1", "2", "3", "4", "5"}, 2},
      {{"1", "2", "3"}, 1, {9}, {"1", "2", "3"}, 1},  // empty space below the entries
  };
  // A hover swaps the texts at once and the selection follows the dragged text. Equal texts leave
  // the selection where it was, and successive hovers carry the text along step by step, so "2"
  // over 3 then 4 ends at position 4. After every case the hovered entry is 0.
  for (const auto &c : cases) {
    Playlist playlist;
    PointListView view(playlist, 10);
    ListDragSwap drag(playlist, view);
    for (const QString &t : c.texts) playlist.Append(t);
    drag.MouseDown(5, RowY(c.from));
    for (int position : c.over) drag.MouseMove(5, RowY(position), kHeight);
    EXPECT_EQ(playlist.Entries(), c.expected) << c.texts.join(u',').toStdString() << " from " << c.from;
    EXPECT_EQ(playlist.SelectedPosition(), c.selected);
    EXPECT_EQ(drag.HoverEntry(), 0);
  }
}

TEST_F(ListDragSwapTest, MotionWithoutAPressChangesNothing) {
  Fill({"1", "2", "3"});
  drag_.MouseDown(5, RowY(1));
  drag_.MouseUp(5, RowY(1));
  // After the release, moving over another row swaps nothing.
  drag_.MouseMove(5, RowY(3), kHeight);
  EXPECT_EQ(playlist_.Entries(), (QStringList{"1", "2", "3"}));
  EXPECT_FALSE(drag_.DragActive());
  EXPECT_EQ(drag_.DraggedEntry(), 1);  // kept after the release
}

TEST_F(ListDragSwapTest, ReleaseReportsAClickOnlyWithoutASwap) {
  Fill({"1", "2", "3"});
  drag_.MouseDown(5, RowY(2));
  // Three pixels from the middle of row 2 stay within row 2, so the release still counts as a
  // click.
  drag_.MouseMove(5, RowY(2) + 3, kHeight);
  EXPECT_TRUE(drag_.MouseUp(5, RowY(2)));

  drag_.MouseDown(5, RowY(2));
  EXPECT_FALSE(drag_.MouseUp(5, RowY(3)));  // released elsewhere

  // Swapping away and back leaves the texts as they were, but the release is still not a click.
  Drag(2, {3, 2});  // swapped there and back
  EXPECT_FALSE(drag_.MouseUp(5, RowY(2)));

  drag_.MouseDown(5, RowY(8));  // empty space
  EXPECT_FALSE(drag_.MouseUp(5, RowY(8)));
}

TEST_F(ListDragSwapTest, StaleDraggedEntryAfterClearDoesNothing) {
  Fill({"1", "2", "3"});
  Drag(2, {});
  drag_.MouseUp(5, RowY(2));
  playlist_.Clear();
  Fill({"a", "b", "c"});
  // Pressing empty space resets the dragged entry to 0, so entry 2 left over from before the clear
  // cannot drive a swap.
  drag_.MouseDown(5, RowY(7));  // empty space: the entry click does not happen
  EXPECT_NO_THROW(drag_.MouseMove(5, RowY(1), kHeight));
  EXPECT_NO_THROW(drag_.MouseMove(5, RowY(3), kHeight));
  EXPECT_EQ(playlist_.Entries(), (QStringList{"a", "b", "c"}));
  EXPECT_EQ(drag_.DraggedEntry(), 0);
}

TEST_F(ListDragSwapTest, DragPointerShowsFromEntryPressToRelease) {
  QList<bool> shown;
  QObject::connect(&drag_, &ListDragSwap::DragPointerChanged, [&](bool dragging) { shown << dragging; });
  Fill({"1", "2"});
  drag_.MouseDown(5, RowY(1));
  drag_.MouseUp(5, RowY(1));
  drag_.MouseDown(5, RowY(6));
  drag_.MouseUp(5, RowY(6));
  // Pressing an entry shows the drag pointer and its release hides it. Pressing empty space (row 6
  // with two entries) shows nothing, yet its release still reports false.
  EXPECT_EQ(shown, (QList<bool>{true, false, false}));
}

TEST_F(ListDragSwapTest, MotionRestoresTheDefaultWindowPointerUnlessBusy) {
  const struct {
    int before;
    int after;
  } cases[] = {{kPointerHand, kPointerDefault}, {kPointerBusy, kPointerBusy}, {kPointerDefault, kPointerDefault}};
  // Any hand pointer goes back to the default on motion, while a busy pointer is left as it is.
  for (const auto &c : cases) {
    pointer_.pointer = c.before;
    drag_.MouseMove(5, 5, kHeight);
    EXPECT_EQ(pointer_.pointer, c.after);
  }
}

// A swap within one row of the list's top or bottom edge scrolls the neighbour into view.
TEST(ListDragSwapScrollTest, ScrollsNearTheEdgesOfTheList) {
  // Five rows are visible from top, so a top of 6 shows rows 6 to 10. Hovering the top or bottom
  // row asks to show the neighbour beyond it, unless the list has none there.
  const struct {
    int top;
    int from;
    int over;
    QStringList calls;
  } cases[] = {
      {6, 7, 6, {"EnsureVisible 5"}},    // top row
      {6, 7, 10, {"EnsureVisible 11"}},  // bottom row
      {6, 7, 8, {}},                     // in between
      {1, 2, 1, {}},                     // top row, nothing above
      {16, 19, 20, {}},                  // bottom row, nothing below
      {6, 8, 8, {}},                     // no swap, no scrolling
  };
  for (const auto &c : cases) {
    Playlist playlist;
    for (int i = 1; i <= 20; ++i) playlist.Append(QString::number(i));
    PointListView view(playlist, 5);
    view.SetTop(c.top);
    ListDragSwap drag(playlist, view);
    drag.MouseDown(5, RowY(c.from, c.top));
    // The log is cleared after the press, and RowHeightPixels is removed from it, so only the
    // calls made by the move are compared.
    view.calls.clear();
    drag.MouseMove(5, RowY(c.over, c.top), 5 * kRow);
    view.calls.removeAll(QStringLiteral("RowHeightPixels"));
    EXPECT_EQ(view.calls, c.calls) << c.from << " over " << c.over;
  }
}

}  // namespace
}  // namespace tallowick
