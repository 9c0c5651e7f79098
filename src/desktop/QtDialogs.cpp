// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/QtDialogs.h"

#include "platform/LocalPath.h"

#include <QFileDialog>

namespace tallowick {

namespace {

// "Description|pattern|..." pairs as Qt's "Description (pattern);;..." list.
QString QtFilter(const QString &filter) {
  // A filter without '|' is taken as already in Qt's form and passed unchanged.
  if (!filter.contains(u'|')) return filter;
  const QStringList parts = filter.split(u'|');
  QStringList entries;
  // Walks description/pattern pairs; an odd trailing part is dropped. "Wave|*.wav|All|*.*" becomes
  // "Wave (*.wav);;All (*.*)".
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    // A pair with an empty description is left out entirely.
    if (parts[i].isEmpty()) continue;
    // A description that already contains '(' is kept as is, without its pattern appended.
    entries << (parts[i].contains(u'(') ? parts[i] : parts[i] + QStringLiteral(" (") + parts[i + 1] + u')');
  }
  return entries.join(QStringLiteral(";;"));
}

}  // namespace

QStringList QtDialogs::OpenFiles(const QString &title, const QString &filter) {
  QFileDialog dialog(parent_, title, QString(), QtFilter(filter));
  dialog.setObjectName(QStringLiteral("CommonDialog1"));
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setOption(QFileDialog::ReadOnly, true);
  // Cancel yields an empty list.
  if (dialog.exec() != QDialog::Accepted) return {};
  QStringList chosen = dialog.selectedFiles();
  for (QString &path : chosen) path = RecoverQtPath(path);
  return chosen;
}

QString QtDialogs::BrowseForFolder(const QString &title, const QString &start) {
  QFileDialog dialog(parent_, title, start);
  dialog.setObjectName(QStringLiteral("BrowseForFolder"));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  // An empty start leaves the dialog in its default folder.
  if (!start.isEmpty()) dialog.setDirectory(start);
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList chosen = dialog.selectedFiles();
  // Cancel and an empty selection both give an empty string.
  return chosen.isEmpty() ? QString() : RecoverQtPath(chosen.first());
}

}  // namespace tallowick
