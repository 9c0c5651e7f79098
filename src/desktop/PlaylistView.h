// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ListView1: the report-style view of the playlist, and the list operations that need the screen.
#include "playlist/Playlist.h"

#include <QAccessible>
#include <QHash>
#include <QTreeView>

namespace tallowick {

class PlaylistView : public QTreeView, public IListView {
  Q_OBJECT
 public:
  explicit PlaylistView(Playlist &playlist, QWidget *parent = nullptr);
  ~PlaylistView() override;

  void EnsureVisible(int position) override;
  int FirstVisiblePosition() override;
  int RowHeightPixels() override;
  void ScrollRows(int rows) override;
  void SetFocus() override;
  int EntryAt(int x, int y) override;
  // The accessible cell that assistive technology is told of for the entry at index.
  QAccessibleInterface *CellFor(const QModelIndex &index);

 signals:
  // The primary button on the list, in its own coordinates; the window decides what they mean.
  void Pressed(int x, int y);
  void Released(int x, int y);
  // Any pointer motion over the list.
  void Moved(int x, int y);
  // Local paths dropped from the desktop, in the order given.
  void PathsDropped(const QStringList &paths);

 protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dragMoveEvent(QDragMoveEvent *event) override;
  void dropEvent(QDropEvent *event) override;
  void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
  void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

 private:
  void ShowSelection(int position);
  void TellAssistiveTechnology(QAccessible::Event type, const QModelIndex &index);
  void ForgetCells();

  Playlist &playlist_;
  // Qt 6.4's tree view makes a new accessible cell for every selection or focus event and never frees it (each
  // with a persistent index the model keeps updating), so a long run of track changes grew without bound. The
  // view tells assistive technology through cells of its own instead, one per entry, for the last few dozen.
  QHash<int, QAccessible::Id> cells_;
};

// Local file paths carried by a drag, empty when it carries anything else.
QStringList LocalPathsOf(const class QMimeData *mime);

}  // namespace tallowick
