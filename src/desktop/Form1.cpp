// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/Form1.h"

#include "app/ErrorReport.h"
#include "app/Settings.h"
#include "desktop/AppIcon.h"
#include "desktop/HotKeyPump.h"
#include "desktop/PlaylistView.h"
#include "desktop/SkinFramework.h"
#include "desktop/cSysTray.h"
#include "platform/Failure.h"
#include "playlist/ListDragSwap.h"
#include "playlist/PlaylistCommands.h"
#include "playlist/SampleFiles.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QTimer>

#include <utility>

namespace tallowick {

namespace {

const QString kBalloonText = QStringLiteral(
    "has been minimized to the system tray.\r\nClick on the blue 'M' icon (M for Merrowfen) to bring the software "
    "back.");

// Qt gives a plain top-level QWidget the client role ("filler"); screen readers announce only a window role.
QAccessibleInterface *MainWindowAccessible(const QString &className, QObject *object) {
  if (className != QLatin1String(Form1::staticMetaObject.className())) return nullptr;
  return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
}

void ShowCaption(QAbstractButton *button, const QString &caption) {
  button->setText(caption);
  button->setAccessibleName(caption);
}

}  // namespace

Form1::Form1(Form1Services services, QWidget *parent)
    : QWidget(parent),
      s_(std::move(services)),
      session_(s_.session),
      app_{s_.settings, s_.boxes, s_.files, s_.programFolder},
      skin_(std::make_unique<SkinFramework>(this)),
      cSysTray1(std::make_unique<cSysTray>(s_.tray, s_.events, s_.clock)) {
  // Before anything asks for the window's interface: Qt keeps the first one it made.
  QAccessible::installFactory(&MainWindowAccessible);
  // Customised hints tell the window manager exactly which buttons to offer: no maximise.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  ui_.setupUi(*this, session_.List());

  HotKeyHandlers handlers;
  handlers.next = [this] { PushButton7_Click(); };
  handlers.startOrStop = [this] { PushButton1_Click(); };
  handlers.pauseOrResume = [this] { PushButton4_Click(); };
  handlers.previous = [this] { PushButton6_Click(); };
  // Left to the desktop's own time, and not counted as the one minimising balloon.
  handlers.tell = [this](const QString &title, const QString &text) {
    hotKeyBalloon_ = true;
    cSysTray1->ShowBalloon(text, title, 0, false);
  };
  pump_ = std::make_unique<HotKeyPump>(s_.hotKeys, s_.boxes, s_.settings, session_.Gate(), std::move(handlers));

  session_.Transport().AttachScreen(*ui_.ListView1, *this);
  ConnectControls();
}

Form1::~Form1() { session_.Transport().DetachScreen(); }

void Form1::ConnectControls() {
  connect(ui_.PushButton1, &QPushButton::clicked, this, &Form1::PushButton1_Click);
  connect(ui_.PushButton2, &QPushButton::clicked, this, &Form1::PushButton2_Click);
  connect(ui_.PushButton3, &QPushButton::clicked, this, &Form1::PushButton3_Click);
  connect(ui_.PushButton4, &QPushButton::clicked, this, &Form1::PushButton4_Click);
  connect(ui_.PushButton5, &QPushButton::clicked, this, &Form1::PushButton5_Click);
  connect(ui_.PushButton6, &QPushButton::clicked, this, &Form1::PushButton6_Click);
  connect(ui_.PushButton7, &QPushButton::clicked, this, &Form1::PushButton7_Click);
  connect(ui_.PushButton11, &QPushButton::clicked, this, &Form1::PushButton11_Click);
  // Not clicked: an assistive technology's toggle and the start-up restore select a button without a click.
  // The button that loses the selection reports toggled(false) and runs nothing.
  connect(ui_.Option1, &QRadioButton::toggled, this, [this](bool checked) {
    if (checked) Option1_Click();
  });
  connect(ui_.Option2, &QRadioButton::toggled, this, [this](bool checked) {
    if (checked) Option2_Click();
  });
  connect(ui_.Slider1, &QSlider::valueChanged, this, &Form1::Slider1_Change);
  connect(ui_.Volume, &QSlider::valueChanged, this, &Form1::Volume_Scroll);
  connect(ui_.Balance, &QSlider::valueChanged, this, &Form1::Balance_Scroll);
  connect(ui_.Speed, &QSlider::valueChanged, this, &Form1::Speed_Scroll);
  connect(ui_.tmrTimer, &QTimer::timeout, this, &Form1::tmrTimer_Timer);
  connect(ui_.Timer1, &QTimer::timeout, this, &Form1::Timer1_Timer);
  // A click on the hot keys' notice may open the desktop's own dialog for them.
  connect(cSysTray1.get(), &cSysTray::BalloonClick, this, [this] {
    if (std::exchange(hotKeyBalloon_, false)) pump_->NoticeClicked();
  });
  connect(cSysTray1.get(), &cSysTray::MouseUp, this,
          [this](std::int16_t button, std::int32_t) { cSysTray1_MouseUp(button); });

  Transport &transport = session_.Transport();
  connect(&transport, &Transport::StartStopCaptionChanged, this,
          [this](const QString &caption) { ShowCaption(ui_.PushButton1, caption); });
  connect(&transport, &Transport::PauseResumeCaptionChanged, this,
          [this](const QString &caption) { ShowCaption(ui_.PushButton4, caption); });
  SoundSettings &sound = session_.Sound();
  connect(&sound, &SoundSettings::LevelCaptionChanged, this, [this](const QString &caption) {
    ui_.Frame3->setTitle(caption);
    ui_.Frame3->setAccessibleName(caption);
  });
  // A level asked for from elsewhere (the media controls) moves the slider, which runs its own handler.
  connect(&sound, &SoundSettings::LevelRequested, ui_.Slider1, &QSlider::setValue);
  connect(&sound, &SoundSettings::SpeedRequested, ui_.Speed, &QSlider::setValue);
  connect(&sound, &SoundSettings::PlayOrderRequested, this, &Form1::SelectRequestedOrder);
}

void Form1::Load() {
  {
    // A close that arrives while start-up processes events must end the process itself.
    const HandlerGate::Hold startUp(session_.Gate());
    Form_Load(*this, app_);
  }
  WireList();
  // Started after the restore, which changes nothing that is not already stored.
  session_.StartSavingListChanges();
  // Centred at start. A Wayland compositor places windows itself and ignores this; it usually centres them.
  if (QScreen *where = screen()) move(where->availableGeometry().center() - rect().center());
}

template <class Body>
void Form1::Handle(Body &&body) {
  session_.Gate().Run(std::forward<Body>(body));
}

// ---- start-up and close ------------------------------------------------------------------------------------

ISkinEngine &Form1::Skin() { return *skin_; }

void Form1::SetButtonFaceBackgrounds() {
  const QColor face = palette().color(QPalette::Button);
  const auto paint = [&](QWidget *widget) {
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, face);
    widget->setPalette(p);
    widget->setAutoFillBackground(true);
  };
  paint(this);
  for (QWidget *widget : findChildren<QWidget *>()) {
    if (qobject_cast<QRadioButton *>(widget) || qobject_cast<QGroupBox *>(widget) || qobject_cast<QLabel *>(widget))
      paint(widget);
  }
}

void Form1::SetCaption(const QString &caption) {
  setWindowTitle(caption);
  setAccessibleName(caption);
}

void Form1::SetApplicationIcon() {
  if (appIcon_.isNull()) appIcon_ = LoadAppIcon(s_.programFolder);
  setWindowIcon(appIcon_);
  QApplication::setWindowIcon(appIcon_);
  cSysTray1->SetTrayIcon(appIcon_);
}

void Form1::LoadCursorPicture(const QString &path) { pointer_.LoadHandCursor(path); }

void Form1::CreatePlayer() {
  // The player and the transport exist for the whole run; what the window shows of the play order is now theirs.
  ApplyPlayOrder();
}

void Form1::AddListColumn(const QString &caption) { session_.List().SetColumnCaption(caption); }

void Form1::SetListColumnWidthTwips(int twips) { ui_.ListView1->header()->resizeSection(0, Twips(*this, twips)); }

void Form1::RestoreList(const QString &storedText) { session_.List().AppendPersisted(storedText); }

void Form1::SelectOption(QRadioButton *option, bool selected) {
  if (!selected) {
    option->setAutoExclusive(false);
    option->setChecked(false);
    option->setAutoExclusive(true);
    return;
  }
  // Selecting runs the handler through toggled; an already selected button gets its one run here.
  if (option->isChecked()) {
    option == ui_.Option1 ? Option1_Click() : Option2_Click();
    return;
  }
  option->setChecked(true);
}

void Form1::SelectRandomOrder(bool selected) { SelectOption(ui_.Option1, selected); }

void Form1::SelectListOrder(bool selected) { SelectOption(ui_.Option2, selected); }

void Form1::SetVolumeLevel(int value) {
  if (value < ui_.Slider1->minimum() || value > ui_.Slider1->maximum())
    throw Failure(QStringLiteral("Invalid property value"), kErrInvalidPropertyValue);
  ui_.Slider1->setValue(value);
}

int Form1::VolumeLevel() const { return ui_.Slider1->value(); }

void Form1::SetVolumeCaption(const QString &caption) { session_.Sound().SetLevelCaption(caption); }

void Form1::SetPlayerVolumeFromLevel() { session_.Sound().SetPlayerVolumeFromLevel(); }

void Form1::SetPlaySelectedNext(bool value) { session_.Transport().SetPlaySelectedNext(value); }

void Form1::SetTrayTip(const QString &tip) { cSysTray1->SetTrayTip(tip); }

void Form1::SetInTray(bool inTray) { cSysTray1->SetInTray(inTray); }

void Form1::EnableHotKeyStart(bool enabled) {
  if (enabled) {
    ui_.Timer1->start();
  } else {
    ui_.Timer1->stop();
  }
}

void Form1::SetHotKeyStartInterval(int ms) { ui_.Timer1->setInterval(ms); }

int Form1::PlayerState() { return session_.Player().State(); }

void Form1::StopPlayer() { session_.Player().StopPlaying(); }

void Form1::ProcessEvents() { s_.events.ProcessEvents(); }

QString Form1::PersistedListText() const { return session_.List().JoinedWithSeparator(kListSeparator); }

void Form1::EndProgram() {
  ui_.tmrTimer->stop();
  // A slider or play-order value saved a moment ago may still wait for its write.
  s_.settings.Flush();
  hide();
  // The immediate end runs no destructors: the desktop would keep our keys from every other program.
  if (closeInterrupted_) s_.hotKeys.Release();
  s_.exit.Exit(closeInterrupted_);
}

void Form1::CloseProgram() {
  HandlerGate &gate = session_.Gate();
  if (gate.Closed()) return;
  closeInterrupted_ = gate.Close();
  // Hot keys wait for the close like for any handler.
  const HandlerGate::Hold closing(gate);
  session_.StopSavingListChanges();
  Form_QueryUnload(*this, app_);
}

void Form1::closeEvent(QCloseEvent *event) {
  CloseProgram();
  event->accept();
}

// ---- pointer feedback and minimising -------------------------------------------------------------------------

bool Form1::eventFilter(QObject *watched, QEvent *event) {
  switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::HoverMove:
    case QEvent::HoverEnter:
      if (watched == this || qobject_cast<QPushButton *>(watched) || qobject_cast<QGroupBox *>(watched))
        pointer_.PointerOver(watched);
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void Form1::changeEvent(QEvent *event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  if (!(windowState() & Qt::WindowMinimized) || hiddenInTray_) return;
  // Hiding from inside the state change confuses some window managers; do it right after.
  QTimer::singleShot(0, this, &Form1::MinimiseToTray);
}

void Form1::MinimiseToTray() {
  if (!(windowState() & Qt::WindowMinimized) || hiddenInTray_) return;
  // Without a tray there would be no way back to a hidden window: stay minimised as usual.
  if (!cSysTray1->TrayAvailable() || !cSysTray1->InTray()) return;
  Handle([this] {
    // The state goes back to normal when the window is called back: changing it now would map the window again.
    hide();
    hiddenInTray_ = true;
    if (cSysTray1->BalloonCount() == 0) hotKeyBalloon_ = false;
    cSysTray1->ShowBalloon(kBalloonText, kDisplayName, 5, true);
  });
}

void Form1::cSysTray1_MouseUp(int /*button*/) { RestoreFromTray(); }

void Form1::RestoreFromTray() {
  // A Wayland compositor may minimise the window without telling us, and no request takes that back: a window
  // mapped afresh is shown and focused, so one we believe visible but inactive is mapped again.
  if (isVisible() && !isActiveWindow() && QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) hide();
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  // Where the compositor offers activation (xdg-activation), this asks it for the focus.
  activateWindow();
  setFocus(Qt::OtherFocusReason);
  hiddenInTray_ = false;
}

// ---- hot keys ---------------------------------------------------------------------------------------------

void Form1::Timer1_Timer() {
  ui_.Timer1->stop();
  Handle([this] {
    pump_->Timer1_Timer([this] {
      setAttribute(Qt::WA_OpaquePaintEvent, false);
      show();
    });
  });
}

// ---- playback ---------------------------------------------------------------------------------------------

void Form1::ArmCheck() {
  if (!ui_.tmrTimer->isActive()) ui_.tmrTimer->start();
}

void Form1::PushButton1_Click() {
  Handle([this] { session_.Transport().StartOrStop(); });
}

void Form1::PushButton4_Click() {
  Handle([this] { session_.Transport().PauseOrResume(); });
}

void Form1::PushButton6_Click() {
  Handle([this] { session_.Transport().Previous(); });
}

void Form1::PushButton7_Click() {
  Handle([this] { session_.Transport().Next(); });
}

void Form1::tmrTimer_Timer() {
  Handle([this] { session_.Transport().CheckEndOfTrack(); });
}

void Form1::ApplyPlayOrder() { session_.Transport().SetPlayOrder(ui_.Option1->isChecked(), ui_.Option2->isChecked()); }

void Form1::Option1_Click() {
  ApplyPlayOrder();
  session_.Sound().SavePlayOrder(ui_.Option1->isChecked(), ui_.Option2->isChecked());
}

void Form1::Option2_Click() {
  ApplyPlayOrder();
  session_.Sound().SavePlayOrder(ui_.Option1->isChecked(), ui_.Option2->isChecked());
}

void Form1::SelectRequestedOrder(bool randomly, bool inOrder) {
  if (randomly == ui_.Option1->isChecked() && inOrder == ui_.Option2->isChecked()) return;
  if (randomly || inOrder) {
    // Selecting runs the button's click handler through toggled, which applies and saves the order.
    (randomly ? ui_.Option1 : ui_.Option2)->setChecked(true);
    return;
  }
  // Neither: no click leaves both clear, so the steps of the click handlers run here.
  SelectOption(ui_.Option1, false);
  SelectOption(ui_.Option2, false);
  ApplyPlayOrder();
  session_.Sound().SavePlayOrder(false, false);
}

void Form1::Slider1_Change() { session_.Sound().SetLevel(ui_.Slider1->value()); }

void Form1::Volume_Scroll() { session_.Sound().SetVolume(ui_.Volume->value()); }

void Form1::Balance_Scroll() { session_.Sound().SetBalance(ui_.Balance->value()); }

void Form1::Speed_Scroll() { session_.Sound().SetSpeed(ui_.Speed->value()); }

// ---- the list ---------------------------------------------------------------------------------------------

PlaylistServices Form1::ListServices() {
  return {session_.List(), s_.files, s_.events, s_.boxes,        s_.settings,
          s_.dialogs,      s_.shell, pointer_,  s_.programFolder};
}

void Form1::RecordSampleFiles() { tallowick::RecordSampleFiles(s_.files, s_.events, s_.settings, s_.programFolder); }

void Form1::PushButton2_Click() {
  Handle([this] { AddFolder(ListServices()); });
}

void Form1::PushButton3_Click() {
  Handle([this] { AddSamples(ListServices()); });
}

void Form1::PushButton5_Click() {
  Handle([this] { AddFiles(ListServices()); });
}

void Form1::PushButton11_Click() {
  Handle([this] { ClearList(ListServices()); });
}

void Form1::DropPaths(const QStringList &paths) {
  Handle([&] { AddDroppedPaths(ListServices(), paths); });
}

void Form1::WireList() {
  PlaylistView *view = ui_.ListView1;
  drag_ = std::make_unique<ListDragSwap>(session_.List(), *view, &pointer_);
  const QPixmap dragPicture(s_.programFolder + QStringLiteral("/drag.ico"));
  const QCursor dragCursor = dragPicture.isNull() ? QCursor(Qt::ArrowCursor) : QCursor(dragPicture);
  connect(drag_.get(), &ListDragSwap::DragPointerChanged, view, [view, dragCursor](bool dragging) {
    view->viewport()->setCursor(dragging ? dragCursor : QCursor(Qt::ArrowCursor));
  });
  connect(view, &PlaylistView::Pressed, this, [this](int x, int y) {
    if (!session_.Gate().Closed()) drag_->MouseDown(x, y);
  });
  connect(view, &PlaylistView::Moved, this,
          [this, view](int x, int y) { drag_->MouseMove(x, y, view->viewport()->height()); });
  connect(view, &PlaylistView::Released, this, [this](int x, int y) {
    if (drag_->MouseUp(x, y)) Handle([this] { session_.Transport().EntryClicked(); });
  });
  connect(view, &PlaylistView::PathsDropped, this, &Form1::DropPaths);
}

}  // namespace tallowick
