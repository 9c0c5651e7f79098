// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The skin component: a style sheet loaded from the skin file and applied to one window.
#include "desktop/SkinEngine.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <map>

namespace tallowick {

class SkinFramework : public ISkinEngine {
 public:
  explicit SkinFramework(QWidget *window) : window_(window) {}
  void LoadSkin(const QString &path, const QString &ini) override;
  int Options() const override { return options_; }
  void SetOptions(int value) override { options_ = value; }
  void SetFlag(int id, bool value) override { flags_[id] = value; }
  void ApplyWindow() override;
  const QString &Sheet() const { return sheet_; }

 private:
  QPointer<QWidget> window_;
  QString sheet_;
  int options_ = 0;
  std::map<int, bool> flags_;
};

}  // namespace tallowick
