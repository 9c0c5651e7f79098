// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlist/ListDragSwap.h"

#include <QObject>

namespace tallowick {

ListDragSwap::ListDragSwap(Playlist &playlist, IListView &view, IWindowPointer *windowPointer, QObject *parent)
    : QObject(parent), playlist_(playlist), view_(view), windowPointer_(windowPointer) {
  // Entries are texts at positions; once the list was cleared the dragged position would name a newcomer.
  connect(&playlist_, &QAbstractItemModel::modelReset, this, [this] { draggedEntry_ = 0; });
}

// A press off every entry still starts a drag, and draggedEntry_ keeps its earlier value.
// pressedEntry_ 0 means MouseUp cannot report a click.
void ListDragSwap::MouseDown(int x, int y) {
  dragActive_ = true;
  swappedSincePress_ = false;
  pressedEntry_ = view_.EntryAt(x, y);
  if (!IsEntry(pressedEntry_)) {
    pressedEntry_ = 0;
    return;
  }
  playlist_.Select(pressedEntry_);
  EntryClicked();
}

void ListDragSwap::EntryClicked() {
  emit DragPointerChanged(true);
  // The selection is read back, not the press position, so a click from elsewhere drags whatever
  // is selected.
  draggedEntry_ = playlist_.SelectedPosition();
}

void ListDragSwap::MouseMove(int x, int y, int viewportHeight) {
  // A busy pointer is left as it is.
  if (windowPointer_ != nullptr && windowPointer_->MousePointer() != kPointerBusy)
    windowPointer_->SetMousePointer(kPointerDefault);
  if (dragActive_) Swap(x, y, viewportHeight);
}

bool ListDragSwap::MouseUp(int x, int y) {
  dragActive_ = false;
  emit DragPointerChanged(false);
  const bool click = pressedEntry_ != 0 && !swappedSincePress_ && view_.EntryAt(x, y) == pressedEntry_;
  pressedEntry_ = 0;
  return click;
}

void ListDragSwap::Swap(int x, int y, int viewportHeight) {
  hoverEntry_ = view_.EntryAt(x, y);
  if (IsEntry(hoverEntry_) && IsEntry(draggedEntry_)) {
    // Texts are compared, not positions. Hovering over the dragged entry, or over any entry with
    // the same text, swaps nothing.
    if (playlist_.ViewAt(draggedEntry_) != playlist_.ViewAt(hoverEntry_)) {
      playlist_.SwapEntries(draggedEntry_, hoverEntry_);
      playlist_.Select(hoverEntry_);
      // The dragged position follows its text, so the next motion swaps from where it now lies.
      draggedEntry_ = hoverEntry_;
      swappedSincePress_ = true;
      ScrollNearEdge(y, viewportHeight, hoverEntry_);
    }
  }
  hoverEntry_ = 0;
}

void ListDragSwap::ScrollNearEdge(int y, int viewportHeight, int hovered) {
  const int row = view_.RowHeightPixels();
  // Example: with rows of 20 pixels, y 15 over entry 5 reveals entry 4. Entry 1 has nothing above
  // it, so nothing is revealed.
  if (y < row) {
    if (hovered - 1 > 0) view_.EnsureVisible(hovered - 1);
  } else if (y >= viewportHeight - row) {
    if (hovered + 1 <= playlist_.Count()) view_.EnsureVisible(hovered + 1);
  }
}

}  // namespace tallowick
