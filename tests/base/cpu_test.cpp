#include "base/cpu.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace velkin {
namespace {

// The kernel lists the features it found and lets programs use; the answer
// must agree with it, or a kernel would run on a processor that lacks it.
TEST(Cpu, Avx2AgreesWithTheKernelsFeatureFlags) {
  std::ifstream info("/proc/cpuinfo");
  std::string line;
  bool listed = false, flagged = false;
  while (std::getline(info, line)) {
    if (line.rfind("flags", 0) != 0) continue;
    listed = true;
    std::istringstream words(line.substr(line.find(':') + 1));
    for (std::string w; words >> w;) flagged = flagged || w == "avx2";
    break;
  }
  if (!listed) GTEST_SKIP() << "no x86 feature flags in /proc/cpuinfo";
  EXPECT_EQ(HaveAvx2(), flagged);
}

}  // namespace
}  // namespace velkin
