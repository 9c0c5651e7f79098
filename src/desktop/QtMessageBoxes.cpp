// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/QtMessageBoxes.h"

#include <QMessageBox>

namespace tallowick {

namespace {

// The program's texts break lines with a lone carriage return too; show each as a line break.
QString DisplayText(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QChar(u'\r'), QChar(u'\n'));
  return text;
}

int Run(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons) {
  QMessageBox box(icon, title, DisplayText(text), buttons, parent);
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.setAccessibleDescription(text);
  return box.exec();
}

}  // namespace

void QtMessageBoxes::Information(const QString &text) {
  Run(parent_, QMessageBox::NoIcon, title_, text, QMessageBox::Ok);
}

bool QtMessageBoxes::Question(const QString &text) {
  return Run(parent_, QMessageBox::NoIcon, title_, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void QtMessageBoxes::Warning(const QString &title, const QString &text) {
  Run(parent_, QMessageBox::Warning, title, text, QMessageBox::Ok);
}

}  // namespace tallowick
