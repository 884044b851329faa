#pragma once

namespace veltrix::ups::base {

// The self-test results of Ups::GetTestResult. They are the values of the
// Test usage of the USB HID Power Device class; serial UPS kinds map their
// own answers onto them.
struct TestResult {
  static constexpr int kPassed = 1;
  static constexpr int kPassedWithWarning = 2;
  static constexpr int kFailed = 3;
  static constexpr int kAborted = 4;
  static constexpr int kInProgress = 5;
  static constexpr int kNoTestRun = 6;
};

}  // namespace veltrix::ups::base
