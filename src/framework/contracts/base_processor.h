// The common state of an audio processor: its parameter registry, bus
// configuration and last sample rate, with default implementations of the
// Processor operations. A concrete processor derives from it and supplies
// ProcessAudio (and overrides anything else it needs).
#pragma once

#include <atomic>
#include <functional>
#include <optional>

#include "framework/bus/bus.h"
#include "framework/contracts/plugin.h"
#include "framework/param/param.h"

namespace velkin::framework {

class BaseProcessor : public Processor {
 public:
  using InitializeFunc = std::function<Error(double sampleRate, int32_t maxBlockSize)>;
  using SetActiveFunc = std::function<Error(bool active)>;
  using ResetFunc = std::function<void()>;

  // An empty registry and the given buses; without them, the plain stereo
  // configuration (bus::Stereo).
  explicit BaseProcessor(std::optional<bus::Configuration> buses = std::nullopt);

  bus::Configuration& GetBuses() override { return buses_; }
  param::Registry& GetParameters() override { return params_; }
  param::Registry& Parameters() { return params_; }
  // [any thread] the rate last given to Initialize (0 before).
  double SampleRate() const { return sampleRate_.load(std::memory_order_acquire); }

  int32_t GetLatencySamples() override { return 0; }
  int32_t GetTailSamples() override { return 0; }
  // [main thread] stores the rate, then runs the initialize callback.
  [[nodiscard]] Error Initialize(double sampleRate, int32_t maxBlockSize) override;
  // [main thread] on deactivation the reset callback runs first, then
  // the set-active callback.
  [[nodiscard]] Error SetActive(bool active) override;

  // [main thread] while the processor is built: callbacks.
  void OnInitialize(InitializeFunc f) { onInitialize_ = std::move(f); }
  void OnSetActive(SetActiveFunc f) { onSetActive_ = std::move(f); }
  void OnReset(ResetFunc f) { onReset_ = std::move(f); }

 private:
  param::Registry params_;
  bus::Configuration buses_;
  std::atomic<double> sampleRate_{0};
  InitializeFunc onInitialize_;
  SetActiveFunc onSetActive_;
  ResetFunc onReset_;
};

}  // namespace velkin::framework
