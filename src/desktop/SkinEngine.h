// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The skin component as start-up uses it.
#include <QString>

namespace tallowick {

// Loads a skin file, takes its options, and applies it to a window.
class ISkinEngine {
 public:
  virtual ~ISkinEngine() = default;
  virtual void LoadSkin(const QString &path, const QString &ini) = 0;
  // The engine's option bits and its boolean options, by the numbers it gives them.
  virtual int Options() const = 0;
  virtual void SetOptions(int value) = 0;
  virtual void SetFlag(int id, bool value) = 0;
  virtual void ApplyWindow() = 0;
};

// What start-up turns on before it applies a skin: one option bit and two boolean options.
inline constexpr int kSkinOptionBit = 1;
inline constexpr int kSkinFlagsTurnedOn[] = {5, 10};

}  // namespace tallowick
