// One plug-in instance driven as a host drives it: created from the
// factory, initialized, its parameters read and converted through its own
// controller, its state saved and loaded, and its audio processed block by
// block with sample-accurate parameter changes.
//
// Threads: the tool plays both of a host's threads on its one [main thread],
// so controller and audio calls never overlap; the audio calls allocate
// nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "host/host.h"
#include "hostobjects/changes.h"
#include "hostobjects/event_list.h"
#include "vst3/vst3.h"

namespace velkin::tool {

struct ParamInfo {
  Steinberg_Vst_ParamID id = 0;
  std::string title, shortTitle, units;
  int32_t stepCount = 0;
  double defaultNormalized = 0;
  int32_t unitId = 0;
  int32_t flags = 0;
};

struct UnitInfo {
  int32_t id = 0, parentId = 0;
  std::string name;
  int32_t programListId = 0;
};

struct ProgramList {
  int32_t id = 0;
  std::string name;
  std::vector<std::string> programs;
};

// The names of the parameter flag bits set in flags ("automate", "list", ...).
std::string FlagNames(int32_t flags);

class Instance {
 public:
  // createInstance for IComponent, then initialize, as a host does first.
  // Errors name the class.
  [[nodiscard]] static Result<std::unique_ptr<Instance>> Create(const host::Factory& factory,
                                                                const host::ClassInfo& cls);
  // Stops processing if running, terminates and releases every reference.
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  const std::string& Name() const { return name_; }

  // ---- controller side ----
  std::vector<ParamInfo> Parameters() const;
  // By title or short title (ignoring case), or by decimal ID.
  // Error: "unknown parameter %q (parameters: ...)".
  [[nodiscard]] Result<ParamInfo> FindParameter(const std::string& name) const;
  // The plug-in's text for a normalized value.
  std::string ValueText(Steinberg_Vst_ParamID id, double normalized) const;
  // The plug-in's own text-to-value conversion. A text the plug-in refuses
  // is tried once more without the parameter's unit and surrounding blanks
  // ("50 %" as "50"), as a user types values next to their unit. A number
  // the plug-in would clamp into its range is refused as well.
  // Errors: "the plug-in refuses the value %q for %s",
  // "%q is outside the range of %s (%v to %v %s)".
  [[nodiscard]] Result<double> ParseValue(const ParamInfo& p, const std::string& text) const;
  double Normalized(Steinberg_Vst_ParamID id) const;
  // setParamNormalized, as a host's controller applies a user's edit.
  [[nodiscard]] Error SetNormalized(Steinberg_Vst_ParamID id, double normalized);
  std::vector<UnitInfo> Units() const;
  // The edit controller itself, for a host's views (no reference added).
  Steinberg_Vst_IEditController* Controller() const { return controller_.Get(); }
  std::vector<ProgramList> ProgramLists() const;

  // ---- state ----
  [[nodiscard]] Result<std::vector<uint8_t>> GetState() const;
  // Component setState, then the controller's setComponentState with the
  // same bytes, as a host restores a project.
  [[nodiscard]] Error SetState(const std::vector<uint8_t>& bytes);

  // ---- audio ----
  // Channel counts of the main audio buses (0 when there is none).
  int32_t InputChannels() const { return inChannels_; }
  int32_t OutputChannels() const { return outChannels_; }
  // Arrangements, bus activation, setupProcessing, setActive(true) and
  // setProcessing(true). Buffers and lists are sized here for maxBlock.
  [[nodiscard]] Error Start(double rate, int32_t maxBlock);
  // setProcessing(false) and setActive(false).
  void Stop();

  // Per block: the host's input parameter changes, refilled by the caller.
  host::ParameterChanges& Changes() { return *changes_; }
  // The channel buffers of the main buses for the next block (each of
  // maxBlock samples). [no allocation]
  float* Input(int32_t ch) { return in_[size_t(ch)].data(); }
  const float* Output(int32_t ch) const { return out_[size_t(ch)].data(); }
  // One process call over n frames (n <= maxBlock) with the current
  // Changes(); the transport then advances by n. [no allocation]
  [[nodiscard]] Error Process(int32_t n);

 private:
  Instance() = default;
  [[nodiscard]] Error SetupBuses();

  std::string name_;
  host::Ref<Steinberg_Vst_IComponent> component_;
  host::Ref<Steinberg_Vst_IAudioProcessor> audio_;
  host::Ref<Steinberg_Vst_IEditController> controller_;
  // A module whose classes keep the controller apart gets it created and
  // initialized here; the project's own classes are their own controller.
  bool separateController_ = false;
  bool initialized_ = false, active_ = false, processing_ = false;

  int32_t inChannels_ = 0, outChannels_ = 0;
  int32_t inBuses_ = 0, outBuses_ = 0;
  int32_t maxBlock_ = 0;
  // Every audio bus gets buffers; the main ones (index 0) carry the audio.
  std::vector<std::vector<float>> in_, out_;  // every channel of every bus, main bus first
  std::vector<std::vector<float*>> inPtrs_, outPtrs_;
  std::vector<Steinberg_Vst_AudioBusBuffers> inBufs_, outBufs_;
  host::Ptr<host::ParameterChanges> changes_;
  host::Ptr<host::EventList> inEvents_, outEvents_;
  Steinberg_Vst_ProcessContext context_{};
  Steinberg_Vst_ProcessData data_{};
};

}  // namespace velkin::tool
