/*
 * Keeps events in an array of fixed size and serves them to a plug-in through a C function table.
 * The static entries recover the object from the face pointer, check their arguments and work on
 * the same slots as the C++ methods, so events added from either side share one count and one
 * order. Clearing only resets the count, and the next events overwrite the old slots.
 */
#include "hostobjects/event_list.h"

#include <algorithm>

namespace velkin::host {

const Steinberg_Vst_IEventListVtbl EventList::kVtbl = {
    &EventList::eventList_queryInterface, &EventList::eventList_addRef,
    &EventList::eventList_release,        &EventList::eventList_getEventCount,
    &EventList::eventList_getEvent,       &EventList::eventList_addEvent,
};

// A negative capacity becomes 0, which makes a list that refuses each event; the bare cast to
// size_t would ask for a huge array.
EventList::EventList(int32_t capacity)
    : face_{&kVtbl, this}, events_(size_t(std::max(capacity, 0))) {}

Ptr<EventList> EventList::New(int32_t capacity) {
  return Ptr<EventList>::Adopt(new EventList(capacity));
}

bool EventList::Add(const Steinberg_Vst_Event& e) {
  if (size_t(count_) >= events_.size()) return false;
  // Writing the whole slot also drops a fail mark left from before a Clear, so FailEvent has to
  // follow the Add of its event.
  events_[size_t(count_++)] = Slot{e, false};
  return true;
}

Steinberg_Vst_Event EventList::NoteOn(int32_t offset, int16_t channel, int16_t pitch,
                                      float velocity) {
  Steinberg_Vst_Event e{};
  e.sampleOffset = offset;
  e.type = Steinberg_Vst_Event_EventTypes_kNoteOnEvent;
  e.Steinberg_Vst_Event_noteOn.channel = channel;
  e.Steinberg_Vst_Event_noteOn.pitch = pitch;
  e.Steinberg_Vst_Event_noteOn.velocity = velocity;
  e.Steinberg_Vst_Event_noteOn.noteId = -1;
  return e;
}

Steinberg_Vst_Event EventList::NoteOff(int32_t offset, int16_t channel, int16_t pitch,
                                       float velocity) {
  Steinberg_Vst_Event e{};
  e.sampleOffset = offset;
  e.type = Steinberg_Vst_Event_EventTypes_kNoteOffEvent;
  e.Steinberg_Vst_Event_noteOff.channel = channel;
  e.Steinberg_Vst_Event_noteOff.pitch = pitch;
  e.Steinberg_Vst_Event_noteOff.velocity = velocity;
  e.Steinberg_Vst_Event_noteOff.noteId = -1;
  return e;
}

namespace {
EventList* Self(void* face) {
  return OwnerOf<EventList>(face);
}
}  // namespace

Steinberg_tresult EventList::eventList_queryInterface(void* face, const Steinberg_TUID iid,
                                                      void** obj) {
  if (!obj) return Steinberg_kInvalidArgument;
  if (SameIID(iid, Steinberg_FUnknown_iid) || SameIID(iid, Steinberg_Vst_IEventList_iid)) {
    // The new reference belongs to the caller, who must release it.
    Self(face)->AddRef();
    *obj = face;
    return Steinberg_kResultOk;
  }
  *obj = nullptr;
  return Steinberg_kNoInterface;
}

Steinberg_uint32 EventList::eventList_addRef(void* face) {
  return Self(face)->AddRef();
}
Steinberg_uint32 EventList::eventList_release(void* face) {
  return Self(face)->Release();
}
Steinberg_int32 EventList::eventList_getEventCount(void* face) {
  return Self(face)->count_;
}

Steinberg_tresult EventList::eventList_getEvent(void* face, Steinberg_int32 index,
                                                Steinberg_Vst_Event* e) {
  EventList* l = Self(face);
  if (!e || index < 0 || index >= l->count_) return Steinberg_kInvalidArgument;
  const Slot& s = l->events_[size_t(index)];
  // A marked event leaves *e untouched. With a count of 3, index 2 can answer this, while index 3
  // is an invalid argument.
  if (s.fail) return Steinberg_kResultFalse;
  *e = s.event;
  return Steinberg_kResultOk;
}

Steinberg_tresult EventList::eventList_addEvent(void* face, Steinberg_Vst_Event* e) {
  if (!e) return Steinberg_kInvalidArgument;
  return Self(face)->Add(*e) ? Steinberg_kResultOk : Steinberg_kOutOfMemory;
}

}  // namespace velkin::host
