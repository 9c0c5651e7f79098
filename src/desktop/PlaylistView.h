// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ListView1: the report-style view of the playlist, and the list operations that need the screen.
#include "playlist/Playlist.h"

#include <QTreeView>

namespace tallowick {

class PlaylistView : public QTreeView, public IListView {
  Q_OBJECT
 public:
  explicit PlaylistView(Playlist &playlist, QWidget *parent = nullptr);

  void EnsureVisible(int position) override;
  int FirstVisiblePosition() override;
  int RowHeightPixels() override;
  void ScrollRows(int rows) override;
  void SetFocus() override;
  int EntryAt(int x, int y) override;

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

 private:
  void ShowSelection(int position);

  Playlist &playlist_;
};

// Local file paths carried by a drag, empty when it carries anything else.
QStringList LocalPathsOf(const class QMimeData *mime);

}  // namespace tallowick
