// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/cSysTray.h"
#include "fakes/FakePlatform.h"
#include "fakes/FakeTray.h"
#include "platform/QtEventProcessor.h"
#include "platform/SteadyClock.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <climits>
#include <functional>

namespace tallowick::test {
namespace {

// Each call paints a new pixmap and wraps it in a new QIcon, so two calls give icons that the
// tests tell apart by cacheKey, as the null-icon test does with `icon` and `other`.
QIcon BlueIcon() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::blue);
  return QIcon(pixmap);
}

// The fixture is a cSysTray over a recording FakeTray, a FakeEventProcessor and a FakeClock that
// stands still until a test sets its step. The tray's signals are logged as text, so each
// expectation compares plain string lists.
class SysTrayTest : public ::testing::Test {
 protected:
  SysTrayTest() {
    // Each property the tray reports as changed is logged by its name, e.g. "InTray", in the order
    // reported.
    QObject::connect(&tray, &cSysTray::PropertyChanged, [this](const QString &name) { changes << name; });
    QObject::connect(&tray, &cSysTray::MouseMove,
                     [this](std::int32_t id) { events << QStringLiteral("Move %1").arg(id); });
    // Logged as "Down button id": the notification table below expects 1 for the left button, 2
    // for the right, and 0 as the id.
    QObject::connect(&tray, &cSysTray::MouseDown, [this](std::int16_t b, std::int32_t id) {
      events << QStringLiteral("Down %1 %2").arg(b).arg(id);
    });
    QObject::connect(&tray, &cSysTray::MouseUp,
                     [this](std::int16_t b, std::int32_t id) { events << QStringLiteral("Up %1 %2").arg(b).arg(id); });
    QObject::connect(&tray, &cSysTray::MouseDblClick,
                     [this](std::int16_t b, std::int32_t id) { events << QStringLiteral("Dbl %1 %2").arg(b).arg(id); });
  }

  FakeTray shell;
  FakeEventProcessor processor;
  FakeClock clock;
  // Before the tray: its destruction still reports.
  QStringList changes;
  QStringList events;
  // Declared last, so it is built after, and destroyed before, the shell, processor, clock and
  // lists that it uses or reports to.
  cSysTray tray{shell, processor, clock};
};

// A new component has sent nothing to the shell: the icon appears only once SetInTray(true) is
// called.
TEST_F(SysTrayTest, NewComponentIsOutOfTheTrayWithTheTelnetServerTip) {
  EXPECT_FALSE(tray.InTray());
  EXPECT_EQ(tray.TrayTip(), "Telnet Server");
  EXPECT_EQ(tray.IconId(), 0);
  EXPECT_TRUE(shell.requests.empty());
}

// Only a write that changes InTray sends a request and reports a change, so the second true adds
// nothing to the single Add.
TEST_F(SysTrayTest, WritingTheCurrentInTrayValueSendsAndReportsNothing) {
  tray.SetInTray(false);
  EXPECT_TRUE(shell.requests.empty());
  EXPECT_TRUE(changes.isEmpty());

  tray.SetInTray(true);
  tray.SetInTray(true);
  EXPECT_EQ(shell.requests.size(), 1u);
  EXPECT_EQ(changes, QStringList{"InTray"});
}

// Outside the tray, tip and icon writes are only reported. The next Add carries them, and after a
// Delete a later Add carries the newest tip.
TEST_F(SysTrayTest, ValuesSetOutOfTheTrayAreOnlyStoredAndUsedByTheNextAdd) {
  const QIcon icon = BlueIcon();
  tray.SetTrayTip("Tallowick");
  tray.SetTrayIcon(icon);
  EXPECT_TRUE(shell.requests.empty());
  EXPECT_EQ(changes, (QStringList{"TrayTip", "TrayIcon"}));

  tray.SetInTray(true);
  ASSERT_EQ(shell.requests.size(), 1u);
  EXPECT_EQ(shell.requests[0].kind, TrayRequest::Add);
  EXPECT_EQ(shell.requests[0].tip, "Tallowick");
  EXPECT_EQ(shell.requests[0].iconKey, icon.cacheKey());

  tray.SetInTray(false);
  tray.SetTrayTip("Second");
  tray.SetInTray(true);
  ASSERT_EQ(shell.requests.size(), 3u);
  EXPECT_EQ(shell.requests[1].kind, TrayRequest::Delete);
  EXPECT_EQ(shell.requests[2].kind, TrayRequest::Add);
  EXPECT_EQ(shell.requests[2].tip, "Second");
}

// An empty tip gives an Add with an empty tip. In the tray, every tip write sends a SetTip,
// including one back to empty.
TEST_F(SysTrayTest, EmptyTipIsLeftOutOfTheAddButSentWhenAssignedInTheTray) {
  tray.SetTrayTip("");
  tray.SetInTray(true);
  ASSERT_EQ(shell.requests.size(), 1u);
  EXPECT_TRUE(shell.requests[0].tip.isEmpty());

  tray.SetTrayTip("Tallowick");
  tray.SetTrayTip("");
  ASSERT_EQ(shell.requests.size(), 3u);
  EXPECT_EQ(shell.requests[1].kind, TrayRequest::SetTip);
  EXPECT_EQ(shell.requests[2].kind, TrayRequest::SetTip);
  EXPECT_EQ(shell.requests[2].tip, "");
}

// A null icon is ignored entirely: the stored icon keeps its key, no change is reported and no
// SetIcon is sent.
TEST_F(SysTrayTest, NullIconChangesNothingAndValidIconIsSentWhileInTheTray) {
  const QIcon icon = BlueIcon();
  tray.SetTrayIcon(icon);
  tray.SetInTray(true);
  changes.clear();

  tray.SetTrayIcon(QIcon());
  EXPECT_EQ(tray.TrayIcon().cacheKey(), icon.cacheKey());
  EXPECT_TRUE(changes.isEmpty());
  EXPECT_EQ(shell.Count(TrayRequest::SetIcon), 0);

  const QIcon other = BlueIcon();
  tray.SetTrayIcon(other);
  ASSERT_EQ(shell.Count(TrayRequest::SetIcon), 1);
  EXPECT_EQ(shell.requests.back().iconKey, other.cacheKey());
  EXPECT_EQ(changes, QStringList{"TrayIcon"});
}

TEST_F(SysTrayTest, NotificationsBecomeMouseEventsOnlyWhileInTheTray) {
  // Each notification paired with the log text it should produce; an empty string means the
  // balloon notifications produce no mouse event.
  const std::pair<TrayNotification, QString> table[] = {
      {TrayNotification::MouseMove, "Move 0"},       {TrayNotification::LeftDown, "Down 1 0"},
      {TrayNotification::LeftUp, "Up 1 0"},          {TrayNotification::RightDown, "Down 2 0"},
      {TrayNotification::RightUp, "Up 2 0"},         {TrayNotification::LeftDoubleClick, "Dbl 1 0"},
      {TrayNotification::BalloonClicked, QString()}, {TrayNotification::BalloonTimedOut, QString()},
  };
  // Sent before the icon is in the tray, so none of these may become an event.
  for (const auto &[notification, expected] : table) shell.Send(notification);
  EXPECT_TRUE(events.isEmpty());

  tray.SetInTray(true);
  for (const auto &[notification, expected] : table) {
    events.clear();
    shell.Send(notification);
    // Each notification is checked alone, with the log cleared first, and the failure message
    // names the expected text.
    EXPECT_EQ(events, expected.isEmpty() ? QStringList{} : QStringList{expected}) << expected.toStdString();
  }
}

// A tray destroyed while its icon is shown sends a Delete after its Add, which gives exactly two
// requests.
TEST(SysTrayLifetime, DestructionInTheTrayRemovesTheIcon) {
  FakeTray shell;
  FakeEventProcessor processor;
  FakeClock clock;
  {
    cSysTray tray(shell, processor, clock);
    tray.SetInTray(true);
  }
  ASSERT_EQ(shell.requests.size(), 2u);
  EXPECT_EQ(shell.requests[1].kind, TrayRequest::Delete);
  // The component is gone: what the desktop still reports reaches nobody.
  emit shell.Notified(TrayNotification::LeftUp);
}

// The field size counts UTF-8 bytes including the terminating NUL, so a 128 field keeps 127 bytes.
// After 126 a's, é needs bytes 127 and 128, which leaves no room for the NUL, so it is dropped
// whole. After 125 a's it ends at byte 127 and stays. The 4-byte clef fits after 123 a's but not
// after 124, and the trailing b is cut.
TEST(CutToField, KeepsWhatFitsWithItsNulAndNeverSplitsACharacter) {
  const QString e = QStringLiteral("\u00e9");         // two bytes
  const QString clef = QStringLiteral("\U0001D11E");  // four bytes, two UTF-16 units
  const struct {
    QString text;
    int field;
    QString shown;
  } cases[] = {
      {QString(127, u'a'), 128, QString(127, u'a')},
      {QString(128, u'a'), 128, QString(127, u'a')},
      {QString(300, u'a'), 128, QString(127, u'a')},
      {QString(126, u'a') + e, 128, QString(126, u'a')},
      {QString(125, u'a') + e, 128, QString(125, u'a') + e},
      {QString(124, u'a') + clef, 128, QString(124, u'a')},
      {QString(123, u'a') + clef + u'b', 128, QString(123, u'a') + clef},
      {QString(), 128, QString()},
      {QStringLiteral("Tallowick"), 64, QStringLiteral("Tallowick")},
  };
  // On failure the input's length in UTF-16 units is printed, to tell the cases apart.
  for (const auto &c : cases) EXPECT_EQ(CutToField(c.text, c.field), c.shown) << c.text.size();
}

// The shell gets 127 tip characters, 255 of balloon text and 63 of title, each a field minus its
// NUL. The stored TrayTip keeps all 201 characters.
TEST_F(SysTrayTest, LongTextsReachTheShellCutToItsFieldsAndAreKeptWhole) {
  const QString tip(200, u't');
  tray.SetTrayTip(tip);
  tray.SetInTray(true);
  tray.SetTrayTip(tip + u'!');
  tray.ShowBalloon(QString(300, u'x'), QString(100, u'y'), 0, false);
  ASSERT_EQ(shell.requests.size(), 3u);
  EXPECT_EQ(shell.requests[0].tip, QString(127, u't'));
  EXPECT_EQ(shell.requests[1].tip, QString(127, u't'));
  EXPECT_EQ(shell.requests[2].text, QString(255, u'x'));
  EXPECT_EQ(shell.requests[2].title, QString(63, u'y'));
  EXPECT_EQ(tray.TrayTip(), tip + u'!');
}

// Each balloon test starts with the icon in the tray and its Add cleared, so request indexes count
// from the first balloon request.
class BalloonTest : public SysTrayTest {
 protected:
  BalloonTest() {
    tray.SetInTray(true);
    shell.requests.clear();
  }
  const QString text =
      "has been minimized to the system tray.\r\nClick on the blue 'M' icon (M for Merrowfen) to bring the software "
      "back.";
};

TEST_F(BalloonTest, UnansweredBalloonIsShownForItsTimeThenTakenAway) {
  // With a step of 1000, every clock reading is one second later than the last, so the 5-second
  // wait runs out after a few readings.
  clock.step = 1000;
  tray.ShowBalloon(text, "Tallowick", 5, true);
  ASSERT_EQ(shell.requests.size(), 2u);
  EXPECT_EQ(shell.requests[0].kind, TrayRequest::ShowBalloon);
  EXPECT_EQ(shell.requests[0].title, "Tallowick");
  EXPECT_EQ(shell.requests[0].text, text);
  EXPECT_EQ(shell.requests[0].timeoutMs, 5000);
  EXPECT_EQ(shell.requests[1].kind, TrayRequest::HideBalloon);
  EXPECT_GT(processor.calls, 0);
  // BalloonCount is 1 after one show-once balloon. The next test shows that balloons not shown
  // once leave it unchanged.
  EXPECT_EQ(tray.BalloonCount(), 1);
  // Only the shell's notification says that the balloon is gone.
  EXPECT_TRUE(tray.BalloonOpen());
}

TEST_F(BalloonTest, ShowOnceShowsOneBalloonPerRunWhileOthersAlwaysShow) {
  // A step of 10000 puts a single reading past the 5 seconds, so each wait ends almost at once.
  clock.step = 10000;
  tray.ShowBalloon(text, "Tallowick", 5, true);
  tray.ShowBalloon(text, "Tallowick", 5, true);
  EXPECT_EQ(shell.Count(TrayRequest::ShowBalloon), 1);
  EXPECT_EQ(tray.BalloonCount(), 1);

  // Balloons not marked show-once are sent every time, and they leave BalloonCount at 1.
  tray.ShowBalloon("again", "T", 5, false);
  tray.ShowBalloon("again", "T", 5, false);
  EXPECT_EQ(shell.Count(TrayRequest::ShowBalloon), 3);
  EXPECT_EQ(tray.BalloonCount(), 1);
}

// For 0 and -3 seconds the shell gets a timeout of 0, no events are processed and no HideBalloon
// follows.
TEST_F(BalloonTest, NoPositiveTimeMeansNoWaitAndTheBalloonIsLeftToTheShell) {
  for (const int seconds : {0, -3}) {
    shell.requests.clear();
    tray.ShowBalloon(text, "Tallowick", seconds, false);
    ASSERT_EQ(shell.requests.size(), 1u) << seconds;
    EXPECT_EQ(shell.requests[0].timeoutMs, 0);
    EXPECT_EQ(processor.calls, 0);
    EXPECT_TRUE(tray.BalloonOpen());
  }
}

// A clock that runs at half the speed of the timers: every timer fires "early" by its reading.
class HalfSpeedClock : public IClock {
 public:
  // Half the real elapsed time: one second by this clock takes about two real seconds, hence the
  // 1900 ms floor below.
  std::int64_t NowMs() override { return real_.NowMs() / 2; }

 private:
  SteadyClock real_;
};

// A real Qt event loop runs the wait against the slow clock. It must end by itself, not through
// the rescue, after about two real seconds and with one HideBalloon.
TEST(BalloonWaitTest, EndsOnTimeWithARealEventLoopEvenWhenTimersFireEarly) {
  FakeTray shell;
  QtEventProcessor processor;
  HalfSpeedClock clock;
  cSysTray tray{shell, processor, clock};
  tray.SetInTray(true);
  bool rescued = false;
  // Without anything left to wake it, a wait that missed its time would sleep on: end it from outside.
  QTimer::singleShot(8000, [&] {
    rescued = true;
    shell.Send(TrayNotification::BalloonTimedOut);
  });
  QElapsedTimer elapsed;
  elapsed.start();
  tray.ShowBalloon(QStringLiteral("text"), QStringLiteral("title"), 1, false);
  EXPECT_FALSE(rescued) << "the wait did not end by itself";
  EXPECT_GE(elapsed.elapsed(), 1900);  // one second by the slow clock
  EXPECT_EQ(shell.Count(TrayRequest::HideBalloon), 1);
}

// Taking the icon away, or either balloon notification, ends the wait. A mouse notification that
// arrives inside the wait is still turned into an event.
TEST_F(BalloonTest, TheIconGoingOrTheBalloonsNotificationEndsTheWaitWhileOtherEventsRunNested) {
  struct Case {
    const char *what;
    std::function<void()> end;
    int deletes;
  };
  const Case cases[] = {
      // As when the program closes from inside the wait.
      {"icon taken away", [&] { tray.SetInTray(false); }, 1},
      {"balloon clicked", [&] { shell.Send(TrayNotification::BalloonClicked); }, 0},
      {"balloon timed out", [&] { shell.Send(TrayNotification::BalloonTimedOut); }, 0},
  };
  for (const Case &c : cases) {
    tray.SetInTray(true);
    shell.requests.clear();
    events.clear();
    processor.calls = 0;
    // The clock stands still: only the case's event can end the wait.
    processor.onProcess = [&] {
      if (processor.calls == 1) shell.Send(TrayNotification::LeftUp);
      if (processor.calls == 3 || processor.calls > 100) c.end();
    };
    tray.ShowBalloon(text, "Tallowick", 5, false);
    // Exactly 3: the wait processes no more events once the ending event has come.
    EXPECT_EQ(processor.calls, 3) << c.what;
    EXPECT_EQ(events, QStringList{"Up 1 0"}) << c.what << ": the nested mouse event is handled";
    EXPECT_FALSE(tray.BalloonOpen()) << c.what;
    // A balloon ended by the shell or by the icon going gets no HideBalloon. Only the icon case
    // sends its single Delete.
    EXPECT_EQ(shell.Count(TrayRequest::HideBalloon), 0) << c.what;
    EXPECT_EQ(shell.Count(TrayRequest::Delete), c.deletes) << c.what;
  }
}

TEST_F(BalloonTest, SecondsWhoseMillisecondsOverflowFailBeforeAnythingIsSent) {
  // 2147484 × 1000 = 2,147,484,000, which is above INT_MAX (2,147,483,647), so both values must
  // fail with kErrOverflow.
  for (const int seconds : {2147484, INT_MAX}) {
    try {
      tray.ShowBalloon(text, "Tallowick", seconds, true);
      ADD_FAILURE() << "no overflow for " << seconds;
    } catch (const Failure &failure) {
      EXPECT_EQ(failure.Number(), kErrOverflow);
    }
  }
  EXPECT_TRUE(shell.requests.empty());
  EXPECT_EQ(tray.BalloonCount(), 0);
  EXPECT_FALSE(tray.BalloonOpen());

  // A step of a billion ms puts one reading past the 2147483-second wait, whose 2,147,483,000 ms
  // still fit in an int.
  clock.step = 1'000'000'000;
  tray.ShowBalloon(text, "Tallowick", 2147483, true);
  EXPECT_EQ(shell.requests.at(0).timeoutMs, 2147483000);
  // Once shown, a show-once balloon returns before the time is looked at.
  EXPECT_NO_THROW(tray.ShowBalloon(text, "Tallowick", INT_MAX, true));
}

}  // namespace
}  // namespace tallowick::test
