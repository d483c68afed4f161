// The phaser's processor: one type for all four editions. The edition picks
// the engine, the control layout, the custom-state layout and how control
// changes are heard.
//
// Threads (see each entry point): ProcessAudio and AutomationParameterChanged
// run on the audio thread and touch the engines; everything the other
// threads see (controls, touched mask, archived rate, LFO phase, host rate,
// the 2008 frequency records) is held in single atomic words or lock-free
// records.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "framework/editor/editor.h"
#include "framework/param/param.h"
#include "framework/plugin/base_processor.h"
#include "framework/plugin/plugin.h"
#include "vortalis/controls_2008.h"
#include "vortalis/dsp.h"
#include "vortalis/dsp_2008.h"
#include "vortalis/edition.h"

namespace velkin::process {
class Context;
}

namespace vortalis {

namespace framework = velkin::framework;
namespace param = velkin::param;

// Control IDs; programID is the program-change parameter of the program list.
inline constexpr uint32_t depthID = 0;
inline constexpr uint32_t feedbackID = 1;
inline constexpr uint32_t minID = 2;
inline constexpr uint32_t maxID = 3;
inline constexpr uint32_t rateID = 4;
inline constexpr uint32_t stagesID = 5;
inline constexpr uint32_t programID = 6;
inline constexpr int controlCount = 6;
inline constexpr uint32_t validMask = 63;

// Frequency range of the sweep controls.
inline constexpr double lowest = 20;
inline constexpr double highestRatio = 1000;

// Engine settings for controls that are untouched.
inline constexpr settings defaults = {30, 30, 300, 1000, 0.1f, 5};
inline constexpr settings defaults2008 = {100, 70, 440, 1600, 0, 5};

// "Vortalis: invalid custom state": every rejected custom-state payload.
extern const velkin::Error errBadState;

// The display text of a control value: four significant digits, exponents as
// "E0004" / "E-0005".
std::string formatControl(double plain);

// The released engine's own mapping from a normalized control value to its
// plain value (single precision throughout, unlike Parameter::Denormalize).
float releasedPlain(uint32_t id, float normalized);

// What the editor, the display functions and the audio thread share.
struct publishedState {
  std::atomic<uint32_t> touched{0};        // bit i: control i changed since creation or restore
  std::atomic<uint32_t> archiveRate{0};    // bits of a single-precision normalized Rate
  std::atomic<uint32_t> phase{0};          // LFO phase after the last block
  std::atomic<uint64_t> hostRate{0};       // bits of the host sample rate (0 before Initialize)
  std::array<frequency2008, 2> frequency;  // 2008 Minimum (0) and Maximum (1)
  std::array<param::Parameter*, controlCount> controls{};
};

class processor;

// Makes the editor of a phaser. The module that ships the editor installs
// it once at start-up; a build without one offers no editor.
using editorFactory = std::unique_ptr<framework::EditorView> (*)(processor&,
                                                                 framework::EditorContext);
// [any thread]
void setEditorFactory(editorFactory make);

class processor : public framework::BaseProcessor,
                  public framework::StatefulProcessor,
                  public framework::ControllerParameterProcessor,
                  public framework::AutomationParameterProcessor,
                  public framework::EditorProvider {
 public:
  explicit processor(edition mode);
  processor(const processor&) = delete;
  processor& operator=(const processor&) = delete;

  edition Mode() const { return mode_; }

  // [main thread] "Vortalis: invalid sample rate %g" for rates below 1,
  // above the single-precision range or NaN; otherwise resets the engine in
  // use and the published phase.
  velkin::Error Initialize(double sampleRate, int32_t maxBlockSize) override;
  // [audio thread] no allocation, no locks; in-place safe.
  void ProcessAudio(velkin::process::Context& ctx) override;

  // [main thread] the custom section of the component state.
  velkin::Error SaveCustomState(velkin::io::Writer& w) override;
  velkin::Error LoadCustomState(velkin::io::Reader& r) override;

  // [controller thread, concurrent with processing] after the host stored a value.
  void ControllerParameterChanged(uint32_t id, double normalized) override;
  // [audio thread] the same reaction for automation.
  void AutomationParameterChanged(uint32_t id, double normalized) override;

  // [main thread] the installed factory's editor; none without a factory.
  std::unique_ptr<framework::EditorView> CreateEditor(framework::EditorContext context) override;

  // [main thread] the archive edition's Rate knob (and host changes, with 0).
  void setArchiveRate(double normalized);
  // [main thread] an exact edit of a 2008 sweep frequency (ID 2 or 3);
  // other IDs and editions are ignored.
  void editFrequency2008(uint32_t id, double normalized);

  // ---- published state [any thread] ----
  uint32_t Touched() const { return shared_->touched.load(std::memory_order_acquire); }
  float ArchiveRate() const;
  uint32_t Phase() const { return shared_->phase.load(std::memory_order_acquire); }
  double HostRate() const;
  const frequency2008& Frequency2008(int index) const { return shared_->frequency[index]; }
  float DefaultNormalized(uint32_t id) const { return defaultNormalized_[id]; }
  param::Parameter& Control(uint32_t id) const { return *shared_->controls[id]; }

  // [any thread] the plain value the editor shows for a normalized value.
  double plain(uint32_t id, double normalized) const;
  // [any thread] the six settings the engine hears.
  settings heard() const;
  // [any thread] the 2008 engine's settings from controls, mask and records.
  settings settings2008() const;

  // ---- engine state, for tests and benchmarks [audio thread] ----
  const phaser& Engine() const { return engine_; }
  const phaser2008& Engine2008() const { return engine2008_; }
  // Reconfigures the released engine when a value or the mask changed.
  void updateSettings();
  // How often updateSettings reconfigured the engine.
  uint64_t Configurations() const { return configurations_; }

 private:
  void controlChanged(uint32_t id, double normalized);
  void publishFrequency(uint32_t id);
  void processReleased(velkin::process::Context& ctx, size_t channels, size_t samples);
  void process2008(velkin::process::Context& ctx, size_t channels, size_t samples);

  edition mode_;
  std::shared_ptr<publishedState> shared_;  // also held by the 2008 display functions
  std::array<float, controlCount> defaultNormalized_{};
  std::array<float, controlCount> lastNormalized_{};  // audio thread only
  uint32_t lastTouched_ = 0;                          // audio thread only
  uint64_t configurations_ = 0;                       // audio thread only
  phaser engine_;
  phaser2008 engine2008_;
};

// The released editions' processor: the phaser plus a factory program list
// with the single program "Default", which changes nothing.
class programmedProcessor : public framework::Processor,
                            public framework::StatefulProcessor,
                            public framework::ControllerParameterProcessor,
                            public framework::AutomationParameterProcessor,
                            public framework::FactoryProgramProvider,
                            public framework::EditorProvider {
 public:
  explicit programmedProcessor(std::unique_ptr<processor> inner) : inner_(std::move(inner)) {}

  processor& Phaser() { return *inner_; }

  velkin::bus::Configuration& GetBuses() override { return inner_->GetBuses(); }
  param::Registry& GetParameters() override { return inner_->GetParameters(); }
  int32_t GetLatencySamples() override { return inner_->GetLatencySamples(); }
  int32_t GetTailSamples() override { return inner_->GetTailSamples(); }
  velkin::Error Initialize(double sampleRate, int32_t maxBlockSize) override {
    return inner_->Initialize(sampleRate, maxBlockSize);
  }
  velkin::Error SetActive(bool active) override { return inner_->SetActive(active); }
  void ProcessAudio(velkin::process::Context& ctx) override { inner_->ProcessAudio(ctx); }

  velkin::Error SaveCustomState(velkin::io::Writer& w) override {
    return inner_->SaveCustomState(w);
  }
  velkin::Error LoadCustomState(velkin::io::Reader& r) override {
    return inner_->LoadCustomState(r);
  }
  void ControllerParameterChanged(uint32_t id, double normalized) override {
    inner_->ControllerParameterChanged(id, normalized);
  }
  void AutomationParameterChanged(uint32_t id, double normalized) override {
    inner_->AutomationParameterChanged(id, normalized);
  }

  std::unique_ptr<framework::EditorView> CreateEditor(framework::EditorContext context) override {
    return inner_->CreateEditor(std::move(context));
  }

  framework::FactoryProgramList FactoryPrograms() override;
  void ApplyFactoryProgram(int32_t) override {}

 private:
  std::unique_ptr<processor> inner_;
};

// A new, independent processor for an edition: a programmedProcessor for the
// released editions, the plain processor for archive2008.
std::unique_ptr<framework::Processor> CreateProcessor(edition e);

// The phaser inside a processor made by CreateProcessor, or null.
processor* phaserOf(framework::Processor* p);

}  // namespace vortalis
