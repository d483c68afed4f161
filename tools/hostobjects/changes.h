// IParameterChanges with its IParamValueQueue objects, preallocated: a test
// host refills the same list before every block without allocating, and a
// plug-in may fill it through addParameterData/addPoint as a host's output
// list.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "hostobjects/object.h"
#include "vst3/events.h"

namespace velkin::host {

class ParameterChanges;

// One parameter's points in a block. Owned by its ParameterChanges: its
// addRef/release count on the list, as a host's queues live with their list.
class ParamValueQueue {
 public:
  struct Point {
    int32_t offset = 0;
    double value = 0;
    bool fail = false;  // getPoint answers kResultFalse for this point
  };

  Steinberg_Vst_IParamValueQueue* Queue() {
    return reinterpret_cast<Steinberg_Vst_IParamValueQueue*>(&face_);
  }
  Steinberg_Vst_ParamID ID() const { return id_; }
  int32_t Count() const { return count_; }
  const Point& At(int32_t i) const { return points_[size_t(i)]; }
  // Appends a point as given (any order, repeats allowed); false when full.
  bool Add(int32_t offset, double value);
  // Makes getPoint of point i answer kResultFalse (a point the plug-in must skip).
  void FailPoint(int32_t i) { points_[size_t(i)].fail = true; }

 private:
  friend class ParameterChanges;
  ParamValueQueue(ParameterChanges* owner, size_t capacity);
  void Reset(Steinberg_Vst_ParamID id);

  static Steinberg_tresult queue_queryInterface(void* self, const Steinberg_TUID iid, void** obj);
  static Steinberg_uint32 queue_addRef(void* self);
  static Steinberg_uint32 queue_release(void* self);
  static Steinberg_Vst_ParamID queue_getParameterId(void* self);
  static Steinberg_int32 queue_getPointCount(void* self);
  static Steinberg_tresult queue_getPoint(void* self, Steinberg_int32 index,
                                          Steinberg_int32* offset, Steinberg_Vst_ParamValue* value);
  static Steinberg_tresult queue_addPoint(void* self, Steinberg_int32 offset,
                                          Steinberg_Vst_ParamValue value, Steinberg_int32* index);
  static const Steinberg_Vst_IParamValueQueueVtbl kVtbl;

  // The face carries the queue; the reference count is the list's.
  struct QueueFace {
    const Steinberg_Vst_IParamValueQueueVtbl* lpVtbl;
    ParamValueQueue* queue;
  };
  static ParamValueQueue* Of(void* face) { return static_cast<QueueFace*>(face)->queue; }
  QueueFace face_;
  Object* owner_;
  Steinberg_Vst_ParamID id_ = 0;
  std::vector<Point> points_;  // sized once; count_ of them are in use
  int32_t count_ = 0;
};

class ParameterChanges final : public Object {
 public:
  // Room for maxQueues parameters with maxPoints points each.
  static Ptr<ParameterChanges> New(int32_t maxQueues = 16, int32_t maxPoints = 64);

  // The interface pointer (no reference added).
  Steinberg_Vst_IParameterChanges* Changes() {
    return reinterpret_cast<Steinberg_Vst_IParameterChanges*>(&face_);
  }

  // Empties the list, keeping every queue's storage. [no allocation]
  void Clear();
  // Appends a point to id's queue, opening the queue on first use (queues
  // keep first-use order). False when the list or the queue is full.
  // [no allocation]
  bool Add(Steinberg_Vst_ParamID id, int32_t offset, double value);
  // Opens a queue for id even without points; nullptr when full.
  ParamValueQueue* Open(Steinberg_Vst_ParamID id);

  int32_t Count() const { return count_; }
  ParamValueQueue& At(int32_t i) { return *queues_[size_t(i)]; }
  // The queue of id, or nullptr.
  ParamValueQueue* Find(Steinberg_Vst_ParamID id);
  // Makes getParameterData(i) answer null for an open queue i (a host quirk
  // the plug-in must survive).
  void NullQueue(int32_t i) { nullAt_[size_t(i)] = true; }

 private:
  ParameterChanges(int32_t maxQueues, int32_t maxPoints);

  static Steinberg_tresult changes_queryInterface(void* self, const Steinberg_TUID iid, void** obj);
  static Steinberg_uint32 changes_addRef(void* self);
  static Steinberg_uint32 changes_release(void* self);
  static Steinberg_int32 changes_getParameterCount(void* self);
  static Steinberg_Vst_IParamValueQueue* changes_getParameterData(void* self,
                                                                  Steinberg_int32 index);
  static Steinberg_Vst_IParamValueQueue* changes_addParameterData(void* self,
                                                                  const Steinberg_Vst_ParamID* id,
                                                                  Steinberg_int32* index);
  static const Steinberg_Vst_IParameterChangesVtbl kVtbl;

  Face face_;
  std::vector<std::unique_ptr<ParamValueQueue>> queues_;  // all preallocated
  std::vector<bool> nullAt_;
  int32_t count_ = 0;
};

}  // namespace velkin::host
