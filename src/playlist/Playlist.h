// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The playlist: the one store of its entries, shown by the list view. Positions are 1-based, 0 = none.
#include <QAbstractListModel>
#include <QStringList>
#include <QStringView>
#include <deque>
#include <vector>

namespace tallowick {

// The entries as they stood when it was taken. It shares their texts, so it can be joined on another thread
// while the list goes on changing.
class PlaylistSnapshot {
 public:
  QString JoinedWithSeparator(QStringView separator) const;

 private:
  friend class Playlist;
  std::vector<QStringView> entries_;
  std::deque<QString> texts_;
};

class Playlist : public QAbstractListModel {
  Q_OBJECT
 public:
  explicit Playlist(QObject *parent = nullptr);

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;

  void Append(const QString &text);
  void AppendMany(const QStringList &texts);
  // Appends the non-blank pieces of a stored list; the entries keep pointing into that text.
  void AppendPersisted(const QString &storedText);
  int Count() const { return static_cast<int>(entries_.size()); }
  // Throws Failure when the position names no entry.
  QString TextAt(int position) const;
  // The entry's text without a copy; valid until the list next changes.
  QStringView ViewAt(int position) const;
  void SetTextAt(int position, const QString &text);
  // Exchanges the texts of two entries in place, allocating nothing: a long drag swaps many times.
  void SwapEntries(int first, int second);
  int SelectedPosition() const { return selected_; }
  // 0 clears the selection.
  void Select(int position);
  void Clear();
  QStringList Entries() const;
  bool Contains(QStringView text) const;
  // Every entry as it is stored (AppendPersistedEntry) followed by separator, in one text.
  QString JoinedWithSeparator(QStringView separator) const;
  // Cheap: copies the entries' views and shares their texts.
  PlaylistSnapshot Snapshot() const;

  void SetColumnCaption(const QString &caption);

 signals:
  void SelectionChanged(int position);

 private:
  void CheckPosition(int position) const;

  void SelectFirstIfNone();

  // Views into texts_: a restored list of 100,000 entries is one shared text, not 100,000 strings.
  std::vector<QStringView> entries_;
  std::deque<QString> texts_;
  int selected_ = 0;
  QString caption_;
};

// What track selection and drag-swapping need of the list on screen.
class IListView {
 public:
  virtual ~IListView() = default;
  // Scrolls as little as needed to show the entry.
  virtual void EnsureVisible(int position) = 0;
  // Position of the top row, 0 for an empty list.
  virtual int FirstVisiblePosition() = 0;
  virtual int RowHeightPixels() = 0;
  // Scrolls by whole rows; a positive count moves later entries up.
  virtual void ScrollRows(int rows) = 0;
  virtual void SetFocus() = 0;
  // Entry under a point in the list's own pixel coordinates, 0 for none.
  virtual int EntryAt(int x, int y) = 0;
};

}  // namespace tallowick
