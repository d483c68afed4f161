#include "hostobjects/handler.h"

namespace velkin::host {

const Steinberg_Vst_IComponentHandlerVtbl ComponentHandler::vtbl = {
    &ComponentHandler::queryInterface,   &ComponentHandler::addRef,      &ComponentHandler::release,
    &ComponentHandler::beginEdit,        &ComponentHandler::performEdit, &ComponentHandler::endEdit,
    &ComponentHandler::restartComponent,
};

const Steinberg_Vst_IComponentHandler2Vtbl ComponentHandler::vtbl2 = {
    &ComponentHandler::queryInterface,    &ComponentHandler::addRef,
    &ComponentHandler::release,           &ComponentHandler::setDirty,
    &ComponentHandler::requestOpenEditor, &ComponentHandler::startGroupEdit,
    &ComponentHandler::finishGroupEdit,
};

ComponentHandler::ComponentHandler(bool withHandler2)
    : face_{&vtbl, this}, face2_{&vtbl2, this}, withHandler2_(withHandler2) {}

Ptr<ComponentHandler> ComponentHandler::New(bool withHandler2) {
  return Ptr<ComponentHandler>::Adopt(new ComponentHandler(withHandler2));
}

std::vector<ComponentHandler::Call> ComponentHandler::Calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

int ComponentHandler::Count(Kind kind) const {
  std::lock_guard lock(mu_);
  int n = 0;
  for (const Call& c : calls_) n += c.kind == kind;
  return n;
}

void ComponentHandler::ClearCalls() {
  std::lock_guard lock(mu_);
  calls_.clear();
}

Steinberg_tresult ComponentHandler::record(Call c) {
  std::lock_guard lock(mu_);
  calls_.push_back(std::move(c));
  return Steinberg_kResultOk;
}

namespace {
// Both faces carry the same owner.
ComponentHandler* self(void* face) {
  return OwnerOf<ComponentHandler>(face);
}
}  // namespace

Steinberg_tresult ComponentHandler::queryInterface(void* face, const Steinberg_TUID iid,
                                                   void** obj) {
  if (!obj) return Steinberg_kInvalidArgument;
  ComponentHandler* h = self(face);
  void* answer = nullptr;
  if (SameIID(iid, Steinberg_FUnknown_iid) || SameIID(iid, Steinberg_Vst_IComponentHandler_iid)) {
    answer = &h->face_;
  } else if (h->withHandler2_ && SameIID(iid, Steinberg_Vst_IComponentHandler2_iid)) {
    answer = &h->face2_;
  }
  *obj = answer;
  if (!answer) return Steinberg_kNoInterface;
  h->AddRef();
  return Steinberg_kResultOk;
}

Steinberg_uint32 ComponentHandler::addRef(void* face) {
  return self(face)->AddRef();
}
Steinberg_uint32 ComponentHandler::release(void* face) {
  return self(face)->Release();
}

Steinberg_tresult ComponentHandler::beginEdit(void* face, Steinberg_Vst_ParamID id) {
  return self(face)->record({.kind = Kind::BeginEdit, .id = id});
}
Steinberg_tresult ComponentHandler::performEdit(void* face, Steinberg_Vst_ParamID id,
                                                Steinberg_Vst_ParamValue value) {
  return self(face)->record({.kind = Kind::PerformEdit, .id = id, .value = value});
}
Steinberg_tresult ComponentHandler::endEdit(void* face, Steinberg_Vst_ParamID id) {
  return self(face)->record({.kind = Kind::EndEdit, .id = id});
}
Steinberg_tresult ComponentHandler::restartComponent(void* face, Steinberg_int32 flags) {
  return self(face)->record({.kind = Kind::RestartComponent, .flags = flags});
}
Steinberg_tresult ComponentHandler::setDirty(void* face, Steinberg_TBool state) {
  ComponentHandler* h = self(face);
  h->record({.kind = Kind::SetDirty, .state = state != 0});
  return h->dirtyResult_.load();
}
Steinberg_tresult ComponentHandler::requestOpenEditor(void* face, Steinberg_FIDString name) {
  return self(face)->record({.kind = Kind::RequestOpenEditor, .name = name ? name : ""});
}
Steinberg_tresult ComponentHandler::startGroupEdit(void* face) {
  return self(face)->record({.kind = Kind::StartGroupEdit});
}
Steinberg_tresult ComponentHandler::finishGroupEdit(void* face) {
  return self(face)->record({.kind = Kind::FinishGroupEdit});
}

}  // namespace velkin::host
