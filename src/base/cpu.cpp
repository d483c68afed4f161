#include "base/cpu.h"

namespace velkin {

bool HaveAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  // A function-local static is initialized once, also when several threads
  // ask first together; the explicit init makes the answer right even when
  // the first question comes from another library's static initializer,
  // before the runtime's own has run.
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return have;
#else
  return false;
#endif
}

bool HaveAvx512() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
           __builtin_cpu_supports("avx512vl") != 0;
  }();
  return have;
#else
  return false;
#endif
}

}  // namespace velkin
