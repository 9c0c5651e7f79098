// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the playlist procedures need of the window and the platform, handed in by the main window.
#include "platform/Dialogs.h"
#include "platform/EventProcessor.h"
#include "platform/FileSystem.h"
#include "platform/MessageBoxes.h"
#include "platform/SettingsStore.h"
#include "platform/Shell.h"
#include "playlist/Playlist.h"

#include <QString>

namespace tallowick {

// The main window's one pointer setting.
inline constexpr int kPointerDefault = 0;
inline constexpr int kPointerBusy = 11;
inline constexpr int kPointerHand = 99;

class IWindowPointer {
 public:
  virtual ~IWindowPointer() = default;
  virtual int MousePointer() const = 0;
  virtual void SetMousePointer(int pointer) = 0;
};

// The services the folder scan uses.
struct FolderImportServices {
  IFileSystem &fileSystem;
  IEventProcessor &events;
  IMessageBoxes &boxes;
  Playlist &playlist;
};

struct PlaylistServices {
  Playlist &playlist;
  IFileSystem &fileSystem;
  IEventProcessor &events;
  IMessageBoxes &boxes;
  ISettingsStore &settings;
  IDialogs &dialogs;
  IShell &shell;
  IWindowPointer &pointer;
  // The folder of the executable, without a trailing "/" (the root stays "/").
  QString programFolder;

  FolderImportServices ForImport() const { return {fileSystem, events, boxes, playlist}; }
};

}  // namespace tallowick
