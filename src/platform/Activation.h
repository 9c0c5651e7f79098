// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The focus a desktop grants a program it launched: an xdg-activation token on Wayland, a startup id on X11.
// A second start hands its own to the running copy, which takes the focus with it and ends the launch
// feedback (the busy pointer, the launcher that waits).
#include <QString>

namespace tallowick {

// Makes the next window activation use the token (Wayland), and tells the X11 desktop that the launch with
// startupId is over. Either may be empty.
void TakeActivation(const QString &token, const QString &startupId);

}  // namespace tallowick
