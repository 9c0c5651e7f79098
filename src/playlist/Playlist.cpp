#include "playlist/Playlist.h"

#include "platform/Failure.h"

namespace tallowick {

Playlist::Playlist(QObject *parent) : QAbstractListModel(parent) {}

int Playlist::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : Count(); }

QVariant Playlist::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= Count()) return {};
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
    return entries_.at(index.row());
  return {};
}

QVariant Playlist::headerData(int section, Qt::Orientation orientation, int role) const {
  if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole && !caption_.isNull())
    return caption_;
  return {};
}

Qt::ItemFlags Playlist::flags(const QModelIndex &index) const {
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void Playlist::Append(const QString &text) {
  const int row = Count();
  beginInsertRows({}, row, row);
  entries_.append(text);
  endInsertRows();
  if (selected_ == 0) Select(1);
}

void Playlist::AppendMany(const QStringList &texts) {
  if (texts.isEmpty()) return;
  const int row = Count();
  beginInsertRows({}, row, row + static_cast<int>(texts.size()) - 1);
  entries_.append(texts);
  endInsertRows();
  if (selected_ == 0) Select(1);
}

void Playlist::CheckPosition(int position) const {
  if (position < 1 || position > Count()) throw Failure(QStringLiteral("Index out of bounds"), 35600);
}

QString Playlist::TextAt(int position) const {
  CheckPosition(position);
  return entries_.at(position - 1);
}

void Playlist::SetTextAt(int position, const QString &text) {
  CheckPosition(position);
  entries_[position - 1] = text;
  const QModelIndex at = index(position - 1);
  emit dataChanged(at, at, {Qt::DisplayRole});
}

void Playlist::Select(int position) {
  if (position != 0) CheckPosition(position);
  if (selected_ == position) return;
  selected_ = position;
  emit SelectionChanged(position);
}

void Playlist::Clear() {
  if (entries_.isEmpty()) return;
  beginResetModel();
  entries_ = QStringList();
  selected_ = 0;
  endResetModel();
  emit SelectionChanged(0);
}

void Playlist::SetColumnCaption(const QString &caption) {
  caption_ = caption;
  emit headerDataChanged(Qt::Horizontal, 0, 0);
}

}  // namespace tallowick
