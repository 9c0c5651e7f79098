// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "platform/MessageBoxes.h"
#include "platform/ProgramIdentity.h"

#include <QPointer>
#include <QWidget>

namespace tallowick {

// Application-modal message boxes parented to the main window.
class QtMessageBoxes : public IMessageBoxes {
 public:
  // Through QPointer the parent becomes null if the window is destroyed, and boxes then open
  // without a parent.
  void SetParentWindow(QWidget *parent) { parent_ = parent; }
  void Information(const QString &text) override;
  bool Question(const QString &text) override;
  void Warning(const QString &title, const QString &text) override;
  void SetApplicationTitle(const QString &title) override { title_ = title; }
  QString ApplicationTitle() const override { return title_; }

 private:
  QPointer<QWidget> parent_;
  // Information and Question use this title; Warning takes the title it is given.
  QString title_ = kDisplayName;
};

}  // namespace tallowick
