#include "platform/QtEventProcessor.h"

#include <QCoreApplication>

namespace tallowick {

void QtEventProcessor::ProcessEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

}  // namespace tallowick
