// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/Form1Ui.h"

#include "desktop/PlaylistView.h"
#include "playback/SoundSettings.h"
#include "playback/Transport.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QTimer>

namespace tallowick {

namespace {

const QString kListHint = QStringLiteral(
    "Drag and drop files here. Double-click item to remove it. Move | line to right and out of window to reveal "
    "full names.");

// Copies each field of range onto the slider; the range is set before the value because setValue
// clamps to the current range, so an initial value outside it would be moved to the nearest end.
// Ticks are always drawn below.
void SetSliderRange(QSlider *slider, const SliderRange &range) {
  slider->setRange(range.minimum, range.maximum);
  slider->setValue(range.initial);
  slider->setPageStep(range.largeStep);
  slider->setSingleStep(range.smallStep);
  slider->setTickInterval(range.tickSpacing);
  slider->setTickPosition(QSlider::TicksBelow);
}

}  // namespace

// Fractional sizes are kept, as the buttons' 11.25 points show.
QFont ArialBold(double points) {
  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(points);
  font.setBold(true);
  return font;
}

// 1440 twips make an inch, so the form's width of 8040 twips gives 8040 * 96 / 1440 = 536 pixels
// at 96 dpi. Before the window has a screen, 96 dpi is assumed. qRound turns a 405-twip button
// height into 27 pixels.
int Twips(const QWidget &window, int twips) {
  const double dpi = window.screen() ? window.screen()->logicalDotsPerInchY() : 96.0;
  return qRound(twips * dpi / 1440.0);
}

// Every widget and timer is created with form, or a frame on it, as its Qt parent, so they are
// deleted with the form and no other code owns them.
void Form1Ui::setupUi(QWidget &form, Playlist &list) {
  // Each edge is converted and rounded on its own, so adjoining controls may be one pixel apart
  // after rounding.
  const auto place = [&](QWidget *widget, int left, int top, int width, int height) {
    widget->setGeometry(Twips(form, left), Twips(form, top), Twips(form, width), Twips(form, height));
  };
  form.setObjectName(QStringLiteral("Form1"));
  form.setFont(ArialBold(9));
  // At 96 dpi this is 536 by 466 pixels, and the user cannot resize it.
  form.setFixedSize(Twips(form, 8040), Twips(form, 6990));
  form.setMouseTracking(true);
  // The form filters its own events and, with mouse tracking on, gets pointer moves even when no
  // button is held.
  form.installEventFilter(&form);

  ListView1 = new PlaylistView(list, &form);
  ListView1->setObjectName(QStringLiteral("ListView1"));
  ListView1->setFont(ArialBold(9));
  ListView1->setToolTip(kListHint);
  ListView1->setAccessibleName(QStringLiteral("WAV File(s)"));
  place(ListView1, 120, 120, 7800, 2535);

  // target is a reference to the member pointer, so the lambda fills the field in Form1Ui as well
  // as building the widget.
  const auto button = [&](QPushButton *&target, const char *name, const QString &caption, int l, int t, int w, int h) {
    target = new QPushButton(caption, &form);
    target->setObjectName(QString::fromLatin1(name));
    target->setFont(ArialBold(11.25));
    target->setAccessibleName(caption);
    target->setAttribute(Qt::WA_Hover);
    target->installEventFilter(&form);
    place(target, l, t, w, h);
  };
  button(PushButton5, "PushButton5", QStringLiteral("Add WAV File(s)"), 120, 2750, 3840, 405);
  button(PushButton2, "PushButton2", QStringLiteral("Add All WAV File(s) In Folder"), 4080, 2750, 3840, 405);
  button(PushButton11, "PushButton11", QStringLiteral("Clear List"), 120, 3260, 3840, 405);
  button(PushButton3, "PushButton3", QStringLiteral("Load Sample/Example Files"), 4080, 3260, 3840, 405);
  button(PushButton1, "PushButton1", caption::kStartPlaying, 120, 3770, 7800, 405);
  button(PushButton4, "PushButton4", caption::kPause, 120, 4280, 7800, 405);
  button(PushButton6, "PushButton6", caption::kPrevious, 120, 4790, 3840, 405);
  button(PushButton7, "PushButton7", caption::kNext, 4080, 4790, 3840, 405);

  const auto frame = [&](QGroupBox *&target, const char *name, const QString &caption, int l, int t, int w, int h) {
    target = new QGroupBox(caption, &form);
    target->setObjectName(QString::fromLatin1(name));
    target->setAccessibleName(caption);
    target->setAttribute(Qt::WA_Hover);
    target->installEventFilter(&form);
    place(target, l, t, w, h);
  };
  frame(Frame1, "Frame1", QStringLiteral("Random Option"), 120, 5250, 7800, 705);
  frame(Frame3, "Frame3", kFrame3DesignCaption, 120, 6015, 7800, 855);
  // Its top of 8400 twips lies past the form's 6990-twip height, so this frame and the sliders in
  // it are outside the visible area.
  frame(Frame2, "Frame2", QStringLiteral("Settings"), 120, 8400, 7800, 2265);

  const auto option = [&](QRadioButton *&target, const char *name, const QString &caption, int l) {
    // The options are children of Frame1, so their positions are measured from the frame's corner,
    // not the form's.
    target = new QRadioButton(caption, Frame1);
    target->setObjectName(QString::fromLatin1(name));
    target->setAccessibleName(caption);
    place(target, l, 300, 1695, 255);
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
  // Slider1 sits inside Frame3, between the Min. and Max. labels placed below.
  slider(Slider1, Frame3, "Slider1", QStringLiteral("Volume Control"), kSlider1Range);
  place(Slider1, 540, 300, 6555, 315);
  const auto label = [&](QLabel *&target, QWidget *parentFrame, const char *name, const QString &caption, int l, int t,
                         int w, int h) {
    target = new QLabel(caption, parentFrame);
    target->setObjectName(QString::fromLatin1(name));
    target->setAccessibleName(caption);
    place(target, l, t, w, h);
  };
  label(Label2, Frame3, "Label2", QStringLiteral("Min."), 150, 360, 375, 195);
  label(Label3, Frame3, "Label3", QStringLiteral("Max."), 7170, 345, 405, 225);

  slider(Volume, Frame2, "Volume", QStringLiteral("Volume:"), kVolumeRange);
  place(Volume, 945, 160, 6660, 630);
  slider(Balance, Frame2, "Balance", QStringLiteral("Balance:"), kBalanceRange);
  place(Balance, 945, 855, 6660, 630);
  slider(Speed, Frame2, "Speed", QStringLiteral("Speed:"), kSpeedRange);
  place(Speed, 945, 1530, 6660, 630);
  // They lie below the client area: a focus there would let the arrow keys change the sound unseen.
  for (QSlider *unseen : {Volume, Balance, Speed}) unseen->setFocusPolicy(Qt::NoFocus);
  // All three labels get the same object name "Label1", so code must tell them apart by their
  // index in Label1.
  const QString label1Captions[3] = {QStringLiteral("Volume:"), QStringLiteral("Balance:"), QStringLiteral("Speed:")};
  const int label1Tops[3] = {383, 1065, 1740};
  const int label1Widths[3] = {690, 735, 585};
  for (int i = 0; i < 3; ++i) {
    label(Label1[i], Frame2, "Label1", label1Captions[i], 135, label1Tops[i], label1Widths[i], 225);
  }

  // The chain runs from the list through the buttons, options and Slider1. The frames, the labels
  // and the three hidden sliders are not in it. PushButton1 is placed between PushButton2 and
  // PushButton11, so the order does not follow the rows on screen.
  QWidget::setTabOrder(ListView1, PushButton5);
  QWidget::setTabOrder(PushButton5, PushButton2);
  QWidget::setTabOrder(PushButton2, PushButton1);
  QWidget::setTabOrder(PushButton1, PushButton11);
  QWidget::setTabOrder(PushButton11, PushButton3);
  QWidget::setTabOrder(PushButton3, Option1);
  QWidget::setTabOrder(Option1, Option2);
  QWidget::setTabOrder(Option2, Slider1);
  QWidget::setTabOrder(Slider1, PushButton4);
  QWidget::setTabOrder(PushButton4, PushButton6);
  QWidget::setTabOrder(PushButton6, PushButton7);

  // It runs at 100 ms after it is started, which happens outside this method.
  tmrTimer = new QTimer(&form);
  tmrTimer->setObjectName(QStringLiteral("tmrTimer"));
  tmrTimer->setInterval(100);
  // Armed by what can change the check's outcome, never ticking on its own.
  tmrTimer->setSingleShot(true);
  // No interval or single-shot mode is set here.
  Timer1 = new QTimer(&form);
  Timer1->setObjectName(QStringLiteral("Timer1"));
}

}  // namespace tallowick
