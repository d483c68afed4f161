// Counts heap allocations made on the calling thread while a window is open,
// by replacing the global allocation functions of this test binary.
#include <gtest/gtest.h>

#include "../harness.h"
#include "support/expect_ok.h"
#include "support/heap_window.h"
#include "vortalis/processor/processor.h"

namespace vortalis {
namespace {

using window = velkin::testing::HeapWindow;

TEST(AllocationCounter, SeesAllocations) {
  long seen;
  {
    window w;
    // Through a volatile pointer: a visible new/delete pair may be elided.
    int* volatile p = new int(3);
    delete p;
    seen = w.Count();
  }
  EXPECT_EQ(seen, 2);  // the counter itself works: one new, one delete
}

TEST(ProcessAudioAllocations, NoneInSteadyState) {
  for (Edition e : {kArchive, kRetainedGUI, kRetainedHost, kArchive2008}) {
    auto proc = CreateProcessor(e);
    Processor& p = *proc;
    auto* automation = dynamic_cast<framework::AutomationParameterProcessor*>(proc.get());
    ASSERT_NE(automation, nullptr);
    ASSERT_OK(proc->Initialize(48000, 512));
    testing::block b(512);
    for (auto& ch : b.in) {
      for (size_t i = 0; i < ch.size(); ++i) ch[i] = static_cast<float>((i * 37 % 101) / 50.0 - 1);
    }
    // The editor's exact edit is made before the window: it is an editor-thread action.
    p.EditFrequency2008(kMaxId, 0.3);
    for (int i = 0; i < 4; ++i) b.run(*proc);

    long seen;
    {
      window w;
      for (int i = 0; i < 200; ++i) {
        // Automation points as the bridge applies them inside processing.
        const uint32_t id = static_cast<uint32_t>(i % kControlCount);
        const double v = (i % 17) / 16.0;
        p.Control(id).SetNormalized(v);
        automation->AutomationParameterChanged(id, v);
        b.run(*proc);
      }
      seen = w.Count();
    }
    EXPECT_EQ(seen, 0) << "edition " << static_cast<int>(e);
    EXPECT_NE(p.Phase(), 0u);
  }
}

}  // namespace
}  // namespace vortalis
