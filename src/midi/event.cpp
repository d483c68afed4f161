#include "midi/event.h"

#include <algorithm>
#include <mutex>

#include "base/format.h"

namespace velkin::midi {

std::string String(EventType type) {
  switch (type) {
    case EventTypeNoteOff:
      return "NoteOff";
    case EventTypeNoteOn:
      return "NoteOn";
    case EventTypePolyPressure:
      return "PolyPressure";
    case EventTypeControlChange:
      return "ControlChange";
    case EventTypeProgramChange:
      return "ProgramChange";
    case EventTypeChannelPressure:
      return "ChannelPressure";
    case EventTypePitchBend:
      return "PitchBend";
    case EventTypeSystemExclusive:
      return "SysEx";
    case EventTypeClock:
      return "Clock";
    case EventTypeStart:
      return "Start";
    case EventTypeStop:
      return "Stop";
    case EventTypeContinue:
      return "Continue";
    case EventTypeReset:
      return "Reset";
    case EventTypeActiveSensing:
      return "ActiveSensing";
  }
  return Sprintf("EventType(%d)", static_cast<int>(type));
}

uint8_t Event::Note() const {
  switch (Type) {
    case EventTypeNoteOff:
    case EventTypeNoteOn:
    case EventTypePolyPressure:
      return Data1;
    default:
      return 0;
  }
}

uint8_t Event::Velocity() const {
  return (Type == EventTypeNoteOff || Type == EventTypeNoteOn) ? Data2 : 0;
}

std::string Event::String() const {
  std::string detail;
  switch (Type) {
    case EventTypeNoteOff:
    case EventTypeNoteOn:
      detail = Sprintf("ch:%d, note:%d, vel:%d, ", Channel, Data1, Data2);
      break;
    case EventTypePolyPressure:
      detail = Sprintf("ch:%d, note:%d, pressure:%d, ", Channel, Data1, Data2);
      break;
    case EventTypeControlChange:
      detail = Sprintf("ch:%d, ctrl:%d, val:%d, ", Channel, Data1, Data2);
      break;
    case EventTypeProgramChange:
      detail = Sprintf("ch:%d, prog:%d, ", Channel, Data1);
      break;
    case EventTypeChannelPressure:
      detail = Sprintf("ch:%d, pressure:%d, ", Channel, Data1);
      break;
    case EventTypePitchBend:
      detail = Sprintf("ch:%d, val:%d, ", Channel, Bend);
      break;
    case EventTypeSystemExclusive:
      detail = Sprintf("bytes:%d, ", SysEx.size());
      break;
    default:
      break;
  }
  return midi::String(Type) + "{" + detail + Sprintf("offset:%d}", Offset);
}

EventQueue::EventQueue() {
  events_.reserve(defaultQueueCapacity);
}

void EventQueue::Add(Event event) {
  std::unique_lock lock(mu_);
  auto pos = std::upper_bound(events_.begin(), events_.end(), event.Offset,
                              [](int32_t offset, const Event& e) { return offset < e.Offset; });
  events_.insert(pos, std::move(event));
}

void EventQueue::AppendAllEvents(std::vector<Event>& list) const {
  std::shared_lock lock(mu_);
  list.insert(list.end(), events_.begin(), events_.end());
}

void EventQueue::Clear() {
  std::unique_lock lock(mu_);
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
