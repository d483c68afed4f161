// No heap traffic in steady-state process calls of the built bundle.
//
// The module carries its own C++ runtime, so its operator new is out of our
// reach; every allocation it makes still ends in the C allocator, which this
// binary replaces (and exports, so the module binds to it). Calls are counted
// per thread while a window is open.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "hostobjects/events.h"
#include "process_host.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VORTALIS_OWN_MALLOC 0  // the sanitizers own the allocator
#else
#define VORTALIS_OWN_MALLOC 1
#endif

namespace {
thread_local bool counting = false;
thread_local long allocations = 0;
inline void count() {
  if (counting) ++allocations;
}
}  // namespace

#if VORTALIS_OWN_MALLOC
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
  count();
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
  count();
  return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
  count();
  return __libc_realloc(p, n);
}
void free(void* p) {
  if (p) count();  // releasing on the audio thread is heap traffic too
  __libc_free(p);
}
void* aligned_alloc(size_t align, size_t n) {
  count();
  return __libc_memalign(align, n);
}
void* memalign(size_t align, size_t n) {
  count();
  return __libc_memalign(align, n);
}
int posix_memalign(void** out, size_t align, size_t n) {
  count();
  void* p = __libc_memalign(align, n);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
}
#endif

namespace velkin::host::processtest {
namespace {

struct window {
  window() {
    allocations = 0;
    counting = true;
  }
  ~window() { counting = false; }
  long count() const { return allocations; }
};

TEST(AllocationCounter, SeesTheModulesAllocations) {
#if !VORTALIS_OWN_MALLOC
  GTEST_SKIP() << "the sanitizer's allocator is in place";
#endif
  long seen;
  {
    window w;
    // Creating an instance allocates inside the module.
    HostInstance inst(vortalis::retainedHost);
    seen = w.count();
  }
  EXPECT_GT(seen, 0);
}

TEST(ProcessAllocations, NoneInSteadyState) {
#if !VORTALIS_OWN_MALLOC
  GTEST_SKIP() << "the sanitizer's allocator is in place";
#endif
  for (vortalis::edition e :
       {vortalis::archive, vortalis::retainedGUI, vortalis::retainedHost, vortalis::archive2008}) {
    SCOPED_TRACE(int(e));
    HostInstance host(e);
    host.Start(48000, 512);
    auto changes = ParameterChanges::New(8, 64);
    auto events = EventList::New(64);
    auto output = EventList::New(64);
    Steinberg_Vst_ProcessContext transport{};
    transport.state = Steinberg_Vst_ProcessContext_StatesAndFlags_kPlaying |
                      Steinberg_Vst_ProcessContext_StatesAndFlags_kTempoValid |
                      Steinberg_Vst_ProcessContext_StatesAndFlags_kProjectTimeMusicValid;
    transport.tempo = 120;
    Buffers buf(512);
    for (size_t i = 0; i < buf.inL.size(); ++i) {
      buf.inL[i] = signal(int64_t(i), 0);
      buf.inR[i] = signal(int64_t(i), 1);
    }
    buf.data.inputParameterChanges = changes->Changes();
    buf.data.inputEvents = events->List();
    buf.data.outputEvents = output->List();
    buf.data.processContext = &transport;

    auto block = [&](int i) {
      changes->Clear();
      events->Clear();
      output->Clear();
      // Changes on every control, two at one offset, one beyond the block.
      for (uint32_t id = 0; id < 6; ++id) {
        changes->Add(id, int32_t((i * 37 + int(id) * 91) % 512), ((i + int(id)) % 11) / 10.0);
      }
      changes->Add(0, 600, 0.5);
      changes->Add(1, int32_t((i * 37 + 91) % 512), 0.25);
      for (int k = 0; k < 8; ++k) {
        events->Add(EventList::NoteOn(int32_t((i + k * 61) % 512), int16_t(k), 60, 0.5f));
      }
      transport.projectTimeSamples = int64_t(i) * 512;
      buf.data.numSamples = 1 + (i * 97) % 512;  // block sizes vary too
      return host.Process(&buf.data);
    };
    for (int i = 0; i < 8; ++i) ASSERT_EQ(block(i), Steinberg_kResultOk);

    long seen;
    int failures = 0;
    {
      window w;
      for (int i = 8; i < 300; ++i) failures += block(i) != Steinberg_kResultOk;
      seen = w.count();
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(seen, 0);
  }
}

}  // namespace
}  // namespace velkin::host::processtest
