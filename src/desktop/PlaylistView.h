// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ListView1: the report-style view of the playlist, and the list operations that need the screen.
#include "playlist/Playlist.h"

#include <QTreeView>
#include <functional>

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

  // Mouse on the list in its own coordinates; the window decides what a press, a move and a release mean.
  std::function<void(int x, int y, Qt::MouseButton button)> onPress;
  std::function<void(int x, int y, Qt::MouseButtons buttons)> onMove;
  std::function<void(int x, int y, Qt::MouseButton button)> onRelease;
  // Local paths dropped from the desktop, in the order given.
  std::function<void(const QStringList &paths)> onDropPaths;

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
