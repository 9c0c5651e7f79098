// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

namespace tallowick {

class IClock {
 public:
  virtual ~IClock() = default;
  // Monotonic milliseconds.
  virtual std::int64_t NowMs() = 0;
};

class IRandom {
 public:
  virtual ~IRandom() = default;
  // Reseeds from a high-resolution clock.
  virtual void Reseed() = 0;
  // Uniform in [0, 1).
  virtual double Next() = 0;
};

}  // namespace tallowick
