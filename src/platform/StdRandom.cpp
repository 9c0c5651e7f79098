// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/StdRandom.h"

#include <chrono>

namespace tallowick {

StdRandom::StdRandom() { Reseed(); }

void StdRandom::Reseed() {
  const auto ticks = static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
  ++reseeds_;
  std::seed_seq seed{static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32),
                     static_cast<std::uint32_t>(reseeds_), static_cast<std::uint32_t>(reseeds_ >> 32)};
  engine_.seed(seed);
}

double StdRandom::Next() {
  // The top 53 bits scaled by 2^-53: every value is exact and strictly below 1, which
  // std::generate_canonical does not promise on every library.
  return static_cast<double>(engine_() >> 11) * 0x1.0p-53;
}

}  // namespace tallowick
