// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Start-up and shutdown of the main window, step by step under their line labels, and the small procedures
// they use.
#include "desktop/FormHost.h"
#include "platform/ProgramIdentity.h"

#include <QString>

namespace tallowick {

void Form_Load(IFormHost &form, AppContext &app);
void Form_QueryUnload(IFormHost &form, AppContext &app);

// True when the modification time of the file or folder can be read; never fails.
bool FileExists(IFileSystem &files, const QString &path);
// The caption of plain message boxes, derived from the display name.
QString ApplicationTitleFor(const QString &displayName);
void SetApplicationTitle(IMessageBoxes &boxes);
void ApplySkin(IFormHost &form, AppContext &app);

// The folder of the running executable, symlinks resolved, without a trailing "/" (the root keeps it).
QString ProgramFolder();

}  // namespace tallowick
