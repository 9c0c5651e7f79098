// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "platform/Clock.h"

namespace tallowick {

class SteadyClock : public IClock {
 public:
  std::int64_t NowMs() override;
};

}  // namespace tallowick
