/*
 * Turns MIDI events into readable text and keeps them in queues sorted by sample offset. What an
 * event's data bytes mean depends on its type, so the accessors and the text form both branch on
 * it. A queue sorts while inserting, which lets a reader copy the list out as it stands. Changes
 * to the list take its mutex exclusively and reads share it.
 */
#include "midi/event.h"

#include <algorithm>
#include <mutex>

#include "base/format.h"

namespace velkin::midi {

std::string String(EventType type) {
  switch (type) {
    case kNoteOff:
      return "NoteOff";
    case kNoteOn:
      return "NoteOn";
    case kPolyPressure:
      return "PolyPressure";
    case kControlChange:
      return "ControlChange";
    case kProgramChange:
      return "ProgramChange";
    case kChannelPressure:
      return "ChannelPressure";
    case kPitchBend:
      return "PitchBend";
    case kSystemExclusive:
      return "SysEx";
    case kClock:
      return "Clock";
    case kStart:
      return "Start";
    case kStop:
      return "Stop";
    case kContinue:
      return "Continue";
    case kReset:
      return "Reset";
    case kActiveSensing:
      return "ActiveSensing";
  }
  return Sprintf("EventType(%d)", static_cast<int>(type));
}

uint8_t Event::Note() const {
  switch (type) {
    case kNoteOff:
    case kNoteOn:
    case kPolyPressure:
      return data1;
    default:
      return 0;
  }
}

uint8_t Event::Velocity() const {
  return (type == kNoteOff || type == kNoteOn) ? data2 : 0;
}

std::string Event::String() const {
  std::string detail;
  switch (type) {
    case kNoteOff:
    case kNoteOn:
      detail = Sprintf("ch:%d, note:%d, vel:%d, ", channel, data1, data2);
      break;
    case kPolyPressure:
      detail = Sprintf("ch:%d, note:%d, pressure:%d, ", channel, data1, data2);
      break;
    case kControlChange:
      detail = Sprintf("ch:%d, ctrl:%d, val:%d, ", channel, data1, data2);
      break;
    case kProgramChange:
      detail = Sprintf("ch:%d, prog:%d, ", channel, data1);
      break;
    case kChannelPressure:
      detail = Sprintf("ch:%d, pressure:%d, ", channel, data1);
      break;
    case kPitchBend:
      detail = Sprintf("ch:%d, val:%d, ", channel, bend);
      break;
    case kSystemExclusive:
      detail = Sprintf("bytes:%d, ", sysEx.size());
      break;
    default:
      break;
  }
  // The midi:: prefix is required, because inside this member the plain name String finds
  // Event::String. A type without details gives, for instance, "Clock{offset:0}".
  return midi::String(type) + "{" + detail + Sprintf("offset:%d}", offset);
}

EventQueue::EventQueue() {
  events_.reserve(kDefaultQueueCapacity);
}

void EventQueue::Add(Event event) {
  std::unique_lock lock(mu_);
  // The binary search relies on the list being sorted already, which holds because events enter
  // only here. With offsets 0, 10, 10, 20 queued, a new 10 goes to index 3, just before the 20.
  auto pos = std::upper_bound(events_.begin(), events_.end(), event.offset,
                              [](int32_t offset, const Event& e) { return offset < e.offset; });
  events_.insert(pos, std::move(event));
}

void EventQueue::AppendAllEvents(std::vector<Event>& list) const {
  std::shared_lock lock(mu_);
  // The events are copied, payloads included, so the queue still holds its own until Clear. The
  // lock covers the queue only, not the caller's list.
  list.insert(list.end(), events_.begin(), events_.end());
}

void EventQueue::Clear() {
  std::unique_lock lock(mu_);
  // Destroying the events frees their sysEx buffers; only the list's own storage is kept.
  events_.clear();
}

void EventQueue::Reserve(size_t count) {
  std::unique_lock lock(mu_);
  events_.reserve(count);
}

size_t EventQueue::Size() const {
  std::shared_lock lock(mu_);
  return events_.size();
}

size_t EventQueue::Capacity() const {
  std::shared_lock lock(mu_);
  return events_.capacity();
}

}  // namespace velkin::midi
