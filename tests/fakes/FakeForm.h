// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The services of a main window for tests that build one: fakes throughout, the real file system, and a
// program folder of its own with an empty "Samples" folder.
#include "desktop/Form1.h"
#include "fakes/FakeMedia.h"
#include "fakes/FakePlatform.h"
#include "fakes/FakeTray.h"
#include "platform/PosixFileSystem.h"

#include <QDir>
#include <QTemporaryDir>

namespace tallowick::test {

struct FakeFormServices {
  FakeFormServices() {
    if (programFolder.isValid()) QDir(programFolder.path()).mkpath(QStringLiteral("Samples"));
  }
  Form1Services Services() {
    return {settings, boxes, files, media, random, clock, events, dialogs, shell, tray, hotKeys, programFolder.path()};
  }

  QTemporaryDir programFolder;
  FakeSettingsStore settings;
  FakeMessageBoxes boxes;
  PosixFileSystem files;
  FakeMediaService media;
  FakeRandom random;
  FakeClock clock;
  FakeEventProcessor events;
  FakeDialogs dialogs;
  FakeShell shell;
  FakeTray tray;
  FakeHotKeys hotKeys;
};

}  // namespace tallowick::test
