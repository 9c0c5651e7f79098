// SPDX-License-Identifier: GPL-3.0-or-later
// The main window with fake services: start-up from different stores, the close path, pointer feedback.
#include "app/ErrorReport.h"
#include "app/Settings.h"
#include "desktop/Form1.h"
#include "desktop/PlaylistView.h"
#include "desktop/cSysTray.h"
#include "fakes/FakeForm.h"
#include "playback/clsMusic.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QHoverEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QUrl>

using namespace tallowick;
using namespace tallowick::test;

namespace {

class Form1Fixture : public ::testing::Test, protected FakeFormServices {
 protected:
  void SetUp() override { ASSERT_TRUE(programFolder.isValid()); }

  Form1 &Make() {
    form = std::make_unique<Form1>(Services());
    form->endProgram = [this] { ++ended; };
    form->Load();
    return *form;
  }
  template <class T>
  T *Child(const char *name) {
    return form->findChild<T *>(QString::fromLatin1(name));
  }
  void CopyResource(const QString &name) {
    const QString from = QStringLiteral(TALLOWICK_SOURCE_DIR "/resources/") + name;
    const QString to = programFolder.path() + u'/' + name;
    QDir().mkpath(QFileInfo(to).absolutePath());
    ASSERT_TRUE(QFile::copy(from, to)) << from.toStdString();
  }

  std::unique_ptr<Form1> form;
  int ended = 0;
};

}  // namespace

TEST_F(Form1Fixture, FirstStartOnEmptyStore) {
  Form1 &f = Make();
  EXPECT_TRUE(boxes.shown.empty()) << boxes.Texts().join(u'|').toStdString();
  EXPECT_EQ(f.windowTitle(), QStringLiteral("Tallowick"));
  EXPECT_TRUE(Child<QRadioButton>("Option1")->isChecked());
  EXPECT_FALSE(Child<QRadioButton>("Option2")->isChecked());
  EXPECT_EQ(Child<QSlider>("Slider1")->value(), 50);
  EXPECT_EQ(Child<QGroupBox>("Frame3")->title(), QStringLiteral("Volume Level = 50"));
  EXPECT_EQ(f.List().Count(), 0);
  EXPECT_EQ(settings.values.value(key::kVolumeLevel), QStringLiteral("50"));
  EXPECT_EQ(settings.values.value(key::kOption1), QStringLiteral("1"));
  EXPECT_EQ(settings.values.value(key::kOption2), QStringLiteral("0"));
  EXPECT_TRUE(f.Tray().InTray());
  EXPECT_EQ(f.Tray().TrayTip(), QStringLiteral("Tallowick"));
  EXPECT_NE(f.Player(), nullptr);
  EXPECT_EQ(f.List().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("WAV File(s)"));
  EXPECT_EQ(Child<QTreeView>("ListView1")->header()->sectionSize(0), qRound(6500 * f.logicalDpiY() / 1440.0));
}

TEST_F(Form1Fixture, RestoresStoredListOrderAndLevel) {
  settings.values[key::kFiles] = QStringLiteral("/a.wav") + kListSeparator + QStringLiteral("  ") + kListSeparator +
                                 QStringLiteral(" /b c.wav") + kListSeparator + QStringLiteral("/a.wav") +
                                 kListSeparator;
  settings.values[key::kOption1] = QStringLiteral("0");
  settings.values[key::kOption2] = QStringLiteral("1");
  settings.values[key::kVolumeLevel] = QStringLiteral("73");
  settings.values[key::kSnapshot] = QStringLiteral("x");
  Form1 &f = Make();
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_EQ(f.List().Entries(), (QStringList{"/a.wav", " /b c.wav", "/a.wav"}));
  EXPECT_EQ(f.List().SelectedPosition(), 1) << "the first entry is selected after start-up";
  EXPECT_FALSE(Child<QRadioButton>("Option1")->isChecked());
  EXPECT_TRUE(Child<QRadioButton>("Option2")->isChecked());
  EXPECT_EQ(Child<QSlider>("Slider1")->value(), 73);
  EXPECT_EQ(Child<QGroupBox>("Frame3")->title(), QStringLiteral("Volume Level = 73"));
  EXPECT_EQ(settings.values.value(key::kSnapshot), QStringLiteral("x")) << "a recorded snapshot is kept";
}

TEST_F(Form1Fixture, BadStoredValuesAreReportedOnceEachAndStartUpGoesOn) {
  struct Case {
    QString option1, option2, level;
    QStringList reportedLabels;
    bool option1Checked, option2Checked;
    int slider;
  };
  const Case cases[] = {
      {"yes", "0", "40", {"148"}, false, false, 40},
      {"1", "1", "abc", {}, false, true, 0},       // both set: the second wins; letters give 0
      {"0", "0", "12abc", {}, false, false, 12},   // neither set
      {"1", "0", "250", {"152"}, true, false, 0},  // outside the slider's range
  };
  for (const Case &c : cases) {
    settings.values.clear();
    boxes.shown.clear();
    settings.values[key::kOption1] = c.option1;
    settings.values[key::kOption2] = c.option2;
    settings.values[key::kVolumeLevel] = c.level;
    form.reset();
    Make();
    QStringList labels;
    for (const auto &box : boxes.shown) {
      EXPECT_EQ(box.title, QStringLiteral("Application Error"));
      EXPECT_TRUE(box.text.contains(loc::kFormLoad + QStringLiteral("at line "))) << box.text.toStdString();
      labels << box.text.section(QStringLiteral("at line "), 1).section(u'\r', 0, 0);
    }
    EXPECT_EQ(labels, c.reportedLabels) << c.option1.toStdString() << "/" << c.level.toStdString();
    EXPECT_EQ(Child<QRadioButton>("Option1")->isChecked(), c.option1Checked) << c.option1.toStdString();
    EXPECT_EQ(Child<QRadioButton>("Option2")->isChecked(), c.option2Checked) << c.option2.toStdString();
    EXPECT_EQ(Child<QSlider>("Slider1")->value(), c.slider) << c.level.toStdString();
    EXPECT_TRUE(form->Tray().InTray()) << "start-up reached its last steps";
  }
}

TEST_F(Form1Fixture, SkinAndCursorAreOptionalAndUsedWhenPresent) {
  Form1 &bare = Make();
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_TRUE(bare.styleSheet().isEmpty());
  form.reset();

  CopyResource(QStringLiteral("x/o.cjs"));
  CopyResource(QStringLiteral("HAND-M.CUR"));
  Form1 &skinned = Make();
  EXPECT_TRUE(boxes.shown.empty()) << boxes.Texts().join(u'|').toStdString();
  EXPECT_FALSE(skinned.styleSheet().isEmpty());
  skinned.SetMousePointer(99);
  EXPECT_EQ(skinned.cursor().shape(), Qt::BitmapCursor) << "the hand picture from HAND-M.CUR";
}

TEST_F(Form1Fixture, PointerFeedbackNeverReplacesTheBusyPointer) {
  Form1 &f = Make();
  f.show();
  QPushButton *button = Child<QPushButton>("PushButton5");
  QHoverEvent over(QEvent::HoverMove, QPointF(5, 5), QPointF(5, 5), QPointF(4, 4));
  QApplication::sendEvent(button, &over);
  EXPECT_EQ(f.MousePointer(), 99);
  EXPECT_EQ(f.cursor().shape(), Qt::PointingHandCursor) << "no HAND-M.CUR: a pointing hand";
  QApplication::sendEvent(Child<QGroupBox>("Frame1"), &over);
  EXPECT_EQ(f.MousePointer(), 0);
  f.SetMousePointer(11);
  QApplication::sendEvent(button, &over);
  EXPECT_EQ(f.MousePointer(), 11);
}

TEST_F(Form1Fixture, ClosePathStopsSavesRemovesIconOnce) {
  settings.values[key::kFiles] = QStringLiteral("/a.wav") + kListSeparator + QStringLiteral("/b.wav") + kListSeparator;
  Form1 &f = Make();
  f.List().Append(QStringLiteral("/c.wav"));
  f.close();
  f.CloseProgram();  // a second request (a signal, the session ending) runs nothing again
  EXPECT_EQ(ended, 1);
  EXPECT_FALSE(f.Tray().InTray());
  EXPECT_EQ(settings.values.value(key::kFiles), QStringLiteral("/a.wav") + kListSeparator + QStringLiteral("/b.wav") +
                                                    kListSeparator + QStringLiteral("/c.wav") + kListSeparator);
  EXPECT_EQ(settings.writes.count(key::kFiles), 1);
}

TEST_F(Form1Fixture, FailedSaveAtCloseIsReportedAtLine118AndTheProgramStillEnds) {
  Form1 &f = Make();
  f.List().Append(QStringLiteral("/c.wav"));
  settings.failWrites = true;
  f.CloseProgram();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_TRUE(boxes.shown[0].text.contains(loc::kFormQueryUnload + QStringLiteral("at line 118\r\r")));
  EXPECT_EQ(ended, 1);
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
  EXPECT_GE(settingsFrame->geometry().top(), form->height());
  for (const char *name : {"Volume", "Balance", "Speed"}) EXPECT_NE(Child<QSlider>(name), nullptr) << name;
}

TEST_F(Form1Fixture, StartStopCaptionsFollowTheTransport) {
  settings.values[key::kFiles] = QStringLiteral("/missing/a.wav") + kListSeparator;
  Make();
  Child<QPushButton>("PushButton1")->click();
  EXPECT_EQ(Child<QPushButton>("PushButton1")->text(), QStringLiteral("Stop Playing (Ctrl+Shift+X)"));
  EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("File selected does not exists.")});
  Child<QPushButton>("PushButton1")->click();
  EXPECT_EQ(Child<QPushButton>("PushButton1")->text(), QStringLiteral("Start Playing (Ctrl+Shift+X)"));
}

namespace {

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

  std::unique_ptr<QMimeData> text(new QMimeData);
  text->setText(QStringLiteral("/not/a/file/list.wav"));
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
  const auto rowCentre = [&](int row) { return view.visualRect(f.List().index(row)).center(); };

  QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, rowCentre(0));
  QMouseEvent move(QEvent::MouseMove, QPointF(rowCentre(2)), view.viewport()->mapToGlobal(QPointF(rowCentre(2))),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view.viewport(), &move);
  QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, rowCentre(2));
  EXPECT_EQ(f.List().Entries(), (QStringList{"/3.wav", "/2.wav", "/1.wav"}));
  EXPECT_EQ(f.List().SelectedPosition(), 3);
  EXPECT_EQ(f.TransportState()->PlayRequestIndex(), 0) << "a drag is not a click";
  EXPECT_TRUE(boxes.shown.empty());

  QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, rowCentre(1));
  EXPECT_EQ(f.List().SelectedPosition(), 2);
  EXPECT_EQ(Child<QPushButton>("PushButton1")->text(), QStringLiteral("Stop Playing (Ctrl+Shift+X)"));
  EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("File selected does not exists.")})
      << "the click ran the start command on the clicked entry";
}
