// The phaser's processor. This shared base does what every edition does
// alike: it owns the six controls, their touched mask and the state the
// editor reads, frames each audio block, frames the custom state and its
// header, and holds the rule by which an untouched control plays its table
// value. Two processors build on it, one per engine: ReleasedProcessor (with
// ArchiveProcessor for the archive edition's own Rate) in
// processor_released.h and Processor2008 in processor_2008.h.
// CreateProcessor is the one place that maps an edition to its processor.
//
// Threads (see each entry point): ProcessAudio and AutomationParameterChanged
// run on the [audio thread] and alone touch the engine; everything the other
// threads see (controls, touched mask, archived rate, LFO phase, host rate,
// the 2008 frequency records) is held in single atomic words or lock-free
// records.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/io.h"
#include "framework/contracts/base_processor.h"
#include "framework/contracts/plugin.h"
#include "framework/editor/editor.h"
#include "framework/param/param.h"
#include "vortalis/engines/dsp.h"
#include "vortalis/processor/control_ids.h"
#include "vortalis/processor/controls_2008.h"
#include "vortalis/processor/edition.h"

namespace velkin::process {
class Context;
}

namespace vortalis {

namespace framework = velkin::framework;
namespace param = velkin::param;

// Frequency range of the sweep controls.
inline constexpr double kLowest = 20;
inline constexpr double kHighestRatio = 1000;

// What the engine plays for a control that is untouched.
inline constexpr Settings kDefaults = {
    .depth = 30, .feedback = 30, .minimum = 300, .maximum = 1000, .rate = 0.1f, .stages = 5};
inline constexpr Settings kDefaults2008 = {
    .depth = 100, .feedback = 70, .minimum = 440, .maximum = 1600, .rate = 0, .stages = 5};

// "Vortalis: invalid custom state": every rejected custom-state payload.
extern const velkin::Error kErrBadState;

// [any thread] The display text of a control value: four significant digits,
// exponents as "E0004" / "E-0005".
std::string FormatControl(double plain);

// [any thread] The released engine's own mapping from a normalized control
// value to its plain value (single precision throughout, unlike
// Parameter::Denormalize).
float ReleasedPlain(uint32_t id, float normalized);

// What the editor, the display functions and the audio thread share. The
// archived rate belongs to the archive edition and the frequency records to
// the 2008 edition; in the other editions they stay zero.
struct PublishedState {
  std::atomic<uint32_t> touched{0};        // bit i: control i changed since creation or restore
  std::atomic<uint32_t> archiveRate{0};    // bits of a single-precision normalized Rate
  std::atomic<uint32_t> phase{0};          // LFO phase after the last block
  std::atomic<uint64_t> hostRate{0};       // bits of the host sample rate (0 before Initialize)
  std::array<Frequency2008, 2> frequency;  // 2008 Minimum (0) and Maximum (1)
  // Bits of the normalized value each control showed the host before its
  // latest change arrived: the host stores a change into the parameter
  // before the processor hears of it, so the parameter itself no longer
  // knows.
  std::array<std::atomic<uint64_t>, kControlCount> reported{};
  std::array<param::Parameter*, kControlCount> controls{};
};

class Processor;

// Makes the editor of a phaser. The module that ships the editor installs
// it once at start-up; a build without one offers no editor.
using EditorFactory = std::unique_ptr<framework::EditorView> (*)(Processor&,
                                                                 framework::EditorContext);
// [any thread]
void SetEditorFactory(EditorFactory make);

class Processor : public framework::BaseProcessor,
                  public framework::StatefulProcessor,
                  public framework::ControllerParameterProcessor,
                  public framework::AutomationParameterProcessor,
                  public framework::EditorProvider {
 public:
  Processor(const Processor&) = delete;
  Processor& operator=(const Processor&) = delete;

  Edition Mode() const { return mode_; }

  // [main thread] "Vortalis: invalid sample rate %g" for rates below 1,
  // above the single-precision range or NaN; otherwise resets the engine and
  // the published phase.
  [[nodiscard]] velkin::Error Initialize(double sampleRate, int32_t maxBlockSize) final;
  // [audio thread] no allocation, no locks; in-place safe.
  void ProcessAudio(velkin::process::Context& ctx) final;

  // [main thread] the custom section of the component state.
  [[nodiscard]] velkin::Error SaveCustomState(velkin::io::Writer& w) final;
  [[nodiscard]] velkin::Error LoadCustomState(velkin::io::Reader& r) final;
  // [main thread] once the parameter values of a loaded state are applied.
  void StateLoaded() final;

  // [main thread, concurrent with processing] after the host stored a value.
  // A value equal, in the engine's single precision, to the one the control
  // showed before is the host repeating what it read (as hosts do after
  // restoring a session): no change, and the control keeps its own value.
  void ControllerParameterChanged(uint32_t id, double normalized) final;
  // [audio thread] the same reaction for automation.
  void AutomationParameterChanged(uint32_t id, double normalized) final;

  // [main thread] the installed factory's editor; none without a factory.
  std::unique_ptr<framework::EditorView> CreateEditor(framework::EditorContext context) final;

  // [main thread] the archive edition's Rate knob; the other editions keep
  // no archived rate and ignore it.
  virtual void SetArchiveRate(double) {}
  // [main thread] an exact edit of a 2008 sweep frequency (ID 2 or 3); other
  // IDs and editions are ignored.
  virtual void EditFrequency2008(uint32_t, double) {}

  // ---- published state [any thread] ----
  uint32_t Touched() const { return shared_->touched.load(std::memory_order_acquire); }
  float ArchiveRate() const;
  uint32_t Phase() const { return shared_->phase.load(std::memory_order_acquire); }
  double HostRate() const;
  const Frequency2008& FrequencyRecord(int index) const { return shared_->frequency[index]; }
  float DefaultNormalized(uint32_t id) const { return defaultNormalized_[id]; }
  param::Parameter& Control(uint32_t id) const { return *shared_->controls[id]; }

  // [any thread] the plain value the editor shows for a normalized value; 0
  // for an ID that is no control.
  double Plain(uint32_t id, double normalized) const;
  // [any thread] the settings the engine hears.
  virtual Settings Heard() const = 0;

 protected:
  explicit Processor(Edition mode);

  // [main thread, construction] registers the edition's six controls in ID
  // order, records each one's default normalized value, then lets them show
  // what the engine plays.
  void AddControls(const std::array<std::shared_ptr<param::Parameter>, kControlCount>& controls);
  // [any thread] records what control id shows now as what it reported.
  void Report(uint32_t id);
  const std::shared_ptr<PublishedState>& Shared() const { return shared_; }
  // [any thread]
  void MarkTouched(uint32_t id) { shared_->touched.fetch_or(1u << id, std::memory_order_acq_rel); }

  // The rule every edition hears its controls by: a control whose bit is
  // clear in touched plays its entry in the edition's table, any other its
  // own plain value, plainOf(id).
  template <class PlainOf>
  static Settings Hear(const Settings& table, uint32_t touched, PlainOf plainOf) {
    Settings s = table;
    for (uint32_t id = 0; id < kControlCount; ++id) {
      if ((touched >> id & 1) != 0) s.At(id) = plainOf(id);
    }
    return s;
  }

  // ---- what each edition's processor supplies ----

  // [main thread] from Initialize, after the rate is stored: a zeroed engine
  // configured for this rate.
  virtual void ResetEngine(double sampleRate) = 0;
  // [audio thread] runs the engine over the first samples frames of the
  // first channels channels (0, 1 or 2) of ctx and returns the engine's LFO
  // phase after them.
  virtual uint32_t RunEngine(velkin::process::Context& ctx, size_t channels, size_t samples) = 0;
  // A host, automation or controller change of control id (< 6) to a value
  // within 0..1, after the host stored it in the parameter.
  virtual void ControlChanged(uint32_t id, double normalized) = 0;
  // The plain value of a control for Plain.
  virtual double PlainOf(uint32_t id, double normalized) const = 0;

  // [main thread] sets every control whose own value is not what the engine
  // plays to the value it plays, so the host shows, saves and sends back
  // what is heard. Only the 2008 edition needs it.
  virtual void ShowHeard() {}

  // The custom section starts with a header: the marker "VRT" and a version
  // letter, the edition of the saving instance and the touched mask.
  struct StateHeader {
    char version = '1';
    uint8_t edition = 0;
    uint8_t touched = 0;
  };
  // Writes the header.
  [[nodiscard]] static velkin::Error WriteStateHeader(velkin::io::Writer& w, const StateHeader& h);
  // [main thread] Writes this edition's whole payload, header first.
  [[nodiscard]] virtual velkin::Error WriteState(velkin::io::Writer& w) const = 0;
  // [main thread] Reads the rest of a payload whose header names this
  // edition and a valid mask. It accepts only a version and a body that are
  // this edition's, read to the last byte, and only then restores the
  // edition's hidden values; otherwise it returns kErrBadState having
  // changed nothing. The caller restores the touched mask afterwards.
  [[nodiscard]] virtual velkin::Error ReadState(const StateHeader& h,
                                                velkin::io::BytesReader& body) = 0;

 private:
  const Edition mode_;
  std::shared_ptr<PublishedState> shared_;  // also held by the 2008 display functions
  std::array<float, kControlCount> defaultNormalized_{};
};

// [main thread] A new, independent processor for an edition: an
// ArchiveProcessor, a ReleasedProcessor for the two retained editions, a
// Processor2008 or a StudioProcessor; null for a number that is no edition.
std::unique_ptr<Processor> CreateProcessor(Edition e);

}  // namespace vortalis
