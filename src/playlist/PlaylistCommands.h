// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The procedures behind the playlist's buttons and the drop of files on the list.
#include "playlist/PlaylistServices.h"

#include <QString>
#include <QStringList>

namespace tallowick {

inline const QString kAddFilesTitle = QStringLiteral("Add File(s) - Hold Ctrl or Shift to select multiple files");
inline const QString kAddFilesFilter = QStringLiteral("WAV Files (*.wav)|*.wav|");
// The file dialog's name buffer, in characters of its one-string result.
inline constexpr int kFileNameBufferSize = 30000;
inline const QString kTooManyFilesMessage =
    QStringLiteral("You've selected too many files to add.\r\rPlease try adding via the \"Add All\" button.");
inline const QString kFolderPattern = QStringLiteral("*.wav");
inline const QString kDropPattern = QStringLiteral("*.*");
// The drop has no report of its own in the location table; this one follows the table's scheme.
inline const QString kDropLocation = QStringLiteral("in Vasquill2021/08/31.Form1.ListView1_OLEDragDrop ");

// "Add All WAV File(s) In Folder".
void AddFolder(const PlaylistServices &services);
// "Load Sample/Example Files".
void AddSamples(const PlaylistServices &services);
// "Add WAV File(s)".
void AddFiles(const PlaylistServices &services);
// "Clear List"; does nothing while the window shows the busy pointer.
void ClearList(const PlaylistServices &services);
// Full local paths dropped on the list, in the order given: folders are imported, anything else appended.
void AddDroppedPaths(const PlaylistServices &services, const QStringList &paths);

// The file dialog's result as one string: the path for one file; otherwise the folder, then each name,
// separated by NUL characters. "" for none.
QString FileDialogResultText(const QStringList &paths);

}  // namespace tallowick
