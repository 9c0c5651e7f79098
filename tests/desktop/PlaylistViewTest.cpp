// SPDX-License-Identifier: GPL-3.0-or-later
// The cells through which assistive technology hears of the list's selection, which moves at every change of track.
#include "desktop/PlaylistView.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QSet>

using namespace tallowick;

TEST(PlaylistViewAccessibility, EachEntryIsToldThroughOneCellThatFollowsWhatItShowsAndGoesWithTheList) {
  constexpr int kEntries = 20;
  Playlist playlist;
  for (int i = 0; i < kEntries; ++i) playlist.Append(QStringLiteral("/music/take %1.wav").arg(i, 2, 10, QChar(u'0')));
  PlaylistView view(playlist);
  view.show();
  const auto shown = [&](int row) { return playlist.data(playlist.index(row), Qt::DisplayRole).toString(); };

  // A day of short tracks in random order, in miniature: the same few cells, each naming its entry.
  QSet<QAccessible::Id> cells;
  for (int change = 0; change < 2000; ++change) {
    const int row = (change * 7) % kEntries;
    QAccessibleInterface *cell = view.CellFor(playlist.index(row));
    ASSERT_NE(cell, nullptr);
    ASSERT_EQ(cell->text(QAccessible::Name), shown(row)) << change;
    cells.insert(QAccessible::uniqueId(cell));
  }
  EXPECT_EQ(cells.size(), kEntries);

  // Entries that change places are told by what they show now.
  playlist.SwapEntries(3, 4);
  for (int row : {2, 3}) EXPECT_EQ(view.CellFor(playlist.index(row))->text(QAccessible::Name), shown(row));

  // A cleared list leaves no cell behind.
  playlist.Clear();
  for (QAccessible::Id id : std::as_const(cells)) EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr);

  // Over a long list the cells of entries heard long ago go: only the last few dozen are kept.
  for (int i = 0; i < 1000; ++i) playlist.Append(QStringLiteral("/music/long %1.wav").arg(i));
  QList<QAccessible::Id> everyCell;
  for (int row = 0; row < 1000; ++row) {
    QAccessibleInterface *cell = view.CellFor(playlist.index(row));
    ASSERT_NE(cell, nullptr);
    ASSERT_EQ(cell->text(QAccessible::Name), shown(row));
    everyCell.append(QAccessible::uniqueId(cell));
  }
  const auto alive = std::count_if(everyCell.cbegin(), everyCell.cend(),
                                   [](QAccessible::Id id) { return QAccessible::accessibleInterface(id) != nullptr; });
  EXPECT_GE(alive, 1);
  EXPECT_LE(alive, 64);
}
