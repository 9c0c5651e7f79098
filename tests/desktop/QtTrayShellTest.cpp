// SPDX-License-Identifier: GPL-3.0-or-later
// The balloon on a StatusNotifierItem tray (the only tray on Wayland) is a desktop notification: it must be the
// one that is closed when the balloon goes, with no second, empty one sent in its place.
#include "desktop/QtTrayShell.h"

#include <gtest/gtest.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVariantMap>

using namespace tallowick;

namespace {

const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kConnection = QStringLiteral("fake-desktop");
constexpr int kWaitMs = 5000;

// A notification server, on a bus connection of its own, beside a tray watcher.
class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  QStringList summaries;
  QList<QStringList> actions;
  QList<quint32> ids;
  QList<quint32> closed;

 public slots:
  quint32 Notify(const QString &, quint32, const QString &, const QString &summary, const QString &,
                 const QStringList &actionList, const QVariantMap &, qint32) {
    summaries.append(summary);
    actions.append(actionList);
    ids.append(100 + quint32(ids.size()));
    return ids.constLast();
  }
  void CloseNotification(quint32 id) { closed.append(id); }
  // Answered in turn with what the tray sent before it.
  void Barrier() {}
};

class QtTrayShellNotifications : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
    bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnection));
    ASSERT_TRUE(bus->registerObject(kPath, &server, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus->registerService(kNotifications)) << "another notification server runs on this bus";
    ASSERT_TRUE(bus->registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    shell.Add(QIcon(), QStringLiteral("Tallowick"));
  }

  void TearDown() override {
    if (!bus) return;
    bus->unregisterService(kNotifications);
    bus->unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    bus.reset();
    QDBusConnection::disconnectFromBus(kConnection);
  }

  // Everything the tray has sent so far has been handled by the desktop: one sender's messages arrive in order,
  // and the desktop answers them in order.
  void DesktopHasHandledAll() {
    Await(QDBusConnection::sessionBus().asyncCall(
        QDBusMessage::createMethodCall(kNotifications, kPath, kNotifications, QStringLiteral("Barrier"))));
  }

  // Everything the desktop has sent so far has been handled by the tray: the ping is answered after the signals
  // before it were queued for the tray, and a turn of the event loop runs what was queued.
  void TrayHasHandledAll() {
    Await(bus->asyncCall(
        QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(), QStringLiteral("/"),
                                       QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"))));
    bool reached = false;
    QTimer::singleShot(0, [&] { reached = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return reached; }, kWaitMs));
  }

  // The desktop and the tray share this thread: a call between them is answered only while the loop runs.
  static void Await(const QDBusPendingCall &call) {
    QDBusPendingCallWatcher watcher(call);
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.isFinished(); }, kWaitMs));
    ASSERT_FALSE(watcher.isError()) << watcher.error().message().toStdString();
  }

  void Invoke(quint32 id) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kNotifications, QStringLiteral("ActionInvoked"));
    signal << id << QStringLiteral("default");
    bus->send(signal);
  }

  FakeNotifications server;
  std::unique_ptr<QDBusConnection> bus;
  QtTrayShell shell;
};

TEST_F(QtTrayShellNotifications, HidingClosesTheNotificationItShowed) {
  QSignalSpy notified(&shell, &ITrayShell::Notified);
  // Hidden once after the desktop named it, and once before its answer came.
  for (const bool waitForId : {true, false}) {
    SCOPED_TRACE(waitForId ? "hidden once shown" : "hidden at once");
    const qsizetype before = server.ids.size();
    shell.ShowBalloon(QStringLiteral("Title"), QStringLiteral("Text"), 60000);
    if (waitForId) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return server.ids.size() > before; }, kWaitMs));
    }
    shell.HideBalloon();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.closed.size() > before; }, kWaitMs));
    EXPECT_EQ(server.closed.constLast(), server.ids.constLast());
  }
  DesktopHasHandledAll();
  EXPECT_EQ(server.summaries, QStringList({QStringLiteral("Title"), QStringLiteral("Title")}));
  EXPECT_EQ(server.closed, server.ids);
  ASSERT_EQ(notified.size(), 2);
  EXPECT_EQ(notified.at(0).at(0).value<TrayNotification>(), TrayNotification::BalloonTimedOut);
}

TEST_F(QtTrayShellNotifications, AClickOnTheNotificationIsABalloonClick) {
  QSignalSpy notified(&shell, &ITrayShell::Notified);
  shell.ShowBalloon(QStringLiteral("Title"), QStringLiteral("Text"), 60000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !server.ids.isEmpty(); }, kWaitMs));
  EXPECT_TRUE(server.actions.constFirst().contains(QStringLiteral("default")));
  // Another program's notification is no click on ours.
  Invoke(server.ids.constFirst() + 1);
  Invoke(server.ids.constFirst());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !notified.isEmpty(); }, kWaitMs));
  TrayHasHandledAll();
  ASSERT_EQ(notified.size(), 1);
  EXPECT_EQ(notified.at(0).at(0).value<TrayNotification>(), TrayNotification::BalloonClicked);
  // Clicked away: nothing left to close.
  shell.HideBalloon();
  DesktopHasHandledAll();
  EXPECT_TRUE(server.closed.isEmpty());
  EXPECT_EQ(notified.size(), 1);
}

}  // namespace

#include "QtTrayShellTest.moc"
