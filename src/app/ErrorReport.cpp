// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ErrorReport.h"

#include <stdexcept>

#ifndef TALLOWICK_SUPPORT_EMAIL
#define TALLOWICK_SUPPORT_EMAIL "support@tallowick.merrowfen.org"
#endif

namespace tallowick {

QString SupportEmail() { return QStringLiteral(TALLOWICK_SUPPORT_EMAIL); }

// Each location constant ends in a space, so it runs straight into "at line"; two carriage returns
// then separate the request to email a screenshot.
QString ErrorReportText(const QString &location, const QString &description, int label) {
  return description + QStringLiteral("\r\n") + location + QStringLiteral("at line ") + QString::number(label) +
         QStringLiteral("\r\r") + QStringLiteral("Please email screenshot of this message to ") + SupportEmail();
}

void ShowErrorReport(IMessageBoxes &boxes, const QString &location, const QString &description, int label) {
  boxes.Warning(QStringLiteral("Application Error"), ErrorReportText(location, description, label));
}

// Rethrows the exception being handled, so it must be called from inside a catch block; each kind
// maps to a text, and a throw of no known type gets a generic one.
QString DescribeCurrentException() {
  try {
    throw;
  } catch (const Failure &failure) {
    return failure.Description();
  } catch (const std::bad_alloc &) {
    return QStringLiteral("Out of memory");
  } catch (const std::exception &e) {
    return QString::fromLocal8Bit(e.what());
  } catch (...) {
    return QStringLiteral("Unexpected error");
  }
}

int CurrentErrorNumber() {
  try {
    throw;
  } catch (const Failure &failure) {
    return failure.Number();
  } catch (...) {
    return 0;
  }
}

// Runs inside the catch blocks of Step, Test and StepOr, where the exception is still active for
// DescribeCurrentException.
void ReportingProcedure::Report(int label) {
  ++reports_;
  ShowErrorReport(boxes_, location_, DescribeCurrentException(), label);
}

}  // namespace tallowick
