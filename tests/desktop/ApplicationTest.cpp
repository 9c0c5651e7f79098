// SPDX-License-Identifier: GPL-3.0-or-later
// The application object: a failure that escapes a slot is logged, and the program goes on handling events.
#include "desktop/Application.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QTimer>
#include <stdexcept>

namespace {

QStringList logged;

void Record(QtMsgType type, const QMessageLogContext &, const QString &message) {
  if (type == QtCriticalMsg) logged << message;
}

TEST(Application, AnExceptionEscapingASlotIsLoggedAndLaterEventsStillRun) {
  ASSERT_NE(dynamic_cast<tallowick::Application *>(QCoreApplication::instance()), nullptr);
  logged.clear();
  const QtMessageHandler previous = qInstallMessageHandler(&Record);
  bool later = false;
  QTimer::singleShot(0, [] { throw std::runtime_error("slot failed"); });
  QTimer::singleShot(0, [&] { later = true; });
  for (int i = 0; i < 5 && !later; ++i) QCoreApplication::processEvents();
  qInstallMessageHandler(previous);
  EXPECT_TRUE(later) << "events after the failure were not handled";
  ASSERT_EQ(logged.size(), 1);
  EXPECT_TRUE(logged[0].contains(QStringLiteral("slot failed"))) << logged[0].toStdString();
}

}  // namespace
