// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The media player object's states, as its State property gives them.
namespace tallowick {

inline constexpr int kPlayerStopped = 0;
inline constexpr int kPlayerPlaying = 1;
inline constexpr int kPlayerPaused = 2;

}  // namespace tallowick
