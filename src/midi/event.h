// MIDI events and the queues that carry them between the host bridge and a
// processor.
//
// Threads: an EventQueue guards its list with a reader-writer lock so other
// threads may read or fill it; within processing it is used by the audio
// thread alone, without contention. Add allocates only when more events
// arrive than the queue has ever held (it starts with room for 128).
#pragma once

#include <cstdint>
#include <shared_mutex>
#include <string>
#include <vector>

namespace velkin::midi {

enum EventType : uint8_t {
  EventTypeNoteOff = 0,
  EventTypeNoteOn = 1,
  EventTypePolyPressure = 2,
  EventTypeControlChange = 3,
  EventTypeProgramChange = 4,
  EventTypeChannelPressure = 5,
  EventTypePitchBend = 6,
  EventTypeSystemExclusive = 7,
  EventTypeClock = 8,
  EventTypeStart = 9,
  EventTypeStop = 10,
  EventTypeContinue = 11,
  EventTypeReset = 12,
  EventTypeActiveSensing = 13,
};

// "NoteOn", "SysEx", ...; unknown values read "EventType(42)".
std::string String(EventType type);

struct Event {
  std::vector<uint8_t> SysEx;  // system-exclusive payload
  int32_t Offset = 0;          // sample offset in the block
  int16_t Bend = 0;            // pitch-bend value
  EventType Type = EventTypeNoteOff;
  uint8_t Channel = 0;
  uint8_t Data1 = 0;
  uint8_t Data2 = 0;

  // Data1 for note off, note on and poly pressure, else 0.
  uint8_t Note() const;
  // Data2 for note off and note on, else 0.
  uint8_t Velocity() const;
  // E.g. "NoteOn{ch:0, note:60, vel:100, offset:12}".
  std::string String() const;
};

inline constexpr size_t defaultQueueCapacity = 128;

// Events kept in offset order; equal offsets keep their insertion order.
class EventQueue {
 public:
  EventQueue();
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  // Write lock; inserted after every event with an offset <= its own.
  void Add(Event event);
  // Read lock; appends all queued events to list, in order.
  void AppendAllEvents(std::vector<Event>& list) const;
  // Write lock; empties the queue keeping its capacity.
  void Clear();
  // Write lock; raises the capacity to at least count, keeping the events.
  void Reserve(size_t count);
  size_t Size() const;
  size_t Capacity() const;

 private:
  mutable std::shared_mutex mu_;
  std::vector<Event> events_;
};

struct EventBuffer {
  EventQueue inputQueue;
  EventQueue outputQueue;

  void ReserveOutputEvents(size_t count) { outputQueue.Reserve(count); }
  void ClearAll() {
    inputQueue.Clear();
    outputQueue.Clear();
  }
};

}  // namespace velkin::midi
