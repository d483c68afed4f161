// Counts heap allocations made on the calling thread while a window is open,
// by replacing the global allocation functions of this test binary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "harness.h"
#include "vortalis/processor.h"

namespace {

thread_local bool counting = false;
thread_local long allocations = 0;

void* allocate(std::size_t size, std::size_t align = 0) {
  if (counting) ++allocations;
  if (size == 0) size = 1;
  void* p = align > alignof(std::max_align_t)
                ? std::aligned_alloc(align, (size + align - 1) / align * align)
                : std::malloc(size);
  if (!p) throw std::bad_alloc();
  return p;
}

void release(void* p) noexcept {
  if (counting && p) ++allocations;  // a free on the audio path counts as well
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) {
  return allocate(n);
}
void* operator new[](std::size_t n) {
  return allocate(n);
}
void* operator new(std::size_t n, std::align_val_t a) {
  return allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return allocate(n, static_cast<std::size_t>(a));
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept {
  release(p);
}
void operator delete[](void* p) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  release(p);
}

namespace vortalis {
namespace {

struct window {
  window() {
    allocations = 0;
    counting = true;
  }
  ~window() { counting = false; }
  long count() const { return allocations; }
};

TEST(AllocationCounter, SeesAllocations) {
  long seen;
  {
    window w;
    delete new int(3);
    seen = w.count();
  }
  EXPECT_EQ(seen, 2);  // the counter itself works: one new, one delete
}

TEST(ProcessAudioAllocations, NoneInSteadyState) {
  for (edition e : {archive, retainedGUI, retainedHost, archive2008}) {
    auto proc = CreateProcessor(e);
    processor& p = *phaserOf(proc.get());
    auto* automation = dynamic_cast<framework::AutomationParameterProcessor*>(proc.get());
    ASSERT_NE(automation, nullptr);
    ASSERT_FALSE(proc->Initialize(48000, 512));
    testing::block b(512);
    for (auto& ch : b.in) {
      for (size_t i = 0; i < ch.size(); ++i) ch[i] = static_cast<float>((i * 37 % 101) / 50.0 - 1);
    }
    // The editor's exact edit is made before the window: it is an editor-thread action.
    p.editFrequency2008(maxID, 0.3);
    for (int i = 0; i < 4; ++i) b.run(*proc);

    long seen;
    {
      window w;
      for (int i = 0; i < 200; ++i) {
        // Automation points as the bridge applies them inside processing.
        const uint32_t id = static_cast<uint32_t>(i % controlCount);
        const double v = (i % 17) / 16.0;
        p.Control(id).SetNormalized(v);
        automation->AutomationParameterChanged(id, v);
        b.run(*proc);
      }
      seen = w.count();
    }
    EXPECT_EQ(seen, 0) << "edition " << static_cast<int>(e);
    EXPECT_NE(p.Phase(), 0u);
  }
}

}  // namespace
}  // namespace vortalis
