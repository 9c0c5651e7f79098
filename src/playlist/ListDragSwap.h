// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reordering the list by dragging: each motion swaps the dragged entry's text with the hovered entry's.
#include "playlist/Playlist.h"
#include "playlist/PlaylistServices.h"

#include <QObject>

namespace tallowick {

class ListDragSwap : public QObject {
  Q_OBJECT
 public:
  // windowPointer may be null when nothing shows a window pointer.
  ListDragSwap(Playlist &playlist, IListView &view, IWindowPointer *windowPointer = nullptr, QObject *parent = nullptr);

  // Any button down at (x, y) in the list's coordinates. A press on an entry selects it and is the entry click.
  void MouseDown(int x, int y);
  // The entry click alone: the dragged entry becomes the selected one and the drag pointer shows.
  void EntryClicked();
  // Pointer motion; viewportHeight is the height of the list's visible area, for the scrolling near its edges.
  void MouseMove(int x, int y, int viewportHeight);
  // Button up; true when it completes a click: pressed and released on the same entry with no swap between.
  bool MouseUp(int x, int y);

  bool DragActive() const { return dragActive_; }
  // 0 when there is none (also after the list was cleared).
  int DraggedEntry() const { return draggedEntry_; }
  // Only set within one motion; 0 between motions.
  int HoverEntry() const { return hoverEntry_; }

 signals:
  // True when the drag pointer ("drag.ico") should show on the list, false for the arrow.
  void DragPointerChanged(bool dragging);

 private:
  void Swap(int x, int y, int viewportHeight);
  void ScrollNearEdge(int y, int viewportHeight, int hovered);
  bool IsEntry(int position) const { return position >= 1 && position <= playlist_.Count(); }

  Playlist &playlist_;
  IListView &view_;
  IWindowPointer *windowPointer_;

  bool dragActive_ = false;
  int draggedEntry_ = 0;
  int hoverEntry_ = 0;
  int pressedEntry_ = 0;
  bool swappedSincePress_ = false;
};

}  // namespace tallowick
