/*
 * Offers a plug-in's controller two C interfaces backed by one object and logs the calls made
 * through them. The entries for edits, restarts and editor requests build a Call and pass it to
 * Record, which appends it under mu_. Readers take the same mutex, so a test may copy, count or
 * clear the log while another thread adds to it. Calls through either interface land in one log,
 * in the order they took the lock.
 */
#include "hostobjects/handler.h"

namespace velkin::host {

const Steinberg_Vst_IComponentHandlerVtbl ComponentHandler::kVtbl = {
    &ComponentHandler::handler_queryInterface,   &ComponentHandler::handler_addRef,
    &ComponentHandler::handler_release,          &ComponentHandler::handler_beginEdit,
    &ComponentHandler::handler_performEdit,      &ComponentHandler::handler_endEdit,
    &ComponentHandler::handler_restartComponent,
};

// The first three entries are the same functions as in kVtbl. They work for either face because
// they reach the object through the owner field, not through the face's address.
const Steinberg_Vst_IComponentHandler2Vtbl ComponentHandler::kVtbl2 = {
    &ComponentHandler::handler_queryInterface,    &ComponentHandler::handler_addRef,
    &ComponentHandler::handler_release,           &ComponentHandler::handler_setDirty,
    &ComponentHandler::handler_requestOpenEditor, &ComponentHandler::handler_startGroupEdit,
    &ComponentHandler::handler_finishGroupEdit,
};

ComponentHandler::ComponentHandler(bool withHandler2)
    : face_{&kVtbl, this}, face2_{&kVtbl2, this}, withHandler2_(withHandler2) {}

Ptr<ComponentHandler> ComponentHandler::New(bool withHandler2) {
  return Ptr<ComponentHandler>::Adopt(new ComponentHandler(withHandler2));
}

// Returns a copy made under the lock, so later calls don't change what the caller holds.
std::vector<ComponentHandler::Call> ComponentHandler::Calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

int ComponentHandler::Count(Kind kind) const {
  std::lock_guard lock(mu_);
  int n = 0;
  // Adds 1 for a match and 0 otherwise: begin, perform, perform, end gives 2 for kPerformEdit.
  for (const Call& c : calls_) n += c.kind == kind;
  return n;
}

void ComponentHandler::ClearCalls() {
  std::lock_guard lock(mu_);
  calls_.clear();
}

Steinberg_tresult ComponentHandler::Record(Call c) {
  std::lock_guard lock(mu_);
  calls_.push_back(std::move(c));
  return Steinberg_kResultOk;
}

namespace {
// Both faces carry the same owner.
ComponentHandler* Self(void* face) {
  return OwnerOf<ComponentHandler>(face);
}
}  // namespace

Steinberg_tresult ComponentHandler::handler_queryInterface(void* face, const Steinberg_TUID iid,
                                                           void** obj) {
  if (!obj) return Steinberg_kInvalidArgument;
  ComponentHandler* h = Self(face);
  void* answer = nullptr;
  if (SameIID(iid, Steinberg_FUnknown_iid) || SameIID(iid, Steinberg_Vst_IComponentHandler_iid)) {
    // FUnknown answers with the first face whichever face was asked, so comparing FUnknown
    // pointers tells whether two interfaces belong to one object.
    answer = &h->face_;
  } else if (h->withHandler2_ && SameIID(iid, Steinberg_Vst_IComponentHandler2_iid)) {
    answer = &h->face2_;
  }
  *obj = answer;
  if (!answer) return Steinberg_kNoInterface;
  h->AddRef();
  return Steinberg_kResultOk;
}

Steinberg_uint32 ComponentHandler::handler_addRef(void* face) {
  return Self(face)->AddRef();
}
Steinberg_uint32 ComponentHandler::handler_release(void* face) {
  return Self(face)->Release();
}

Steinberg_tresult ComponentHandler::handler_beginEdit(void* face, Steinberg_Vst_ParamID id) {
  return Self(face)->Record({.kind = Kind::kBeginEdit, .id = id});
}
Steinberg_tresult ComponentHandler::handler_performEdit(void* face, Steinberg_Vst_ParamID id,
                                                        Steinberg_Vst_ParamValue value) {
  // Fields not named keep their defaults, so setting ID 7 to 0.5 compares equal to
  // Call{kPerformEdit, 7, 0.5}.
  return Self(face)->Record({.kind = Kind::kPerformEdit, .id = id, .value = value});
}
Steinberg_tresult ComponentHandler::handler_endEdit(void* face, Steinberg_Vst_ParamID id) {
  return Self(face)->Record({.kind = Kind::kEndEdit, .id = id});
}
Steinberg_tresult ComponentHandler::handler_restartComponent(void* face, Steinberg_int32 flags) {
  return Self(face)->Record({.kind = Kind::kRestartComponent, .flags = flags});
}
Steinberg_tresult ComponentHandler::handler_setDirty(void* face, Steinberg_TBool state) {
  ComponentHandler* h = Self(face);
  // Logged even when the answer set by SetDirtyResult is a refusal.
  h->Record({.kind = Kind::kSetDirty, .state = state != 0});
  return h->dirtyResult_.load();
}
Steinberg_tresult ComponentHandler::handler_requestOpenEditor(void* face,
                                                              Steinberg_FIDString name) {
  // A null name is logged as an empty one, since a std::string must not be built from a null
  // pointer.
  return Self(face)->Record({.kind = Kind::kRequestOpenEditor, .name = name ? name : ""});
}
Steinberg_tresult ComponentHandler::handler_startGroupEdit(void* face) {
  return Self(face)->Record({.kind = Kind::kStartGroupEdit});
}
Steinberg_tresult ComponentHandler::handler_finishGroupEdit(void* face) {
  return Self(face)->Record({.kind = Kind::kFinishGroupEdit});
}

}  // namespace velkin::host
