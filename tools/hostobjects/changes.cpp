#include "hostobjects/changes.h"

#include <algorithm>

namespace velkin::host {

// ---- ParamValueQueue ------------------------------------------------------

const Steinberg_Vst_IParamValueQueueVtbl ParamValueQueue::vtbl = {
    &ParamValueQueue::queryInterface, &ParamValueQueue::addRef,        &ParamValueQueue::release,
    &ParamValueQueue::getParameterId, &ParamValueQueue::getPointCount, &ParamValueQueue::getPoint,
    &ParamValueQueue::addPoint,
};

ParamValueQueue::ParamValueQueue(ParameterChanges* owner, size_t capacity)
    : face_{&vtbl, this}, owner_(owner), points_(capacity) {}

void ParamValueQueue::reset(Steinberg_Vst_ParamID id) {
  id_ = id;
  count_ = 0;
}

bool ParamValueQueue::Add(int32_t offset, double value) {
  if (size_t(count_) >= points_.size()) return false;
  points_[size_t(count_++)] = Point{offset, value, false};
  return true;
}

Steinberg_tresult ParamValueQueue::queryInterface(void* face, const Steinberg_TUID iid,
                                                  void** obj) {
  if (!obj) return Steinberg_kInvalidArgument;
  if (SameIID(iid, Steinberg_FUnknown_iid) || SameIID(iid, Steinberg_Vst_IParamValueQueue_iid)) {
    of(face)->owner_->AddRef();
    *obj = face;
    return Steinberg_kResultOk;
  }
  *obj = nullptr;
  return Steinberg_kNoInterface;
}

Steinberg_uint32 ParamValueQueue::addRef(void* face) {
  return of(face)->owner_->AddRef();
}
Steinberg_uint32 ParamValueQueue::release(void* face) {
  return of(face)->owner_->Release();
}

Steinberg_Vst_ParamID ParamValueQueue::getParameterId(void* face) {
  return of(face)->id_;
}
Steinberg_int32 ParamValueQueue::getPointCount(void* face) {
  return of(face)->count_;
}

Steinberg_tresult ParamValueQueue::getPoint(void* face, Steinberg_int32 index,
                                            Steinberg_int32* offset,
                                            Steinberg_Vst_ParamValue* value) {
  ParamValueQueue* q = of(face);
  if (index < 0 || index >= q->count_) return Steinberg_kInvalidArgument;
  const Point& p = q->points_[size_t(index)];
  if (p.fail) return Steinberg_kResultFalse;
  if (offset) *offset = p.offset;
  if (value) *value = p.value;
  return Steinberg_kResultOk;
}

// A plug-in writing into a host's output list: points arrive in offset order,
// so appending keeps them ordered.
Steinberg_tresult ParamValueQueue::addPoint(void* face, Steinberg_int32 offset,
                                            Steinberg_Vst_ParamValue value,
                                            Steinberg_int32* index) {
  ParamValueQueue* q = of(face);
  if (!q->Add(offset, value)) return Steinberg_kResultFalse;
  if (index) *index = q->count_ - 1;
  return Steinberg_kResultOk;
}

// ---- ParameterChanges -----------------------------------------------------

const Steinberg_Vst_IParameterChangesVtbl ParameterChanges::vtbl = {
    &ParameterChanges::queryInterface,   &ParameterChanges::addRef,
    &ParameterChanges::release,          &ParameterChanges::getParameterCount,
    &ParameterChanges::getParameterData, &ParameterChanges::addParameterData,
};

ParameterChanges::ParameterChanges(int32_t maxQueues, int32_t maxPoints)
    : face_{&vtbl, this}, nullAt_(size_t(std::max(maxQueues, 0))) {
  queues_.reserve(size_t(std::max(maxQueues, 0)));
  for (int32_t i = 0; i < maxQueues; i++) {
    queues_.push_back(std::unique_ptr<ParamValueQueue>(
        new ParamValueQueue(this, size_t(std::max(maxPoints, 0)))));
  }
}

Ptr<ParameterChanges> ParameterChanges::New(int32_t maxQueues, int32_t maxPoints) {
  return Ptr<ParameterChanges>::Adopt(new ParameterChanges(maxQueues, maxPoints));
}

void ParameterChanges::Clear() {
  for (int32_t i = 0; i < count_; i++) {
    queues_[size_t(i)]->reset(0);
    nullAt_[size_t(i)] = false;
  }
  count_ = 0;
}

ParamValueQueue* ParameterChanges::Find(Steinberg_Vst_ParamID id) {
  for (int32_t i = 0; i < count_; i++) {
    if (queues_[size_t(i)]->id_ == id) return queues_[size_t(i)].get();
  }
  return nullptr;
}

ParamValueQueue* ParameterChanges::Open(Steinberg_Vst_ParamID id) {
  if (ParamValueQueue* q = Find(id)) return q;
  if (size_t(count_) >= queues_.size()) return nullptr;
  ParamValueQueue* q = queues_[size_t(count_++)].get();
  q->reset(id);
  return q;
}

bool ParameterChanges::Add(Steinberg_Vst_ParamID id, int32_t offset, double value) {
  ParamValueQueue* q = Open(id);
  return q && q->Add(offset, value);
}

namespace {
ParameterChanges* self(void* face) {
  return OwnerOf<ParameterChanges>(face);
}
}  // namespace

Steinberg_tresult ParameterChanges::queryInterface(void* face, const Steinberg_TUID iid,
                                                   void** obj) {
  if (!obj) return Steinberg_kInvalidArgument;
  if (SameIID(iid, Steinberg_FUnknown_iid) || SameIID(iid, Steinberg_Vst_IParameterChanges_iid)) {
    self(face)->AddRef();
    *obj = face;
    return Steinberg_kResultOk;
  }
  *obj = nullptr;
  return Steinberg_kNoInterface;
}

Steinberg_uint32 ParameterChanges::addRef(void* face) {
  return self(face)->AddRef();
}
Steinberg_uint32 ParameterChanges::release(void* face) {
  return self(face)->Release();
}
Steinberg_int32 ParameterChanges::getParameterCount(void* face) {
  return self(face)->count_;
}

Steinberg_Vst_IParamValueQueue* ParameterChanges::getParameterData(void* face,
                                                                   Steinberg_int32 index) {
  ParameterChanges* c = self(face);
  if (index < 0 || index >= c->count_ || c->nullAt_[size_t(index)]) return nullptr;
  return c->queues_[size_t(index)]->Queue();
}

Steinberg_Vst_IParamValueQueue* ParameterChanges::addParameterData(void* face,
                                                                   const Steinberg_Vst_ParamID* id,
                                                                   Steinberg_int32* index) {
  ParameterChanges* c = self(face);
  if (!id) return nullptr;
  ParamValueQueue* q = c->Open(*id);
  if (!q) return nullptr;
  if (index) {
    for (int32_t i = 0; i < c->count_; i++) {
      if (c->queues_[size_t(i)].get() == q) *index = i;
    }
  }
  return q->Queue();
}

}  // namespace velkin::host
