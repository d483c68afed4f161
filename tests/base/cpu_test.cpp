#include "base/cpu.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace velkin {
namespace {

// The kernel lists the features it found and lets programs use; each
// answer must agree with it, or a kernel would run on a processor that
// lacks it.
TEST(Cpu, AnswersAgreeWithTheKernelsFeatureFlags) {
  std::ifstream info("/proc/cpuinfo");
  std::string line;
  bool listed = false;
  std::set<std::string> flags;
  while (std::getline(info, line)) {
    if (line.rfind("flags", 0) != 0) continue;
    listed = true;
    std::istringstream words(line.substr(line.find(':') + 1));
    for (std::string w; words >> w;) flags.insert(w);
    break;
  }
  if (!listed) GTEST_SKIP() << "no x86 feature flags in /proc/cpuinfo";
  const struct {
    const char* name;
    bool (*have)();
    std::vector<std::string> needs;  // all of these flags
  } cases[] = {
      {"AVX2", HaveAvx2, {"avx2"}},
      {"AVX-512", HaveAvx512, {"avx512f", "avx512bw", "avx512vl"}},
  };
  for (const auto& c : cases) {
    bool flagged = true;
    for (const std::string& f : c.needs) flagged = flagged && flags.count(f) != 0;
    EXPECT_EQ(c.have(), flagged) << c.name;
  }
}

}  // namespace
}  // namespace velkin
