// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/hotkeys/XcbKeySyms_p.h"

#include <array>
#include <utility>

namespace tallowick {

// Maps a Qt key to an X keysym, returning 0 when there is none, which KeycodeOf then finds on no
// key. For example, Qt::Key_C gives 2 + 'a' = 'c'.
std::uint32_t KeysymOf(Qt::Key key) {
  // Qt names letters by their capitals; X names a letter key by its small letter.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return std::uint32_t(key - Qt::Key_A + 'a');
  // Printable Latin-1 keys share their codes with their keysyms.
  if ((key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) || (key >= Qt::Key_nobreakspace && key <= Qt::Key_ydiaeresis))
    return std::uint32_t(key);
  // The function keys are consecutive keysyms from a fixed base, so F3 is the base plus 2.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return 0xffbeu + std::uint32_t(key - Qt::Key_F1);
  static constexpr std::array<std::pair<Qt::Key, std::uint32_t>, 26> kNamed{{
      {Qt::Key_Escape, 0xff1b},
      {Qt::Key_Tab, 0xff09},
      {Qt::Key_Backspace, 0xff08},
      {Qt::Key_Return, 0xff0d},
      {Qt::Key_Enter, 0xff8d},
      {Qt::Key_Insert, 0xff63},
      {Qt::Key_Delete, 0xffff},
      {Qt::Key_Pause, 0xff13},
      {Qt::Key_Print, 0xff61},
      {Qt::Key_Home, 0xff50},
      {Qt::Key_End, 0xff57},
      {Qt::Key_Left, 0xff51},
      {Qt::Key_Up, 0xff52},
      {Qt::Key_Right, 0xff53},
      {Qt::Key_Down, 0xff54},
      {Qt::Key_PageUp, 0xff55},
      {Qt::Key_PageDown, 0xff56},
      {Qt::Key_Menu, 0xff67},
      {Qt::Key_MediaPlay, 0x1008ff14},
      {Qt::Key_MediaStop, 0x1008ff15},
      {Qt::Key_MediaPrevious, 0x1008ff16},
      {Qt::Key_MediaNext, 0x1008ff17},
      {Qt::Key_MediaPause, 0x1008ff31},
      {Qt::Key_MediaTogglePlayPause, 0x1008ff14},
      {Qt::Key_VolumeUp, 0x1008ff13},
      {Qt::Key_VolumeDown, 0x1008ff11},
  }};
  for (const auto &[qtKey, keysym] : kNamed)
    if (qtKey == key) return keysym;
  // Keys outside the ranges above and the table give 0.
  return 0;
}

}  // namespace tallowick
