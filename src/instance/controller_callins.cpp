// The edit controller's call-ins, the component and controller state calls,
// and the notifications the instance sends through the host's component
// handler.
//
// The component is its own edit controller: every parameter operation works
// on the processor's registry, the same parameter objects the process call
// reads, and the controller state is the component state unless the
// processor keeps editor state of its own.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/io.h"
#include "framework/param/param.h"
#include "framework/state/state.h"
#include "hoststream/stream.h"
#include "instance/editor.h"
#include "instance/host_call_observer.h"
#include "instance/host_text.h"
#include "instance/programs.h"
#include "instance/registry.h"

namespace velkin::instance {

namespace {

const Error ErrNoProcessor = Error::New("component has no processor");

// What getParameterInfo hands to the host, taken from the registry's parameter.
struct ParameterInfo {
  uint32_t id = 0;
  std::string title;
  std::string shortTitle;
  std::string units;
  int32_t stepCount = 0;
  double defaultValue = 0;
  int32_t unitId = 0;
  int32_t flags = 0;
};

// The ComponentImpl constructor already dereferences its processor, so the parameter call-ins
// reach the registry through here without a null check. What comes back is the live registry, not
// a copy: a write through it is what the next process call sees.
param::Registry& RegistryOf(ComponentImpl& c) {
  return c.processor->GetParameters();
}

// A state manager over the instance's registry, with the processor's custom
// section when it keeps one. Made per state call.
Result<state::Manager> StateManager(ComponentImpl& c) {
  // Turned into an error rather than a fault, so SetState and GetState can put their own prefix
  // before it.
  if (!c.processor) return std::unexpected(ErrNoProcessor);
  state::Manager m(&c.processor->GetParameters());
  // Both callbacks keep s as a bare pointer, so the manager must not outlive the state call that
  // made it. Without the capability neither is set and the image has no custom section from the
  // processor.
  if (framework::StatefulProcessor* s = c.offers.state) {
    m.SetCustomSaveFunc([s](io::Writer& w) { return s->SaveCustomState(w); });
    m.SetCustomLoadFunc([s](io::Reader& r) { return s->LoadCustomState(r); });
  }
  return m;
}

// The instance-layer SetState: loads a whole state image.
Error SetState(ComponentImpl& c, std::span<const uint8_t> bytes) {
  // Sampled before the load, because the comparison below needs the old figure. It stays empty
  // when the processor does not offer latency changes, and then the host is not notified whatever
  // the load does.
  std::optional<int32_t> latency;
  if (c.processor && c.offers.latencyChange) {
    latency = c.processor->GetLatencySamples();
  }
  Result<state::Manager> m = StateManager(c);
  if (!m) return Errorf("set component state: %w", m.error());
  io::BytesReader r(bytes);
  // A failed load returns here, so StateLoaded is not called, a pending program selection stays
  // pending and no latency change is reported.
  if (Error err = m->Load(r)) return Errorf("set component state: %w", err);
  // Runs before the latency is read again, so a change the processor makes in StateLoaded still
  // counts.
  if (framework::StatefulProcessor* s = c.offers.state) s->StateLoaded();
  // A selection still waiting for the audio thread predates the restored
  // state; applied later it would overwrite what the host just restored.
  if (c.programs) c.programs->ClearPending();
  // A set latency also proves the processor is there. With 0 samples before the load and 512 after
  // it the host is told once; with 512 on both sides nothing is sent.
  if (latency && c.processor->GetLatencySamples() != *latency && c.wrapper) {
    c.wrapper->NotifyLatencyChanged();
  }
  return {};
}

// The instance-layer GetState: the whole state image, built before the
// host's stream is looked at.
Result<std::vector<uint8_t>> GetState(ComponentImpl& c) {
  c.Observe(hostcall::kComponentGetState);
  Result<state::Manager> m = StateManager(c);
  if (!m) return std::unexpected(Errorf("get component state: %w", m.error()));
  io::BytesWriter w;
  if (Error err = m->Save(w)) return std::unexpected(Errorf("get component state: %w", err));
  return std::move(w.Bytes());
}

// Takes the whole stream into memory before anything is decoded, so a stream that breaks off
// halfway never reaches the state manager. On error, out keeps its old contents.
Error ReadStream(Steinberg_IBStream* stream, std::vector<uint8_t>& out) {
  if (!stream) return hoststream::ErrNilStream;
  Result<std::vector<uint8_t>> bytes = hoststream::StreamWrapper(stream).ReadAll();
  if (!bytes) return bytes.error();
  out = std::move(*bytes);
  return {};
}

Error WriteStream(Steinberg_IBStream* stream, std::span<const uint8_t> bytes) {
  if (!stream) return hoststream::ErrNilStream;
  return hoststream::StreamWrapper(stream).Write(bytes);
}

Error ComponentSetState(ComponentImpl& c, Steinberg_IBStream* stream) {
  // Reported before anything is read, so an observer sees every call, also
  // one whose stream turns out unreadable.
  c.Observe(hostcall::kComponentSetState);
  std::vector<uint8_t> bytes;
  if (Error err = ReadStream(stream, bytes)) return err;
  return SetState(c, bytes);
}

// The null check on the stream sits in WriteStream, so a call with a null stream is still observed
// and still runs the complete save before it fails. A save that fails leaves the host's stream
// untouched.
Error ComponentGetState(ComponentImpl& c, Steinberg_IBStream* stream) {
  Result<std::vector<uint8_t>> bytes = GetState(c);
  if (!bytes) return bytes.error();
  return WriteStream(stream, *bytes);
}

// Null when the processor keeps no editor state of its own; the two controller state calls then
// fall back to the component state.
framework::EditorStateProvider* EditorState(ComponentImpl& c) {
  return c.offers.editorState;
}

// The common path for host and internal controller writes. The parameter that selects the factory
// program is handed to the program list instead, which keeps the selection pending for the audio
// thread; any other ID is looked up in the registry, and an unknown one is an invalid argument.
Error SetParamNormalized(ComponentImpl& c, uint32_t id, double value) {
  if (c.programs && id == c.programs->list.parameterId) {
    return c.programs->SelectFromController(value);
  }
  param::Parameter* p = RegistryOf(c).Find(id);
  if (!p) return hoststream::ErrInvalidArgument;
  // NaN and infinity are dropped but answered as success. The test has to come before the clamp,
  // since std::clamp passes NaN straight through to the parameter.
  if (!std::isfinite(value)) return {};
  const double clamped = std::clamp(value, 0.0, 1.0);
  p->SetNormalized(clamped);
  // Told after the parameter holds the new value, and with the clamped one: a host value of 1.2
  // arrives here as 1.0.
  if (framework::ControllerParameterProcessor* cp = c.offers.controllerParameters) {
    cp->ControllerParameterChanged(id, clamped);
  }
  return {};
}

// One reference to the host's handler for the duration of one notification,
// so a handler the host replaces meanwhile stays alive until the call
// returns. No host call is made under the lock.
class HeldHandler {
 public:
  explicit HeldHandler(ComponentWrapper& w) {
    // The reference must be taken while the shared lock is held. Between an unlock and a later
    // addRef, EditControllerSetComponentHandler could swap the handler out and release the last
    // reference to it.
    std::shared_lock lock(w.handlerMu);
    h_ = w.componentHandler;
    if (h_) h_->lpVtbl->addRef(h_);
  }
  ~HeldHandler() {
    if (h_) h_->lpVtbl->release(h_);
  }
  HeldHandler(const HeldHandler&) = delete;
  HeldHandler& operator=(const HeldHandler&) = delete;

  Steinberg_Vst_IComponentHandler* Get() const { return h_; }
  // Null without a handler, so a caller's single test of Vtbl() covers the missing handler before
  // it looks at a method slot.
  const Steinberg_Vst_IComponentHandlerVtbl* Vtbl() const { return h_ ? h_->lpVtbl : nullptr; }

 private:
  Steinberg_Vst_IComponentHandler* h_ = nullptr;
};

}  // namespace

// ---- state ----------------------------------------------------------------

Steinberg_tresult ComponentSetState(InstanceID id, Steinberg_IBStream* stream) {
  // The inner call picks the ComponentImpl overload above by its argument type; it does not
  // recurse into this call-in.
  return WithInstance("ComponentSetState", id, kFalse,
                      [&](ComponentImpl& c) { return ResultOf(ComponentSetState(c, stream)); });
}

Steinberg_tresult ComponentGetState(InstanceID id, Steinberg_IBStream* stream) {
  return WithInstance("ComponentGetState", id, kFalse,
                      [&](ComponentImpl& c) { return ResultOf(ComponentGetState(c, stream)); });
}

Steinberg_tresult EditControllerSetComponentState(InstanceID id, Steinberg_IBStream* stream) {
  // Since the component is its own controller, this loads the full image into the same registry as
  // ComponentSetState. A host that sends the state to both sides loads it twice, and the observer
  // sees two reports for this call: the controller's and then the component's.
  return WithInstance("EditControllerSetComponentState", id, kFalse, [&](ComponentImpl& c) {
    c.Observe(hostcall::kControllerSetComponentState, 0);
    return ResultOf(ComponentSetState(c, stream));
  });
}

Steinberg_tresult EditControllerSetState(InstanceID id, Steinberg_IBStream* stream) {
  return WithInstance("EditControllerSetState", id, kFalse, [&](ComponentImpl& c) {
    c.Observe(hostcall::kControllerSetState, 0);
    framework::EditorStateProvider* editor = EditorState(c);
    // Without separate editor state this is a full component load, with its clearing of a pending
    // program selection and its latency check. With it, only LoadEditorState runs and neither of
    // those happens.
    if (!editor) return ResultOf(ComponentSetState(c, stream));
    std::vector<uint8_t> bytes;
    if (Error err = ReadStream(stream, bytes)) return ResultOf(err);
    io::BytesReader r(bytes);
    return ResultOf(editor->LoadEditorState(r));
  });
}

Steinberg_tresult EditControllerGetState(InstanceID id, Steinberg_IBStream* stream) {
  return WithInstance("EditControllerGetState", id, kFalse, [&](ComponentImpl& c) {
    c.Observe(hostcall::kControllerGetState, 0);
    framework::EditorStateProvider* editor = EditorState(c);
    if (!editor) return ResultOf(ComponentGetState(c, stream));
    io::BytesWriter w;
    // Saved to memory first, so an error here leaves nothing half written in the host's stream.
    if (Error err = editor->SaveEditorState(w)) return ResultOf(err);
    return ResultOf(WriteStream(stream, w.Bytes()));
  });
}

// ---- parameters -------------------------------------------------------------

int32_t EditControllerGetParameterCount(InstanceID id) {
  return WithInstance("EditControllerGetParameterCount", id, int32_t{0}, [](ComponentImpl& c) {
    c.Observe(hostcall::kControllerGetParameterCount);
    return RegistryOf(c).Count();
  });
}

Steinberg_tresult EditControllerGetParameterInfo(InstanceID id, int32_t index,
                                                 Steinberg_Vst_ParameterInfo* info) {
  return WithInstance("EditControllerGetParameterInfo", id, kFalse, [&](ComponentImpl& c) {
    c.Observe(hostcall::kControllerGetParameterInfo, index);
    // An index without a parameter yields null and is answered as an invalid argument, with info
    // left unwritten.
    std::shared_ptr<param::Parameter> p = RegistryOf(c).GetByIndex(index);
    if (!p) return ResultOf(hoststream::ErrInvalidArgument);
    const ParameterInfo pi{
        .id = p->id,
        .title = p->name,
        .shortTitle = p->shortName,
        .units = p->unit,
        .stepCount = p->stepCount,
        .defaultValue = p->defaultValue,
        .unitId = p->unitId,
        .flags = static_cast<int32_t>(p->flags),
    };
    info->id = pi.id;
    CopyUtf16(pi.title, info->title);
    CopyUtf16(pi.shortTitle, info->shortTitle);
    CopyUtf16(pi.units, info->units);
    info->stepCount = pi.stepCount;
    // Handed over without conversion, so the registry's defaultValue has to be a normalized value
    // already, not a plain one.
    info->defaultNormalizedValue = pi.defaultValue;
    info->unitId = pi.unitId;
    // Copied bit for bit; the static_asserts at the end of the file are what make this valid.
    info->flags = pi.flags;
    return kOk;
  });
}

Steinberg_tresult EditControllerGetParamStringByValue(InstanceID id, Steinberg_Vst_ParamID param,
                                                      Steinberg_Vst_ParamValue normalized,
                                                      Steinberg_Vst_TChar* string) {
  return WithInstance("EditControllerGetParamStringByValue", id, kFalse, [&](ComponentImpl& c) {
    c.Observe(hostcall::kControllerGetParamStringByValue, param, 0, 0, normalized);
    std::shared_ptr<param::Parameter> p = RegistryOf(c).Get(param);
    if (!p) return ResultOf(hoststream::ErrInvalidArgument);
    const std::string text = p->FormatValue(normalized);
    // A null string skips only the copy: the value is still formatted and the call answers kOk for
    // a known parameter.
    if (string) CopyUtf16(text, string);
    return kOk;
  });
}

Steinberg_tresult EditControllerGetParamValueByString(InstanceID id, Steinberg_Vst_ParamID param,
                                                      Steinberg_Vst_TChar* string,
                                                      Steinberg_Vst_ParamValue* normalized) {
  return WithInstance("EditControllerGetParamValueByString", id, kFalse, [&](ComponentImpl& c) {
    c.Observe(hostcall::kControllerGetParamValueByString, param);
    std::shared_ptr<param::Parameter> p = RegistryOf(c).Get(param);
    if (!p) return ResultOf(hoststream::ErrInvalidArgument);
    Result<double> v = p->ParseValue(ReadUtf16(string));
    // The host's variable is written only after a successful parse; on an error it keeps its
    // value.
    if (!v) return ResultOf(v.error());
    *normalized = *v;
    return kOk;
  });
}

Steinberg_Vst_ParamValue EditControllerNormalizedParamToPlain(InstanceID id,
                                                              Steinberg_Vst_ParamID param,
                                                              Steinberg_Vst_ParamValue value) {
  // Two fallbacks: value for a missing instance, 0.0 for a caught fault. An unknown parameter is
  // neither, and the lambda gives the value back unchanged.
  return WithInstance("EditControllerNormalizedParamToPlain", id, value, 0.0,
                      [&](ComponentImpl& c) {
                        c.Observe(hostcall::kControllerNormalizedParamToPlain, param, 0, 0, value);
                        param::Parameter* p = RegistryOf(c).Find(param);
                        return p ? p->Denormalize(value) : value;
                      });
}

Steinberg_Vst_ParamValue EditControllerPlainParamToNormalized(InstanceID id,
                                                              Steinberg_Vst_ParamID param,
                                                              Steinberg_Vst_ParamValue value) {
  return WithInstance("EditControllerPlainParamToNormalized", id, value, 0.0,
                      [&](ComponentImpl& c) {
                        c.Observe(hostcall::kControllerPlainParamToNormalized, param, 0, 0, value);
                        param::Parameter* p = RegistryOf(c).Find(param);
                        return p ? p->Normalize(value) : value;
                      });
}

Steinberg_Vst_ParamValue EditControllerGetParamNormalized(InstanceID id,
                                                          Steinberg_Vst_ParamID param) {
  return WithInstance("EditControllerGetParamNormalized", id, 0.0, [&](ComponentImpl& c) {
    // Read before the report, unlike in the other parameter calls, so that the observer gets the
    // value the host will get. An unknown parameter reads as 0.0.
    const double v = RegistryOf(c).GetNormalized(param).value_or(0.0);
    c.Observe(hostcall::kControllerGetParamNormalized, param, 0, 0, v);
    return v;
  });
}

Steinberg_tresult EditControllerSetParamNormalized(InstanceID id, Steinberg_Vst_ParamID param,
                                                   Steinberg_Vst_ParamValue value) {
  return WithInstance("EditControllerSetParamNormalized", id, kFalse, [&](ComponentImpl& c) {
    c.Observe(hostcall::kControllerSetParamNormalized, param, 0, 0, value);
    return ResultOf(SetParamNormalized(c, param, value));
  });
}

// The same write for code that already holds the ComponentImpl. It skips the instance lookup and
// the observer, so such a write is not reported as a host call.
Error SetParamNormalizedAsController(ComponentImpl& c, uint32_t id, double value) {
  return SetParamNormalized(c, id, value);
}

// ---- the host's component handler ------------------------------------------

Steinberg_tresult EditControllerSetComponentHandler(InstanceID id,
                                                    Steinberg_Vst_IComponentHandler* handler) {
  return WithInstance("EditControllerSetComponentHandler", id, kFalse, [&](ComponentImpl& c) {
    c.Observe(hostcall::kControllerSetComponentHandler, handler ? 1 : 0);
    ComponentWrapper* w = c.wrapper;
    // Checked before addRef, so this early return leaves no reference behind.
    if (!w) return kFalse;
    // Taken before the old reference is dropped. If the host sets the same handler again, our
    // count goes from one to two and back to one, never through zero. A null handler just clears
    // the stored one.
    if (handler) handler->lpVtbl->addRef(handler);
    Steinberg_Vst_IComponentHandler* previous;
    {
      // Exclusive, so the swap waits for any HeldHandler that is between reading the pointer and
      // adding its reference.
      std::unique_lock lock(w->handlerMu);
      previous = std::exchange(w->componentHandler, handler);
    }
    // Released outside the lock: the host may call back into us from release.
    if (previous) previous->lpVtbl->release(previous);
    return kOk;
  });
}

void ComponentWrapper::NotifyParamBeginEdit(uint32_t param) {
  HeldHandler h(*this);
  if (h.Vtbl() && h.Vtbl()->beginEdit) h.Vtbl()->beginEdit(h.Get(), param);
}

// Only informs the host; the registry's parameter is not written here. The begin, perform and end
// calls forward one by one and do not check their order, so the caller has to bracket its edits.
void ComponentWrapper::NotifyParamPerformEdit(uint32_t param, double normalized) {
  HeldHandler h(*this);
  if (h.Vtbl() && h.Vtbl()->performEdit) h.Vtbl()->performEdit(h.Get(), param, normalized);
}

void ComponentWrapper::NotifyParamEndEdit(uint32_t param) {
  HeldHandler h(*this);
  if (h.Vtbl() && h.Vtbl()->endEdit) h.Vtbl()->endEdit(h.Get(), param);
}

// SetState calls this after a load that changed the latency. handlerMu is already free again when
// restartComponent runs, so the host may call back into the instance from inside it.
void ComponentWrapper::NotifyLatencyChanged() {
  HeldHandler h(*this);
  if (h.Vtbl() && h.Vtbl()->restartComponent)
    h.Vtbl()->restartComponent(h.Get(), Steinberg_Vst_RestartFlags_kLatencyChanged);
}

Error ComponentWrapper::MarkEditorDirty() {
  HeldHandler h(*this);
  if (!h.Vtbl() || !h.Vtbl()->queryInterface) return hoststream::ErrNotImplemented;
  void* obj = nullptr;
  // A successful query hands over a reference of its own, which the release below gives back. The
  // obj test covers a host that reports success but leaves the pointer null.
  if (h.Vtbl()->queryInterface(h.Get(), Steinberg_Vst_IComponentHandler2_iid, &obj) != kOk ||
      !obj) {
    return hoststream::ErrNotImplemented;
  }
  auto* h2 = static_cast<Steinberg_Vst_IComponentHandler2*>(obj);
  // Starts as a failure, so a missing setDirty slot and a refusal by the host both end as
  // ErrNotImplemented.
  Steinberg_tresult r = kFalse;
  if (h2->lpVtbl->setDirty) r = h2->lpVtbl->setDirty(h2, 1);
  h2->lpVtbl->release(h2);
  return r == kOk ? Error() : hoststream::ErrNotImplemented;
}

}  // namespace velkin::instance

// The framework's parameter flags are the host's.
static_assert(velkin::param::kCanAutomate ==
              Steinberg_Vst_ParameterInfo_ParameterFlags_kCanAutomate);
// A flag the framework gains later needs its own assertion here, because getParameterInfo passes
// the bits on without translating them.
static_assert(velkin::param::kIsReadOnly == Steinberg_Vst_ParameterInfo_ParameterFlags_kIsReadOnly);
static_assert(velkin::param::kIsWrapAround ==
              Steinberg_Vst_ParameterInfo_ParameterFlags_kIsWrapAround);
static_assert(velkin::param::kIsList == Steinberg_Vst_ParameterInfo_ParameterFlags_kIsList);
static_assert(velkin::param::kIsHidden == Steinberg_Vst_ParameterInfo_ParameterFlags_kIsHidden);
static_assert(velkin::param::kIsProgramChange ==
              Steinberg_Vst_ParameterInfo_ParameterFlags_kIsProgramChange);
static_assert(velkin::param::kIsBypass == Steinberg_Vst_ParameterInfo_ParameterFlags_kIsBypass);
