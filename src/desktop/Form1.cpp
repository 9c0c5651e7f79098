// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/Form1.h"

#include "app/ErrorReport.h"
#include "app/Settings.h"
#include "desktop/HotKeyPump.h"
#include "desktop/PlaylistView.h"
#include "desktop/SkinFramework.h"
#include "desktop/cSysTray.h"
#include "platform/Failure.h"
#include "playback/SoundSettings.h"
#include "playback/clsMusic.h"
#include "playlist/AddFolder.h"
#include "playlist/ListAutoSave.h"
#include "playlist/ListDragSwap.h"
#include "playlist/PlaylistCommands.h"
#include "playlist/SampleFiles.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QThread>
#include <QTimer>

#include <unistd.h>

namespace tallowick {

namespace {

const QString kCaptionStart = QStringLiteral("Start Playing (Ctrl+Shift+X)");
const QString kCaptionPause = QStringLiteral("Pause (Ctrl+Shift+C)");
const QString kListHint = QStringLiteral(
    "Drag and drop files here. Double-click item to remove it. Move | line to right and out of window to reveal "
    "full names.");
const QString kBalloonText = QStringLiteral(
    "has been minimized to the system tray.\r\nClick on the blue 'M' icon (M for Merrowfen) to bring the software "
    "back.");

QFont ArialBold(double points) {
  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(points);
  font.setBold(true);
  return font;
}

// Our blue "M", drawn when the icon file is missing.
QIcon DrawnIcon() {
  QPixmap pixmap(64, 64);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(0x1f, 0x5f, 0xbf));
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(2, 2, 60, 60, 12, 12);
  painter.setPen(Qt::white);
  painter.setFont(ArialBold(30));
  painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("M"));
  return QIcon(pixmap);
}

// A cursor file keeps its hot spot in the directory entry; the image reader drops it.
QPoint CursorHotSpot(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray head = file.read(22);
  if (head.size() < 22 || head[2] != 2) return {};
  const auto word = [&](int at) {
    return static_cast<int>(static_cast<unsigned char>(head[at]) | (static_cast<unsigned char>(head[at + 1]) << 8));
  };
  return {word(10), word(12)};
}

void SetSliderRange(QSlider *slider, const SliderRange &range) {
  slider->setRange(range.minimum, range.maximum);
  slider->setValue(range.initial);
  slider->setPageStep(range.largeStep);
  slider->setSingleStep(range.smallStep);
  slider->setTickInterval(range.tickSpacing);
  slider->setTickPosition(QSlider::TicksBelow);
}

// Qt gives a plain top-level QWidget the client role ("filler"); screen readers announce only a window role.
QAccessibleInterface *MainWindowAccessible(const QString &className, QObject *object) {
  if (className != QLatin1String(Form1::staticMetaObject.className())) return nullptr;
  return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
}

}  // namespace

Form1::Form1(Form1Services services, QWidget *parent)
    : QWidget(parent),
      s_(std::move(services)),
      app_{s_.settings, s_.boxes, s_.files, s_.programFolder},
      skin_(std::make_unique<SkinFramework>(this)),
      cSysTray1(std::make_unique<cSysTray>(s_.tray, s_.events, s_.clock)) {
  // Before anything asks for the window's interface: Qt keeps the first one it made.
  QAccessible::installFactory(&MainWindowAccessible);
  setObjectName(QStringLiteral("Form1"));
  // Customised hints tell the window manager exactly which buttons to offer: no maximise.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  BuildControls();

  HotKeyHandlers handlers;
  handlers.PushButton7_Click = [this] { PushButton7_Click(); };
  handlers.PushButton1_Click = [this] { PushButton1_Click(); };
  handlers.PushButton4_Click = [this] { PushButton4_Click(); };
  handlers.PushButton6_Click = [this] { PushButton6_Click(); };
  pump_ = std::make_unique<HotKeyPump>(s_.hotKeys, s_.boxes, std::move(handlers));

  connect(cSysTray1.get(), &cSysTray::MouseUp, this,
          [this](std::int16_t button, std::int32_t) { cSysTray1_MouseUp(button); });
}

Form1::~Form1() = default;

int Form1::Twips(int twips) const {
  const double dpi = screen() ? screen()->logicalDotsPerInchY() : 96.0;
  return qRound(twips * dpi / 1440.0);
}

void Form1::Place(QWidget *widget, int left, int top, int width, int height) {
  widget->setGeometry(Twips(left), Twips(top), Twips(width), Twips(height));
}

void Form1::BuildControls() {
  setFont(ArialBold(9));
  setFixedSize(Twips(8040), Twips(6990));
  setMouseTracking(true);
  installEventFilter(this);

  ListView1 = new PlaylistView(playlist_, this);
  ListView1->setObjectName(QStringLiteral("ListView1"));
  ListView1->setFont(ArialBold(9));
  ListView1->setToolTip(kListHint);
  ListView1->setAccessibleName(QStringLiteral("WAV File(s)"));
  Place(ListView1, 120, 120, 7800, 2535);

  const auto button = [&](QPushButton *&target, const char *name, const QString &caption, int l, int t, int w, int h) {
    target = new QPushButton(caption, this);
    target->setObjectName(QString::fromLatin1(name));
    target->setFont(ArialBold(11.25));
    target->setAccessibleName(caption);
    target->setAttribute(Qt::WA_Hover);
    target->installEventFilter(this);
    Place(target, l, t, w, h);
  };
  button(PushButton5, "PushButton5", QStringLiteral("Add WAV File(s)"), 120, 2750, 3840, 405);
  button(PushButton2, "PushButton2", QStringLiteral("Add All WAV File(s) In Folder"), 4080, 2750, 3840, 405);
  button(PushButton11, "PushButton11", QStringLiteral("Clear List"), 120, 3260, 3840, 405);
  button(PushButton3, "PushButton3", QStringLiteral("Load Sample/Example Files"), 4080, 3260, 3840, 405);
  button(PushButton1, "PushButton1", kCaptionStart, 120, 3770, 7800, 405);
  button(PushButton4, "PushButton4", kCaptionPause, 120, 4280, 7800, 405);
  button(PushButton6, "PushButton6", QStringLiteral("Previous WAV (Ctrl+Shift+Z)"), 120, 4790, 3840, 405);
  button(PushButton7, "PushButton7", QStringLiteral("Next WAV (Ctrl+Shift+B)"), 4080, 4790, 3840, 405);

  const auto frame = [&](QGroupBox *&target, const char *name, const QString &caption, int l, int t, int w, int h) {
    target = new QGroupBox(caption, this);
    target->setObjectName(QString::fromLatin1(name));
    target->setAccessibleName(caption);
    target->setAttribute(Qt::WA_Hover);
    target->installEventFilter(this);
    Place(target, l, t, w, h);
  };
  frame(Frame1, "Frame1", QStringLiteral("Random Option"), 120, 5250, 7800, 705);
  frame(Frame3, "Frame3", kFrame3DesignCaption, 120, 6015, 7800, 855);
  frame(Frame2, "Frame2", QStringLiteral("Settings"), 120, 8400, 7800, 2265);

  const auto option = [&](QRadioButton *&target, const char *name, const QString &caption, int l) {
    target = new QRadioButton(caption, Frame1);
    target->setObjectName(QString::fromLatin1(name));
    target->setAccessibleName(caption);
    Place(target, l, 300, 1695, 255);
  };
  option(Option1, "Option1", QStringLiteral("Play randomly"), 240);
  option(Option2, "Option2", QStringLiteral("Play in order"), 2280);

  const auto slider = [&](QSlider *&target, QWidget *parentFrame, const char *name, const QString &accessible,
                          const SliderRange &range) {
    target = new QSlider(Qt::Horizontal, parentFrame);
    target->setObjectName(QString::fromLatin1(name));
    target->setAccessibleName(accessible);
    SetSliderRange(target, range);
  };
  slider(Slider1_, Frame3, "Slider1", QStringLiteral("Volume Control"), kSlider1Range);
  Place(Slider1_, 540, 300, 6555, 315);
  const auto label = [&](QLabel *&target, QWidget *parentFrame, const char *name, const QString &caption, int l, int t,
                         int w, int h) {
    target = new QLabel(caption, parentFrame);
    target->setObjectName(QString::fromLatin1(name));
    target->setAccessibleName(caption);
    Place(target, l, t, w, h);
  };
  label(Label2, Frame3, "Label2", QStringLiteral("Min."), 150, 360, 375, 195);
  label(Label3, Frame3, "Label3", QStringLiteral("Max."), 7170, 345, 405, 225);

  slider(Volume, Frame2, "Volume", QStringLiteral("Volume:"), kVolumeRange);
  Place(Volume, 945, 160, 6660, 630);
  slider(Balance, Frame2, "Balance", QStringLiteral("Balance:"), kBalanceRange);
  Place(Balance, 945, 855, 6660, 630);
  slider(Speed, Frame2, "Speed", QStringLiteral("Speed:"), kSpeedRange);
  Place(Speed, 945, 1530, 6660, 630);
  // They lie below the client area: a focus there would let the arrow keys change the sound unseen.
  for (QSlider *unseen : {Volume, Balance, Speed}) unseen->setFocusPolicy(Qt::NoFocus);
  const QString label1Captions[3] = {QStringLiteral("Volume:"), QStringLiteral("Balance:"), QStringLiteral("Speed:")};
  const int label1Tops[3] = {383, 1065, 1740};
  const int label1Widths[3] = {690, 735, 585};
  for (int i = 0; i < 3; ++i) {
    label(Label1[i], Frame2, "Label1", label1Captions[i], 135, label1Tops[i], label1Widths[i], 225);
  }

  setTabOrder(ListView1, PushButton5);
  setTabOrder(PushButton5, PushButton2);
  setTabOrder(PushButton2, PushButton1);
  setTabOrder(PushButton1, PushButton11);
  setTabOrder(PushButton11, PushButton3);
  setTabOrder(PushButton3, Option1);
  setTabOrder(Option1, Option2);
  setTabOrder(Option2, Slider1_);
  setTabOrder(Slider1_, PushButton4);
  setTabOrder(PushButton4, PushButton6);
  setTabOrder(PushButton6, PushButton7);

  tmrTimer = new QTimer(this);
  tmrTimer->setObjectName(QStringLiteral("tmrTimer"));
  tmrTimer->setInterval(100);
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));

  connect(PushButton1, &QPushButton::clicked, this, &Form1::PushButton1_Click);
  connect(PushButton2, &QPushButton::clicked, this, &Form1::PushButton2_Click);
  connect(PushButton3, &QPushButton::clicked, this, &Form1::PushButton3_Click);
  connect(PushButton4, &QPushButton::clicked, this, &Form1::PushButton4_Click);
  connect(PushButton5, &QPushButton::clicked, this, &Form1::PushButton5_Click);
  connect(PushButton6, &QPushButton::clicked, this, &Form1::PushButton6_Click);
  connect(PushButton7, &QPushButton::clicked, this, &Form1::PushButton7_Click);
  connect(PushButton11, &QPushButton::clicked, this, &Form1::PushButton11_Click);
  // Not clicked: an assistive technology's toggle and the start-up restore select a button without a click.
  // The button that loses the selection reports toggled(false) and runs nothing.
  connect(Option1, &QRadioButton::toggled, this, [this](bool checked) {
    if (checked) Option1_Click();
  });
  connect(Option2, &QRadioButton::toggled, this, [this](bool checked) {
    if (checked) Option2_Click();
  });
  connect(Slider1_, &QSlider::valueChanged, this, &Form1::Slider1_Change);
  connect(Volume, &QSlider::valueChanged, this, &Form1::Volume_Scroll);
  connect(Balance, &QSlider::valueChanged, this, &Form1::Balance_Scroll);
  connect(Speed, &QSlider::valueChanged, this, &Form1::Speed_Scroll);
  connect(tmrTimer, &QTimer::timeout, this, &Form1::tmrTimer_Timer);
  connect(Timer1, &QTimer::timeout, this, &Form1::Timer1_Timer);
}

void Form1::Load() {
  {
    // A close that arrives while start-up processes events must end the process itself.
    HotKeyPump::HandlerGuard guard(*pump_);
    Form_Load(*this, app_);
  }
  WireList();
  // Started after the restore, which changes nothing that is not already stored.
  autoSave_ = std::make_unique<ListAutoSave>(playlist_, s_.settings);
  // Centred at start.
  if (QScreen *where = screen()) move(where->availableGeometry().center() - rect().center());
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
  if (appIcon_.isNull()) {
    const QString file = s_.programFolder + QStringLiteral("/tallowick.png");
    appIcon_ = QFile::exists(file) ? QIcon(file) : DrawnIcon();
    if (appIcon_.isNull()) appIcon_ = DrawnIcon();
  }
  setWindowIcon(appIcon_);
  QApplication::setWindowIcon(appIcon_);
  cSysTray1->SetTrayIcon(appIcon_);
}

void Form1::LoadCursorPicture(const QString &path) {
  const QPixmap picture(path);
  if (picture.isNull()) throw Failure(QStringLiteral("Invalid picture"), 481);
  handCursor_ = QCursor(picture, CursorHotSpot(path).x(), CursorHotSpot(path).y());
}

void Form1::CreatePlayer() {
  Player_ = std::make_unique<clsMusic>(s_.media);
  sound_ = std::make_unique<SoundSettings>(*Player_, s_.settings);
  connect(sound_.get(), &SoundSettings::Frame3CaptionChanged, this, [this](const QString &caption) {
    Frame3->setTitle(caption);
    Frame3->setAccessibleName(caption);
  });
  CreateTransport();
}

void Form1::AddListColumn(const QString &caption) { playlist_.SetColumnCaption(caption); }

void Form1::SetListColumnWidthTwips(int twips) { ListView1->header()->resizeSection(0, Twips(twips)); }

void Form1::RestoreList(const QString &storedText) { playlist_.AppendPersisted(storedText); }

void Form1::SetOption1(bool selected) {
  if (!selected) {
    Option1->setAutoExclusive(false);
    Option1->setChecked(false);
    Option1->setAutoExclusive(true);
    return;
  }
  // Selecting runs the handler through toggled; an already selected button gets its one run here.
  if (Option1->isChecked()) {
    Option1_Click();
    return;
  }
  Option1->setChecked(true);
}

void Form1::SetOption2(bool selected) {
  if (!selected) {
    Option2->setAutoExclusive(false);
    Option2->setChecked(false);
    Option2->setAutoExclusive(true);
    return;
  }
  if (Option2->isChecked()) {
    Option2_Click();
    return;
  }
  Option2->setChecked(true);
}

void Form1::SetSlider1(int value) {
  if (value < Slider1_->minimum() || value > Slider1_->maximum())
    throw Failure(QStringLiteral("Invalid property value"), 380);
  Slider1_->setValue(value);
}

int Form1::Slider1Value() const { return Slider1_->value(); }

void Form1::SetFrame3Caption(const QString &caption) { sound_->SetFrame3Caption(caption); }

void Form1::SetPlayerVolumeFromLevel() { sound_->SetPlayerVolumeFromLevel(); }

void Form1::SetTrayTip(const QString &tip) { cSysTray1->SetTrayTip(tip); }

void Form1::SetInTray(bool inTray) { cSysTray1->SetInTray(inTray); }

void Form1::EnableTimer1(bool enabled) {
  if (enabled) {
    Timer1->start();
  } else {
    Timer1->stop();
  }
}

void Form1::SetTimer1Interval(int ms) { Timer1->setInterval(ms); }

int Form1::PlayerState() { return Player_ ? Player_->State() : 0; }

void Form1::StopPlayer() {
  if (Player_) Player_->StopPlaying();
}

void Form1::ProcessEvents() { s_.events.ProcessEvents(); }

QString Form1::PersistedListText() const { return playlist_.JoinedWithSeparator(kListSeparator); }

void Form1::EndProgram() {
  tmrTimer->stop();
  // A slider or play-order value saved a moment ago may still wait for its write.
  s_.settings.Flush();
  if (endProgram) {
    endProgram(closeInterrupted_);
    return;
  }
  hide();
  // Inside another handler or a nested loop (a message box, the folder scan, the balloon wait) nothing may run
  // on after the close, and the loop it interrupted would not return for a long while: end here.
  if (closeInterrupted_) {
    Player_.reset();
    ::_exit(0);
  }
  QCoreApplication::exit(0);
}

void Form1::CloseProgram() {
  if (closed_) return;
  closed_ = true;
  closeInterrupted_ = pump_->HandlerRunning() || QThread::currentThread()->loopLevel() > 1;
  // What the close's own event processing delivers (hot keys, clicks, the end of a track) finds the program
  // closing and does nothing.
  HotKeyPump::HandlerGuard guard(*pump_);
  if (transport_) transport_->EndChecks();
  if (autoSave_) autoSave_->Stop();
  Form_QueryUnload(*this, app_);
}

template <class Body>
void Form1::Handle(Body &&body) {
  if (closed_) return;
  HotKeyPump::HandlerGuard guard(*pump_);
  body();
}

void Form1::closeEvent(QCloseEvent *event) {
  CloseProgram();
  event->accept();
}

// ---- pointer feedback and minimising -------------------------------------------------------------------------

void Form1::SetMousePointer(int value) {
  if (mousePointer_ == value) return;
  mousePointer_ = value;
  switch (value) {
    case kPointerBusy:
      setCursor(Qt::WaitCursor);
      break;
    case kPointerHand:
      setCursor(handCursor_.value_or(QCursor(Qt::PointingHandCursor)));
      break;
    default:
      unsetCursor();
      break;
  }
}

void Form1::PointerOver(QObject *watched) {
  if (mousePointer_ == kPointerBusy) return;
  const bool isButton = qobject_cast<QPushButton *>(watched) != nullptr;
  SetMousePointer(isButton ? kPointerHand : kPointerDefault);
}

bool Form1::eventFilter(QObject *watched, QEvent *event) {
  switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::HoverMove:
    case QEvent::HoverEnter:
      if (watched == this || qobject_cast<QPushButton *>(watched) || qobject_cast<QGroupBox *>(watched))
        PointerOver(watched);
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
  HotKeyPump::HandlerGuard guard(*pump_);
  // The state goes back to normal when the window is called back: changing it now would map the window again.
  hide();
  hiddenInTray_ = true;
  cSysTray1->ShowBalloon(kBalloonText, QStringLiteral("Tallowick"), 5, true);
}

void Form1::cSysTray1_MouseUp(int /*button*/) { RestoreFromTray(); }

void Form1::RestoreFromTray() {
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
  setFocus(Qt::OtherFocusReason);
  hiddenInTray_ = false;
}

// ---- hot keys ---------------------------------------------------------------------------------------------

void Form1::Timer1_Timer() {
  Timer1->stop();
  pump_->Timer1_Timer([this] {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    show();
  });
}

// ---- playback ---------------------------------------------------------------------------------------------

void Form1::CreateTransport() {
  transport_ = std::make_unique<Transport>(*Player_, playlist_, *ListView1, s_.boxes, s_.random, s_.files, *sound_,
                                           static_cast<ITransportWindow &>(*this));
  transport_->SetOption1(Option1->isChecked());
  transport_->SetOption2(Option2->isChecked());
  connect(transport_.get(), &Transport::PushButton1CaptionChanged, this, [this](const QString &caption) {
    PushButton1->setText(caption);
    PushButton1->setAccessibleName(caption);
  });
  connect(transport_.get(), &Transport::PushButton4CaptionChanged, this, [this](const QString &caption) {
    PushButton4->setText(caption);
    PushButton4->setAccessibleName(caption);
  });
  // The next track starts as soon as the stream ends instead of at the next tick.
  s_.media.onEndOfStream = [this] {
    Handle([this] {
      if (transport_) transport_->EndOfStream();
    });
  };
}

void Form1::EnableTimer() {
  if (!tmrTimer->isActive()) tmrTimer->start();
}

void Form1::SetPlaySelectedNext(bool value) {
  if (transport_) transport_->SetPlaySelectedNext(value);
}

void Form1::PushButton1_Click() {
  Handle([this] {
    if (transport_) transport_->PushButton1_Click();
  });
}

void Form1::PushButton4_Click() {
  Handle([this] {
    if (transport_) transport_->PushButton4_Click();
  });
}

void Form1::PushButton6_Click() {
  Handle([this] {
    if (transport_) transport_->PushButton6_Click();
  });
}

void Form1::PushButton7_Click() {
  Handle([this] {
    if (transport_) transport_->PushButton7_Click();
  });
}

void Form1::tmrTimer_Timer() {
  Handle([this] {
    if (transport_) transport_->tmrTimer_Timer();
  });
}

void Form1::Option1_Click() {
  if (transport_) {
    transport_->SetOption1(Option1->isChecked());
    transport_->SetOption2(Option2->isChecked());
  }
  if (sound_) sound_->Option1_Click(Option1->isChecked(), Option2->isChecked());
}

void Form1::Option2_Click() {
  if (transport_) {
    transport_->SetOption1(Option1->isChecked());
    transport_->SetOption2(Option2->isChecked());
  }
  if (sound_) sound_->Option2_Click(Option1->isChecked(), Option2->isChecked());
}

void Form1::Slider1_Change() {
  if (sound_) sound_->Slider1_Change(Slider1_->value());
}

void Form1::Volume_Scroll() {
  if (sound_) sound_->Volume_Scroll(Volume->value());
}

void Form1::Balance_Scroll() {
  if (sound_) sound_->Balance_Scroll(Balance->value());
}

void Form1::Speed_Scroll() {
  if (sound_) sound_->Speed_Scroll(Speed->value());
}

// ---- the list ---------------------------------------------------------------------------------------------

PlaylistServices Form1::ListServices() {
  return {playlist_, s_.files, s_.events, s_.boxes, s_.settings, s_.dialogs, s_.shell, *this, s_.programFolder};
}

void Form1::RecordSampleFiles() { tallowick::RecordSampleFiles(s_.files, s_.events, s_.settings, s_.programFolder); }

void Form1::PushButton2_Click() {
  Handle([this] { tallowick::PushButton2_Click(ListServices()); });
}

void Form1::PushButton3_Click() {
  Handle([this] { tallowick::PushButton3_Click(ListServices()); });
}

void Form1::PushButton5_Click() {
  Handle([this] { tallowick::PushButton5_Click(ListServices()); });
}

void Form1::PushButton11_Click() {
  Handle([this] { tallowick::PushButton11_Click(ListServices()); });
}

void Form1::DropPaths(const QStringList &paths) {
  Handle([&] { tallowick::ListView1_OLEDragDrop(ListServices(), paths); });
}

void Form1::WireList() {
  drag_ = std::make_unique<ListDragSwap>(playlist_, *ListView1, this);
  const QString dragIcon = s_.programFolder + QStringLiteral("/drag.ico");
  const QPixmap dragPicture(dragIcon);
  const QCursor dragCursor = dragPicture.isNull() ? QCursor(Qt::ArrowCursor) : QCursor(dragPicture);
  drag_->SetDragPointerHook([this, dragCursor](bool dragging) {
    if (dragging) {
      ListView1->viewport()->setCursor(dragCursor);
    } else {
      ListView1->viewport()->setCursor(Qt::ArrowCursor);
    }
  });
  ListView1->onPress = [this](int x, int y, Qt::MouseButton) {
    if (!closed_) drag_->MouseDown(x, y);
  };
  ListView1->onMove = [this](int x, int y, Qt::MouseButtons) {
    drag_->MouseMove(x, y, ListView1->viewport()->height());
  };
  ListView1->onRelease = [this](int x, int y, Qt::MouseButton) {
    if (!drag_->MouseUp(x, y)) return;
    Handle([this] {
      if (transport_) transport_->ListView1_Click();
    });
  };
  ListView1->onDropPaths = [this](const QStringList &paths) { DropPaths(paths); };
}

}  // namespace tallowick
