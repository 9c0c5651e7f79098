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
#include <functional>
#include <memory>

namespace tallowick::test {

// How the run ended, instead of ending the test's process.
class FakeApplicationExit : public IApplicationExit {
 public:
  void Exit(bool immediately) override {
    ++exits;
    lastImmediately = immediately;
    if (onExit) onExit();
  }
  int exits = 0;
  bool lastImmediately = false;
  std::function<void()> onExit;
};

struct FakeFormServices {
  FakeFormServices() {
    if (programFolder.isValid()) QDir(programFolder.path()).mkpath(QStringLiteral("Samples"));
  }
  // A fresh session each time: destroy the window made from the last one first.
  Form1Services Services() {
    session = std::make_unique<PlaybackSession>(PlaybackServices{media, settings, boxes, random, files});
    return {*session, settings, boxes, files, clock, events, dialogs, shell, tray, hotKeys, exit, programFolder.path()};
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
  FakeApplicationExit exit;
  std::unique_ptr<PlaybackSession> session;
};

}  // namespace tallowick::test
