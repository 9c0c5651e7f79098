// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "platform/Dialogs.h"

#include <QPointer>
#include <QWidget>

namespace tallowick {

// Qt's own file dialogs (not the desktop's native ones), so they behave alike everywhere and can be driven.
class QtDialogs : public IDialogs {
 public:
  void SetParentWindow(QWidget *parent) { parent_ = parent; }
  QStringList OpenFiles(const QString &title, const QString &filter) override;
  QString BrowseForFolder(const QString &title, const QString &start) override;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace tallowick
