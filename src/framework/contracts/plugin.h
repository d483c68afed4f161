// Contracts between a plug-in and the framework: the class description, the
// registered class, the processor and the optional capabilities a processor
// offers.
//
// A processor's capabilities are resolved once, when an instance is created
// (Processor::Offers), and kept as plain pointers in a Capabilities record:
// no type query runs after that, on any thread.
//
// Threads: every entry point below says which thread calls it. [main thread]
// calls may run concurrently with ProcessAudio on the [audio thread]; what is
// called on the audio thread, or on [any thread], allocates nothing and takes
// no lock.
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
#include "framework/contracts/errors.h"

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

class EditorView;
class EditorContext;

using UID = std::array<uint8_t, 16>;

struct Info {
  std::string id;  // unique class identifier, reverse-domain
  std::string name;
  std::string version;
  std::string vendor;
  std::string category;  // VST 3 sub-categories, e.g. "Fx|Modulation"
};

// What an observer is told at the start of each host call.
struct HostCall {
  // "IComponent.setState", ...: always a static name, so reporting a call
  // from the audio thread copies no text.
  std::string_view method;
  std::array<int64_t, 3> ints{};
  double real = 0;
};

struct FactoryProgramList {
  int32_t id = 0;
  std::string name;
  uint32_t parameterId = 0;
  std::vector<std::string> names;
  int32_t defaultIndex = 0;
};

inline constexpr uint8_t kUuidVersion4 = 0x40;
inline constexpr uint8_t kUuidVersionMask = 0x0F;
inline constexpr uint8_t kUuidVariant = 0x80;
inline constexpr uint8_t kUuidVariantMask = 0x3F;

// [any thread] An empty ID fails with "plugin ID cannot be empty".
[[nodiscard]] Error ValidateUID(const Info& info);
// [any thread] MD5 of the ID's bytes with the version-4 and variant bits set.
UID GenerateDeterministicUID(const std::string& id);
inline UID MakeUID(const Info& info) {
  return GenerateDeterministicUID(info.id);
}

class StatefulProcessor;
class ControllerParameterProcessor;
class AutomationParameterProcessor;
class FactoryProgramProvider;
class LatencyChangeProcessor;
class ProcessingStateProcessor;
class TerminatingProcessor;
class OutputEventCapacityProvider;
class MIDIControllerMapper;
class HostCallObserver;
class EditorStateProvider;
class EditorProvider;

// What a processor offers beyond the Processor operations: for each optional
// capability the object that provides it (usually the processor itself), or
// null. Resolved once per instance; read as plain fields afterwards, also on
// the [audio thread].
struct Capabilities {
  StatefulProcessor* state = nullptr;
  ControllerParameterProcessor* controllerParameters = nullptr;
  AutomationParameterProcessor* automation = nullptr;
  FactoryProgramProvider* factoryPrograms = nullptr;
  LatencyChangeProcessor* latencyChange = nullptr;
  ProcessingStateProcessor* processingState = nullptr;
  TerminatingProcessor* terminating = nullptr;
  OutputEventCapacityProvider* outputEventCapacity = nullptr;
  MIDIControllerMapper* midiControllers = nullptr;
  HostCallObserver* hostCallObserver = nullptr;
  EditorStateProvider* editorState = nullptr;
  EditorProvider* editor = nullptr;
};

class Processor {
 public:
  virtual ~Processor() = default;
  // [main thread] while the instance is set up; the buses and parameters
  // returned live as long as the processor.
  virtual bus::Configuration& GetBuses() = 0;
  virtual param::Registry& GetParameters() = 0;
  // [main thread]
  virtual int32_t GetLatencySamples() = 0;
  // [main thread] may change with the settings (a feedback's decay).
  virtual int32_t GetTailSamples() = 0;
  // [main thread] at component initialize and at every processing setup.
  [[nodiscard]] virtual Error Initialize(double sampleRate, int32_t maxBlockSize) = 0;
  // [main thread]
  [[nodiscard]] virtual Error SetActive(bool active) = 0;
  // [audio thread] one block or chunk; no allocation, no locks.
  virtual void ProcessAudio(process::Context& ctx) = 0;

  // [main thread] The capabilities this processor offers, asked once when an
  // instance is created. The default offers every capability interface the
  // object implements; a processor that implements one but should not offer
  // it (say, an edition without factory programs) overrides this, starts
  // from Processor::Offers() and clears the field.
  virtual Capabilities Offers();
};

// A registered class.
class Plugin {
 public:
  virtual ~Plugin() = default;
  // [main thread] the factory's calls.
  virtual Info GetInfo() const = 0;
  // [main thread] A new, independent processor on each call.
  virtual std::unique_ptr<Processor> CreateProcessor() const = 0;
};

// ---- optional capabilities -------------------------------------------------

class StatefulProcessor {
 public:
  virtual ~StatefulProcessor() = default;
  // [main thread] possibly while processing.
  [[nodiscard]] virtual Error SaveCustomState(io::Writer& w) = 0;
  [[nodiscard]] virtual Error LoadCustomState(io::Reader& r) = 0;
  // [main thread] after a whole state loaded and its parameter values were
  // applied: the processor may make its parameters show what it now plays.
  virtual void StateLoaded() {}
};

class ControllerParameterProcessor {
 public:
  virtual ~ControllerParameterProcessor() = default;
  // [main thread] After the edit controller stored a host-set value (already
  // clamped); possibly while processing.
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
  // [main thread] once, when the instance is created.
  virtual FactoryProgramList FactoryPrograms() = 0;
  // [any thread] On the [audio thread] inside a process call while
  // processing runs (a program change among the block's parameter changes,
  // or one the controller left pending), on the [main thread] otherwise:
  // allocates nothing and takes no lock.
  virtual void ApplyFactoryProgram(int32_t index) = 0;
};

class LatencyChangeProcessor {
 public:
  virtual ~LatencyChangeProcessor() = default;
  // [main thread] once, when the instance is created. notify tells the host
  // through its component handler and must itself be called on the
  // [main thread].
  virtual void SetLatencyChangeNotifier(std::function<void()> notify) = 0;
};

class ProcessingStateProcessor {
 public:
  virtual ~ProcessingStateProcessor() = default;
  // [main thread] the host's setProcessing, between process calls.
  [[nodiscard]] virtual Error SetProcessing(bool processing) = 0;
};

class TerminatingProcessor {
 public:
  virtual ~TerminatingProcessor() = default;
  // [main thread]
  [[nodiscard]] virtual Error Terminate() = 0;
};

class OutputEventCapacityProvider {
 public:
  virtual ~OutputEventCapacityProvider() = default;
  // [main thread] at every processing setup.
  virtual int32_t OutputEventCapacity(int32_t maxBlockSize) = 0;
};

class MIDIControllerMapper {
 public:
  virtual ~MIDIControllerMapper() = default;
  // [main thread]
  virtual std::optional<uint32_t> MIDIControllerAssignment(int32_t busIndex, int16_t channel,
                                                           int16_t controller) = 0;
};

class HostCallObserver {
 public:
  virtual ~HostCallObserver() = default;
  // [any thread] At the start of every host call, on the thread that makes
  // it: the [audio thread] for process calls, so it allocates nothing and
  // takes no lock.
  virtual void ObserveHostCall(const HostCall& call) = 0;
};

class EditorStateProvider {
 public:
  virtual ~EditorStateProvider() = default;
  // [main thread] both.
  [[nodiscard]] virtual Error LoadEditorState(io::Reader& r) = 0;
  [[nodiscard]] virtual Error SaveEditorState(io::Writer& w) = 0;
};

// The editor of an instance (EditorView and EditorContext: framework/editor).
class EditorProvider {
 public:
  virtual ~EditorProvider() = default;
  // [main thread] None when the processor has no editor to offer now.
  virtual std::unique_ptr<EditorView> CreateEditor(EditorContext context) = 0;
};

}  // namespace velkin::framework
