#pragma once

namespace tallowick {

// Lets the user interface handle what is pending; long work calls it in its loops.
class IEventProcessor {
 public:
  virtual ~IEventProcessor() = default;
  virtual void ProcessEvents() = 0;
};

}  // namespace tallowick
