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
#include "plugin/editor.h"
#include "plugin/helpers.h"
#include "plugin/host_call_observer.h"
#include "plugin/programs.h"
#include "plugin/wrapper.h"

namespace velkin::plugin {

namespace {

constexpr Steinberg_tresult kOk = Steinberg_kResultOk;
constexpr Steinberg_tresult kFalse = Steinberg_kResultFalse;
// The bit passed to restartComponent, 1 << 3 in the VST 3 restart flags, which asks the host to
// read the plug-in's latency again.
constexpr int32_t kLatencyChanged = 8;

// Returned by stateManager for an instance without a processor; setState and getState wrap it with
// the name of the operation that failed.
const Error errNoProcessor = Error::New("component has no processor");

// What getParameterInfo hands to the host, taken from the registry's parameter.
struct ParameterInfo {
  uint32_t ID = 0;
  std::string Title;
  std::string ShortTitle;
  std::string Units;
  // In VST 3 a step count of 0 means a continuous parameter and n means n + 1 discrete states, so
  // 1 is an on/off switch.
  int32_t StepCount = 0;
  // Ends up in defaultNormalizedValue, so it is on the normalized scale, not in plain units.
  double DefaultValue = 0;
  int32_t UnitID = 0;
  int32_t Flags = 0;
};

// Precondition: the instance has a processor. The parameter calls below come through here without
// testing for it, while stateManager makes its own test.
param::Registry& registryOf(componentImpl& c) {
  return c.processor->GetParameters();
}

// A state manager over the instance's registry, with the processor's custom
// section when it keeps one. Made per state call.
Result<state::Manager> stateManager(componentImpl& c) {
  if (!c.processor) return std::unexpected(errNoProcessor);
  // The manager is given a pointer to the registry, not a registry of its own, so it must not
  // outlive the instance. Loading through it changes the live parameters that the process call
  // reads.
  state::Manager m(&c.processor->GetParameters());
  // The hooks capture the processor's raw state pointer, which is enough because the manager lives
  // only for one state call. A processor without the capability gets no hooks.
  if (framework::StatefulProcessor* s = c.offers.state) {
    m.SetCustomSaveFunc([s](io::Writer& w) { return s->SaveCustomState(w); });
    m.SetCustomLoadFunc([s](io::Reader& r) { return s->LoadCustomState(r); });
  }
  return m;
}

// The instance-layer SetState: loads a whole state image.
Error setState(componentImpl& c, std::span<const uint8_t> bytes) {
  // Stays empty unless the processor declares that its latency can change. It has to be sampled
  // before the load, since afterwards the old figure is gone.
  std::optional<int32_t> latency;
  if (c.processor && c.offers.latencyChange) {
    latency = c.processor->GetLatencySamples();
  }
  Result<state::Manager> m = stateManager(c);
  if (!m) return Errorf("set component state: %w", m.error());
  io::BytesReader r(bytes);
  // A failed load returns here, so a pending program selection is kept and the host gets no
  // latency notice.
  if (Error err = m->Load(r)) return Errorf("set component state: %w", err);
  // A selection still waiting for the audio thread predates the restored
  // state; applied later it would overwrite what the host just restored.
  if (c.programs) c.programs->clearPending();
  // Compares the latency after the load with the sample taken before it. With 64 before and 256
  // after, the host is notified; with 64 both times it is not, which spares it a needless restart.
  if (latency && c.processor->GetLatencySamples() != *latency && c.wrapper) {
    c.wrapper->notifyLatencyChanged();
  }
  return {};
}

// The instance-layer GetState: the whole state image, built before the
// host's stream is looked at.
Result<std::vector<uint8_t>> getState(componentImpl& c) {
  // Reported here rather than in the stream function, so a controller getState that falls back to
  // the component state shows up to an observer as two calls, the controller's and this one.
  c.Observe(hostcall::componentGetState);
  Result<state::Manager> m = stateManager(c);
  if (!m) return std::unexpected(Errorf("get component state: %w", m.error()));
  io::BytesWriter w;
  if (Error err = m->Save(w)) return std::unexpected(Errorf("get component state: %w", err));
  return std::move(w.Bytes());
}

// Reads the whole stream into memory before anything is parsed. On an error `out` keeps its
// previous contents, because it is assigned only after the read succeeded.
Error readStream(Steinberg_IBStream* stream, std::vector<uint8_t>& out) {
  if (!stream) return vst3::ErrNilStream;
  Result<std::vector<uint8_t>> bytes = vst3::StreamWrapper(stream).ReadAll();
  if (!bytes) return bytes.error();
  out = std::move(*bytes);
  return {};
}

Error writeStream(Steinberg_IBStream* stream, std::span<const uint8_t> bytes) {
  if (!stream) return vst3::ErrNilStream;
  return vst3::StreamWrapper(stream).Write(bytes).err;
}

Error componentSetState(componentImpl& c, Steinberg_IBStream* stream) {
  // Reported before anything is read, so an observer sees every call, also
  // one whose stream turns out unreadable.
  c.Observe(hostcall::componentSetState);
  std::vector<uint8_t> bytes;
  if (Error err = readStream(stream, bytes)) return err;
  return setState(c, bytes);
}

// A save that fails returns before writeStream, so the host's stream receives no part of an image.
Error componentGetState(componentImpl& c, Steinberg_IBStream* stream) {
  Result<std::vector<uint8_t>> bytes = getState(c);
  if (!bytes) return bytes.error();
  return writeStream(stream, *bytes);
}

// Null means the processor keeps no editor state; the two controller state calls then work on the
// component state instead.
framework::EditorStateProvider* editorState(componentImpl& c) {
  return c.offers.editorState;
}

// The one path for controller-side parameter writes, shared by the host's call and
// SetParamNormalizedAsController. An ID missing from the registry is an error, whereas a
// non-finite value is accepted and ignored.
Error setParamNormalized(componentImpl& c, uint32_t id, double value) {
  // The program parameter is diverted before the registry lookup: its value goes to the program
  // list as a selection, unclamped, and ControllerParameterChanged is not called for it from here.
  if (c.programs && id == c.programs->list.parameterId) {
    return c.programs->selectFromController(value);
  }
  param::Parameter* p = registryOf(c).Find(id);
  if (!p) return vst3::ErrInvalidArgument;
  // Must come before the clamp: NaN compares false with both bounds, so std::clamp would hand it
  // through and it would be stored in the parameter.
  if (!std::isfinite(value)) return {};
  // A host value of 1.3 is stored as 1.0 and one of -0.2 as 0.0.
  const double clamped = std::clamp(value, 0.0, 1.0);
  p->SetNormalized(clamped);
  // Called after the store, so a processor that reads the parameter back from inside the callback
  // finds the new value. It receives the clamped value, not the one the host sent.
  if (framework::ControllerParameterProcessor* cp = c.offers.controllerParameters) {
    cp->ControllerParameterChanged(id, clamped);
  }
  return {};
}

// One reference to the host's handler for the duration of one notification,
// so a handler the host replaces meanwhile stays alive until the call
// returns. No host call is made under the lock.
class heldHandler {
 public:
  explicit heldHandler(componentWrapper& w) {
    // Shared, so several notifications can pick up the handler at once, while
    // EditControllerSetComponentHandler takes the same mutex exclusively to swap it.
    std::shared_lock lock(w.handlerMu);
    h_ = w.componentHandler;
    // The reference has to be taken while the lock is held. Otherwise a swap could slip in between
    // reading the pointer and addRef, and release the last reference to the handler.
    if (h_) h_->lpVtbl->addRef(h_);
  }
  // Runs after the constructor's lock is gone, so a handler whose last reference this is gets
  // destroyed without handlerMu being held.
  ~heldHandler() {
    if (h_) h_->lpVtbl->release(h_);
  }
  // A copy would release the same single reference twice.
  heldHandler(const heldHandler&) = delete;
  heldHandler& operator=(const heldHandler&) = delete;

  Steinberg_Vst_IComponentHandler* get() const { return h_; }
  // Null when the host has set no handler, so one test of the table covers the missing handler
  // too. Callers check it before looking at an entry.
  const Steinberg_Vst_IComponentHandlerVtbl* vtbl() const { return h_ ? h_->lpVtbl : nullptr; }

 private:
  Steinberg_Vst_IComponentHandler* h_ = nullptr;
};

}  // namespace

// ---- state ----------------------------------------------------------------

Steinberg_tresult ComponentSetState(InstanceID id, Steinberg_IBStream* stream) {
  return WithInstance("ComponentSetState", id, kFalse,
                      [&](componentImpl& c) { return ResultOf(componentSetState(c, stream)); });
}

Steinberg_tresult ComponentGetState(InstanceID id, Steinberg_IBStream* stream) {
  return WithInstance("ComponentGetState", id, kFalse,
                      [&](componentImpl& c) { return ResultOf(componentGetState(c, stream)); });
}

// Since the component is its own controller, this repeats the full component load, including the
// clearing of a pending program selection and the latency check. An observer sees this call first
// and then IComponent.setState.
Steinberg_tresult EditControllerSetComponentState(InstanceID id, Steinberg_IBStream* stream) {
  return WithInstance("EditControllerSetComponentState", id, kFalse, [&](componentImpl& c) {
    c.Observe(hostcall::controllerSetComponentState, 0);
    return ResultOf(componentSetState(c, stream));
  });
}

Steinberg_tresult EditControllerSetState(InstanceID id, Steinberg_IBStream* stream) {
  return WithInstance("EditControllerSetState", id, kFalse, [&](componentImpl& c) {
    c.Observe(hostcall::controllerSetState, 0);
    framework::EditorStateProvider* editor = editorState(c);
    // Without editor state of its own the controller state is a whole component image, so this
    // restores parameters just as IComponent.setState does.
    if (!editor) return ResultOf(componentSetState(c, stream));
    std::vector<uint8_t> bytes;
    // An unreadable stream stops here, before the editor state is touched.
    if (Error err = readStream(stream, bytes)) return ResultOf(err);
    io::BytesReader r(bytes);
    // This path bypasses setState: it neither clears a pending program selection nor compares
    // latencies.
    return ResultOf(editor->LoadEditorState(r));
  });
}

Steinberg_tresult EditControllerGetState(InstanceID id, Steinberg_IBStream* stream) {
  return WithInstance("EditControllerGetState", id, kFalse, [&](componentImpl& c) {
    c.Observe(hostcall::controllerGetState, 0);
    framework::EditorStateProvider* editor = editorState(c);
    if (!editor) return ResultOf(componentGetState(c, stream));
    io::BytesWriter w;
    // Saved to memory first, so an editor that fails halfway leaves the host's stream unwritten.
    if (Error err = editor->SaveEditorState(w)) return ResultOf(err);
    return ResultOf(writeStream(stream, w.Bytes()));
  });
}

// ---- parameters -------------------------------------------------------------

int32_t EditControllerGetParameterCount(InstanceID id) {
  // The fallback is spelled int32_t{0} because this call returns a count rather than a result
  // code.
  return WithInstance("EditControllerGetParameterCount", id, int32_t{0}, [](componentImpl& c) {
    c.Observe(hostcall::controllerGetParameterCount);
    return registryOf(c).Count();
  });
}

Steinberg_tresult EditControllerGetParameterInfo(InstanceID id, int32_t index,
                                                 Steinberg_Vst_ParameterInfo* info) {
  return WithInstance("EditControllerGetParameterInfo", id, kFalse, [&](componentImpl& c) {
    c.Observe(hostcall::controllerGetParameterInfo, index);
    std::shared_ptr<param::Parameter> p = registryOf(c).GetByIndex(index);
    // An index without a parameter is refused before `info` is written, so the host's struct stays
    // as it was.
    if (!p) return ResultOf(vst3::ErrInvalidArgument);
    const ParameterInfo pi{
        .ID = p->ID,
        .Title = p->Name,
        .ShortTitle = p->ShortName,
        .Units = p->Unit,
        .StepCount = p->StepCount,
        .DefaultValue = p->DefaultValue,
        .UnitID = p->UnitID,
        .Flags = static_cast<int32_t>(p->Flags),
    };
    info->id = pi.ID;
    CopyUtf16(pi.Title, info->title);
    CopyUtf16(pi.ShortTitle, info->shortTitle);
    CopyUtf16(pi.Units, info->units);
    info->stepCount = pi.StepCount;
    info->defaultNormalizedValue = pi.DefaultValue;
    info->unitId = pi.UnitID;
    info->flags = pi.Flags;
    return kOk;
  });
}

Steinberg_tresult EditControllerGetParamStringByValue(InstanceID id, Steinberg_Vst_ParamID param,
                                                      Steinberg_Vst_ParamValue normalized,
                                                      Steinberg_Vst_TChar* string) {
  return WithInstance("EditControllerGetParamStringByValue", id, kFalse, [&](componentImpl& c) {
    // The raw value goes to the observer with zeros in the unused integer slots: parameter 7 at
    // 0.5 is reported as 7, 0, 0 and 0.5.
    c.Observe(hostcall::controllerGetParamStringByValue, param, 0, 0, normalized);
    std::shared_ptr<param::Parameter> p = registryOf(c).Get(param);
    if (!p) return ResultOf(vst3::ErrInvalidArgument);
    // Formats the value the host passed, not the parameter's current one, so a host can ask for
    // the text of a value it has not set.
    const std::string text = p->FormatValue(normalized);
    // A null buffer is skipped and the call still succeeds.
    if (string) CopyUtf16(text, string);
    return kOk;
  });
}

Steinberg_tresult EditControllerGetParamValueByString(InstanceID id, Steinberg_Vst_ParamID param,
                                                      Steinberg_Vst_TChar* string,
                                                      Steinberg_Vst_ParamValue* normalized) {
  return WithInstance("EditControllerGetParamValueByString", id, kFalse, [&](componentImpl& c) {
    c.Observe(hostcall::controllerGetParamValueByString, param);
    std::shared_ptr<param::Parameter> p = registryOf(c).Get(param);
    if (!p) return ResultOf(vst3::ErrInvalidArgument);
    // Only converts text; the parameter keeps its value. On a parse error the host's output value
    // is left alone.
    Result<double> v = p->ParseValue(ReadUtf16(string));
    if (!v) return ResultOf(v.error());
    *normalized = *v;
    return kOk;
  });
}

Steinberg_Vst_ParamValue EditControllerNormalizedParamToPlain(InstanceID id,
                                                              Steinberg_Vst_ParamID param,
                                                              Steinberg_Vst_ParamValue value) {
  return WithInstance("EditControllerNormalizedParamToPlain", id, value, 0.0,
                      [&](componentImpl& c) {
                        c.Observe(hostcall::controllerNormalizedParamToPlain, param, 0, 0, value);
                        param::Parameter* p = registryOf(c).Find(param);
                        // An unknown parameter gives the value back unchanged, as there is no
                        // result code through which to report it.
                        return p ? p->Denormalize(value) : value;
                      });
}

Steinberg_Vst_ParamValue EditControllerPlainParamToNormalized(InstanceID id,
                                                              Steinberg_Vst_ParamID param,
                                                              Steinberg_Vst_ParamValue value) {
  return WithInstance("EditControllerPlainParamToNormalized", id, value, 0.0,
                      [&](componentImpl& c) {
                        c.Observe(hostcall::controllerPlainParamToNormalized, param, 0, 0, value);
                        param::Parameter* p = registryOf(c).Find(param);
                        // The same pass-through for an unknown ID as in the opposite conversion.
                        return p ? p->Normalize(value) : value;
                      });
}

Steinberg_Vst_ParamValue EditControllerGetParamNormalized(InstanceID id,
                                                          Steinberg_Vst_ParamID param) {
  return WithInstance("EditControllerGetParamNormalized", id, 0.0, [&](componentImpl& c) {
    // Read before the report, unlike in the other parameter calls, because the observer is given
    // the value that is returned.
    const double v = registryOf(c).GetNormalized(param).first;
    c.Observe(hostcall::controllerGetParamNormalized, param, 0, 0, v);
    return v;
  });
}

Steinberg_tresult EditControllerSetParamNormalized(InstanceID id, Steinberg_Vst_ParamID param,
                                                   Steinberg_Vst_ParamValue value) {
  return WithInstance("EditControllerSetParamNormalized", id, kFalse, [&](componentImpl& c) {
    // Reports the value as the host sent it, before clamping: a call with 1.3 is observed as 1.3
    // although 1.0 is stored.
    c.Observe(hostcall::controllerSetParamNormalized, param, 0, 0, value);
    return ResultOf(setParamNormalized(c, param, value));
  });
}

// Gives code outside this source file the same write path without reporting a host call, since
// Observe is called by the host entry point and not by setParamNormalized.
Error SetParamNormalizedAsController(componentImpl& c, uint32_t id, double value) {
  return setParamNormalized(c, id, value);
}

// ---- the host's component handler ------------------------------------------

Steinberg_tresult EditControllerSetComponentHandler(InstanceID id,
                                                    Steinberg_Vst_IComponentHandler* handler) {
  return WithInstance("EditControllerSetComponentHandler", id, kFalse, [&](componentImpl& c) {
    c.Observe(hostcall::controllerSetComponentHandler, handler ? 1 : 0);
    componentWrapper* w = c.wrapper;
    // Tested before addRef, so a refused handler is left without a reference that nobody would
    // release.
    if (!w) return kFalse;
    // The new reference is taken before the old one is released. If the host passes the handler
    // already in place, its count goes up by one and back down and cannot reach zero in between.
    if (handler) handler->lpVtbl->addRef(handler);
    Steinberg_Vst_IComponentHandler* previous;
    {
      // Held only for the pointer swap. A notification already under way keeps its own reference
      // and finishes on the old handler. A null handler simply empties the slot.
      std::unique_lock lock(w->handlerMu);
      previous = std::exchange(w->componentHandler, handler);
    }
    // Released outside the lock: the host may call back into us from release.
    if (previous) previous->lpVtbl->release(previous);
    return kOk;
  });
}

// In VST 3 an edit gesture is beginEdit, then performEdit calls, then endEdit for the same
// parameter. Each of these three picks up the handler afresh, and without a handler or a table
// entry the notification is dropped.
void componentWrapper::notifyParamBeginEdit(uint32_t param) {
  heldHandler h(*this);
  if (h.vtbl() && h.vtbl()->beginEdit) h.vtbl()->beginEdit(h.get(), param);
}

// Only tells the host. The registry is not written here and the value is passed on as given,
// without clamping.
void componentWrapper::notifyParamPerformEdit(uint32_t param, double normalized) {
  heldHandler h(*this);
  if (h.vtbl() && h.vtbl()->performEdit) h.vtbl()->performEdit(h.get(), param, normalized);
}

void componentWrapper::notifyParamEndEdit(uint32_t param) {
  heldHandler h(*this);
  if (h.vtbl() && h.vtbl()->endEdit) h.vtbl()->endEdit(h.get(), param);
}

// Runs synchronously inside setState when a load changed the latency. No lock is held during the
// call, so the host may call straight back into the instance, for example to read the new latency.
void componentWrapper::notifyLatencyChanged() {
  heldHandler h(*this);
  if (h.vtbl() && h.vtbl()->restartComponent) h.vtbl()->restartComponent(h.get(), kLatencyChanged);
}

// setDirty belongs to the optional IComponentHandler2 interface, so the handler has to be queried
// for it. No handler, no such interface and a refusal by the host all come back as
// ErrNotImplemented.
Error componentWrapper::markEditorDirty() {
  heldHandler h(*this);
  if (!h.vtbl() || !h.vtbl()->queryInterface) return vst3::ErrNotImplemented;
  void* obj = nullptr;
  // Both the result code and the pointer are checked, so a host that reports success but supplies
  // no object counts as not supporting the interface.
  if (h.vtbl()->queryInterface(h.get(), Steinberg_Vst_IComponentHandler2_iid, &obj) != kOk ||
      !obj) {
    return vst3::ErrNotImplemented;
  }
  auto* h2 = static_cast<Steinberg_Vst_IComponentHandler2*>(obj);
  // Starts as a failure, so a host whose table has no setDirty entry is reported as not
  // implemented.
  Steinberg_tresult r = kFalse;
  if (h2->lpVtbl->setDirty) r = h2->lpVtbl->setDirty(h2, 1);
  // queryInterface returned a reference of its own, separate from the one heldHandler holds, and
  // it must be given back whatever setDirty answered.
  h2->lpVtbl->release(h2);
  return r == kOk ? Error() : vst3::ErrNotImplemented;
}

}  // namespace velkin::plugin
