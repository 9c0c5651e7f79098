// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/PlaylistView.h"

#include "platform/LocalPath.h"

#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QScrollBar>
#include <QUrl>

namespace tallowick {

namespace {

constexpr qsizetype kMaxCells = 64;

}  // namespace

PlaylistView::PlaylistView(Playlist &playlist, QWidget *parent) : QTreeView(parent), playlist_(playlist) {
  setModel(&playlist_);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);  // keeps a list of 100,000 entries as fast as a short one
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setDragEnabled(false);  // dragging inside the list never starts a transfer out of it
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDropIndicatorShown(false);
  setMouseTracking(true);
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(QHeaderView::Interactive);
  connect(&playlist_, &Playlist::SelectionChanged, this, &PlaylistView::ShowSelection);
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
    if (current.isValid()) playlist_.Select(current.row() + 1);
  });
  connect(&playlist_, &QAbstractItemModel::modelReset, this, [this] {
    ForgetCells();
    ShowSelection(playlist_.SelectedPosition());
  });
  connect(&playlist_, &QAbstractItemModel::rowsInserted, this, [this] {
    if (!currentIndex().isValid()) ShowSelection(playlist_.SelectedPosition());
  });
}

PlaylistView::~PlaylistView() { ForgetCells(); }

void PlaylistView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) {
  // QTreeView's own override adds only the accessibility events, which are told below.
  QAbstractItemView::selectionChanged(selected, deselected);
  TellAssistiveTechnology(QAccessible::SelectionAdd, selected.indexes().value(0));
  TellAssistiveTechnology(QAccessible::SelectionRemove, deselected.indexes().value(0));
}

void PlaylistView::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
  QAbstractItemView::currentChanged(current, previous);
  if (allColumnsShowFocus()) viewport()->update();
  if (hasFocus()) TellAssistiveTechnology(QAccessible::Focus, current);
}

void PlaylistView::TellAssistiveTechnology(QAccessible::Event type, const QModelIndex &index) {
  if (!QAccessible::isActive() || !index.isValid()) return;
  QAccessibleInterface *cell = CellFor(index);
  if (cell == nullptr) return;
  QAccessibleEvent event(cell, type);
  QAccessible::updateAccessibility(&event);
}

QAccessibleInterface *PlaylistView::CellFor(const QModelIndex &index) {
  // The tree's children: its header's cells first, then each row's cells.
  const int columns = model()->columnCount();
  const int child = (index.row() + 1) * columns + index.column();
  if (const auto known = cells_.constFind(child); known != cells_.cend()) {
    QAccessibleInterface *cell = QAccessible::accessibleInterface(*known);
    const QAccessibleTableCellInterface *table = cell != nullptr ? cell->tableCellInterface() : nullptr;
    // A cell follows its entry when entries move, so it may stand for another row by now.
    if (table != nullptr && cell->isValid() && table->rowIndex() == index.row() &&
        table->columnIndex() == index.column())
      return cell;
    if (cell != nullptr) QAccessible::deleteAccessibleInterface(*known);
    cells_.erase(known);
  }
  // A screen reader only holds on to the few it heard last; a day over a long list must not keep one per entry.
  if (cells_.size() >= kMaxCells) ForgetCells();
  // The tree's children are its laid-out rows: entries just added must be laid out first.
  executeDelayedItemsLayout();
  QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(this);
  QAccessibleInterface *cell = tree != nullptr ? tree->child(child) : nullptr;
  if (cell != nullptr) cells_.insert(child, QAccessible::uniqueId(cell));
  return cell;
}

void PlaylistView::ForgetCells() {
  for (const QAccessible::Id id : std::as_const(cells_))
    if (QAccessible::accessibleInterface(id) != nullptr) QAccessible::deleteAccessibleInterface(id);
  cells_.clear();
}

void PlaylistView::ShowSelection(int position) {
  if (position < 1 || position > playlist_.Count()) {
    selectionModel()->clearSelection();
    return;
  }
  const QModelIndex at = playlist_.index(position - 1);
  selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void PlaylistView::EnsureVisible(int position) {
  if (position < 1 || position > playlist_.Count()) return;
  scrollTo(playlist_.index(position - 1), QAbstractItemView::EnsureVisible);
}

int PlaylistView::FirstVisiblePosition() {
  if (playlist_.Count() == 0) return 0;
  const QModelIndex top = indexAt(QPoint(1, 1));
  return top.isValid() ? top.row() + 1 : verticalScrollBar()->value() + 1;
}

int PlaylistView::RowHeightPixels() {
  if (playlist_.Count() == 0) return 0;
  const int h = rowHeight(playlist_.index(0));
  return h > 0 ? h : sizeHintForRow(0);
}

void PlaylistView::ScrollRows(int rows) {
  QScrollBar *bar = verticalScrollBar();
  bar->setValue(bar->value() + rows);
}

void PlaylistView::SetFocus() { setFocus(Qt::OtherFocusReason); }

int PlaylistView::EntryAt(int x, int y) {
  const QModelIndex at = indexAt(QPoint(x, y));
  return at.isValid() ? at.row() + 1 : 0;
}

void PlaylistView::mousePressEvent(QMouseEvent *event) {
  // Only the primary button selects, clicks or drags an entry; the others do nothing on the list.
  if (event->button() != Qt::LeftButton) {
    event->accept();
    return;
  }
  QTreeView::mousePressEvent(event);
  // The view's own press selects the entry under the pointer; the playlist follows it.
  const int at = EntryAt(event->position().toPoint().x(), event->position().toPoint().y());
  if (at > 0) playlist_.Select(at);
  emit Pressed(event->position().toPoint().x(), event->position().toPoint().y());
}

void PlaylistView::mouseMoveEvent(QMouseEvent *event) {
  // No rubber-band or drag selection of the view's own: the window's drag-swap decides.
  emit Moved(event->position().toPoint().x(), event->position().toPoint().y());
}

void PlaylistView::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) {
    event->accept();
    return;
  }
  QTreeView::mouseReleaseEvent(event);
  emit Released(event->position().toPoint().x(), event->position().toPoint().y());
}

void PlaylistView::mouseDoubleClickEvent(QMouseEvent *event) {
  // The first press and release of a double-click already were the list click; the second press is no new
  // click and removes nothing. The view's own handler would turn it into a press again.
  event->accept();
}

QStringList LocalPathsOf(const QMimeData *mime) {
  QStringList paths;
  if (!mime || !mime->hasUrls()) return paths;
  for (const QUrl &url : mime->urls()) {
    if (!url.isLocalFile()) return {};
    paths << PathFromUrl(url);
  }
  return paths;
}

void PlaylistView::dragEnterEvent(QDragEnterEvent *event) {
  if (!LocalPathsOf(event->mimeData()).isEmpty()) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void PlaylistView::dragMoveEvent(QDragMoveEvent *event) {
  if (!LocalPathsOf(event->mimeData()).isEmpty()) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void PlaylistView::dropEvent(QDropEvent *event) {
  const QStringList paths = LocalPathsOf(event->mimeData());
  if (paths.isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  emit PathsDropped(paths);
}

}  // namespace tallowick
