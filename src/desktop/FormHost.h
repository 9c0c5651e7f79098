// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What start-up and close need of the main window and of the services it was given.
#include "desktop/SkinEngine.h"
#include "platform/FileSystem.h"
#include "platform/MessageBoxes.h"
#include "platform/SettingsStore.h"

#include <QString>

namespace tallowick {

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

}  // namespace tallowick
