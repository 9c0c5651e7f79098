// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlist/Playlist.h"

#include "app/Settings.h"
#include "platform/Failure.h"
#include "platform/LocalPath.h"

namespace tallowick {

Playlist::Playlist(QObject *parent) : QAbstractListModel(parent) {}

// The list is flat: a valid parent has no rows.
int Playlist::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : Count(); }

QVariant Playlist::data(const QModelIndex &index, int role) const {
  // A row past the end yields an empty value rather than a failure.
  if (!index.isValid() || index.row() >= Count()) return {};
  // A name that is not UTF-8 is shown readably; the entry keeps its bytes.
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
    return DisplayPath(entries_[static_cast<std::size_t>(index.row())]);
  return {};
}

QVariant Playlist::headerData(int section, Qt::Orientation orientation, int role) const {
  // A null caption leaves the header to the view's default.
  if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole && !caption_.isNull()) return caption_;
  return {};
}

Qt::ItemFlags Playlist::flags(const QModelIndex &index) const {
  // Only the root accepts drops. Entries cannot be edited or dragged by the view itself.
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void Playlist::SelectFirstIfNone() {
  if (selected_ == 0 && !entries_.empty()) Select(1);
}

void Playlist::Append(const QString &text) {
  const int row = Count();
  beginInsertRows({}, row, row);
  texts_.push_back(text);
  // A deque does not move its elements on push_back, so views into older texts stay valid.
  entries_.emplace_back(texts_.back());
  endInsertRows();
  SelectFirstIfNone();
}

void Playlist::AppendMany(const QStringList &texts) {
  if (texts.isEmpty()) return;
  const int row = Count();
  beginInsertRows({}, row, row + static_cast<int>(texts.size()) - 1);
  for (const QString &text : texts) {
    texts_.push_back(text);
    entries_.emplace_back(texts_.back());
  }
  endInsertRows();
  SelectFirstIfNone();
}

void Playlist::AppendPersisted(const QString &storedText) {
  texts_.push_back(storedText);
  std::vector<QStringView> pieces = SplitPersistedListViews(texts_.back());
  // Even with no pieces, the stored text stays in texts_.
  if (pieces.empty()) return;
  for (QStringView &piece : pieces) {
    if (auto entry = UnmarkedPersistedEntry(piece)) {
      // A piece UnmarkedPersistedEntry rewrites gets a text of its own, and the view is re-pointed
      // at it.
      texts_.push_back(std::move(*entry));
      piece = texts_.back();
    }
  }
  const int row = Count();
  beginInsertRows({}, row, row + static_cast<int>(pieces.size()) - 1);
  entries_.insert(entries_.end(), pieces.begin(), pieces.end());
  endInsertRows();
  SelectFirstIfNone();
}

void Playlist::CheckPosition(int position) const {
  // Valid positions are 1 to Count. With 3 entries, 0 and 4 both throw.
  if (position < 1 || position > Count()) throw Failure(QStringLiteral("Index out of bounds"), kErrIndexOutOfBounds);
}

QString Playlist::TextAt(int position) const {
  CheckPosition(position);
  return entries_[static_cast<std::size_t>(position - 1)].toString();
}

QStringView Playlist::ViewAt(int position) const {
  CheckPosition(position);
  return entries_[static_cast<std::size_t>(position - 1)];
}

void Playlist::SwapEntries(int first, int second) {
  CheckPosition(first);
  CheckPosition(second);
  // Only the two views trade places; texts_ is untouched.
  std::swap(entries_[static_cast<std::size_t>(first - 1)], entries_[static_cast<std::size_t>(second - 1)]);
  const QModelIndex a = index(first - 1);
  const QModelIndex b = index(second - 1);
  emit dataChanged(a, a, {Qt::DisplayRole});
  emit dataChanged(b, b, {Qt::DisplayRole});
}

void Playlist::SetTextAt(int position, const QString &text) {
  CheckPosition(position);
  // The old text stays in texts_ until Clear, since other views may still point into it.
  texts_.push_back(text);
  entries_[static_cast<std::size_t>(position - 1)] = QStringView(texts_.back());
  const QModelIndex at = index(position - 1);
  emit dataChanged(at, at, {Qt::DisplayRole});
}

void Playlist::Select(int position) {
  // 0 is accepted unchecked. Selecting the current position emits nothing.
  if (position != 0) CheckPosition(position);
  if (selected_ == position) return;
  selected_ = position;
  emit SelectionChanged(position);
}

void Playlist::Clear() {
  if (entries_.empty()) return;
  beginResetModel();
  // Swapping with empty containers releases their memory, not just their contents. Entries go with
  // their texts, so no view is left dangling.
  std::vector<QStringView>().swap(entries_);
  std::deque<QString>().swap(texts_);
  selected_ = 0;
  endResetModel();
  // Emitted after the reset, so listeners see the emptied list. Clearing an empty list emits
  // nothing.
  emit SelectionChanged(0);
}

QStringList Playlist::Entries() const {
  QStringList list;
  list.reserve(Count());
  for (QStringView entry : entries_) list.append(entry.toString());
  return list;
}

bool Playlist::Contains(QStringView text) const {
  for (QStringView entry : entries_)
    if (entry == text) return true;
  return false;
}

namespace {

QString Joined(const std::vector<QStringView> &entries, QStringView separator) {
  qsizetype total = 0;
  // The reserve counts each entry's own length plus one separator. The separator also follows the
  // last entry.
  for (QStringView entry : entries) total += entry.size() + separator.size();
  QString text;
  text.reserve(total);
  for (QStringView entry : entries) {
    AppendPersistedEntry(text, entry);
    text += separator;
  }
  return text;
}

}  // namespace

QString Playlist::JoinedWithSeparator(QStringView separator) const { return Joined(entries_, separator); }

QString PlaylistSnapshot::JoinedWithSeparator(QStringView separator) const { return Joined(entries_, separator); }

PlaylistSnapshot Playlist::Snapshot() const {
  PlaylistSnapshot snapshot;
  // Copying the deque copies QString handles that share their characters, so the copied views
  // still point at live data.
  snapshot.entries_ = entries_;
  snapshot.texts_ = texts_;
  return snapshot;
}

void Playlist::SetColumnCaption(const QString &caption) {
  caption_ = caption;
  // Only column 0 has a caption, so only it is reported changed.
  emit headerDataChanged(Qt::Horizontal, 0, 0);
}

}  // namespace tallowick
