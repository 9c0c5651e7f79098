// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ErrorReport.h"
#include "fakes/FakePlatform.h"

#include <gtest/gtest.h>
#include <utility>

using namespace tallowick;
using tallowick::test::FakeMessageBoxes;
using tallowick::test::ShownBox;

// The report is the message, CRLF, the location, "at line N", two bare CRs, then the support
// sentence ending in SupportEmail(); the mixed line ends are part of the exact text.
TEST(ErrorReport, TextIsExactByteForByte) {
  // The number passed to the report appears as the line number.
  const QString expected = QStringLiteral("Overflow\r\nin Vasquill2021/08/31.Form1.Form_Load at line 110\r\r") +
                           QStringLiteral("Please email screenshot of this message to ") + SupportEmail();
  EXPECT_EQ(ErrorReportText(loc::kFormLoad, QStringLiteral("Overflow"), 110), expected);
}

// One call shows exactly one box, a warning with that title, whose text begins like
// ErrorReportText's.
TEST(ErrorReport, ShownAsWarningTitledApplicationError) {
  FakeMessageBoxes boxes;
  ShowErrorReport(boxes, loc::kPushButton1, QStringLiteral("D"), 104);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].kind, ShownBox::Warning);
  EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Application Error"));
  EXPECT_TRUE(boxes.shown[0].text.startsWith(
      QStringLiteral("D\r\nin Vasquill2021/08/31.Form1.PushButton1_Click at line 104\r\r")));
}

// Each location ends in a single space, so " at line N" reads correctly after it; the folder-scan
// entry carries a different project prefix from the rest.
TEST(ErrorReport, EveryLocationIsItsExactText) {
  // Written out in full: one trailing space, the folder scan under its own project prefix.
  const std::pair<QString, const char *> cases[] = {
      {loc::kPushButton1, "in Vasquill2021/08/31.Form1.PushButton1_Click "},
      {loc::kPushButton4, "in Vasquill2021/08/31.Form1.PushButton4_Click "},
      {loc::kPushButton6, "in Vasquill2021/08/31.Form1.PushButton6_Click "},
      {loc::kPushButton7, "in Vasquill2021/08/31.Form1.PushButton7_Click "},
      {loc::kPlayTheFile, "in Vasquill2021/08/31.Form1.PlayTheFile "},
      {loc::kPushButton11, "in Vasquill2021/08/31.Form1.PushButton11_Click "},
      {loc::kPushButton5, "in Vasquill2021/08/31.Form1.PushButton5_Click "},
      {loc::kPushButton2, "in Vasquill2021/08/31.Form1.PushButton2_Click "},
      {loc::kGetSubDirectories2016, "in OmbrelTitle2021/08/31.AddFolder.GetSubDirectories2016 "},
      {loc::kPushButton3, "in Vasquill2021/08/31.Form1.PushButton3_Click "},
      {loc::kFormLoad, "in Vasquill2021/08/31.Form1.Form_Load "},
      {loc::kFormQueryUnload, "in Vasquill2021/08/31.Form1.Form_QueryUnload "},
      {loc::kTimer1, "in Vasquill2021/08/31.Form1.Timer1_Timer "},
      {loc::kProcessMessages, "in Vasquill2021/08/31.Form1.ProcessMessages "},
  };
  // Compared as std::string so a mismatch prints both texts readably.
  for (const auto &[location, expected] : cases) EXPECT_EQ(location.toStdString(), expected);
}

// A throw ends only its own step: it is reported once with that step's number, and the next step
// runs.
TEST(ReportingProcedure, FailingStepIsReportedOnceAndLaterStepsRun) {
  FakeMessageBoxes boxes;
  ReportingProcedure proc(boxes, loc::kFormLoad);
  std::vector<int> ran;
  proc.Step(102, [&] { ran.push_back(102); });
  proc.Step(104, [&] {
    throw Failure(QStringLiteral("Type mismatch"), kErrTypeMismatch);
    // Never reached; the missing -1 in ran shows that the rest of a failing step is skipped.
    ran.push_back(-1);
  });
  proc.Step(106, [&] { ran.push_back(106); });
  EXPECT_EQ(ran, (std::vector<int>{102, 106}));
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_TRUE(boxes.shown[0].text.startsWith(
      QStringLiteral("Type mismatch\r\nin Vasquill2021/08/31.Form1.Form_Load at line 104\r\r")));
}

// Failures are reported in the order they happen, one box each; a std::runtime_error is reported
// too, its what() text used as the message.
TEST(ReportingProcedure, TwoFailingStepsGiveTwoReportsInOrder) {
  FakeMessageBoxes boxes;
  ReportingProcedure proc(boxes, loc::kFormQueryUnload);
  proc.Step(100, [] { throw Failure(QStringLiteral("first")); });
  proc.Step(102, [] {});
  proc.Step(118, [] { throw std::runtime_error("second"); });
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_TRUE(boxes.shown[0].text.startsWith(QStringLiteral("first\r\n")));
  EXPECT_TRUE(boxes.shown[0].text.contains(QStringLiteral("at line 100\r\r")));
  EXPECT_TRUE(boxes.shown[1].text.startsWith(QStringLiteral("second\r\n")));
  EXPECT_TRUE(boxes.shown[1].text.contains(QStringLiteral("at line 118\r\r")));
}

// A condition that throws is reported and then counts as true, so the guarded code still runs.
TEST(ReportingProcedure, FailingConditionCountsAsPassed) {
  FakeMessageBoxes boxes;
  ReportingProcedure proc(boxes, loc::kFormLoad);
  bool conditionalRan = false;
  if (proc.Test(106, []() -> bool { throw Failure(QStringLiteral("Bad file name")); })) conditionalRan = true;
  EXPECT_TRUE(conditionalRan);
  EXPECT_EQ(boxes.shown.size(), 1u);
  // A condition that returns false gives false without showing a box.
  EXPECT_FALSE(proc.Test(110, [] { return false; }));
}

// The handler decides: when it takes a failure, StepOr gives false and shows nothing; otherwise
// the failure is reported and StepOr gives true.
TEST(ReportingProcedure, InterceptedFailureEndsWithoutReport) {
  FakeMessageBoxes boxes;
  ReportingProcedure proc(boxes, loc::kPushButton5);
  const auto tooMany = [&](const Failure &f) { return f.Number() == kErrFileNameBufferTooSmall; };
  // The handler only inspects the number here; it shows no box of its own.
  EXPECT_FALSE(proc.StepOr(
      102, [] { throw Failure(QStringLiteral("buffer"), kErrFileNameBufferTooSmall); }, tooMany));
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_TRUE(proc.StepOr(
      104, [] { throw Failure(QStringLiteral("other"), 5); }, tooMany));
  EXPECT_EQ(boxes.shown.size(), 1u);
}
