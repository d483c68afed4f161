// The Studio processor's audio path in steady state, with automation every
// block, the transport playing and stopping, Stages fading, Shape morphing
// and Bypass crossfading: no heap call and no lock.
#include <gtest/gtest.h>

#include "../harness.h"
#include "support/expect_ok.h"
#include "support/heap_window.h"
#include "vortalis/processor/processor.h"
#include "vortalis/processor/processor_studio.h"

namespace vortalis {
namespace {

using window = velkin::testing::HeapWindow;

TEST(StudioAllocations, CounterSeesAnAllocation) {
  long seen;
  {
    window w;
    int* volatile p = new int(3);
    delete p;
    seen = w.Count();
  }
  EXPECT_EQ(seen, 2);
}

TEST(StudioAllocations, NoneAndNoLockWhileProcessing) {
  for (size_t channels : {2u, 1u}) {
    auto proc = CreateProcessor(kStudio);
    Processor& p = *proc;
    ASSERT_OK(proc->Initialize(48000, 512));
    testing::block b(std::vector<size_t>(channels, 512), std::vector<size_t>(channels, 512));
    for (auto& ch : b.in) {
      for (size_t i = 0; i < ch.size(); ++i) ch[i] = static_cast<float>((i * 37 % 101) / 50.0 - 1);
    }
    auto& t = b.ctx().transport;
    t.hasTempo = true;
    t.tempo = 128;
    t.hasMusicalTime = true;
    b.ctx().sampleRate = 48000;
    for (int i = 0; i < 4; ++i) b.run(*proc);

    constexpr uint32_t kIds[] = {kDepthId,  kFeedbackId, kMinId,    kMaxId,   kRateId,
                                 kStagesId, kSyncId,     kSpreadId, kShapeId, kBypassId};
    long seen, locks;
    {
      window w;
      for (int i = 0; i < 400; ++i) {
        // Automation points as the bridge applies them inside processing.
        const uint32_t id = kIds[i % 10];
        const double v = (i % 17) / 16.0;
        p.Parameters().Find(id)->SetNormalized(v);
        p.AutomationParameterChanged(id, v);
        t.isPlaying = (i / 50) % 2 == 0;
        t.projectTimeMusic = i * 1.3;
        b.run(*proc);
      }
      seen = w.Count();
      locks = w.Locks();
    }
    EXPECT_EQ(seen, 0) << channels << " channels";
    EXPECT_EQ(locks, 0) << channels << " channels";
    EXPECT_NE(p.Phase(), 0u);
  }
}

}  // namespace
}  // namespace vortalis
