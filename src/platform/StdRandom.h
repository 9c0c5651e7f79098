// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "platform/Clock.h"

#include <cstdint>
#include <random>

namespace tallowick {

class StdRandom : public IRandom {
 public:
  StdRandom();
  void Reseed() override;
  double Next() override;

 private:
  std::mt19937_64 engine_;
  // Mixed into every seed so that two reseeds within one clock tick still differ.
  std::uint64_t reseeds_ = 0;
};

}  // namespace tallowick
