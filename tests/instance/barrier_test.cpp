// The fault barrier: faults are answered with the call-in's fault value and
// logged once in the fixed format.
#include "instance/barrier.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace velkin::instance {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Resumes one character after each match, so overlapping matches count too: "aa" occurs twice in
  // "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(FaultBarrier, NoFaultPassesTheResultAndLogsNothing) {
  CaptureStderr();
  // The second argument is the fault value. It differs from 42, so the check shows which of the
  // two came back.
  int r = CallIn("Quiet", -7, [] { return 42; });
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(r, 42);
}

TEST(FaultBarrier, StandardExceptionIsLoggedWithItsText) {
  CaptureStderr();
  // The explicit return type is needed: a lambda that only throws would otherwise deduce void.
  int r = CallIn("ComponentSetActive", 1, []() -> int { throw std::runtime_error("boom"); });
  std::string log = GetCapturedStderr();
  EXPECT_EQ(r, 1);
  // Searching backwards from position 0 can match only there, so this is a prefix test that leaves
  // room for the stack lines after the header.
  EXPECT_EQ(log.rfind("velkin: panic in ComponentSetActive: boom\n", 0), 0u) << log;
  EXPECT_EQ(log.back(), '\n');
  EXPECT_EQ(count(log, "velkin: panic in"), 1u);
}

TEST(FaultBarrier, AnyThrownValueIsCaught) {
  CaptureStderr();
  // An int carries no message, so the log falls back to a fixed text.
  double r = CallIn("EditControllerGetParamNormalized", 0.0, []() -> double { throw 17; });
  std::string log = GetCapturedStderr();
  EXPECT_EQ(r, 0.0);
  EXPECT_EQ(log.rfind("velkin: panic in EditControllerGetParamNormalized: unknown exception\n", 0),
            0u)
      << log;
}

// The barrier stops the exception but rolls nothing back: output written before the throw stays
// visible to the caller.
TEST(FaultBarrier, VoidCallInKeepsWhatWasWritten) {
  int written = 0;
  CaptureStderr();
  CallInVoid("GetFactoryInfo", [&] {
    written = 1;
    throw std::logic_error("half way");
  });
  std::string log = GetCapturedStderr();
  EXPECT_EQ(written, 1);
  EXPECT_EQ(log.rfind("velkin: panic in GetFactoryInfo: half way\n", 0), 0u) << log;
}

TEST(FaultBarrier, LogCarriesACallStack) {
  CaptureStderr();
  CallInVoid("Deep", [] { throw std::runtime_error("x"); });
  std::string log = GetCapturedStderr();
  // Header line, then at least one frame line, then the closing newline.
  std::string header = "velkin: panic in Deep: x\n";
  ASSERT_GT(log.size(), header.size() + 1);
  EXPECT_NE(log.substr(header.size()), "\n");
}

TEST(FaultBarrier, NextCallAfterAFaultWorks) {
  CaptureStderr();
  int first = CallIn("Flaky", -1, []() -> int { throw std::runtime_error("once"); });
  int second = CallIn("Flaky", -1, [] { return 5; });
  // Ends the capture begun above; the log text is not needed here.
  GetCapturedStderr();
  EXPECT_EQ(first, -1);
  EXPECT_EQ(second, 5);
}

}  // namespace
}  // namespace velkin::instance
