#include "platform/QtEventProcessor.h"

#include <QCoreApplication>

namespace tallowick {

void QtEventProcessor::ProcessEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void QtEventProcessor::WaitForEvents() {
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace tallowick
