#pragma once
#include "platform/EventProcessor.h"

namespace tallowick {

class QtEventProcessor : public IEventProcessor {
 public:
  void ProcessEvents() override;
  void WaitForEvents() override;
};

}  // namespace tallowick
