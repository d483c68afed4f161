#include "base/image.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace velkin::image {

namespace {

// The large page size of x86-64 and of most arm64 systems. Advice for a
// range that holds no whole large page of another size does nothing.
constexpr uintptr_t kLargePage = uintptr_t{2} << 20;

// Asks for the whole large pages inside [data, data + n) to be backed by
// large pages when first touched; only advice, so a refusal changes nothing.
void AdviseLargePages([[maybe_unused]] uint8_t* data, [[maybe_unused]] size_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const uintptr_t begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t last = (begin + n) & ~(kLargePage - 1);
  if (last > first) {
    (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
#endif
}

}  // namespace

void ZeroPixels(std::vector<uint8_t>& pix, size_t n) {
  if (n > pix.capacity()) {
    // The old storage goes first, so that both are never held at once, and
    // the new is advised before anything touches it.
    std::vector<uint8_t>().swap(pix);
    pix.reserve(n);
    if (n >= 2 * kLargePage) AdviseLargePages(pix.data(), n);
  }
  pix.assign(n, 0);
}

}  // namespace velkin::image
