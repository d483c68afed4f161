// What the host bridge adds to the phaser: the whole process call of the
// built bundle (C face, instance lookup, context preparation, buffer
// mapping, changes and events) against ProcessAudio called directly on the
// same edition, at 32- and 512-frame stereo blocks. The "per_frame" counter
// is the time per stereo frame.
//
// Arguments: edition (0..3), frames per block.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "framework/param/param.h"
#include "framework/process/context.h"
#include "host/host.h"
#include "hostobjects/changes.h"
#include "vortalis/processor/processor.h"

namespace {

using velkin::host::Factory;
using velkin::host::Ref;

// Both benchmarks announce this as the largest block and size their buffers by it, so no frame
// count in editions may exceed it.
constexpr int kMaxFrames = 512;
constexpr double kRate = 48000;

Factory& factory() {
  return velkin::host::SharedFactory(VORTALIS_BUNDLE_PATH);
}

// The rate flag multiplies frames by the iteration count and divides by the time, and kInvert
// turns that into seconds per frame. A 512-frame block that takes 5.12 microseconds reports 10
// nanoseconds. A frame counts once, not once per channel.
void perFrame(benchmark::State& state, int64_t frames) {
  state.counters["per_frame"] = benchmark::Counter(
      static_cast<double>(frames),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The fixed seed gives both benchmarks the same input. One generator fills the channels in turn,
// so left and right differ.
struct noise {
  std::array<std::vector<float>, 2> in, out;
  noise() {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-1, 1);
    for (int ch = 0; ch < 2; ++ch) {
      in[ch].resize(kMaxFrames);
      out[ch].resize(kMaxFrames);
      for (float& s : in[ch]) s = d(rng);
    }
  }
};

// ProcessAudio alone, as the bridge initializes the processor.
void BM_ProcessAudio(benchmark::State& state) {
  const auto e = static_cast<vortalis::Edition>(state.range(0));
  const auto frames = static_cast<int32_t>(state.range(1));
  auto p = vortalis::CreateProcessor(e);
  // A true result is an error here, and aborting avoids timing a processor that did not start.
  if (p->Initialize(kRate, kMaxFrames) || p->SetActive(true)) std::abort();
  auto ctx = velkin::process::NewContext(kMaxFrames, &p->GetParameters());
  ctx->input.Reserve(2);
  ctx->output.Reserve(2);
  ctx->sampleRate = kRate;
  noise n;
  for (auto _ : state) {
    // PushBack appends, so without clearing, the channel lists would grow by two on every block.
    ctx->input.Clear();
    ctx->output.Clear();
    for (int ch = 0; ch < 2; ++ch) {
      ctx->input.PushBack({n.in[ch].data(), size_t(frames)});
      ctx->output.PushBack({n.out[ch].data(), size_t(frames)});
    }
    ctx->SetNumSamples(frames);
    p->ProcessAudio(*ctx);
    benchmark::DoNotOptimize(n.out[0].data());
    benchmark::ClobberMemory();
  }
  perFrame(state, frames);
}

// The host's process call on the bundle's audio face.
void BM_ProcessCall(benchmark::State& state) {
  // The same argument is cast to an Edition in BM_ProcessAudio and indexes the class list here, so
  // the two compare like with like only while the bundle lists its classes in edition order.
  const auto e = static_cast<size_t>(state.range(0));
  const auto frames = static_cast<int32_t>(state.range(1));
  auto classes = factory().Classes();
  if (!classes || classes->size() <= e) std::abort();
  auto c = factory().CreateInstance<Steinberg_Vst_IComponent>((*classes)[e].cid,
                                                              Steinberg_Vst_IComponent_iid);
  if (!c) std::abort();
  Ref<Steinberg_Vst_IComponent> component = *c;
  auto audio = component.Query<Steinberg_Vst_IAudioProcessor>(Steinberg_Vst_IAudioProcessor_iid);
  Steinberg_Vst_ProcessSetup setup{Steinberg_Vst_ProcessModes_kRealtime,
                                   Steinberg_Vst_SymbolicSampleSizes_kSample32, kMaxFrames, kRate};
  // The order matters: setup has to come after initialize and before activation, and processing is
  // switched on last. The || chain stops at the first call that fails.
  if (component.Vtbl().initialize(component.Get(), nullptr) != Steinberg_kResultOk ||
      audio.Vtbl().setupProcessing(audio.Get(), &setup) != Steinberg_kResultOk ||
      component.Vtbl().setActive(component.Get(), 1) != Steinberg_kResultOk ||
      audio.Vtbl().setProcessing(audio.Get(), 1) != Steinberg_kResultOk) {
    std::abort();
  }
  noise n;
  // The bus structures keep pointers to these arrays, and data points to the buses, so they must
  // all outlive the loop.
  float* ins[2] = {n.in[0].data(), n.in[1].data()};
  float* outs[2] = {n.out[0].data(), n.out[1].data()};
  Steinberg_Vst_AudioBusBuffers inBus{}, outBus{};
  inBus.numChannels = outBus.numChannels = 2;
  inBus.Steinberg_Vst_AudioBusBuffers_channelBuffers32 = ins;
  outBus.Steinberg_Vst_AudioBusBuffers_channelBuffers32 = outs;
  // A host hands over its (empty) change list and a transport every block.
  auto changes = velkin::host::ParameterChanges::New();
  Steinberg_Vst_ProcessContext transport{};
  // The tempo flag marks the tempo field as valid; without it the 120 below would not count.
  transport.state = Steinberg_Vst_ProcessContext_StatesAndFlags_kPlaying |
                    Steinberg_Vst_ProcessContext_StatesAndFlags_kTempoValid;
  transport.tempo = 120;
  Steinberg_Vst_ProcessData data{};
  data.processMode = Steinberg_Vst_ProcessModes_kRealtime;
  data.symbolicSampleSize = Steinberg_Vst_SymbolicSampleSizes_kSample32;
  data.numSamples = frames;
  data.numInputs = data.numOutputs = 1;
  data.inputs = &inBus;
  data.outputs = &outBus;
  data.inputParameterChanges = changes->Changes();
  data.processContext = &transport;
  // The same block description is handed over every time, so the loop times little beyond the
  // process call itself.
  for (auto _ : state) {
    if (audio.Vtbl().process(audio.Get(), &data) != Steinberg_kResultOk) std::abort();
    benchmark::DoNotOptimize(n.out[0].data());
    benchmark::ClobberMemory();
  }
  perFrame(state, frames);
}

// Registers editions 1 and 2 with 32 and 512 frames, four cases in all. Applying it to both
// benchmarks gives each direct case a bridge case with the same arguments, and the difference
// between the two is the bridge's cost.
void editions(benchmark::internal::Benchmark* b) {
  for (int e : {1, 2}) {
    for (int frames : {32, 512}) b->Args({e, frames});
  }
}

BENCHMARK(BM_ProcessAudio)->Apply(editions);
BENCHMARK(BM_ProcessCall)->Apply(editions);

}  // namespace

BENCHMARK_MAIN();
