// A processor that records what the process call hands it, and a host block
// that owns its buffers, for driving the process call directly at the
// instance layer (ComponentImpl) and through the call-ins.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/format.h"
#include "framework/bus/bus.h"
#include "framework/contracts/plugin.h"
#include "framework/param/param.h"
#include "framework/process/context.h"
#include "hostobjects/changes.h"
#include "hostobjects/event_list.h"
#include "instance/component.h"
#include "instance/programs.h"
#include "midi/event.h"
#include "support/expect_ok.h"

namespace velkin::instance::testing {

inline constexpr uint32_t gainID = 0;
inline constexpr uint32_t mixID = 1;
inline constexpr uint32_t toneID = 2;
inline constexpr uint32_t programParamID = 100;

// What ProcessAudio saw in one call.
struct Seen {
  int32_t numSamples = 0;
  double sampleRate = 0;
  std::vector<process::Channel> input, output;
  std::vector<size_t> inputBusChannels, outputBusChannels;  // per bus view
  bool busViewsMatch = true;  // every bus view is a sub-range of Input/Output
  process::TransportInfo transport;
  std::vector<midi::Event> events;
  int32_t changes = 0, coalesced = 0, dropped = 0;
  double gain = 0, mix = 0, tone = 0;
};

// What the test asks of the processor and what it saw; shared with the test.
struct Log {
  // The process call's story in order: "audio <start>+<length>" (start
  // relative to `base`, "-" without output), "auto <id>=<value>",
  // "program <index>", "call <method>" (observer).
  std::vector<std::string> timeline;
  std::vector<Seen> seen;
  std::vector<framework::HostCall> calls;
  std::vector<midi::Event> emit;   // queued as output events by every call
  const float* base = nullptr;     // host output channel 0 of the block
  int throwOnCall = -1;            // ProcessAudio call index that throws
  bool observeInTimeline = false;  // "call <id>@<offset>" for each reported change
  int processCalls = 0;
  std::vector<int32_t> programsApplied;
};

// Every bus layout the tests use is one of these.
inline bus::Configuration stereoBuses() {
  return bus::NewEffectStereo();
}

// Main stereo in, a stereo side-chain in, main stereo out, a mono aux out,
// an event output bus.
inline bus::Configuration wideBuses() {
  return bus::NewBuilder()
      .WithStereoInput("Main In")
      .WithAudioBus(bus::kDirectionInput, "Side In", 2, bus::kTypeAux, true)
      .WithStereoOutput("Main Out")
      .WithAudioBus(bus::kDirectionOutput, "Aux Out", 1, bus::kTypeAux, true)
      .WithEventBus(bus::kDirectionOutput, "Notes Out", 16, bus::kTypeMain, true)
      .MustBuild();
}

// out = in * (1 + gain) on the channels both lists have, so a gain change
// shows at the exact sample it takes effect.
class Recorder : public framework::Processor, public framework::AutomationParameterProcessor {
 public:
  Recorder(std::shared_ptr<Log> log, bus::Configuration buses)
      : log_(std::move(log)), buses_(std::move(buses)) {
    EXPECT_OK(params_.Add({param::New(gainID, "Gain").Build(), param::New(mixID, "Mix").Build(),
                           param::New(toneID, "Tone").Build()}));
  }

  bus::Configuration& GetBuses() override { return buses_; }
  param::Registry& GetParameters() override { return params_; }
  int32_t GetLatencySamples() override { return 0; }
  int32_t GetTailSamples() override { return 0; }
  Error Initialize(double, int32_t) override { return {}; }
  Error SetActive(bool) override { return {}; }

  void ProcessAudio(process::Context& ctx) override {
    const int call = log_->processCalls++;
    if (call == log_->throwOnCall) throw std::runtime_error("recorder: scripted fault");
    Seen s;
    s.numSamples = ctx.NumSamples();
    s.sampleRate = ctx.sampleRate;
    s.input.assign(ctx.input.begin(), ctx.input.end());
    s.output.assign(ctx.output.begin(), ctx.output.end());
    if (ctx.buses) {
      s.busViewsMatch =
          within(ctx.buses->inputBuses, ctx.input) && within(ctx.buses->outputBuses, ctx.output);
      for (auto& b : ctx.buses->inputBuses) s.inputBusChannels.push_back(b.channels.size());
      for (auto& b : ctx.buses->outputBuses) s.outputBusChannels.push_back(b.channels.size());
    }
    s.transport = ctx.transport;
    ctx.AppendInputEvents(s.events);
    s.changes = static_cast<int32_t>(ctx.GetParameterChanges().size());
    s.coalesced = ctx.CoalescedParameterChanges();
    s.dropped = ctx.DroppedParameterChanges();
    s.gain = params_.Find(gainID)->GetNormalized();
    s.mix = params_.Find(mixID)->GetNormalized();
    s.tone = params_.Find(toneID)->GetNormalized();

    std::string start = "-";
    if (!ctx.output.empty() && log_->base)
      start = std::to_string(ctx.output[0].data() - log_->base);
    log_->timeline.push_back("audio " + start + "+" + std::to_string(s.numSamples));

    const size_t channels = std::min(ctx.input.size(), ctx.output.size());
    for (size_t c = 0; c < channels; ++c) {
      const size_t n = std::min(ctx.input[c].size(), ctx.output[c].size());
      for (size_t i = 0; i < n; ++i) {
        ctx.output[c][i] = ctx.input[c][i] * static_cast<float>(1 + s.gain);
      }
    }
    for (const midi::Event& e : log_->emit) ctx.AddOutputEvent(e);
    log_->seen.push_back(std::move(s));
  }

  void AutomationParameterChanged(uint32_t id, double normalized) override {
    log_->timeline.push_back(Sprintf("auto %d=%g", id, normalized));
  }

 protected:
  std::shared_ptr<Log> log_;

 private:
  static bool within(const std::vector<process::BusBuffers>& buses,
                     const process::ChannelList& list) {
    for (const process::BusBuffers& b : buses) {
      for (const process::Channel& ch : b.channels) {
        bool found = false;
        for (const process::Channel& c : list)
          found |= c.data() == ch.data() && c.size() == ch.size();
        if (!found) return false;
      }
    }
    return true;
  }

  bus::Configuration buses_;
  param::Registry params_;
};

// The recorder as a host-call observer too. (Observed calls come from
// whichever thread makes them: not for the concurrent tests.)
class ObservingRecorder : public Recorder, public framework::HostCallObserver {
 public:
  using Recorder::Recorder;
  void ObserveHostCall(const framework::HostCall& call) override {
    log_->calls.push_back(call);
    if (log_->observeInTimeline && call.method == "IAudioProcessor.process.parameter") {
      log_->timeline.push_back(Sprintf("call %d@%d", call.ints[0], call.ints[1]));
    }
  }
};

// The observing recorder with a factory program list of three programs.
class ProgramRecorder : public ObservingRecorder, public framework::FactoryProgramProvider {
 public:
  using ObservingRecorder::ObservingRecorder;
  framework::FactoryProgramList FactoryPrograms() override {
    return {.id = 0,
            .name = "Factory Programs",
            .parameterId = programParamID,
            .names = {"One", "Two", "Three"},
            .defaultIndex = 0};
  }
  void ApplyFactoryProgram(int32_t index) override {
    log_->programsApplied.push_back(index);
    log_->timeline.push_back(Sprintf("program %d", index));
  }
};

// One host block: owned buffers per bus, the AudioBusBuffers records that
// point at them, and the ProcessData record.
class HostBlock {
 public:
  // Channel counts per bus; every channel holds `frames` samples.
  HostBlock(std::vector<int32_t> inBuses, std::vector<int32_t> outBuses, int32_t frames)
      : frames_(frames) {
    build(inBuses, in, inPtrs, inBus);
    build(outBuses, out, outPtrs, outBus);
    for (size_t b = 0; b < in.size(); ++b) {
      for (size_t c = 0; c < in[b].size(); ++c) {
        for (int32_t i = 0; i < frames; ++i) {
          in[b][c][size_t(i)] =
              static_cast<float>(((i * 31 + int32_t(c) * 7 + int32_t(b)) % 97) / 97.0 - 0.5);
        }
      }
    }
    data.symbolicSampleSize = Steinberg_Vst_SymbolicSampleSizes_kSample32;
    data.numSamples = frames;
    data.numInputs = static_cast<int32_t>(inBus.size());
    data.numOutputs = static_cast<int32_t>(outBus.size());
    data.inputs = inBus.empty() ? nullptr : inBus.data();
    data.outputs = outBus.empty() ? nullptr : outBus.data();
  }

  // Fills every output channel with a marker value.
  void markOutputs(float v = 12345.0f) {
    for (auto& bus : out) {
      for (auto& ch : bus) std::fill(ch.begin(), ch.end(), v);
    }
  }
  const float* outBase() const {
    return out.empty() || out[0].empty() ? nullptr : out[0][0].data();
  }

  std::vector<std::vector<std::vector<float>>> in, out;  // [bus][channel][sample]
  std::vector<std::vector<float*>> inPtrs, outPtrs;      // [bus][channel]
  std::vector<Steinberg_Vst_AudioBusBuffers> inBus, outBus;
  Steinberg_Vst_ProcessData data{};

 private:
  void build(const std::vector<int32_t>& counts, std::vector<std::vector<std::vector<float>>>& bufs,
             std::vector<std::vector<float*>>& ptrs,
             std::vector<Steinberg_Vst_AudioBusBuffers>& recs) {
    bufs.resize(counts.size());
    ptrs.resize(counts.size());
    recs.resize(counts.size());
    for (size_t b = 0; b < counts.size(); ++b) {
      bufs[b].assign(size_t(counts[b]), std::vector<float>(size_t(std::max(frames_, 1)), 0.0f));
      for (auto& ch : bufs[b]) ptrs[b].push_back(ch.data());
      recs[b] = {};
      recs[b].numChannels = counts[b];
      recs[b].Steinberg_Vst_AudioBusBuffers_channelBuffers32 = ptrs[b].data();
    }
  }
  int32_t frames_;
};

// An instance layer over a recorder, initialized, set up and processing.
struct Rig {
  explicit Rig(bus::Configuration buses = stereoBuses(), int32_t maxBlock = 512,
               double rate = 48000, bool programs = false)
      : log(std::make_shared<Log>()) {
    std::unique_ptr<framework::Processor> p;
    if (programs) {
      p = std::make_unique<ProgramRecorder>(log, std::move(buses));
    } else {
      p = std::make_unique<ObservingRecorder>(log, std::move(buses));
    }
    auto* provider = dynamic_cast<framework::FactoryProgramProvider*>(p.get());
    impl = std::make_unique<ComponentImpl>(std::move(p));
    if (provider) {
      auto list = NewFactoryPrograms(*provider, &impl->processor->GetParameters());
      EXPECT_TRUE(list.has_value());
      if (list) impl->programs = std::move(*list);
    }
    EXPECT_OK(impl->Initialize());
    ProcessSetup setup{.processMode = 0,
                       .symbolicSampleSize = 0,
                       .maxSamplesPerBlock = maxBlock,
                       .sampleRate = rate};
    EXPECT_OK(impl->SetupProcessing(&setup));
    EXPECT_OK(impl->SetActive(true));
    EXPECT_OK(impl->SetProcessing(true));
  }

  param::Parameter& param(uint32_t id) { return *impl->processor->GetParameters().Find(id); }
  // Runs one block and clears what the log collected before it.
  Error run(HostBlock& b) {
    log->timeline.clear();
    log->seen.clear();
    log->calls.clear();
    log->base = b.outBase();
    return impl->Process(&b.data);
  }

  std::shared_ptr<Log> log;
  std::unique_ptr<ComponentImpl> impl;
};

inline midi::Event note(midi::EventType type, int32_t offset, uint8_t channel, uint8_t pitch,
                        uint8_t velocity) {
  midi::Event e;
  e.type = type;
  e.offset = offset;
  e.channel = channel;
  e.data1 = pitch;
  e.data2 = velocity;
  return e;
}

}  // namespace velkin::instance::testing
