// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

namespace tallowick {

// Modal message boxes; each call returns when the user has closed the box.
class IMessageBoxes {
 public:
  virtual ~IMessageBoxes() = default;
  // Plain information: the application title as caption, OK, no icon.
  virtual void Information(const QString &text) = 0;
  // Yes/No question with the application title as caption; true for Yes.
  virtual bool Question(const QString &text) = 0;
  // Warning icon, OK button, the given caption.
  virtual void Warning(const QString &title, const QString &text) = 0;
  virtual void SetApplicationTitle(const QString &title) = 0;
  virtual QString ApplicationTitle() const = 0;
};

}  // namespace tallowick
