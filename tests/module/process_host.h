// The process call as a host drives it through the built bundle, and the
// same audio rendered by calling a phaser processor's ProcessAudio directly,
// for comparing the two sample for sample.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "framework/contracts/plugin.h"
#include "framework/param/param.h"
#include "framework/process/context.h"
#include "host/host.h"
#include "hostobjects/changes.h"
#include "support/expect_ok.h"
#include "vortalis/processor/edition.h"
#include "vortalis/processor/processor.h"
#include "vst3/vst3.h"

namespace velkin::host::processtest {

// The module, opened once per test binary.
inline Factory& factory() {
  return SharedFactory(VORTALIS_BUNDLE_PATH);
}

// The classes are registered in edition order.
inline ClassID classOf(vortalis::Edition e) {
  auto list = factory().Classes();
  if (!list || list->size() != 5) throw std::runtime_error("expected the five classes");
  return (*list)[e].cid;
}

// One automation point of a block, as the host hands it over.
struct Point {
  uint32_t id;
  int32_t offset;
  double value;
};

// Stereo host buffers for one block, with the records that point at them.
struct Buffers {
  explicit Buffers(int32_t frames)
      : inL(size_t(std::max(frames, 1))),
        inR(inL.size()),
        outL(inL.size(), 7.0f),
        outR(inL.size(), 7.0f) {
    data.processMode = Steinberg_Vst_ProcessModes_kRealtime;
    data.symbolicSampleSize = Steinberg_Vst_SymbolicSampleSizes_kSample32;
    data.numSamples = frames;
    inBus.numChannels = 2;
    inBus.Steinberg_Vst_AudioBusBuffers_channelBuffers32 = inputs;
    outBus.numChannels = 2;
    outBus.Steinberg_Vst_AudioBusBuffers_channelBuffers32 = outputs;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
  }
  Buffers(const Buffers&) = delete;
  Buffers& operator=(const Buffers&) = delete;

  std::vector<float> inL, inR, outL, outR;
  float* inputs[2] = {inL.data(), inR.data()};
  float* outputs[2] = {outL.data(), outR.data()};
  Steinberg_Vst_AudioBusBuffers inBus{}, outBus{};
  Steinberg_Vst_ProcessData data{};
};

// A host's instance of one class: its component and audio faces.
class HostInstance {
 public:
  explicit HostInstance(vortalis::Edition e) {
    auto c = factory().CreateInstance<Steinberg_Vst_IComponent>(classOf(e),
                                                                Steinberg_Vst_IComponent_iid);
    if (!c) throw std::runtime_error(c.error().Message());
    component = *c;
    audio = component.Query<Steinberg_Vst_IAudioProcessor>(Steinberg_Vst_IAudioProcessor_iid);
    controller = component.Query<Steinberg_Vst_IEditController>(Steinberg_Vst_IEditController_iid);
    if (!audio || !controller) throw std::runtime_error("instance without its faces");
  }

  // initialize, setupProcessing, setActive(true), setProcessing(true).
  void Start(double rate, int32_t maxBlock) {
    ASSERT_EQ(component.Vtbl().initialize(component.Get(), nullptr), Steinberg_kResultOk);
    Steinberg_Vst_ProcessSetup setup{Steinberg_Vst_ProcessModes_kRealtime,
                                     Steinberg_Vst_SymbolicSampleSizes_kSample32, maxBlock, rate};
    ASSERT_EQ(audio.Vtbl().setupProcessing(audio.Get(), &setup), Steinberg_kResultOk);
    ASSERT_EQ(component.Vtbl().setActive(component.Get(), 1), Steinberg_kResultOk);
    ASSERT_EQ(audio.Vtbl().setProcessing(audio.Get(), 1), Steinberg_kResultOk);
  }

  Steinberg_tresult Process(Steinberg_Vst_ProcessData* data) {
    return audio.Vtbl().process(audio.Get(), data);
  }

  Ref<Steinberg_Vst_IComponent> component;
  Ref<Steinberg_Vst_IAudioProcessor> audio;
  Ref<Steinberg_Vst_IEditController> controller;
};

// The same edition's processor driven directly: initialized as the bridge
// initializes it (48 kHz with 8192 frames at initialize, then the setup),
// changes applied at their offsets as the host would have them applied.
class DirectInstance {
 public:
  DirectInstance(vortalis::Edition e, double rate, int32_t maxBlock)
      : proc_(vortalis::CreateProcessor(e)),
        automation_(proc_->Offers().automation),
        ctx_(process::NewContext(maxBlock, &proc_->GetParameters())) {
    EXPECT_OK(proc_->Initialize(48000, 8192));
    EXPECT_OK(proc_->Initialize(rate, maxBlock));
    EXPECT_OK(proc_->SetActive(true));
    ctx_->input.Reserve(2);
    ctx_->output.Reserve(2);
    ctx_->sampleRate = rate;
  }

  // One block: points sorted by offset (stable), audio cut at each offset
  // inside the block, points at or past its end applied after the audio.
  void Process(std::vector<float>& inL, std::vector<float>& inR, std::vector<float>& outL,
               std::vector<float>& outR, int32_t frames, std::vector<Point> points) {
    if (points.empty()) {
      run(inL, inR, outL, outR, 0, frames);  // also a block of no frames
      return;
    }
    std::stable_sort(points.begin(), points.end(),
                     [](const Point& a, const Point& b) { return a.offset < b.offset; });
    int32_t done = 0;
    for (const Point& p : points) {
      const int32_t cut = std::clamp(p.offset, 0, frames);
      if (cut > done) {
        run(inL, inR, outL, outR, done, cut);
        done = cut;
      }
      apply(p);
    }
    if (done < frames) run(inL, inR, outL, outR, done, frames);
  }

 private:
  void apply(const Point& p) {
    param::Parameter* param = proc_->GetParameters().Find(p.id);
    if (!param) return;
    param->SetNormalized(p.value);
    if (automation_ && std::isfinite(p.value)) {
      automation_->AutomationParameterChanged(p.id, std::clamp(p.value, 0.0, 1.0));
    }
  }
  void run(std::vector<float>& inL, std::vector<float>& inR, std::vector<float>& outL,
           std::vector<float>& outR, int32_t from, int32_t to) {
    const size_t n = size_t(to - from);
    ctx_->input.Clear();
    ctx_->output.Clear();
    ctx_->input.PushBack(process::Channel(inL.data() + from, n));
    ctx_->input.PushBack(process::Channel(inR.data() + from, n));
    ctx_->output.PushBack(process::Channel(outL.data() + from, n));
    ctx_->output.PushBack(process::Channel(outR.data() + from, n));
    ctx_->SetNumSamples(int32_t(n));
    proc_->ProcessAudio(*ctx_);
  }

  std::unique_ptr<framework::Processor> proc_;
  framework::AutomationParameterProcessor* automation_;
  std::unique_ptr<process::Context> ctx_;
};

// A deterministic test signal: two tones and a little noise.
inline float signal(int64_t i, int channel) {
  uint32_t x = uint32_t(i * 2654435761u + uint32_t(channel) * 40503u);
  x ^= x >> 13;
  x *= 0x5bd1e995u;
  x ^= x >> 15;
  const double noise = (x & 0xFFFF) / 65535.0 - 0.5;
  const double t = double(i) / 48000.0;
  return float(0.4 * std::sin(2 * M_PI * 220 * t + channel) + 0.3 * std::sin(2 * M_PI * 1375 * t) +
               0.1 * noise);
}

}  // namespace velkin::host::processtest
