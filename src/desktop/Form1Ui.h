// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's controls, built in one place with the names, captions, fonts and twip geometry that the
// handlers, the skin and the tests know them by.
#include <QFont>
#include <QString>

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class QTimer;
class QWidget;

namespace tallowick {

class Playlist;
class PlaylistView;

QFont ArialBold(double points);
// Twips to pixels at the window's screen resolution (15 twips are one pixel at 96 dpi).
int Twips(const QWidget &window, int twips);

struct Form1Ui {
  PlaylistView *ListView1 = nullptr;
  QPushButton *PushButton1 = nullptr, *PushButton2 = nullptr, *PushButton3 = nullptr, *PushButton4 = nullptr,
              *PushButton5 = nullptr, *PushButton6 = nullptr, *PushButton7 = nullptr, *PushButton11 = nullptr;
  QGroupBox *Frame1 = nullptr, *Frame2 = nullptr, *Frame3 = nullptr;
  QRadioButton *Option1 = nullptr, *Option2 = nullptr;
  QSlider *Slider1 = nullptr, *Volume = nullptr, *Balance = nullptr, *Speed = nullptr;
  QLabel *Label1[3] = {nullptr, nullptr, nullptr};
  QLabel *Label2 = nullptr, *Label3 = nullptr;
  QTimer *tmrTimer = nullptr, *Timer1 = nullptr;

  // Builds every control as a child of form, which filters their pointer events; the list shows list.
  void setupUi(QWidget &form, Playlist &list);
};

}  // namespace tallowick
