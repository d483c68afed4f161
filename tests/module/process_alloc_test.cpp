// No heap call and no lock call on the audio thread in steady-state process
// calls of the built bundle, while a user-interface thread edits parameters.
//
// The module carries its own C++ runtime, so its operator new and its mutexes
// are out of our reach; every allocation and every lock it takes still ends
// in a C call (malloc, pthread_mutex_lock, ...), which the shared counter
// replaces and exports, so the module binds to it. Calls are counted per
// thread while a window is open: the user-interface thread's are not.
#include <gtest/gtest.h>

#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "hostobjects/event_list.h"
#include "process_host.h"
#include "support/heap_window.h"

namespace velkin::host::processtest {
namespace {

using velkin::testing::HeapWindow;

constexpr vortalis::Edition kEditions[] = {vortalis::kArchive, vortalis::kRetainedGUI,
                                           vortalis::kRetainedHost, vortalis::kArchive2008,
                                           vortalis::kStudio};

// The counter sees what it must: the test binary's own locks and
// allocations, and the module's, made through its statically linked runtime.
TEST(AudioThreadCounter, SeesDeliberateLocksAndAllocations) {
  if (!HeapWindow::SeesLocks()) GTEST_SKIP() << "the sanitizer owns the allocator and the locks";
  struct Case {
    const char* name;
    std::function<void()> act;
    bool heap;
    bool lock;
  };
  std::mutex mu;
  std::shared_mutex rw;
  pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
  pthread_mutex_t condMu = PTHREAD_MUTEX_INITIALIZER;
  sem_t sem;
  ASSERT_EQ(sem_init(&sem, 0, 1), 0);
  const Case cases[] = {
      {"operator new",
       [] {
         int* volatile p = new int(1);  // volatile: the allocation cannot be elided
         delete p;
       },
       true, false},
      {"std::mutex", [&] { std::lock_guard l(mu); }, false, true},
      {"std::shared_mutex read", [&] { std::shared_lock l(rw); }, false, true},
      {"std::shared_mutex write", [&] { std::unique_lock l(rw); }, false, true},
      {"condition wait",
       [&] {
         pthread_mutex_lock(&condMu);
         timespec t{};
         clock_gettime(CLOCK_REALTIME, &t);
         pthread_cond_timedwait(&cond, &condMu, &t);  // times out at once
         pthread_mutex_unlock(&condMu);
       },
       false, true},
      {"semaphore wait", [&] { sem_wait(&sem); }, false, true},
      // Creating an instance allocates and locks inside the module.
      {"the module", [] { HostInstance inst(vortalis::kRetainedHost); }, true, true},
  };
  for (const Case& c : cases) {
    long heap, locks;
    {
      HeapWindow w;
      c.act();
      heap = w.Count();
      locks = w.Locks();
    }
    EXPECT_EQ(heap > 0, c.heap) << c.name << ": " << heap;
    EXPECT_EQ(locks > 0, c.lock) << c.name << ": " << locks;
  }
  sem_destroy(&sem);
}

// The program-change parameter, found as a host finds it; none for a class
// without a program list.
std::optional<uint32_t> programParameter(HostInstance& host) {
  auto& c = host.controller;
  const int32_t n = c.Vtbl().getParameterCount(c.Get());
  for (int32_t i = 0; i < n; ++i) {
    Steinberg_Vst_ParameterInfo info{};
    if (c.Vtbl().getParameterInfo(c.Get(), i, &info) != Steinberg_kResultOk) continue;
    if (info.flags & Steinberg_Vst_ParameterInfo_ParameterFlags_kIsProgramChange) return info.id;
  }
  return std::nullopt;
}

// Every other parameter of the class, as a host finds them.
std::vector<uint32_t> controlParameters(HostInstance& host) {
  auto& c = host.controller;
  std::vector<uint32_t> ids;
  const int32_t n = c.Vtbl().getParameterCount(c.Get());
  for (int32_t i = 0; i < n; ++i) {
    Steinberg_Vst_ParameterInfo info{};
    if (c.Vtbl().getParameterInfo(c.Get(), i, &info) != Steinberg_kResultOk) continue;
    if (info.flags & Steinberg_Vst_ParameterInfo_ParameterFlags_kIsProgramChange) continue;
    ids.push_back(info.id);
  }
  return ids;
}

TEST(ProcessCall, NoHeapAndNoLockCallsInSteadyState) {
  for (vortalis::Edition e : kEditions) {
    SCOPED_TRACE(int(e));
    HostInstance host(e);
    host.Start(48000, 512);
    const std::optional<uint32_t> program = programParameter(host);
    EXPECT_EQ(program.has_value(), e != vortalis::kArchive2008 && e != vortalis::kStudio);
    const std::vector<uint32_t> controls = controlParameters(host);
    ASSERT_EQ(controls.size(), e == vortalis::kStudio ? 10u : 6u);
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
      for (uint32_t id : controls) {
        changes->Add(id, int32_t((i * 37 + int(id) * 91) % 512), ((i + int(id)) % 11) / 10.0);
      }
      changes->Add(0, 600, 0.5);
      changes->Add(1, int32_t((i * 37 + 91) % 512), 0.25);
      // A program change every few blocks, where the class has programs.
      if (program && i % 3 == 0) changes->Add(*program, int32_t((i * 13) % 512), 0.0);
      for (int k = 0; k < 8; ++k) {
        events->Add(EventList::NoteOn(int32_t((i + k * 61) % 512), int16_t(k), 60, 0.5f));
      }
      transport.projectTimeSamples = int64_t(i) * 512;
      // The musical position the Studio sweep locks to when synced.
      transport.projectTimeMusic =
          double(transport.projectTimeSamples) * transport.tempo / (60 * 48000);
      // Block sizes vary, and every fifth call is a flush of no samples.
      buf.data.numSamples = i % 5 == 4 ? 0 : 1 + (i * 97) % 512;
      return host.Process(&buf.data);
    };
    for (int i = 0; i < 10; ++i) ASSERT_EQ(block(i), Steinberg_kResultOk);

    // The user-interface thread edits the controls (and selects the program)
    // the whole time the audio thread is counted.
    std::atomic<bool> stop{false};
    std::atomic<long> edits{0};
    std::thread ui([&] {
      auto& c = host.controller;
      for (long n = 0; !stop.load(std::memory_order_relaxed); ++n) {
        const uint32_t id = controls[size_t(n) % controls.size()];
        c.Vtbl().setParamNormalized(c.Get(), id, double(n % 17) / 16.0);
        if (program && n % 7 == 0) c.Vtbl().setParamNormalized(c.Get(), *program, 0.0);
        edits.fetch_add(1, std::memory_order_relaxed);
      }
    });
    while (edits.load() == 0) std::this_thread::yield();

    long heap, locks;
    int failures = 0;
    {
      HeapWindow w;
      for (int i = 10; i < 400; ++i) failures += block(i) != Steinberg_kResultOk;
      heap = w.Count();
      locks = w.Locks();
    }
    stop = true;
    ui.join();
    EXPECT_EQ(failures, 0);
    EXPECT_GT(edits.load(), 0);
    EXPECT_EQ(heap, 0);
    EXPECT_EQ(locks, 0);
  }
}

}  // namespace
}  // namespace velkin::host::processtest
