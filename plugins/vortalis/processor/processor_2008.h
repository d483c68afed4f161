// The 2008 edition's processor: the 2008 engine configured afresh every
// block; the 2008 control layout, whose parameters tell the host the range
// minimum as their default but show what the engine plays (kDefaults2008
// until touched); and the two sweep frequencies kept in smoothed records
// (controls_2008.h) that host changes move one smoothing step and the editor
// sets exactly. It offers no program list.
#pragma once

#include <cstdint>

#include "vortalis/engines/dsp_2008.h"
#include "vortalis/processor/processor.h"

namespace vortalis {

class Processor2008 final : public Processor {
 public:
  Processor2008();

  // [any thread] kDefaults2008 for untouched controls; touched Minimum and
  // Maximum play their records, the others their parameters.
  Settings Heard() const override;

  // [main thread] sets the record of ID 2 or 3 to the exact frequency.
  void EditFrequency2008(uint32_t id, double normalized) override;

  // [audio thread] the engine, for tests.
  const Phaser2008& Engine() const { return engine_; }

 protected:
  void ResetEngine(double sampleRate) override;
  uint32_t RunEngine(velkin::process::Context& ctx, size_t channels, size_t samples) override;
  void ControlChanged(uint32_t id, double normalized) override;
  double PlainOf(uint32_t id, double normalized) const override;
  [[nodiscard]] velkin::Error WriteState(velkin::io::Writer& w) const override;
  [[nodiscard]] velkin::Error ReadState(const StateHeader& h,
                                        velkin::io::BytesReader& body) override;

 private:
  // [main thread] untouched controls show their kDefaults2008 entry,
  // touched sweep frequencies their records.
  void ShowHeard() override;
  // [any thread] marks the control touched and shows its record's frequency
  // in the parameter.
  void PublishFrequency(uint32_t id);
  // [any thread] the record's frequency in the parameter, clamped to its
  // range.
  void ShowFrequency(uint32_t id);

  Phaser2008 engine_;
};

}  // namespace vortalis
