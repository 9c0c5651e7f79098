// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Volume Control level that is saved, the unsaved Volume, Balance and Speed sliders, and the saves of
// the play order. What was set last is kept so that every newly opened file plays with it.
#include "platform/SettingsStore.h"
#include "playback/clsMusic.h"

#include <QObject>
#include <QString>

namespace tallowick {

// A slider's range and steps, for the window that shows it.
struct SliderRange {
  int minimum;
  int maximum;
  int initial;
  int largeStep;
  int smallStep;
  int tickSpacing;
};

inline constexpr SliderRange kSlider1Range{0, 100, 0, 5, 1, 1};
inline constexpr SliderRange kVolumeRange{0, 10000, 10000, 10000, 5000, 10000};
inline constexpr SliderRange kBalanceRange{-10000, 10000, 0, 2000, 1000, 2000};
inline constexpr SliderRange kSpeedRange{0, 100, 50, 2, 1, 10};

// The rates the Speed slider reaches: its lowest steps all play at the player's least rate.
inline constexpr double kLeastRate = 0.1;
inline constexpr double kSpeedDivisor = 50.0;
inline constexpr double kGreatestRate = kSpeedRange.maximum / kSpeedDivisor;

inline const QString kFrame3DesignCaption = QStringLiteral("Volume Control");

// Player volume in hundredths of a decibel for a Volume Control level 0..100: silence at 0, otherwise
// the top 10 dB in steps of 0.1 dB. Levels outside the range count as the nearest end.
int VolumeFromLevel(int level);

class SoundSettings : public QObject {
  Q_OBJECT
 public:
  SoundSettings(clsMusic &Player, ISettingsStore &store, QObject *parent = nullptr);

  // The Volume Control level, 0..100.
  int Level() const { return slider1_; }
  // The player volume for the current level.
  int VolumeFromLevel() const;
  QString LevelCaption() const { return frame3Caption_; }
  void SetLevelCaption(const QString &caption);

  // The settings a newly opened file takes over.
  int VolumeInForce() const { return volume_; }
  int BalanceInForce() const { return balance_; }
  double SpeedInForce() const { return speed_; }

  // What the sliders do when moved. A value that cannot be saved is left unsaved and the caller goes on: they
  // have no error report of their own, and the sound must still follow the slider.
  void SetLevel(int value);
  void SetVolume(int value);
  void SetBalance(int value);
  void SetSpeed(int value);
  // Saves "Option1" and "Option2" from the option buttons' states after a selection.
  void SavePlayOrder(bool option1Checked, bool option2Checked);
  // Asks whoever shows the level to move it there, as a user would; the level then changes through SetLevel.
  void RequestLevel(int value) { emit LevelRequested(value); }
  // The same for the play order: whoever shows the option buttons selects them, which saves the order.
  void RequestPlayOrder(bool randomly, bool inOrder) { emit PlayOrderRequested(randomly, inOrder); }
  // The same for the Speed slider (0..100, a fiftieth of normal speed per step).
  void RequestSpeed(int value) { emit SpeedRequested(value); }
  // The speed the player is given: the slider's value, but never under the player's least rate.
  double RateInForce() const;

  // Start-up: the player volume from the Slider1 level, which becomes the volume in force.
  void SetPlayerVolumeFromLevel();
  // Gives the file just opened in Player the volume, balance and speed in force.
  void ApplyToOpenedFile();

 signals:
  void LevelCaptionChanged(const QString &caption);
  void LevelRequested(int value);
  void PlayOrderRequested(bool randomly, bool inOrder);
  void SpeedRequested(int value);
  // A play order was selected and saved.
  void PlayOrderSaved();
  // The volume, balance or speed in force changed.
  void SettingsChanged();

 private:
  void Save(const QString &key, const QString &value);
  void SetVolumeInForce(int volume);

  clsMusic &player_;
  ISettingsStore &store_;
  int slider1_ = kSlider1Range.initial;
  QString frame3Caption_ = kFrame3DesignCaption;
  int volume_;
  int balance_ = kBalanceRange.initial;
  double speed_ = 1.0;
};

}  // namespace tallowick
