// Contracts between a plug-in and the framework: the class description, the
// registered class, the processor and the optional capabilities the host
// bridge discovers on a processor object (dynamic_cast).
//
// Threads: Initialize, SetActive, state, termination and setup calls come on
// the host's controller thread; ProcessAudio and AutomationParameterChanged on
// the audio thread; ControllerParameterChanged on whichever thread the host
// uses for the edit controller (possibly concurrent with ProcessAudio).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/io.h"

namespace velkin::param {
class Registry;
}
namespace velkin::bus {
class Configuration;
}
namespace velkin::process {
class Context;
}

namespace velkin::framework {

using UID = std::array<uint8_t, 16>;

struct Info {
  std::string ID;  // unique class identifier, reverse-domain
  std::string Name;
  std::string Version;
  std::string Vendor;
  std::string Category;  // VST 3 sub-categories, e.g. "Fx|Modulation"
};

// What an observer is told at the start of each host call.
struct HostCall {
  // "IComponent.setState", ...: always a static name, so reporting a call
  // from the audio thread copies no text.
  std::string_view Method;
  std::array<int64_t, 3> Int{};
  double Float = 0;
};

struct FactoryProgramList {
  int32_t ID = 0;
  std::string Name;
  uint32_t ParameterID = 0;
  std::vector<std::string> Names;
  int32_t DefaultIndex = 0;
};

inline constexpr uint8_t uuidVersion4 = 0x40;
inline constexpr uint8_t uuidVersionMask = 0x0F;
inline constexpr uint8_t uuidVariant = 0x80;
inline constexpr uint8_t uuidVariantMask = 0x3F;

// An empty ID fails with "plugin ID cannot be empty".
Error ValidateUID(const Info& info);
// MD5 of the ID's bytes with the version-4 and variant bits set.
UID generateDeterministicUID(const std::string& id);
inline UID MakeUID(const Info& info) {
  return generateDeterministicUID(info.ID);
}

class Processor {
 public:
  virtual ~Processor() = default;
  virtual bus::Configuration& GetBuses() = 0;
  virtual param::Registry& GetParameters() = 0;
  virtual int32_t GetLatencySamples() = 0;
  virtual int32_t GetTailSamples() = 0;
  // [controller thread] at component initialize and at every processing setup.
  virtual Error Initialize(double sampleRate, int32_t maxBlockSize) = 0;
  // [controller thread]
  virtual Error SetActive(bool active) = 0;
  // [audio thread] one block or chunk; no allocation, no locks.
  virtual void ProcessAudio(process::Context& ctx) = 0;
};

// A registered class.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual Info GetInfo() const = 0;
  // A new, independent processor on each call.
  virtual std::unique_ptr<Processor> CreateProcessor() const = 0;
};

// ---- optional capabilities -------------------------------------------------

class StatefulProcessor {
 public:
  virtual ~StatefulProcessor() = default;
  virtual Error SaveCustomState(io::Writer& w) = 0;
  virtual Error LoadCustomState(io::Reader& r) = 0;
};

class ControllerParameterProcessor {
 public:
  virtual ~ControllerParameterProcessor() = default;
  // After the edit controller stored a host-set value (already clamped).
  virtual void ControllerParameterChanged(uint32_t id, double normalized) = 0;
};

class AutomationParameterProcessor {
 public:
  virtual ~AutomationParameterProcessor() = default;
  // [audio thread] for each automation point applied during processing.
  virtual void AutomationParameterChanged(uint32_t id, double normalized) = 0;
};

class FactoryProgramProvider {
 public:
  virtual ~FactoryProgramProvider() = default;
  virtual FactoryProgramList FactoryPrograms() = 0;
  virtual void ApplyFactoryProgram(int32_t index) = 0;
};

class LatencyChangeProcessor {
 public:
  virtual ~LatencyChangeProcessor() = default;
  virtual void SetLatencyChangeNotifier(std::function<void()> notify) = 0;
};

class ProcessingStateProcessor {
 public:
  virtual ~ProcessingStateProcessor() = default;
  virtual Error SetProcessing(bool processing) = 0;
};

class TerminatingProcessor {
 public:
  virtual ~TerminatingProcessor() = default;
  virtual Error Terminate() = 0;
};

class OutputEventCapacityProvider {
 public:
  virtual ~OutputEventCapacityProvider() = default;
  virtual int32_t OutputEventCapacity(int32_t maxBlockSize) = 0;
};

class MIDIControllerMapper {
 public:
  virtual ~MIDIControllerMapper() = default;
  virtual std::optional<uint32_t> MIDIControllerAssignment(int32_t busIndex, int16_t channel,
                                                           int16_t controller) = 0;
};

class HostCallObserver {
 public:
  virtual ~HostCallObserver() = default;
  virtual void ObserveHostCall(const HostCall& call) = 0;
};

class EditorStateProvider {
 public:
  virtual ~EditorStateProvider() = default;
  virtual Error LoadEditorState(io::Reader& r) = 0;
  virtual Error SaveEditorState(io::Writer& w) = 0;
};

// EditorProvider is declared with the editor contracts of the host bridge.

}  // namespace velkin::framework
