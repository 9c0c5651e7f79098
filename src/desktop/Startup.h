// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Start-up and shutdown of the main window, step by step under their line labels.
#include "platform/FileSystem.h"
#include "platform/MessageBoxes.h"
#include "platform/ProgramIdentity.h"
#include "platform/SettingsStore.h"

#include <QString>
#include <QStringList>

namespace tallowick {

// The skin component: load a skin file, set its options, apply it to a window.
class ISkinEngine {
 public:
  virtual ~ISkinEngine() = default;
  virtual void LoadSkin(const QString &path, const QString &ini) = 0;  // 2
  virtual int Options() const = 0;                                     // 1
  virtual void SetOptions(int value) = 0;                              // 1
  virtual void SetFlag(int id, bool value) = 0;                        // 5, 10
  virtual void ApplyWindow() = 0;                                      // 3
};

// What start-up and close do to the main window and the objects it owns.
class IFormHost {
 public:
  virtual ~IFormHost() = default;
  virtual ISkinEngine &Skin() = 0;
  virtual void SetButtonFaceBackgrounds() = 0;
  virtual void SetCaption(const QString &caption) = 0;
  virtual void SetApplicationIcon() = 0;
  virtual void LoadCursorPicture(const QString &path) = 0;
  virtual void RecordSampleFiles() = 0;
  virtual void CreatePlayer() = 0;
  virtual void AddListColumn(const QString &caption) = 0;
  virtual void SetListColumnWidthTwips(int twips) = 0;
  // Appends the non-blank pieces of the stored list, in order, untrimmed.
  virtual void RestoreList(const QString &storedText) = 0;
  virtual void SelectRandomOrder(bool selected) = 0;
  virtual void SelectListOrder(bool selected) = 0;
  // Throws Failure when the value is outside the slider's range.
  virtual void SetVolumeLevel(int value) = 0;
  virtual int VolumeLevel() const = 0;
  virtual void SetVolumeCaption(const QString &caption) = 0;
  virtual void SetPlayerVolumeFromLevel() = 0;
  virtual void SetPlaySelectedNext(bool value) = 0;
  virtual void SetTrayTip(const QString &tip) = 0;
  virtual void SetInTray(bool inTray) = 0;
  virtual void EnableHotKeyStart(bool enabled) = 0;
  virtual void SetHotKeyStartInterval(int ms) = 0;
  // Close.
  virtual int PlayerState() = 0;
  virtual void StopPlayer() = 0;
  virtual void ProcessEvents() = 0;
  // The list as stored: every entry followed by the separator.
  virtual QString PersistedListText() const = 0;
  virtual void EndProgram() = 0;
};

struct AppContext {
  ISettingsStore &settings;
  IMessageBoxes &boxes;
  IFileSystem &files;
  QString programFolder;
};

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
