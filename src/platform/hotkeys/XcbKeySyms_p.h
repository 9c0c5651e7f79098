// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The X keysym of a Qt key, for the keys a user may choose for a global hot key.
#include <Qt>
#include <cstdint>

namespace tallowick {

// 0 for a key that has no keysym here (a modifier alone, an unknown key).
std::uint32_t KeysymOf(Qt::Key key);

}  // namespace tallowick
