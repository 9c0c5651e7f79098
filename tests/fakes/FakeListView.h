// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A list view over a Playlist that shows a fixed number of rows: scrolling stops where the last entry
// reaches the bottom row, as a real list does. Any operation can be made to fail.
#include "platform/Failure.h"
#include "playlist/Playlist.h"

#include <QString>
#include <QStringList>
#include <algorithm>

namespace tallowick::test {

class FakeListView : public IListView {
 public:
  explicit FakeListView(Playlist &list, int visibleRows = 5) : list_(list), visibleRows_(visibleRows) {}

  void EnsureVisible(int position) override {
    Call(QStringLiteral("EnsureVisible %1").arg(position));
    if (position < top_) top_ = position;
    if (position >= top_ + visibleRows_) top_ = position - visibleRows_ + 1;
    top_ = std::clamp(top_, 1, LastTop());
  }
  int FirstVisiblePosition() override {
    Call(QStringLiteral("FirstVisiblePosition"));
    return list_.Count() == 0 ? 0 : std::clamp(top_, 1, LastTop());
  }
  int RowHeightPixels() override {
    Call(QStringLiteral("RowHeightPixels"));
    return 17;
  }
  void ScrollRows(int rows) override {
    Call(QStringLiteral("ScrollRows %1").arg(rows));
    top_ = std::clamp(top_ + rows, 1, LastTop());
  }
  void SetFocus() override {
    Call(QStringLiteral("SetFocus"));
    ++focusCount;
  }
  int EntryAt(int, int) override { return 0; }

  int Top() const { return top_; }
  void SetTop(int top) { top_ = top; }

  QStringList calls;
  int focusCount = 0;
  // The operation named here (the start of its log text, e.g. "EnsureVisible") throws.
  QString failOn;

 private:
  void Call(const QString &call) {
    calls << call;
    if (!failOn.isEmpty() && call.startsWith(failOn)) throw Failure(QStringLiteral("List view operation failed"));
  }
  int LastTop() const { return std::max(1, list_.Count() - visibleRows_ + 1); }

  Playlist &list_;
  int visibleRows_;
  int top_ = 1;
};

}  // namespace tallowick::test
