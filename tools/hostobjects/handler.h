// IComponentHandler and IComponentHandler2 as a host offers them to a
// plug-in's controller: every call is recorded for a test to read.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "hostobjects/object.h"
#include "vst3/controller.h"

namespace velkin::host {

class ComponentHandler final : public Object {
 public:
  enum class Kind {
    kBeginEdit,
    kPerformEdit,
    kEndEdit,
    kRestartComponent,
    kSetDirty,
    kRequestOpenEditor,
    kStartGroupEdit,
    kFinishGroupEdit,
  };
  struct Call {
    Kind kind{};
    Steinberg_Vst_ParamID id = 0;  // edits
    double value = 0;              // performEdit
    int32_t flags = 0;             // restartComponent
    bool state = false;            // setDirty
    std::string name{};            // requestOpenEditor
    bool operator==(const Call&) const = default;
  };

  // withHandler2 false: queryInterface refuses IComponentHandler2, as an
  // older host does.
  static Ptr<ComponentHandler> New(bool withHandler2 = true);

  // The interface pointer given to setComponentHandler (no reference added).
  Steinberg_Vst_IComponentHandler* Handler() {
    return reinterpret_cast<Steinberg_Vst_IComponentHandler*>(&face_);
  }

  // [any thread] The calls so far, in order.
  std::vector<Call> Calls() const;
  int Count(Kind kind) const;
  void ClearCalls();
  // What setDirty answers (kResultOk unless changed).
  void SetDirtyResult(Steinberg_tresult r) { dirtyResult_ = r; }

 private:
  explicit ComponentHandler(bool withHandler2);
  Steinberg_tresult Record(Call c);

  static Steinberg_tresult handler_queryInterface(void* self, const Steinberg_TUID iid, void** obj);
  static Steinberg_uint32 handler_addRef(void* self);
  static Steinberg_uint32 handler_release(void* self);
  static Steinberg_tresult handler_beginEdit(void* self, Steinberg_Vst_ParamID id);
  static Steinberg_tresult handler_performEdit(void* self, Steinberg_Vst_ParamID id,
                                               Steinberg_Vst_ParamValue value);
  static Steinberg_tresult handler_endEdit(void* self, Steinberg_Vst_ParamID id);
  static Steinberg_tresult handler_restartComponent(void* self, Steinberg_int32 flags);
  static Steinberg_tresult handler_setDirty(void* self, Steinberg_TBool state);
  static Steinberg_tresult handler_requestOpenEditor(void* self, Steinberg_FIDString name);
  static Steinberg_tresult handler_startGroupEdit(void* self);
  static Steinberg_tresult handler_finishGroupEdit(void* self);
  static const Steinberg_Vst_IComponentHandlerVtbl kVtbl;
  static const Steinberg_Vst_IComponentHandler2Vtbl kVtbl2;

  Face face_;
  Face face2_;
  bool withHandler2_;
  std::atomic<Steinberg_tresult> dirtyResult_{Steinberg_kResultOk};
  mutable std::mutex mu_;
  std::vector<Call> calls_;
};

}  // namespace velkin::host
