// The editor's frame cost: timer ticks of an attached view in a private
// Xvfb, idle (nothing changed: events pumped, no paint, no presentation) and
// with a repaint of a 600 x 450 frame on every tick.
#include <benchmark/benchmark.h>

#include <memory>

#include "fake_host.h"
#include "support/xvfb.h"
#include "test_content.h"
#include "ui/editorkit/editorkit.h"
#include "x_host.h"

namespace {

using namespace velkin;
using velkin::editorkit::testing::FakeHost;
using velkin::editorkit::testing::TestContent;

// Session owns what a ticking view needs, from the private server to the view, and Start must
// return true before view or kit is used. Members are destroyed in reverse order, so the view goes
// first, while the content, host, window connection and server still exist.
struct Session {
  std::unique_ptr<velkin::testing::Xvfb> server;
  std::unique_ptr<native::testing::Host> x;
  FakeHost host;
  std::shared_ptr<TestContent> content =
      std::make_shared<TestContent>(framework::EditorSize{600, 450});
  std::unique_ptr<framework::EditorView> view;
  editorkit::Kit* kit = nullptr;

  // A false return follows SkipWithError, so the caller must return before it reads kit or enters
  // its loop.
  bool Start(benchmark::State& state) {
    server = velkin::testing::Xvfb::Start("1024x768x24");
    if (!server) {
      state.SkipWithError("Xvfb did not start");
      return false;
    }
    server->Export();
    x = std::make_unique<native::testing::Host>(server->Display());
    xcb_window_t parent = x->CreateParent(800, 600);
    // Set before Attach because the benchmarks use kit as soon as Start returns. The lambda
    // captures this, so a Session must stay where it was started.
    content->onAttached = [this](editorkit::Kit& k) { kit = &k; };
    editorkit::Options o;
    o.input = native::kInputKeyboard;
    view = editorkit::New(host.Context(), content, o);
    if (Error err = view->Attach(native::kPlatformX11, parent)) {
      state.SkipWithError(err.Message().c_str());
      return false;
    }
    return true;
  }
};

void BM_IdleTicks1000(benchmark::State& state) {
  Session s;
  if (!s.Start(state)) return;
  // Baselines taken after attaching keep the first paints out of the counters, which are totals
  // for the run, not per tick.
  const uint64_t painted = s.kit->Painted(), presented = s.kit->Presented();
  for (auto _ : state) {
    // With 1000 ticks per iteration, a reported millisecond reads as a microsecond per tick.
    for (int i = 0; i < 1000; ++i) s.host.Tick();
  }
  state.counters["paints"] = static_cast<double>(s.kit->Painted() - painted);
  state.counters["presents"] = static_cast<double>(s.kit->Presented() - presented);
}
BENCHMARK(BM_IdleTicks1000)->Unit(benchmark::kMillisecond);

void BM_RepaintTick600x450(benchmark::State& state) {
  Session s;
  if (!s.Start(state)) return;
  s.content->onTick = [](editorkit::Kit& kit) { kit.Invalidate(); };
  for (auto _ : state) s.host.Tick();
}
BENCHMARK(BM_RepaintTick600x450)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
