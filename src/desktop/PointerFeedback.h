// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's one pointer setting: the arrow, the busy pointer of a long operation, or the hand
// picture over a button; the hand never replaces the busy pointer.
#include "playlist/PlaylistServices.h"

#include <QCursor>
#include <optional>

class QObject;
class QWidget;

namespace tallowick {

class PointerFeedback : public IWindowPointer {
 public:
  explicit PointerFeedback(QWidget &window) : window_(window) {}

  int MousePointer() const override { return pointer_; }
  void SetMousePointer(int value) override;
  // The hand picture from a cursor file, hot spot included; throws Failure when it is no picture.
  void LoadHandCursor(const QString &path);
  // The pointer moved over a control of the window (or the window itself).
  void PointerOver(const QObject *control);

 private:
  QWidget &window_;
  std::optional<QCursor> hand_;
  int pointer_ = kPointerDefault;
};

}  // namespace tallowick
