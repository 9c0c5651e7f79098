// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/QtEventProcessor.h"

#include <QCoreApplication>

namespace tallowick {

namespace {

// Long loops call this thousands of times a second; a pass every few milliseconds keeps the window just as
// responsive at a fraction of the cost.
constexpr auto kEvery = std::chrono::milliseconds(8);

}  // namespace

bool QtEventProcessor::Due() const { return std::chrono::steady_clock::now() - last_ >= kEvery; }

void QtEventProcessor::ProcessEvents() {
  if (!Due()) return;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  last_ = std::chrono::steady_clock::now();
}

void QtEventProcessor::WaitForEvents() {
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  last_ = std::chrono::steady_clock::now();
}

}  // namespace tallowick
