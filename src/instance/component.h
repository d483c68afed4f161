// The instance layer: ComponentImpl carries out every host operation of one
// instance against its processor; ComponentWrapper holds what belongs to the
// host connection (the C object, the instance ID, the host's component
// handler).
//
// Threads: the main thread makes every call except the process call, which
// comes on the audio thread and touches only the atomics, the published
// process context and the per-block scratch below. `mu` serialises
// Terminate, SetActive and SetupProcessing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "framework/bus/bus.h"
#include "framework/contracts/plugin.h"
#include "framework/process/context.h"
#include "instance/callins.h"
#include "midi/event.h"
#include "vst3/vst3.h"

namespace velkin::instance {

struct FactoryPrograms;  // programs.h
struct ComponentWrapper;

inline constexpr int32_t kDefaultMaxBlockSize = 8192;
inline constexpr double kInitializeSampleRate = 48000.0;
inline constexpr size_t kMinOutputEvents = 128;

// The host's setup record as the instance layer sees it.
struct ProcessSetup {
  int32_t processMode = 0;
  int32_t symbolicSampleSize = 0;
  int32_t maxSamplesPerBlock = 0;
  double sampleRate = 0;
};

class ComponentImpl {
 public:
  // [main thread] processCtx starts as a context for 8192 samples without bus
  // views, bound to the processor's parameters.
  explicit ComponentImpl(std::unique_ptr<framework::Processor> p);
  ~ComponentImpl();
  ComponentImpl(const ComponentImpl&) = delete;
  ComponentImpl& operator=(const ComponentImpl&) = delete;

  // ---- lifecycle [main thread] ----
  // The processor at 48000 Hz and maxBlockSize, then busConfig from it.
  [[nodiscard]] Error Initialize();
  // The processor's Terminate at most once successfully per instance.
  [[nodiscard]] Error Terminate();
  // Deactivation also empties the current context's changes and events.
  [[nodiscard]] Error SetActive(bool state);
  // Rebuilds the process context for the new block size and publishes it
  // whole. Errors: "setup processing: nil process setup",
  // "setup processing: initialize processor: %w".
  [[nodiscard]] Error SetupProcessing(const ProcessSetup* setup);
  // No lock: the processing flag is an atomic the audio thread polls.
  [[nodiscard]] Error SetProcessing(bool state);

  // ---- the process call [audio thread] (audio_callins.cpp) ----
  // One host block; no allocation, no lock. Does nothing while processing is
  // off. Errors: "process: nil process data", "process: processing not set
  // up", "process: host requested an unsupported sample size".
  [[nodiscard]] Error Process(Steinberg_Vst_ProcessData* data);

  // busConfig when set, else the processor's buses as they are now.
  const bus::Configuration& Buses();

  // [any thread] Reports a host call to the observer, if there is one.
  void Observe(std::string_view method, int64_t i0 = 0, int64_t i1 = 0, int64_t i2 = 0,
               double f = 0) const;

  // [audio thread] Holds the published process context for one process
  // call: a context replaced by setup meanwhile is not freed while a lease
  // on it lives. Get() is null only if no context was ever published.
  class ContextLease {
   public:
    explicit ContextLease(const ComponentImpl& impl);
    ~ContextLease();
    ContextLease(const ContextLease&) = delete;
    ContextLease& operator=(const ContextLease&) = delete;
    process::Context* Get() const { return ctx_; }

   private:
    const ComponentImpl& impl_;
    process::Context* ctx_;
  };

  // [any thread] The sample rate the last setup stored (0 before any setup).
  double SampleRate() const;

  // ---- fields ----
  std::unique_ptr<framework::Processor> processor;
  // What the processor offers, resolved once at construction.
  framework::Capabilities offers;
  std::unique_ptr<FactoryPrograms> programs;  // none without a program list
  std::atomic<process::Context*> processCtx{nullptr};
  std::optional<bus::Configuration> busConfig;
  std::atomic<uint64_t> sampleRateBits{0};
  std::atomic<bool> processing{false};
  int32_t maxBlockSize = kDefaultMaxBlockSize;
  bool active = false;
  bool terminated = false;
  std::mutex mu;
  ComponentWrapper* wrapper = nullptr;

  // Per-block scratch of the process call, sized at setup.
  process::ChannelList chunkInput;
  process::ChannelList chunkOutput;
  std::vector<midi::Event> blockEvents;  // room for process::kInputEventCapacity
  std::optional<bus::Info> noteOutputBus;
  std::vector<process::BusBuffers> chunkInputBuses;
  std::vector<process::BusBuffers> chunkOutputBuses;
  // Out-parameter scratch, so host reads pass addresses without allocating.
  int32_t cSampleOffset = 0;
  double cValue = 0;
  Steinberg_Vst_Event cEvent{};

 private:
  void PublishContext(std::unique_ptr<process::Context> ctx);

  // Every context this instance published that may still be in use; the
  // last one is current. Older ones are freed once no process call is in
  // flight (checked at each publication), else with the instance.
  std::vector<std::unique_ptr<process::Context>> contexts_;
  mutable std::atomic<int32_t> processCalls_{0};
};

struct ComponentWrapper {
  ComponentWrapper() = default;
  ~ComponentWrapper();
  ComponentWrapper(const ComponentWrapper&) = delete;
  ComponentWrapper& operator=(const ComponentWrapper&) = delete;

  std::unique_ptr<ComponentImpl> component;
  InstanceID id = 0;
  Steinberg_Vst_IComponentHandler* componentHandler = nullptr;  // one reference held
  std::shared_mutex handlerMu;

  // ---- host notifications [main thread] (controller_callins.cpp) ----
  // The component handler's methods belong to the host's main thread; the
  // editor and the latency notifier are their only callers. handlerMu only
  // keeps the handler alive against a concurrent release.
  void NotifyParamBeginEdit(uint32_t id);
  void NotifyParamPerformEdit(uint32_t id, double normalized);
  void NotifyParamEndEdit(uint32_t id);
  // restartComponent(kLatencyChanged).
  void NotifyLatencyChanged();
  // setDirty(true) through IComponentHandler2; ErrNotImplemented without one.
  [[nodiscard]] Error MarkEditorDirty();

  // [main thread] Drops the stored handler, releasing its reference.
  void ReleaseHandler();
};

}  // namespace velkin::instance
