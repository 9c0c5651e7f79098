// SPDX-License-Identifier: GPL-3.0-or-later
// Widget tests run on the offscreen platform; logic tests never need a display.
#include <gtest/gtest.h>
#include "desktop/Application.h"

#include <QApplication>
#include <QTemporaryDir>

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Keep every test away from the real user's settings.
  static QTemporaryDir configHome;
  qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
  // The program's own application object, as the program runs.
  tallowick::Application app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
