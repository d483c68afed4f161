// IEventList, preallocated: the host's input list it refills per block, or
// the output list a plug-in adds its notes to.
#pragma once

#include <cstdint>
#include <vector>

#include "hostobjects/object.h"
#include "vst3/events.h"

namespace velkin::host {

class EventList final : public Object {
 public:
  static Ptr<EventList> New(int32_t capacity = 256);

  // The interface pointer (no reference added).
  Steinberg_Vst_IEventList* List() { return reinterpret_cast<Steinberg_Vst_IEventList*>(&face_); }

  // Empties the list, keeping its storage. [no allocation]
  void Clear() { count_ = 0; }
  // Appends an event as given; false when full. [no allocation]
  bool Add(const Steinberg_Vst_Event& e);
  int32_t Count() const { return count_; }
  const Steinberg_Vst_Event& At(int32_t i) const { return events_[size_t(i)].event; }
  // Makes getEvent(i) answer kResultFalse (an event the plug-in must skip).
  void FailEvent(int32_t i) { events_[size_t(i)].fail = true; }

  // Note records as a host sends them.
  static Steinberg_Vst_Event NoteOn(int32_t offset, int16_t channel, int16_t pitch, float velocity);
  static Steinberg_Vst_Event NoteOff(int32_t offset, int16_t channel, int16_t pitch,
                                     float velocity);

 private:
  explicit EventList(int32_t capacity);

  static Steinberg_tresult eventList_queryInterface(void* self, const Steinberg_TUID iid,
                                                    void** obj);
  static Steinberg_uint32 eventList_addRef(void* self);
  static Steinberg_uint32 eventList_release(void* self);
  static Steinberg_int32 eventList_getEventCount(void* self);
  static Steinberg_tresult eventList_getEvent(void* self, Steinberg_int32 index,
                                              Steinberg_Vst_Event* e);
  static Steinberg_tresult eventList_addEvent(void* self, Steinberg_Vst_Event* e);
  static const Steinberg_Vst_IEventListVtbl kVtbl;

  struct Slot {
    Steinberg_Vst_Event event;
    bool fail;
  };
  Face face_;
  std::vector<Slot> events_;  // sized once; count_ of them are in use
  int32_t count_ = 0;
};

}  // namespace velkin::host
