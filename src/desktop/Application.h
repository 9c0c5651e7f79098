// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QApplication>

namespace tallowick {

// The application object: an exception that escapes a slot or an event handler is logged and the program
// carries on, as after any other unexpected failure, instead of ending.
class Application : public QApplication {
 public:
  Application(int &argc, char **argv) : QApplication(argc, argv) {}
  bool notify(QObject *receiver, QEvent *event) override;
};

}  // namespace tallowick
