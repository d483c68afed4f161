/*
 * Implements a parameter change list and its point queues as hand-built interface tables. A
 * plug-in calls static functions with a face pointer, which leads back to the C++ object; host
 * code calls Add, Open and Clear directly on the same data. All queues and points are allocated at
 * construction, and the counts say how many are in use, so refilling only rewrites slots. Queues
 * hold no count of their own: their references are taken on the list that owns them.
 */
#include "hostobjects/changes.h"

#include <algorithm>

namespace velkin::host {

// ---- ParamValueQueue ------------------------------------------------------

const Steinberg_Vst_IParamValueQueueVtbl ParamValueQueue::kVtbl = {
    &ParamValueQueue::queue_queryInterface, &ParamValueQueue::queue_addRef,
    &ParamValueQueue::queue_release,        &ParamValueQueue::queue_getParameterId,
    &ParamValueQueue::queue_getPointCount,  &ParamValueQueue::queue_getPoint,
    &ParamValueQueue::queue_addPoint,
};

// The points are sized here and not grown later; capacity is the most the queue can ever hold.
ParamValueQueue::ParamValueQueue(ParameterChanges* owner, size_t capacity)
    : face_{&kVtbl, this}, owner_(owner), points_(capacity) {}

// Old points stay in storage but are out of reach, since count_ bounds what getPoint will read.
void ParamValueQueue::Reset(Steinberg_Vst_ParamID id) {
  id_ = id;
  count_ = 0;
}

bool ParamValueQueue::Add(int32_t offset, double value) {
  if (size_t(count_) >= points_.size()) return false;
  // The whole Point is replaced, so a fail mark set on this slot in an earlier block doesn't carry
  // over.
  points_[size_t(count_++)] = Point{offset, value, false};
  return true;
}

Steinberg_tresult ParamValueQueue::queue_queryInterface(void* face, const Steinberg_TUID iid,
                                                        void** obj) {
  if (!obj) return Steinberg_kInvalidArgument;
  if (SameIID(iid, Steinberg_FUnknown_iid) || SameIID(iid, Steinberg_Vst_IParamValueQueue_iid)) {
    // The reference goes to the list, which keeps this queue alive too, because the list owns its
    // queues.
    Of(face)->owner_->AddRef();
    *obj = face;
    return Steinberg_kResultOk;
  }
  *obj = nullptr;
  return Steinberg_kNoInterface;
}

Steinberg_uint32 ParamValueQueue::queue_addRef(void* face) {
  return Of(face)->owner_->AddRef();
}
Steinberg_uint32 ParamValueQueue::queue_release(void* face) {
  // This may drop the list's last reference, and the queue's storage goes with the list, so the
  // face must not be used after that.
  return Of(face)->owner_->Release();
}

Steinberg_Vst_ParamID ParamValueQueue::queue_getParameterId(void* face) {
  return Of(face)->id_;
}
Steinberg_int32 ParamValueQueue::queue_getPointCount(void* face) {
  return Of(face)->count_;
}

Steinberg_tresult ParamValueQueue::queue_getPoint(void* face, Steinberg_int32 index,
                                                  Steinberg_int32* offset,
                                                  Steinberg_Vst_ParamValue* value) {
  ParamValueQueue* q = Of(face);
  if (index < 0 || index >= q->count_) return Steinberg_kInvalidArgument;
  const Point& p = q->points_[size_t(index)];
  // A failing point still counts in getPointCount, and the caller's offset and value are left
  // untouched.
  if (p.fail) return Steinberg_kResultFalse;
  if (offset) *offset = p.offset;
  if (value) *value = p.value;
  return Steinberg_kResultOk;
}

// A plug-in writing into a host's output list: points arrive in offset order,
// so appending keeps them ordered.
Steinberg_tresult ParamValueQueue::queue_addPoint(void* face, Steinberg_int32 offset,
                                                  Steinberg_Vst_ParamValue value,
                                                  Steinberg_int32* index) {
  ParamValueQueue* q = Of(face);
  if (!q->Add(offset, value)) return Steinberg_kResultFalse;
  // Add has already raised count_, so the new point is the last one: the first point makes count_
  // 1 and reports index 0.
  if (index) *index = q->count_ - 1;
  return Steinberg_kResultOk;
}

// ---- ParameterChanges -----------------------------------------------------

const Steinberg_Vst_IParameterChangesVtbl ParameterChanges::kVtbl = {
    &ParameterChanges::changes_queryInterface,   &ParameterChanges::changes_addRef,
    &ParameterChanges::changes_release,          &ParameterChanges::changes_getParameterCount,
    &ParameterChanges::changes_getParameterData, &ParameterChanges::changes_addParameterData,
};

// Negative sizes are treated as 0: no queues means Open returns nullptr for a new id, and no
// points means queues open but refuse every point.
ParameterChanges::ParameterChanges(int32_t maxQueues, int32_t maxPoints)
    : face_{&kVtbl, this}, nullAt_(size_t(std::max(maxQueues, 0))) {
  queues_.reserve(size_t(std::max(maxQueues, 0)));
  for (int32_t i = 0; i < maxQueues; i++) {
    // Each queue is a separate heap object, so its face has a fixed address. The raw owner pointer
    // stays valid because the list outlives its queues.
    queues_.push_back(std::unique_ptr<ParamValueQueue>(
        new ParamValueQueue(this, size_t(std::max(maxPoints, 0)))));
  }
}

Ptr<ParameterChanges> ParameterChanges::New(int32_t maxQueues, int32_t maxPoints) {
  return Ptr<ParameterChanges>::Adopt(new ParameterChanges(maxQueues, maxPoints));
}

void ParameterChanges::Clear() {
  for (int32_t i = 0; i < count_; i++) {
    // Queues past count_ are skipped; Open resets a queue whenever it brings one into use.
    queues_[size_t(i)]->Reset(0);
    // The mark belongs to the slot and not to the parameter, so leaving it set would hide
    // whichever parameter opens this slot next.
    nullAt_[size_t(i)] = false;
  }
  count_ = 0;
}

ParamValueQueue* ParameterChanges::Find(Steinberg_Vst_ParamID id) {
  // Only open queues are searched. Spare ones have id 0, which may also be a real parameter, so on
  // an empty list Find(0) must return nullptr.
  for (int32_t i = 0; i < count_; i++) {
    if (queues_[size_t(i)]->id_ == id) return queues_[size_t(i)].get();
  }
  return nullptr;
}

ParamValueQueue* ParameterChanges::Open(Steinberg_Vst_ParamID id) {
  // Looked up before the capacity check, so a parameter that is already open can still be reached
  // when the list is full.
  if (ParamValueQueue* q = Find(id)) return q;
  if (size_t(count_) >= queues_.size()) return nullptr;
  // Queues are handed out in slot order: with two open, a new id takes slot 2 and count_ becomes
  // 3.
  ParamValueQueue* q = queues_[size_t(count_++)].get();
  q->Reset(id);
  return q;
}

bool ParameterChanges::Add(Steinberg_Vst_ParamID id, int32_t offset, double value) {
  ParamValueQueue* q = Open(id);
  return q && q->Add(offset, value);
}

namespace {
ParameterChanges* Self(void* face) {
  return OwnerOf<ParameterChanges>(face);
}
}  // namespace

Steinberg_tresult ParameterChanges::changes_queryInterface(void* face, const Steinberg_TUID iid,
                                                           void** obj) {
  if (!obj) return Steinberg_kInvalidArgument;
  if (SameIID(iid, Steinberg_FUnknown_iid) || SameIID(iid, Steinberg_Vst_IParameterChanges_iid)) {
    Self(face)->AddRef();
    *obj = face;
    return Steinberg_kResultOk;
  }
  *obj = nullptr;
  return Steinberg_kNoInterface;
}

Steinberg_uint32 ParameterChanges::changes_addRef(void* face) {
  return Self(face)->AddRef();
}
Steinberg_uint32 ParameterChanges::changes_release(void* face) {
  return Self(face)->Release();
}
Steinberg_int32 ParameterChanges::changes_getParameterCount(void* face) {
  return Self(face)->count_;
}

Steinberg_Vst_IParamValueQueue* ParameterChanges::changes_getParameterData(void* face,
                                                                           Steinberg_int32 index) {
  ParameterChanges* c = Self(face);
  // A slot marked null is still included in getParameterCount, so a caller walking the list meets
  // a null pointer at that index.
  if (index < 0 || index >= c->count_ || c->nullAt_[size_t(index)]) return nullptr;
  // No reference is added: the pointer is borrowed and lasts as long as the list does.
  return c->queues_[size_t(index)]->Queue();
}

Steinberg_Vst_IParamValueQueue* ParameterChanges::changes_addParameterData(
    void* face, const Steinberg_Vst_ParamID* id, Steinberg_int32* index) {
  ParameterChanges* c = Self(face);
  if (!id) return nullptr;
  // An id that is already open gives back its existing queue with its points, so adding the same
  // parameter twice makes no second entry.
  ParamValueQueue* q = c->Open(*id);
  if (!q) return nullptr;
  if (index) {
    // Open returns the queue without its position, so the slot is found by comparing pointers.
    // This serves new and existing queues alike.
    for (int32_t i = 0; i < c->count_; i++) {
      if (c->queues_[size_t(i)].get() == q) *index = i;
    }
  }
  return q->Queue();
}

}  // namespace velkin::host
