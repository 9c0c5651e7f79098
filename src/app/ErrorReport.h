// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one report of an unexpected failure, and the way a reporting procedure runs its steps.
#include "platform/Failure.h"
#include "platform/MessageBoxes.h"

#include <QString>
#include <exception>
#include <functional>

namespace tallowick {

QString SupportEmail();
QString ErrorReportText(const QString &location, const QString &description, int label);
void ShowErrorReport(IMessageBoxes &boxes, const QString &location, const QString &description, int label);

// Location texts of the reporting procedures.
namespace loc {
inline const QString kPushButton1 = QStringLiteral("in Vasquill2021/08/31.Form1.PushButton1_Click ");
inline const QString kPushButton4 = QStringLiteral("in Vasquill2021/08/31.Form1.PushButton4_Click ");
inline const QString kPushButton6 = QStringLiteral("in Vasquill2021/08/31.Form1.PushButton6_Click ");
inline const QString kPushButton7 = QStringLiteral("in Vasquill2021/08/31.Form1.PushButton7_Click ");
inline const QString kPlayTheFile = QStringLiteral("in Vasquill2021/08/31.Form1.PlayTheFile ");
inline const QString kPushButton11 = QStringLiteral("in Vasquill2021/08/31.Form1.PushButton11_Click ");
inline const QString kPushButton5 = QStringLiteral("in Vasquill2021/08/31.Form1.PushButton5_Click ");
inline const QString kPushButton2 = QStringLiteral("in Vasquill2021/08/31.Form1.PushButton2_Click ");
inline const QString kGetSubDirectories2016 =
    QStringLiteral("in OmbrelTitle2021/08/31.AddFolder.GetSubDirectories2016 ");
inline const QString kPushButton3 = QStringLiteral("in Vasquill2021/08/31.Form1.PushButton3_Click ");
inline const QString kFormLoad = QStringLiteral("in Vasquill2021/08/31.Form1.Form_Load ");
inline const QString kFormQueryUnload = QStringLiteral("in Vasquill2021/08/31.Form1.Form_QueryUnload ");
inline const QString kTimer1 = QStringLiteral("in Vasquill2021/08/31.Form1.Timer1_Timer ");
inline const QString kProcessMessages = QStringLiteral("in Vasquill2021/08/31.Form1.ProcessMessages ");
}  // namespace loc

// The description a failure carries, whatever was thrown.
QString DescribeCurrentException();
// The error number of what was thrown (0 when it carries none).
int CurrentErrorNumber();

// A procedure guarded by the report: each step runs under its line label; a step that throws is
// reported once and the procedure goes on with the next step.
class ReportingProcedure {
 public:
  ReportingProcedure(IMessageBoxes &boxes, QString location) : boxes_(boxes), location_(std::move(location)) {}

  template <class F>
  void Step(int label, F &&step) {
    try {
      step();
    } catch (...) {
      Report(label);
    }
  }

  // The test of a conditional step: a test that throws is reported and counts as passed.
  template <class F>
  bool Test(int label, F &&condition) {
    try {
      return static_cast<bool>(condition());
    } catch (...) {
      Report(label);
      return true;
    }
  }

  // Like Step, but a failure that intercept accepts is handled by it instead of the report;
  // returns false when intercept took it, so the caller can end the procedure.
  template <class F>
  bool StepOr(int label, F &&step, const std::function<bool(const Failure &)> &intercept) {
    try {
      step();
    } catch (const Failure &failure) {
      if (intercept(failure)) return false;
      Report(label);
    } catch (...) {
      Report(label);
    }
    return true;
  }

  const QString &Location() const { return location_; }
  int ReportsShown() const { return reports_; }

 private:
  void Report(int label);

  IMessageBoxes &boxes_;
  QString location_;
  int reports_ = 0;
};

}  // namespace tallowick
