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
  kNoteOff = 0,
  kNoteOn = 1,
  kPolyPressure = 2,
  kControlChange = 3,
  kProgramChange = 4,
  kChannelPressure = 5,
  kPitchBend = 6,
  kSystemExclusive = 7,
  kClock = 8,
  kStart = 9,
  kStop = 10,
  kContinue = 11,
  kReset = 12,
  kActiveSensing = 13,
};

// "NoteOn", "SysEx", ...; unknown values read "EventType(42)".
std::string String(EventType type);

struct Event {
  std::vector<uint8_t> sysEx;  // system-exclusive payload
  int32_t offset = 0;          // sample offset in the block
  int16_t bend = 0;            // pitch-bend value
  EventType type = kNoteOff;
  uint8_t channel = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;

  // data1 for note off, note on and poly pressure, else 0.
  uint8_t Note() const;
  // data2 for note off and note on, else 0.
  uint8_t Velocity() const;
  // E.g. "NoteOn{ch:0, note:60, vel:100, offset:12}".
  std::string String() const;
};

inline constexpr size_t kDefaultQueueCapacity = 128;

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
