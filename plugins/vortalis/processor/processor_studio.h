// The Studio edition's processor: the Studio engine (studio_dsp.h) behind
// the six controls of the released editions (wider ranges: up to twelve
// stages, Rate from 0.01 Hz) and four more: Sync to a note value, Spread of
// the two channels' sweeps, the LFO's Shape, and the host's Bypass. Every
// control plays its own value (there is no table of untouched values); the
// engine glides to the values it reads at the start of each block or
// chunk, so automation is heard sample-accurately and without steps.
//
// Custom state "VRT4": the header, then the LFO's phase in cycles as a
// little-endian double in 0..1 (14 bytes), so a restored session's free
// sweep starts where it was saved when it runs straight on. A reset after
// the instance has played (a host's export or bounce restarts it) starts the
// sweep at 0, so a session renders the same before and after it is reopened.
#pragma once

#include <atomic>
#include <cstdint>

#include "vortalis/engines/studio_dsp.h"
#include "vortalis/processor/processor.h"

namespace vortalis {

class StudioProcessor final : public Processor {
 public:
  StudioProcessor();

  // [any thread] the six controls' plain values.
  Settings Heard() const override;
  // [any thread] everything the engine is told: the plain values of all ten
  // controls.
  StudioSettings StudioHeard() const;

  // [main thread] the engine's ring-out for the current controls, in
  // samples at the host rate (44100 Hz before the first initialization).
  int32_t GetTailSamples() override;

  // [any thread] the LFO's phase (cycles) after the last block.
  double LfoPhase() const;

  // [audio thread] the engine, for tests.
  const StudioPhaser& Engine() const { return engine_; }

 protected:
  void ResetEngine(double sampleRate) override;
  uint32_t RunEngine(velkin::process::Context& ctx, size_t channels, size_t samples) override;
  void ControlChanged(uint32_t id, double) override { MarkTouched(id); }
  double PlainOf(uint32_t id, double normalized) const override;
  [[nodiscard]] velkin::Error WriteState(velkin::io::Writer& w) const override;
  [[nodiscard]] velkin::Error ReadState(const StateHeader& h,
                                        velkin::io::BytesReader& body) override;

 private:
  static constexpr uint64_t kNoPhase = ~uint64_t{0};

  param::Parameter* sync_ = nullptr;
  param::Parameter* spread_ = nullptr;
  param::Parameter* shape_ = nullptr;
  param::Parameter* bypass_ = nullptr;
  std::atomic<uint64_t> phaseBits_{0};             // bits of the phase after the last block
  std::atomic<uint64_t> restoredPhase_{kNoPhase};  // bits of a phase from a loaded state
  StudioPhaser engine_;
};

}  // namespace vortalis
