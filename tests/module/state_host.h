// A host's view of one Vortalis instance in the built bundle, for the state
// tests: the three faces a host holds, processing at a fixed setup, and the
// state calls over host memory streams.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "hostobjects/changes.h"
#include "hostobjects/stream.h"
#include "vst3/vst3.h"

namespace velkin::host::statetest {

inline constexpr double sampleRate = 48000;
inline constexpr int32_t blockSize = 256;

// The module, opened once per test binary (a module initialises once per
// process anyway).
inline Factory& factory() {
  return SharedFactory(VORTALIS_BUNDLE_PATH);
}

inline std::vector<ClassInfo> classes() {
  auto list = factory().Classes();
  if (!list) throw std::runtime_error(list.error().Message());
  return *list;
}

class instance {
 public:
  explicit instance(const ClassInfo& cls) : name(cls.name) {
    auto c =
        factory().CreateInstance<Steinberg_Vst_IComponent>(cls.cid, Steinberg_Vst_IComponent_iid);
    if (!c) throw std::runtime_error(c.error().Message());
    component = *c;
    audio = component.Query<Steinberg_Vst_IAudioProcessor>(Steinberg_Vst_IAudioProcessor_iid);
    controller = component.Query<Steinberg_Vst_IEditController>(Steinberg_Vst_IEditController_iid);
    if (!audio || !controller) throw std::runtime_error("instance without its faces");
    EXPECT_EQ(component.Vtbl().initialize(component.Get(), nullptr), Steinberg_kResultOk);
  }

  // setupProcessing at the fixed rate and block size (which also resets the
  // engine), then active and processing.
  void start() {
    Steinberg_Vst_ProcessSetup setup{Steinberg_Vst_ProcessModes_kRealtime,
                                     Steinberg_Vst_SymbolicSampleSizes_kSample32, blockSize,
                                     sampleRate};
    ASSERT_EQ(audio.Vtbl().setupProcessing(audio.Get(), &setup), Steinberg_kResultOk);
    ASSERT_EQ(component.Vtbl().setActive(component.Get(), 1), Steinberg_kResultOk);
    ASSERT_EQ(audio.Vtbl().setProcessing(audio.Get(), 1), Steinberg_kResultOk);
  }
  void stop() {
    ASSERT_EQ(audio.Vtbl().setProcessing(audio.Get(), 0), Steinberg_kResultOk);
    ASSERT_EQ(component.Vtbl().setActive(component.Get(), 0), Steinberg_kResultOk);
  }

  // One stereo block of `in` (both channels the same), with optional
  // parameter changes; returns left then right output.
  std::vector<float> process(const std::vector<float>& in, ParameterChanges* changes = nullptr) {
    const auto n = static_cast<int32_t>(in.size());
    std::vector<float> inL(in), inR(in), outL(in.size(), 7.0f), outR(in.size(), 7.0f);
    float* inputs[2] = {inL.data(), inR.data()};
    float* outputs[2] = {outL.data(), outR.data()};
    Steinberg_Vst_AudioBusBuffers inBus{};
    inBus.numChannels = 2;
    inBus.Steinberg_Vst_AudioBusBuffers_channelBuffers32 = inputs;
    Steinberg_Vst_AudioBusBuffers outBus{};
    outBus.numChannels = 2;
    outBus.Steinberg_Vst_AudioBusBuffers_channelBuffers32 = outputs;
    Steinberg_Vst_ProcessData data{};
    data.processMode = Steinberg_Vst_ProcessModes_kRealtime;
    data.symbolicSampleSize = Steinberg_Vst_SymbolicSampleSizes_kSample32;
    data.numSamples = n;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.inputParameterChanges = changes ? changes->Changes() : nullptr;
    EXPECT_EQ(audio.Vtbl().process(audio.Get(), &data), Steinberg_kResultOk);
    outL.insert(outL.end(), outR.begin(), outR.end());
    return outL;
  }

  // The component's saved state (the test fails on a refused save).
  std::vector<uint8_t> getState() {
    auto s = MemoryStream::New();
    EXPECT_EQ(component.Vtbl().getState(component.Get(), s->Stream()), Steinberg_kResultOk);
    return s->Bytes();
  }
  std::vector<uint8_t> getControllerState() {
    auto s = MemoryStream::New();
    EXPECT_EQ(controller.Vtbl().getState(controller.Get(), s->Stream()), Steinberg_kResultOk);
    return s->Bytes();
  }
  Steinberg_tresult setState(const std::vector<uint8_t>& bytes) {
    auto s = MemoryStream::New(bytes);
    return component.Vtbl().setState(component.Get(), s->Stream());
  }
  Steinberg_tresult setComponentState(const std::vector<uint8_t>& bytes) {
    auto s = MemoryStream::New(bytes);
    return controller.Vtbl().setComponentState(controller.Get(), s->Stream());
  }
  Steinberg_tresult setControllerState(const std::vector<uint8_t>& bytes) {
    auto s = MemoryStream::New(bytes);
    return controller.Vtbl().setState(controller.Get(), s->Stream());
  }

  Steinberg_tresult set(Steinberg_Vst_ParamID id, double v) {
    return controller.Vtbl().setParamNormalized(controller.Get(), id, v);
  }
  double get(Steinberg_Vst_ParamID id) {
    return controller.Vtbl().getParamNormalized(controller.Get(), id);
  }
  std::vector<Steinberg_Vst_ParamID> ids() {
    std::vector<Steinberg_Vst_ParamID> out;
    const int32_t n = controller.Vtbl().getParameterCount(controller.Get());
    for (int32_t i = 0; i < n; ++i) {
      Steinberg_Vst_ParameterInfo info{};
      EXPECT_EQ(controller.Vtbl().getParameterInfo(controller.Get(), i, &info),
                Steinberg_kResultOk);
      out.push_back(info.id);
    }
    return out;
  }
  // Every parameter's normalized value as its bit pattern, in registry order.
  std::vector<uint64_t> valueBits() {
    std::vector<uint64_t> out;
    for (Steinberg_Vst_ParamID id : ids()) out.push_back(std::bit_cast<uint64_t>(get(id)));
    return out;
  }

  std::string name;
  Ref<Steinberg_Vst_IComponent> component;
  Ref<Steinberg_Vst_IAudioProcessor> audio;
  Ref<Steinberg_Vst_IEditController> controller;
};

// A deterministic noise block (a linear congruential sequence in -0.5..0.5).
inline std::vector<float> noise(size_t n, uint32_t seed) {
  std::vector<float> out(n);
  for (float& s : out) {
    seed = seed * 1664525u + 1013904223u;
    s = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
  }
  return out;
}

// The parts of a saved phaser state: parameter records and custom payload
// (state layout: "VELKIN", version, count, records, marker, length, payload).
struct savedState {
  std::vector<std::pair<uint32_t, uint64_t>> records;
  std::vector<uint8_t> custom;
};

inline uint64_t le(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b.at(at + static_cast<size_t>(i));
  return v;
}

inline savedState parseState(const std::vector<uint8_t>& b) {
  savedState s;
  const auto count = static_cast<size_t>(le(b, 10, 4));
  size_t at = 14;
  for (size_t i = 0; i < count; ++i, at += 12) {
    s.records.emplace_back(static_cast<uint32_t>(le(b, at, 4)), le(b, at + 4, 8));
  }
  if (le(b, at, 4) != 0) {
    const auto length = static_cast<size_t>(le(b, at + 4, 8));
    s.custom.assign(b.begin() + static_cast<ptrdiff_t>(at + 12),
                    b.begin() + static_cast<ptrdiff_t>(at + 12 + length));
  }
  return s;
}

// The state with its custom payload replaced (the framing length follows).
inline std::vector<uint8_t> withCustom(const std::vector<uint8_t>& b,
                                       const std::vector<uint8_t>& custom) {
  const auto count = static_cast<size_t>(le(b, 10, 4));
  const size_t marker = 14 + 12 * count;
  std::vector<uint8_t> out(b.begin(), b.begin() + static_cast<ptrdiff_t>(marker));
  const uint8_t head[12] = {1, 0, 0, 0, static_cast<uint8_t>(custom.size()), 0, 0, 0, 0, 0, 0, 0};
  out.insert(out.end(), head, head + 12);
  out.insert(out.end(), custom.begin(), custom.end());
  return out;
}

}  // namespace velkin::host::statetest

namespace velkin::host::statetest {

inline void putF32(std::vector<uint8_t>& b, float f) {
  const auto bits = std::bit_cast<uint32_t>(f);
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

// A 2008 custom section with sweep records in the audible range: each record
// is (first, second) of its smoothing history and the current frequency. A
// current value other than `second` restores as an exact editor edit.
inline std::vector<uint8_t> records2008(float minFirst, float minSecond, float minNow,
                                        float maxFirst, float maxSecond, float maxNow) {
  std::vector<uint8_t> b{'V', 'R', 'T', '3', 3, 63};
  for (float f : {minFirst, minSecond, minNow, maxFirst, maxSecond, maxNow}) putF32(b, f);
  return b;
}

inline constexpr size_t edition2008 = 3;
inline constexpr size_t editionStudio = 4;

// What a host does with an open session before it renders it: the instance
// runs (one silent block) and stops. A Studio instance plays on from a loaded
// sweep phase when it runs straight on and starts its sweep over at the
// reset of the next render, as the instance that saved the session did.
inline void runOpen(instance& in) {
  in.start();
  in.process(std::vector<float>(blockSize, 0.0f));
  in.stop();
}

// Moves every control away from its default the way a session does: host
// edits through the controller, then a few processed blocks with automation.
// The 2008 edition's sweep records run away within a few host edits (each
// edit is one step of a recurrence that multiplies differences by 20), so
// its session starts from restored records in the audible range and takes a
// single smoothing step from automation.
inline void touch(instance& in, size_t edition, double shift = 0) {
  const double values[6] = {0.62, 0.41, 0.3, 0.8, 0.45, 0.75};
  for (Steinberg_Vst_ParamID id = 0; id < 6; ++id) {
    if (edition == edition2008 && (id == 2 || id == 3)) continue;
    EXPECT_EQ(in.set(id, values[id] - shift), Steinberg_kResultOk);
  }
  if (edition == edition2008) {
    const auto k = static_cast<float>(1 + shift);
    EXPECT_EQ(in.setState(withCustom(in.getState(), records2008(300 * k, 310 * k, 310 * k, 2000 * k,
                                                                2100 * k, 2100 * k))),
              Steinberg_kResultOk);
  } else {
    EXPECT_EQ(in.set(2, 0.31 - shift), Steinberg_kResultOk);
    EXPECT_EQ(in.set(3, 0.79 - shift), Steinberg_kResultOk);
  }
  in.start();
  auto changes = ParameterChanges::New();
  for (uint32_t b = 0; b < 4; ++b) {
    changes->Clear();
    changes->Add(0, 10, 0.55 - shift + 0.01 * b);
    // 305 Hz on the 2008 Minimum (20 + n * 19980), once.
    if (b == 0) changes->Add(2, 100, edition == edition2008 ? 285.0 / 19980 : 0.33 - shift);
    in.process(noise(blockSize, b), changes.Get());
  }
  in.stop();
}

}  // namespace velkin::host::statetest
