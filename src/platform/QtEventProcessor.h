// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pending events handled through the Qt event loop, at most once every few milliseconds.
#include "platform/EventProcessor.h"

#include <chrono>

namespace tallowick {

class QtEventProcessor : public IEventProcessor {
 public:
  void ProcessEvents() override;
  bool Due() const override;
  void WaitForEvents() override;

 private:
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace tallowick
