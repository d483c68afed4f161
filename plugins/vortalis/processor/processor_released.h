// The released editions' processor: the released engine, the released
// control layout, reconfiguration only when a control or the touched mask
// changed, and the factory program list with its single program "Default".
// ArchiveProcessor adds the archive edition's own Rate.
#pragma once

#include <array>
#include <cstdint>

#include "vortalis/engines/dsp.h"
#include "vortalis/processor/processor.h"

namespace vortalis {

class ReleasedProcessor : public Processor, public framework::FactoryProgramProvider {
 public:
  // kRetainedGUI or kRetainedHost (the only edition whose engine runs at the
  // host's rate rather than at kInternalRate).
  explicit ReleasedProcessor(Edition mode);

  Settings Heard() const override;

  // [main thread] one list "Factory Programs" on parameter kProgramId with
  // the single program "Default", which changes nothing.
  framework::FactoryProgramList FactoryPrograms() override;
  void ApplyFactoryProgram(int32_t) override {}

  // ---- engine state, for tests and benchmarks [audio thread] ----
  const Phaser& Engine() const { return engine_; }
  // Reconfigures the engine when a value or the mask changed.
  void UpdateSettings();
  // How often UpdateSettings reconfigured the engine.
  uint64_t Configurations() const { return configurations_; }

 protected:
  // The normalized Rate the engine plays, from the Rate control's own value
  // (single precision) and the touched mask.
  virtual float HeardRate(float control, uint32_t) const { return control; }

  void ResetEngine(double sampleRate) override;
  uint32_t RunEngine(velkin::process::Context& ctx, size_t channels, size_t samples) final;
  void ControlChanged(uint32_t id, double) override { MarkTouched(id); }
  double PlainOf(uint32_t id, double normalized) const final;
  [[nodiscard]] velkin::Error WriteState(velkin::io::Writer& w) const override;
  [[nodiscard]] velkin::Error ReadState(const StateHeader& h,
                                        velkin::io::BytesReader& body) override;

 private:
  using Values = std::array<float, kControlCount>;  // normalized, single precision

  // The settings for these normalized values: a control resting at its
  // default with its bit clear is untouched.
  Settings SettingsOf(const Values& values, uint32_t touched) const;
  Values ControlValues() const;

  const bool designAtHostRate_;
  Values lastNormalized_{};      // audio thread only
  uint32_t lastTouched_ = 0;     // audio thread only
  uint64_t configurations_ = 0;  // audio thread only
  Phaser engine_;
};

// The archive edition: the sweep rate belongs to its editor. The engine
// plays the archived rate (the editor's Rate knob or a restored one), never
// the Rate parameter; any host or automation change of Rate archives 0 and
// stops the sweep; a non-zero archived rate is saved in the custom state.
class ArchiveProcessor final : public ReleasedProcessor {
 public:
  ArchiveProcessor();

  // [main thread] the Rate knob (and host changes, with 0).
  void SetArchiveRate(double normalized) override;

 protected:
  float HeardRate(float control, uint32_t touched) const override;
  void ControlChanged(uint32_t id, double normalized) override;
  [[nodiscard]] velkin::Error WriteState(velkin::io::Writer& w) const override;
  [[nodiscard]] velkin::Error ReadState(const StateHeader& h,
                                        velkin::io::BytesReader& body) override;
};

}  // namespace vortalis
