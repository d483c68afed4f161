// The whole phaser editor through its kit, attached to a host's window on a
// private Xvfb, ticked as a host's run loop ticks it: one parameter (Depth)
// moving at scales 1, 2 and 3 against copying the whole still frame in the
// same run, only the sweep's phase moving, nothing changing, the host's
// window unmapped with Depth moving, and the first frame after attaching
// and after a scale change. Each tick case also reports what the editor's
// connection wrote to the server per tick ("xbytes": none means no request,
// read without sending one) and the round trips its pumps made ("syncs").
// Each case runs for the Studio editor too ("studio:1"), with Spread setting
// the channels apart so that its screen draws both channels' curves.
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "../tests/vortalis/harness.h"
#include "framework/editor/editor.h"
#include "panelkit/editor.h"
#include "support/processor_parameters.h"
#include "support/xvfb.h"
#include "ui/editorkit/editorkit.h"
#include "ui/native/native.h"
#include "vortalis/editor/editor.h"
#include "vortalis/processor/processor.h"
#include "vortalis/processor/processor_studio.h"
#include "vortalis/response/geometry.h"
#include "x11_window_access.h"
#include "x_host.h"

namespace {

namespace framework = velkin::framework;
namespace panelkit = velkin::panelkit;
using namespace vortalis;

velkin::testing::Xvfb* Server() {
  return velkin::testing::SharedXvfb("3000x2000x24");
}

struct Session {
  std::unique_ptr<velkin::native::testing::Host> x;
  xcb_window_t parent = 0;
  std::unique_ptr<Processor> p = CreateProcessor(kRetainedGUI);
  std::unique_ptr<framework::EditorView> view;
  std::shared_ptr<panelkit::Editor> adapter;
  framework::TickFunc tick;
  vortalis::testing::block audio{512};
  double depth = 0;
  std::optional<framework::EditorSize> requested;

  ~Session() {
    if (view) view->Remove();
    view.reset();
    if (x && parent != 0) x->Destroy(parent);
  }

  // Opens the released editor, or the Studio one when studio is set.
  bool Start(benchmark::State& state, double scale, bool studio) {
    if (studio) {
      p = CreateProcessor(kStudio);
      p->GetParameters().Get(kSpreadId)->SetNormalized(0.5);
    }
    if (!velkin::testing::Xvfb::Installed() || Server() == nullptr) {
      state.SkipWithError("Xvfb did not start");
      return false;
    }
    Server()->Export();
    x = std::make_unique<velkin::native::testing::Host>(Server()->Display());
    parent = x->CreateParent(2400, 1600);
    (void)p->Initialize(44100, 512);
    if (!Open(state)) return false;
    if (scale != 1 && !Scale(state, scale)) return false;
    Settle();
    return true;
  }
  bool Open(benchmark::State& state) {
    framework::EditorHooks hooks;
    hooks.startTimer = [this](std::chrono::nanoseconds,
                              framework::TickFunc t) -> velkin::Result<framework::StopFunc> {
      tick = std::move(t);
      return framework::StopFunc([this] { tick = nullptr; });
    };
    // The host grants a size the view asks for by resizing it, as a host's
    // resizeView does with onSize.
    hooks.resize = [this](framework::EditorSize size) -> velkin::Error {
      requested = size;
      return {};
    };
    view = panelkit::NewEditor(
        framework::EditorContext(std::make_shared<velkin::testing::ProcessorParameters>(*p), hooks),
        panelkit::SourceOf(p->GetParameters()), EditorLayout(*p, [] {}), &adapter);
    if (!view) {
      state.SkipWithError("no editor");
      return false;
    }
    if (velkin::Error err = view->Attach(velkin::native::kPlatformX11, parent)) {
      state.SkipWithError(err.Message().c_str());
      return false;
    }
    return true;
  }
  bool Scale(benchmark::State& state, double scale) {
    auto* s = dynamic_cast<framework::ScalableEditor*>(view.get());
    requested.reset();
    if (s == nullptr || s->SetScaleFactor(static_cast<float>(scale))) {
      state.SkipWithError("scale refused");
      return false;
    }
    if (requested && view->Resize(*requested)) {
      state.SkipWithError("resize refused");
      return false;
    }
    return true;
  }
  // Lets the window's first events (map, expose, configure) arrive and pass.
  void Settle() {
    for (int i = 0; i < 8; ++i) {
      x->Sync();
      if (tick) tick();
    }
  }
  void Tick() {
    if (tick) tick();
  }
  void MoveDepth() {
    depth = depth >= 0.95 ? 0.05 : depth + 0.013;
    p->GetParameters().Get(kDepthId)->SetNormalized(depth);
  }
  xcb_connection_t* Conn() const {
    velkin::editorkit::Kit* kit = adapter ? adapter->AttachedKit() : nullptr;
    velkin::native::Window* w = kit ? kit->Window() : nullptr;
    return w && Backend(*w) ? Backend(*w).Display().conn : nullptr;
  }
  // The bytes the connection wrote, queued ones included; sends nothing.
  uint64_t Written() const {
    xcb_connection_t* c = Conn();
    if (!c) return 0;
    xcb_flush(c);
    return xcb_total_written(c);
  }
  int Syncs() const {
    velkin::editorkit::Kit* kit = adapter ? adapter->AttachedKit() : nullptr;
    velkin::native::Window* w = kit ? kit->Window() : nullptr;
    return w && Backend(*w) ? Backend(*w).Stats().syncs : 0;
  }
  size_t FrameBytes() const {
    velkin::editorkit::Kit* kit = adapter ? adapter->AttachedKit() : nullptr;
    velkin::native::Window* w = kit ? kit->Window() : nullptr;
    if (!w) return 0;
    const velkin::native::Size s = w->Size();
    return static_cast<size_t>(s.width) * s.height * 4;
  }
};

// Counters shared by the tick cases: X requests, paints and presentations per tick.
struct Counts {
  explicit Counts(const Session& s) : s_(s) {
    kit_ = s.adapter->AttachedKit();
    written_ = s.Written();
    syncs_ = s.Syncs();
    painted_ = kit_->Painted();
    presented_ = kit_->Presented();
  }
  void Report(benchmark::State& state) const {
    const double n = static_cast<double>(state.iterations());
    if (n == 0) return;
    state.counters["xbytes"] = static_cast<double>(s_.Written() - written_) / n;
    state.counters["syncs"] = static_cast<double>(s_.Syncs() - syncs_) / n;
    state.counters["paints"] = static_cast<double>(kit_->Painted() - painted_) / n;
    state.counters["presents"] = static_cast<double>(kit_->Presented() - presented_) / n;
  }

 private:
  const Session& s_;
  velkin::editorkit::Kit* kit_ = nullptr;
  uint64_t written_ = 0;
  int syncs_ = 0;
  uint64_t painted_ = 0;
  uint64_t presented_ = 0;
};

// Depth moves by a step on every tick; audio runs between ticks.
void BM_DepthTick(benchmark::State& state) {
  Session s;
  if (!s.Start(state, static_cast<double>(state.range(0)), state.range(1) != 0)) return;
  Counts counts(s);
  for (auto _ : state) {
    state.PauseTiming();
    s.audio.run(*s.p);
    state.ResumeTiming();
    s.MoveDepth();
    s.Tick();
  }
  counts.Report(state);
}
BENCHMARK(BM_DepthTick)
    ->ArgNames({"scale", "studio"})
    ->ArgsProduct({{1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The floor any repainting tick is compared with: copying the whole still frame.
void BM_WholeFrameCopy(benchmark::State& state) {
  Session s;
  if (!s.Start(state, static_cast<double>(state.range(0)), false)) return;
  std::vector<uint8_t> from(s.FrameBytes(), 7), to(s.FrameBytes());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), to.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WholeFrameCopy)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

// Audio runs between ticks: only the sweep's phase moves.
void BM_PhaseTick(benchmark::State& state) {
  Session s;
  if (!s.Start(state, static_cast<double>(state.range(0)), state.range(1) != 0)) return;
  Counts counts(s);
  for (auto _ : state) {
    state.PauseTiming();
    s.audio.run(*s.p);
    state.ResumeTiming();
    s.Tick();
  }
  counts.Report(state);
}
BENCHMARK(BM_PhaseTick)
    ->ArgNames({"scale", "studio"})
    ->ArgsProduct({{1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// No audio, nothing changing.
void BM_IdleTick(benchmark::State& state) {
  Session s;
  if (!s.Start(state, 2, state.range(0) != 0)) return;
  Counts counts(s);
  for (auto _ : state) s.Tick();
  counts.Report(state);
}
BENCHMARK(BM_IdleTick)->ArgName("studio")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The host unmapped its window, the view still attached; Depth moves and audio runs.
void BM_HiddenTick(benchmark::State& state) {
  Session s;
  if (!s.Start(state, 2, state.range(0) != 0)) return;
  xcb_unmap_window(s.x->Conn(), s.parent);
  s.x->Sync();
  s.Settle();
  Counts counts(s);
  for (auto _ : state) {
    state.PauseTiming();
    s.audio.run(*s.p);
    state.ResumeTiming();
    s.MoveDepth();
    s.Tick();
  }
  counts.Report(state);
}
BENCHMARK(BM_HiddenTick)->ArgName("studio")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// From a new view to attached() returning (the first frame is presented there).
void BM_AttachFirstFrame(benchmark::State& state) {
  Session s;
  if (!s.Start(state, 1, state.range(1) != 0)) return;
  s.view->Remove();
  s.view.reset();
  s.adapter.reset();
  const double scale = static_cast<double>(state.range(0));
  for (auto _ : state) {
    if (!s.Open(state)) return;
    if (scale != 1 && !s.Scale(state, scale)) return;
    s.Tick();
    state.PauseTiming();
    s.view->Remove();
    s.view.reset();
    s.adapter.reset();
    s.x->Sync();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AttachFirstFrame)
    ->ArgNames({"scale", "studio"})
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// A scale change and the tick that shows its first frame, alternating 2 and 3.
void BM_RescaleFirstFrame(benchmark::State& state) {
  Session s;
  if (!s.Start(state, 2, state.range(0) != 0)) return;
  bool three = false;
  for (auto _ : state) {
    three = !three;
    if (!s.Scale(state, three ? 3 : 2)) return;
    s.Tick();
  }
}
BENCHMARK(BM_RescaleFirstFrame)->ArgName("studio")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
