// SPDX-License-Identifier: GPL-3.0-or-later
// The main window with fake services: start-up from different stores, the close path, pointer feedback.
#include "app/ErrorReport.h"
#include "app/Settings.h"
#include "desktop/Form1.h"
#include "desktop/PlaylistView.h"
#include "desktop/cSysTray.h"
#include "fakes/FakeForm.h"
#include "playback/PlayerState.h"
#include "playback/clsMusic.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QHoverEvent>
#include <QMap>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QUrl>
#include <functional>
#include <optional>

using namespace tallowick;
using namespace tallowick::test;

namespace {

// Fixture for each Form1 test. It builds the window over the services inherited from
// FakeFormServices. Each check then reads back what the window did through those members: stored
// values and writes in `settings`, message boxes in `boxes`, media calls in `media`, and program
// exits in `exit`.
class Form1Fixture : public ::testing::Test, protected FakeFormServices {
 protected:
  // CopyResource and the drop test write into programFolder, so every test stops at once if that
  // folder could not be made.
  void SetUp() override { ASSERT_TRUE(programFolder.isValid()); }

  // The old window is destroyed before the new one is built, so two windows never share the same
  // services. Load runs the start-up steps, and any errors it reports land in `boxes`. The
  // returned reference is owned by `form` and dies at the next Make, StartFrom or form.reset().
  Form1 &Make() {
    form.reset();
    form = std::make_unique<Form1>(Services());
    form->Load();
    return *form;
  }
  // A fresh window over `stored`, with the reports and writes of earlier starts forgotten.
  Form1 &StartFrom(const QMap<QString, QString> &stored) {
    // The old window goes first, then its message boxes and setting writes are dropped. `stored`
    // replaces the whole store rather than merging into it, so each case starts only from its own
    // keys.
    form.reset();
    boxes.shown.clear();
    settings.writes.clear();
    settings.values = stored;
    return Make();
  }
  // The line labels of the errors start-up reported, each checked to come from the load.
  QStringList ReportedLabels() const {
    QStringList labels;
    for (const auto &box : boxes.shown) {
      EXPECT_EQ(box.title, QStringLiteral("Application Error"));
      EXPECT_TRUE(box.text.contains(loc::kFormLoad + QStringLiteral("at line "))) << box.text.toStdString();
      labels << box.text.section(QStringLiteral("at line "), 1).section(u'\r', 0, 0);
    }
    return labels;
  }
  // Finds a child of the current window by object name at any depth, and gives null when there is
  // none. A window must exist, since `form` is dereferenced.
  template <class T>
  T *Child(const char *name) {
    return form->findChild<T *>(QString::fromLatin1(name));
  }
  void CopyResource(const QString &name) {
    // The resource is taken from the source tree and put under programFolder at the same relative
    // path. For "x/o.cjs" the folder "x" is made first, because QFile::copy does not create
    // folders and does not overwrite an existing file.
    const QString from = QStringLiteral(TALLOWICK_SOURCE_DIR "/resources/") + name;
    const QString to = programFolder.path() + u'/' + name;
    QDir().mkpath(QFileInfo(to).absolutePath());
    ASSERT_TRUE(QFile::copy(from, to)) << from.toStdString();
  }

  // Owns the window under test. It is reset before each rebuild so that destruction runs before
  // the next construction.
  std::unique_ptr<Form1> form;
};

}  // namespace

// With nothing stored, start-up still runs to the tray step. The list is empty, and selected
// position 0 stands for no selection, while the first entry is position 1.
TEST_F(Form1Fixture, StartUpFromAnEmptyStoreShowsTheWindowInTheTrayStopped) {
  Form1 &f = StartFrom({});
  EXPECT_EQ(ReportedLabels(), QStringList{});
  EXPECT_EQ(f.windowTitle(), QStringLiteral("Tallowick"));
  EXPECT_TRUE(f.Tray().InTray()) << "start-up reached its last steps";
  EXPECT_EQ(f.Tray().TrayTip(), QStringLiteral("Tallowick"));
  EXPECT_EQ(session->Player().State(), kPlayerStopped);
  EXPECT_EQ(f.List().Entries(), QStringList{});
  EXPECT_EQ(f.List().SelectedPosition(), 0);
  EXPECT_EQ(f.List().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("WAV File(s)"));
  // 6500 twips at 96 dots per inch, 15 twips to the pixel.
  ASSERT_EQ(f.logicalDpiY(), 96);
  // 6500 / 15 = 433.3, which becomes a width of 433. The dpi assertion comes first because at any
  // other dpi the same twips give another width.
  EXPECT_EQ(Child<QTreeView>("ListView1")->header()->sectionSize(0), 433);
}

// The stored list is split at kListSeparator, so a trailing separator adds no entry. An entry of
// only spaces is dropped. An entry with text keeps its leading spaces, and the same path may
// appear twice.
TEST_F(Form1Fixture, StartUpReadsTheListKeepingBlankLessEntriesAndDuplicates) {
  const QString sep = kListSeparator;
  struct Case {
    const char *name;
    QString stored;
    QStringList entries;
  };
  const Case cases[] = {
      {.name = "one entry", .stored = "/a.wav" + sep, .entries = {"/a.wav"}},
      {.name = "blank entries skipped, spaces and duplicates kept",
       .stored = "/a.wav" + sep + "  " + sep + " /b c.wav" + sep + "/a.wav" + sep,
       .entries = {"/a.wav", " /b c.wav", "/a.wav"}},
  };
  for (const Case &c : cases) {
    // Every case also stores a snapshot of "x". The load must leave that value untouched, and the
    // last check verifies this.
    Form1 &f = StartFrom({{key::kFiles, c.stored}, {key::kSnapshot, "x"}});
    EXPECT_EQ(ReportedLabels(), QStringList{}) << c.name;
    EXPECT_EQ(f.List().Entries(), c.entries) << c.name;
    EXPECT_EQ(f.List().SelectedPosition(), 1) << c.name << ": the first entry is selected";
    EXPECT_EQ(settings.values.value(key::kSnapshot), QStringLiteral("x")) << c.name << ": a recorded snapshot is kept";
  }
}

TEST_F(Form1Fixture, StartUpReadsThePlayOrderAndSavesItThroughItsHandler) {
  struct Case {
    const char *name;
    QMap<QString, QString> stored;
    bool random = false, inOrder = false;
    QStringList reportedLabels = {};
    int orderSaves = 0;  // runs of the play-order handler, each saving both keys
    QString option1 = {}, option2 = {};
  };
  const Case cases[] = {
      {.name = "none stored: randomly", .stored = {}, .random = true, .orderSaves = 1, .option1 = "1", .option2 = "0"},
      {.name = "randomly",
       .stored = {{key::kOption1, "1"}, {key::kOption2, "0"}},
       .random = true,
       .orderSaves = 1,
       .option1 = "1",
       .option2 = "0"},
      {.name = "in order",
       .stored = {{key::kOption1, "0"}, {key::kOption2, "1"}},
       .inOrder = true,
       .orderSaves = 1,
       .option1 = "0",
       .option2 = "1"},
      {.name = "not a number",
       .stored = {{key::kOption1, "yes"}, {key::kOption2, "0"}},
       .reportedLabels = {"148"},
       .option1 = "yes",
       .option2 = "0"},
      // Each selection saves and the second wins.
      {.name = "both",
       .stored = {{key::kOption1, "1"}, {key::kOption2, "1"}},
       .inOrder = true,
       .orderSaves = 2,
       .option1 = "0",
       .option2 = "1"},
      {.name = "neither", .stored = {{key::kOption1, "0"}, {key::kOption2, "0"}}, .option1 = "0", .option2 = "0"},
  };
  // StartFrom clears the writes, so the counts below hold only the writes made by this start.
  for (const Case &c : cases) {
    StartFrom(c.stored);
    EXPECT_EQ(ReportedLabels(), c.reportedLabels) << c.name;
    EXPECT_EQ(Child<QRadioButton>("Option1")->isChecked(), c.random) << c.name;
    EXPECT_EQ(Child<QRadioButton>("Option2")->isChecked(), c.inOrder) << c.name;
    EXPECT_EQ(session->Transport().PlaysRandomly(), c.random) << c.name << ": the transport plays in that order";
    EXPECT_EQ(session->Transport().PlaysInOrder(), c.inOrder) << c.name;
    EXPECT_EQ(settings.writes.count(key::kOption1), c.orderSaves) << c.name;
    EXPECT_EQ(settings.writes.count(key::kOption2), c.orderSaves) << c.name;
    EXPECT_EQ(settings.values.value(key::kOption1).toStdString(), c.option1.toStdString()) << c.name;
    EXPECT_EQ(settings.values.value(key::kOption2).toStdString(), c.option2.toStdString()) << c.name;
  }
}

TEST_F(Form1Fixture, StartUpReadsTheLevelAndLeavesTheStoredTextAlone) {
  struct Case {
    const char *name;
    std::optional<QString> stored;
    int level = 0;
    QStringList reportedLabels = {};
    QString savedLevel;
  };
  const Case cases[] = {
      {.name = "none stored", .stored = std::nullopt, .level = 50, .savedLevel = "50"},
      {.name = "a number", .stored = "73", .level = 73, .savedLevel = "73"},
      // Letters give level 0, the slider's own value.
      {.name = "letters", .stored = "abc", .level = 0, .savedLevel = "abc"},
      {.name = "a number before letters", .stored = "12abc", .level = 12, .savedLevel = "12"},
      {.name = "outside the slider's range",
       .stored = "250",
       .level = 0,
       .reportedLabels = {"152"},
       .savedLevel = "250"},
  };
  for (const Case &c : cases) {
    QMap<QString, QString> stored;
    // The key is only inserted when the case has a value, so "none stored" means the key is
    // absent, not stored as an empty string.
    if (c.stored) stored.insert(key::kVolumeLevel, *c.stored);
    StartFrom(stored);
    EXPECT_EQ(ReportedLabels(), c.reportedLabels) << c.name;
    EXPECT_EQ(Child<QSlider>("Slider1")->value(), c.level) << c.name;
    // The frame title follows the slider value after the load, for example "Volume Level = 73".
    EXPECT_EQ(Child<QGroupBox>("Frame3")->title(), QStringLiteral("Volume Level = %1").arg(c.level)) << c.name;
    EXPECT_EQ(settings.values.value(key::kVolumeLevel).toStdString(), c.savedLevel.toStdString()) << c.name;
  }
}

TEST_F(Form1Fixture, SkinAndCursorAreOptionalAndUsedWhenPresent) {
  // The first window starts with no skin or cursor file in programFolder. Their absence must not
  // be reported, and the window gets no style sheet.
  Form1 &bare = Make();
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_TRUE(bare.styleSheet().isEmpty());
  // The window is destroyed before the files are copied, so the next Make finds both files during
  // its own start-up.
  form.reset();

  CopyResource(QStringLiteral("x/o.cjs"));
  CopyResource(QStringLiteral("HAND-M.CUR"));
  Form1 &skinned = Make();
  EXPECT_TRUE(boxes.shown.empty()) << boxes.Texts().join(u'|').toStdString();
  EXPECT_FALSE(skinned.styleSheet().isEmpty());
  // The value set here is the same one the hover test sees over a button. With HAND-M.CUR present,
  // that pointer becomes a bitmap cursor instead of a built-in shape.
  skinned.SetMousePointer(99);
  EXPECT_EQ(skinned.cursor().shape(), Qt::BitmapCursor) << "the hand picture from HAND-M.CUR";
}

TEST_F(Form1Fixture, PointerFeedbackNeverReplacesTheBusyPointer) {
  Form1 &f = Make();
  f.show();
  QPushButton *button = Child<QPushButton>("PushButton5");
  // A hover move from (4,4) to (5,5) stays inside the button. This makes it a plain move over the
  // control rather than an entry from outside.
  QHoverEvent over(QEvent::HoverMove, QPointF(5, 5), QPointF(5, 5), QPointF(4, 4));
  QApplication::sendEvent(button, &over);
  EXPECT_EQ(f.MousePointer(), 99);
  EXPECT_EQ(f.cursor().shape(), Qt::PointingHandCursor) << "no HAND-M.CUR: a pointing hand";
  // Hovering the frame behind the buttons sets the pointer back to 0. The next line then sets a
  // value other than the hover's own, and a later hover over the button must leave that value in
  // place.
  QApplication::sendEvent(Child<QGroupBox>("Frame1"), &over);
  EXPECT_EQ(f.MousePointer(), 0);
  f.SetMousePointer(11);
  QApplication::sendEvent(button, &over);
  EXPECT_EQ(f.MousePointer(), 11);
}

TEST_F(Form1Fixture, ClosePathStopsSavesRemovesIconOnce) {
  QTemporaryDir music;
  const QString a = music.path() + QStringLiteral("/a.wav");
  const QString b = music.path() + QStringLiteral("/b.wav");
  // Two empty files are made on disk so that the start command finds real paths and opens the
  // first one. Option2 set to "1" means in-order play.
  for (const QString &path : {a, b}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  settings.values[key::kFiles] = a + kListSeparator + b + kListSeparator;
  settings.values[key::kOption1] = QStringLiteral("0");
  settings.values[key::kOption2] = QStringLiteral("1");
  Form1 &f = Make();
  f.PushButton1_Click();
  ASSERT_EQ(session->Player().State(), kPlayerPlaying) << media.calls.join(u'|').toStdString();
  ASSERT_NE(media.current, nullptr);
  ASSERT_EQ(media.current->state, GraphState::Running);
  // The entry is appended after playback starts, so the save at close must take the list as it is
  // now, not as it was loaded.
  f.List().Append(QStringLiteral("/c.wav"));
  // What the player was doing when the close first lets other events run, before the list is saved.
  std::optional<int> stateBeforeSave;
  // Only the first event pump during the close is recorded. Later pumps cannot overwrite the state
  // seen before the list was written.
  events.onProcess = [&] {
    if (!stateBeforeSave) stateBeforeSave = session->Player().State();
  };
  f.close();
  f.CloseProgram();  // a second request (a signal, the session ending) runs nothing again
  EXPECT_EQ(stateBeforeSave, std::optional<int>(0)) << "the player still played when the list was saved";
  ASSERT_NE(media.current, nullptr);
  EXPECT_EQ(media.current->state, GraphState::Stopped);
  // Two close requests still give one exit. They also give one write of the list, with /c.wav last
  // and the trailing separator kept.
  EXPECT_EQ(exit.exits, 1);
  EXPECT_FALSE(f.Tray().InTray());
  EXPECT_EQ(settings.values.value(key::kFiles),
            a + kListSeparator + b + kListSeparator + QStringLiteral("/c.wav") + kListSeparator);
  EXPECT_EQ(settings.writes.count(key::kFiles), 1);
}

TEST_F(Form1Fixture, FailedSaveAtCloseIsReportedAtLine118AndTheProgramStillEnds) {
  Form1 &f = Make();
  f.List().Append(QStringLiteral("/c.wav"));
  // Every later setting write fails. The close must report this once and still reach the exit.
  settings.failWrites = true;
  f.CloseProgram();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_TRUE(boxes.shown[0].text.contains(loc::kFormQueryUnload + QStringLiteral("at line 118\r\r")));
  EXPECT_EQ(exit.exits, 1);
}

TEST_F(Form1Fixture, ControlsCarryTheirCaptionsAndAccessibleNames) {
  Make();
  const std::pair<const char *, const char *> buttons[] = {
      {"PushButton5", "Add WAV File(s)"},
      {"PushButton2", "Add All WAV File(s) In Folder"},
      {"PushButton11", "Clear List"},
      {"PushButton3", "Load Sample/Example Files"},
      {"PushButton1", "Start Playing (Ctrl+Shift+X)"},
      {"PushButton4", "Pause (Ctrl+Shift+C)"},
      {"PushButton6", "Previous WAV (Ctrl+Shift+Z)"},
      {"PushButton7", "Next WAV (Ctrl+Shift+B)"},
  };
  // For each button, the caption and the accessible name must be the same text. Each button must
  // also be Arial at 11.25 points.
  for (auto [name, caption] : buttons) {
    QPushButton *b = Child<QPushButton>(name);
    ASSERT_NE(b, nullptr) << name;
    EXPECT_EQ(b->text(), QString::fromLatin1(caption));
    EXPECT_EQ(b->accessibleName(), QString::fromLatin1(caption));
    EXPECT_EQ(b->font().family(), QStringLiteral("Arial"));
    EXPECT_DOUBLE_EQ(b->font().pointSizeF(), 11.25);
  }
  // The settings frame lies below the client area: it exists but cannot be seen.
  QGroupBox *settingsFrame = Child<QGroupBox>("Frame2");
  ASSERT_NE(settingsFrame, nullptr);
  // The frame's top edge is at or past the window height, so it exists but lies outside the
  // visible client area. Its three sliders must still be found by name.
  EXPECT_GE(settingsFrame->geometry().top(), form->height());
  for (const char *name : {"Volume", "Balance", "Speed"}) EXPECT_NE(Child<QSlider>(name), nullptr) << name;
  // Screen readers announce the main window only with the window role.
  QAccessibleInterface *window = QAccessible::queryAccessibleInterface(form.get());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->role(), QAccessible::Window);
  EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("Tallowick"));
}

TEST_F(Form1Fixture, EachWayOfChoosingThePlayOrderAppliesAndSavesItOnce) {
  using Select = std::function<void(QRadioButton * chosen, QRadioButton * other)>;
  // Four ways of making a selection run on both targets, giving eight fresh windows. Each way must
  // lead to exactly one run of the play-order handler.
  const std::pair<const char *, Select> ways[] = {
      {"mouse click",
       [](QRadioButton *chosen, QRadioButton *) {
         // On the round mark, which always takes clicks whatever the caption's width.
         QTest::mouseClick(chosen, Qt::LeftButton, Qt::NoModifier, QPoint(chosen->height() / 2, chosen->height() / 2));
       }},
      {"arrow key from the other button",
       [](QRadioButton *chosen, QRadioButton *other) {
         // The arrow key goes to the button that has focus. The direction is picked from the
         // buttons' x positions: if the chosen button lies to the right, Right is pressed.
         other->setFocus(Qt::TabFocusReason);
         ASSERT_TRUE(other->hasFocus());
         QTest::keyClick(other, chosen->x() > other->x() ? Qt::Key_Right : Qt::Key_Left);
       }},
      {"space bar",
       [](QRadioButton *chosen, QRadioButton *) {
         chosen->setFocus(Qt::TabFocusReason);
         ASSERT_TRUE(chosen->hasFocus());
         QTest::keyClick(chosen, Qt::Key_Space);
       }},
      {"accessible action",
       [](QRadioButton *chosen, QRadioButton *) {
         QAccessibleInterface *button = QAccessible::queryAccessibleInterface(chosen);
         ASSERT_NE(button, nullptr);
         QAccessibleActionInterface *actions = button->actionInterface();
         ASSERT_NE(actions, nullptr);
         // The first action is the one a screen reader's "activate" runs.
         ASSERT_FALSE(actions->actionNames().isEmpty());
         actions->doAction(actions->actionNames().first());
       }},
  };
  struct Target {
    const char *chosen, *other;
    QString option1 = {}, option2 = {};
  };
  // Choosing Option2 must save "0"/"1", and choosing Option1 must save "1"/"0".
  const Target targets[] = {{"Option2", "Option1", "0", "1"}, {"Option1", "Option2", "1", "0"}};
  for (const auto &[way, select] : ways) {
    for (const Target &t : targets) {
      const std::string what = std::string(way) + " on " + t.chosen;
      // The whole store is cleared so that no key from the previous round leaks into this start.
      settings.values.clear();
      // The other button is the one selected at start.
      settings.values[key::kOption1] = t.option2;
      settings.values[key::kOption2] = t.option1;
      form.reset();
      Form1 &f = Make();
      f.show();
      f.activateWindow();
      // Focus and key clicks only take effect in the active window. The round stops if activation
      // does not happen.
      ASSERT_TRUE(QTest::qWaitForWindowActive(&f)) << what;
      auto *chosen = Child<QRadioButton>(t.chosen);
      auto *other = Child<QRadioButton>(t.other);
      ASSERT_TRUE(other->isChecked()) << what;
      // Start-up itself saves the order once, so writes are cleared here. After this point only
      // the chosen way's writes are counted.
      settings.writes.clear();

      select(chosen, other);
      EXPECT_TRUE(chosen->isChecked()) << what;
      EXPECT_FALSE(other->isChecked()) << what;
      EXPECT_EQ(settings.writes.count(key::kOption1), 1) << what << ": the handler runs once";
      EXPECT_EQ(settings.writes.count(key::kOption2), 1) << what << ": the handler runs once";
      EXPECT_EQ(settings.values.value(key::kOption1).toStdString(), t.option1.toStdString()) << what;
      EXPECT_EQ(settings.values.value(key::kOption2).toStdString(), t.option2.toStdString()) << what;
      EXPECT_EQ(session->Transport().PlaysRandomly(), t.option1 == u"1")
          << what << ": the transport plays in the new order";
      EXPECT_EQ(session->Transport().PlaysInOrder(), t.option2 == u"1") << what;
    }
  }
}

TEST_F(Form1Fixture, StartStopCaptionsFollowTheTransport) {
  // The only entry is a file that does not exist. The start command then shows the missing-file
  // message, yet the caption still switches to Stop, and a second click switches it back.
  settings.values[key::kFiles] = QStringLiteral("/missing/a.wav") + kListSeparator;
  Make();
  Child<QPushButton>("PushButton1")->click();
  EXPECT_EQ(Child<QPushButton>("PushButton1")->text(), QStringLiteral("Stop Playing (Ctrl+Shift+X)"));
  EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("File selected does not exists.")});
  Child<QPushButton>("PushButton1")->click();
  EXPECT_EQ(Child<QPushButton>("PushButton1")->text(), QStringLiteral("Start Playing (Ctrl+Shift+X)"));
}

namespace {

// Returns a new QMimeData that the caller must own. Each path becomes a local-file URL, in the
// order given.
QMimeData *FileDrop(const QStringList &paths) {
  auto *mime = new QMimeData;
  QList<QUrl> urls;
  for (const QString &path : paths) urls << QUrl::fromLocalFile(path);
  mime->setUrls(urls);
  return mime;
}

}  // namespace

TEST_F(Form1Fixture, DroppedFilesAndFoldersAreAddedInOrderOtherDragsRefused) {
  Form1 &f = Make();
  f.show();
  QDir(programFolder.path()).mkpath(QStringLiteral("drop/sub"));
  const QString folder = programFolder.path() + QStringLiteral("/drop");
  for (const char *name : {"drop/b.txt", "drop/sub/a.wav"}) {
    QFile file(programFolder.path() + u'/' + QString::fromLatin1(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  QWidget *viewport = f.ListView().viewport();
  const QPoint at(10, 10);

  // The drag events are given only a pointer to the mime data, so the test keeps ownership and
  // frees it at scope end.
  std::unique_ptr<QMimeData> text(new QMimeData);
  text->setText(QStringLiteral("/not/a/file/list.wav"));
  // Text is not a URL list, so the drag-enter event must stay unaccepted.
  QDragEnterEvent refused(at, Qt::CopyAction, text.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &refused);
  EXPECT_FALSE(refused.isAccepted()) << "plain text is not a file list";

  std::unique_ptr<QMimeData> dropped(
      FileDrop({QStringLiteral("/music/first.wav"), folder, QStringLiteral("/notes.txt")}));
  QDragEnterEvent enter(at, Qt::CopyAction, dropped.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(at), Qt::CopyAction, dropped.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &drop);
  // The folder is replaced, at its own place in the drop, by the files under it and its subfolder.
  // A .txt name is not filtered, and /music/first.wav is added even though it does not exist.
  EXPECT_EQ(f.List().Entries(), (QStringList{QStringLiteral("/music/first.wav"), folder + QStringLiteral("/b.txt"),
                                             folder + QStringLiteral("/sub/a.wav"), QStringLiteral("/notes.txt")}));
}

TEST_F(Form1Fixture, DragOnTheListSwapsAndAPressAndReleaseOnOneEntryPlaysIt) {
  settings.values[key::kFiles] = QStringLiteral("/1.wav") + kListSeparator + QStringLiteral("/2.wav") + kListSeparator +
                                 QStringLiteral("/3.wav") + kListSeparator;
  settings.values[key::kSnapshot] = QStringLiteral("x");
  Form1 &f = Make();
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  QTreeView &view = f.ListView();
  // Gives the centre of a row in viewport coordinates, taken from the row's current visual
  // rectangle.
  const auto rowCentre = [&](int row) { return view.visualRect(f.List().index(row)).center(); };

  QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, rowCentre(0));
  // The move carries LeftButton as the held button and NoButton as the cause, as a real drag move
  // does.
  QMouseEvent move(QEvent::MouseMove, QPointF(rowCentre(2)), view.viewport()->mapToGlobal(QPointF(rowCentre(2))),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view.viewport(), &move);
  QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, rowCentre(2));
  // Dragging from row 0 to row 2 swaps those two entries rather than moving one between the
  // others. The selection follows the dragged entry to position 3.
  EXPECT_EQ(f.List().Entries(), (QStringList{"/3.wav", "/2.wav", "/1.wav"}));
  EXPECT_EQ(f.List().SelectedPosition(), 3);
  EXPECT_EQ(session->Transport().PlayRequestIndex(), 0) << "a drag is not a click";
  EXPECT_TRUE(boxes.shown.empty());

  // A click on row 1 selects position 2 and starts it. Because the file is missing, the message
  // shows and the caption reads Stop.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, rowCentre(1));
  EXPECT_EQ(f.List().SelectedPosition(), 2);
  EXPECT_EQ(Child<QPushButton>("PushButton1")->text(), QStringLiteral("Stop Playing (Ctrl+Shift+X)"));
  EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("File selected does not exists.")})
      << "the click ran the start command on the clicked entry";
}

namespace {

// The list holds three entries whose files are missing, so a list click shows one message and plays nothing.
class Form1MouseFixture : public Form1Fixture {
 protected:
  // EXPECT is used rather than ASSERT because gtest's ASSERT can only return from a void function.
  Form1 &Shown() {
    settings.values[key::kFiles] = QStringLiteral("/1.wav") + kListSeparator + QStringLiteral("/2.wav") +
                                   kListSeparator + QStringLiteral("/3.wav") + kListSeparator;
    settings.values[key::kSnapshot] = QStringLiteral("x");
    Form1 &f = Make();
    f.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&f));
    return f;
  }
  // The centre of a row in the window's coordinates, where the window system delivers the mouse.
  QPoint RowInWindow(int row) {
    QTreeView &view = form->ListView();
    return view.viewport()->mapTo(form.get(), view.visualRect(form->List().index(row)).center());
  }
  QString StartStopCaption() { return Child<QPushButton>("PushButton1")->text(); }
};

}  // namespace

TEST_F(Form1MouseFixture, OnlyTheLeftButtonClicksAndADoubleClickIsOneClick) {
  struct Case {
    const char *name;
    std::function<void(QWindow *, QPoint)> gesture;
    QString captionAfter;
    int messages;
    int selectedAfter;
  };
  const QString stop = QStringLiteral("Stop Playing (Ctrl+Shift+X)");
  const QString start = QStringLiteral("Start Playing (Ctrl+Shift+X)");
  // Each case gives the expected caption, number of messages and selected position. The left
  // double click must act like the single click, with one message and Stop. The other buttons
  // change nothing, and the selection stays at 1.
  const Case cases[] = {
      {"LeftClick", [](QWindow *w, QPoint at) { QTest::mouseClick(w, Qt::LeftButton, {}, at); }, stop, 1, 2},
      // Two list clicks would start the entry and stop it again at once.
      {"LeftDoubleClick", [](QWindow *w, QPoint at) { QTest::mouseDClick(w, Qt::LeftButton, {}, at); }, stop, 1, 2},
      {"RightClick", [](QWindow *w, QPoint at) { QTest::mouseClick(w, Qt::RightButton, {}, at); }, start, 0, 1},
      {"MiddleClick", [](QWindow *w, QPoint at) { QTest::mouseClick(w, Qt::MiddleButton, {}, at); }, start, 0, 1},
      {"RightDoubleClick", [](QWindow *w, QPoint at) { QTest::mouseDClick(w, Qt::RightButton, {}, at); }, start, 0, 1},
  };
  for (const Case &c : cases) {
    form.reset();
    // Messages from the previous round are dropped so that each case counts only its own.
    boxes.shown.clear();
    Form1 &f = Shown();
    ASSERT_EQ(f.List().SelectedPosition(), 1);
    c.gesture(f.windowHandle(), RowInWindow(1));
    EXPECT_EQ(StartStopCaption().toStdString(), c.captionAfter.toStdString()) << c.name;
    EXPECT_EQ(boxes.shown.size(), std::size_t(c.messages)) << c.name << ": " << boxes.Texts().join(u'|').toStdString();
    EXPECT_EQ(f.List().SelectedPosition(), c.selectedAfter) << c.name;
  }
}

TEST_F(Form1MouseFixture, OnlyTheLeftButtonDragSwaps) {
  for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
    form.reset();
    Form1 &f = Shown();
    QWindow *window = f.windowHandle();
    QTest::mousePress(window, button, {}, RowInWindow(0));
    QTest::mouseMove(window, RowInWindow(2));
    QTest::mouseRelease(window, button, {}, RowInWindow(2));
    // Only a left-button drag swaps the first and third entries. Other buttons leave the list in
    // its stored order.
    const QStringList expected = button == Qt::LeftButton ? QStringList{"/3.wav", "/2.wav", "/1.wav"}
                                                          : QStringList{"/1.wav", "/2.wav", "/3.wav"};
    EXPECT_EQ(f.List().Entries(), expected) << int(button);
  }
}

TEST_F(Form1Fixture, TabEndsAtPreviousAndNextAndNeverReachesTheUnseenSliders) {
  Form1 &f = Make();
  f.show();
  QApplication::setActiveWindow(&f);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  f.ListView().setFocus();
  QStringList chain;
  // Twenty-four Tab presses cover the whole chain more than once. Each press records the name of
  // the widget that gained focus.
  for (int i = 0; i < 24; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    chain << QApplication::focusWidget()->objectName();
  }
  for (const char *unseen : {"Volume", "Balance", "Speed"})
    EXPECT_FALSE(chain.contains(QString::fromLatin1(unseen))) << chain.join(u' ').toStdString();
  const qsizetype next = chain.indexOf(QStringLiteral("PushButton7"));
  // This also catches PushButton7 being missing, since indexOf then gives -1. It also keeps
  // mid(next - 2, 4) inside the chain, which must run 4, 6, 7 and then wrap to the list.
  ASSERT_GE(next, 2) << chain.join(u' ').toStdString();
  EXPECT_EQ(chain.mid(next - 2, 4), (QStringList{"PushButton4", "PushButton6", "PushButton7", "ListView1"}))
      << chain.join(u' ').toStdString();
}

TEST_F(Form1Fixture, NothingStartsWhileTheCloseProcessesEventsAndPendingValuesAreFlushedFirst) {
  settings.values[key::kSnapshot] = QStringLiteral("x");
  settings.values[key::kOption1] = QStringLiteral("0");
  settings.values[key::kOption2] = QStringLiteral("1");
  QTemporaryDir music;
  for (const char *name : {"/1.wav", "/2.wav"}) {
    QFile file(music.path() + QString::fromLatin1(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  settings.values[key::kFiles] = music.path() + QStringLiteral("/1.wav") + kListSeparator + music.path() +
                                 QStringLiteral("/2.wav") + kListSeparator;
  Form1 &f = Make();
  // Without this timer tick, the hot-key presses below would never be read.
  f.Timer1_Timer();  // the pump takes hot keys from here on
  f.PushButton1_Click();
  // Starting playback opens exactly one file. The same count after the close shows that nothing
  // during the close opened another.
  ASSERT_EQ(media.calls.filter(QStringLiteral("open ")).size(), 1);
  int flushesAtEnd = -1;
  // The flush count is taken at the moment of exit. This shows pending values were written before
  // the program ended, not after.
  exit.onExit = [&] { flushesAtEnd = settings.flushes; };
  // During each event pump of the close, this tries every way playback could move on. It presses
  // the start and next hot keys, puts the media at its end, clicks Next and ticks the play timer.
  events.onProcess = [&] {
    hotKeys.Press('X');
    hotKeys.Press('B');
    media.PutAtEnd();
    f.PushButton7_Click();
    f.tmrTimer_Timer();
    QCoreApplication::processEvents();
  };
  f.CloseProgram();
  EXPECT_EQ(media.calls.filter(QStringLiteral("open ")).size(), 1) << media.calls.join(u'|').toStdString();
  EXPECT_TRUE(boxes.shown.empty()) << boxes.Texts().join(u'|').toStdString();
  EXPECT_GE(flushesAtEnd, 1) << "pending values are written before the program ends";
}

TEST_F(Form1Fixture, ACloseInsideAScanOrAnotherHandlerEndsTheProcessAtOnceAndOneAtTopLevelDoesNot) {
  QTemporaryDir tree;
  // Each file sits in its own subfolder, so a scan of the tree has more than one folder to walk.
  for (const char *name : {"/a/1.wav", "/b/2.wav", "/c/3.wav"}) {
    QDir().mkpath(QFileInfo(tree.path() + QString::fromLatin1(name)).absolutePath());
    QFile file(tree.path() + QString::fromLatin1(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  struct Case {
    const char *name;
    std::function<void(Form1 &)> run;
    bool interrupted;
  };
  // In each case the same close request is made, either at top level or from inside a running
  // handler. Only the handler cases must end the process at once.
  const Case cases[] = {
      {"TopLevel", [](Form1 &f) { f.CloseProgram(); }, false},
      {"FolderImport", [](Form1 &f) { f.PushButton2_Click(); }, true},
      {"FolderDrop", [&](Form1 &f) { emit f.ListView().PathsDropped({tree.path()}); }, true},
      {"MessageBox", [](Form1 &f) { f.PushButton4_Click(); }, true},
  };
  for (const Case &c : cases) {
    form.reset();
    // The exit count carries over from one round to the next, so it is reset for each case.
    exit.exits = 0;
    Form1 &f = Make();
    dialogs.chosenFolder = tree.path();
    // Both hooks call CloseProgram from inside a scan's event pump or an open message box.
    events.onProcess = [&] { f.CloseProgram(); };
    boxes.whileOpen = [&] { f.CloseProgram(); };
    c.run(f);
    // The hooks capture `f` by reference. They are cleared before the next form.reset() destroys
    // that window, so nothing calls into a destroyed window.
    events.onProcess = nullptr;
    boxes.whileOpen = nullptr;
    EXPECT_EQ(exit.exits, 1) << c.name;
    EXPECT_EQ(exit.lastImmediately, c.interrupted) << c.name;
  }
}
