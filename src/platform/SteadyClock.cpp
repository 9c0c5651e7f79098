// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SteadyClock.h"

#include <chrono>

namespace tallowick {

// Milliseconds since the steady clock's own epoch: only differences between calls mean anything.
std::int64_t SteadyClock::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace tallowick
