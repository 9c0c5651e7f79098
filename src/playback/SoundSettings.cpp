// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/SoundSettings.h"

#include "app/ErrorReport.h"
#include "app/Settings.h"
#include "platform/SettingsLog.h"

#include <QDebug>
#include <algorithm>

namespace tallowick {

namespace {
// Hundredths of a decibel, well below level 1's -990, so level 0 is heard as nothing.
constexpr int kSilence = -10000;
}  // namespace

// Worked values: level 50 gives (50 - 100) * 10 = -500, which is -5 dB. Level 1 gives -990, level
// 100 or above gives 0, and level 0 or below gives silence.
int VolumeFromLevel(int level) {
  if (level <= 0) return kSilence;
  if (level >= 100) return 0;
  return (level - 100) * 10;
}

// The volume in force starts as the volume for level 0, which is silence. Nothing reaches the
// player until a slider or SetPlayerVolumeFromLevel sets it.
SoundSettings::SoundSettings(clsMusic &player, ISettingsStore &store, QObject *parent)
    : QObject(parent), player_(player), store_(store), volume_(tallowick::VolumeFromLevel(kSlider1Range.initial)) {}

int SoundSettings::VolumeFromLevel() const { return tallowick::VolumeFromLevel(slider1_); }

void SoundSettings::SetLevelCaption(const QString &caption) {
  if (frame3Caption_ == caption) return;
  frame3Caption_ = caption;
  emit LevelCaptionChanged(caption);
}

// The volume changes after Save even when the save failed, because Save only logs a failure.
void SoundSettings::SetLevel(int value) {
  slider1_ = value;
  SetLevelCaption(kLevelCaptionPrefix + QString::number(value));
  Save(key::kVolumeLevel, QString::number(value));
  SetVolumeInForce(VolumeFromLevel());
  emit SettingsChanged();
}

void SoundSettings::SetVolume(int value) {
  // The slider maps onto 0 at its top and negative values below it. For example, 7500 gives -2500,
  // and any value above 10000 clamps to 0. This volume is not saved.
  SetVolumeInForce(std::clamp(value, kVolumeRange.minimum, kVolumeRange.maximum) - kVolumeRange.maximum);
  emit SettingsChanged();
}

void SoundSettings::SetBalance(int value) {
  balance_ = std::clamp(value, kBalanceRange.minimum, kBalanceRange.maximum);
  player_.SetBalance(balance_);
  emit SettingsChanged();
}

void SoundSettings::SetSpeed(int value) {
  // A value of 50 gives 1.0 and 100 gives 2.0. Steps 0 to 5 fall to 0.1 or below, which
  // RateInForce raises to kLeastRate.
  speed_ = value / kSpeedDivisor;
  player_.SetSpeed(speed_);
  emit SettingsChanged();
}

double SoundSettings::RateInForce() const { return std::max(speed_, kLeastRate); }

void SoundSettings::SetPlayerVolumeFromLevel() { SetVolumeInForce(VolumeFromLevel()); }

void SoundSettings::ApplyToOpenedFile() {
  player_.SetVolume(volume_);
  // A fresh graph already has the neutral balance and rate; setting the rate costs a seek.
  if (balance_ != kBalanceRange.initial) player_.SetBalance(balance_);
  if (speed_ != 1.0) player_.SetSpeed(speed_);
}

void SoundSettings::SavePlayOrder(bool option1Checked, bool option2Checked) {
  Save(key::kOption1, option1Checked ? QStringLiteral("1") : QStringLiteral("0"));
  Save(key::kOption2, option2Checked ? QStringLiteral("1") : QStringLiteral("0"));
  emit PlayOrderSaved();
}

void SoundSettings::Save(const QString &key, const QString &value) {
  try {
    // Each save rewrites the whole settings file, list included: let a dragged slider's values coalesce.
    WriteSettingSoon(store_, key, value);
  } catch (...) {
    // Any exception is logged under the settings category and not passed on, so the caller goes
    // on.
    qCWarning(lcSettings).noquote() << "Setting" << key << "not saved:" << DescribeCurrentException();
  }
}

// Every volume change passes through here, so volume_ and the player's volume stay the same.
void SoundSettings::SetVolumeInForce(int volume) {
  volume_ = volume;
  player_.SetVolume(volume_);
}

}  // namespace tallowick
