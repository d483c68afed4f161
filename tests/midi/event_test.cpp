/*
 * Checks how events turn into text, which of them carry a note or a velocity, and how the queues
 * order, grow and clear. Events are filled in by hand or by a small builder that puts a tag in the
 * first data byte, so equal offsets can still be told apart. The queue tests add events out of
 * order, append the queue's contents to a plain vector and compare that vector entry by entry. The
 * buffer test then covers the input and output queues as a pair.
 */
#include "midi/event.h"

#include <gtest/gtest.h>

namespace velkin::midi {
namespace {

// The tag travels in data1, which a note-on uses as its note, so a test can recognise the event
// after the queue has moved it.
Event at(int32_t offset, uint8_t tag) {
  Event e;
  e.type = kNoteOn;
  e.offset = offset;
  e.data1 = tag;
  return e;
}

TEST(Event, Strings) {
  struct Case {
    Event event;
    const char* text;
  };
  Event sysex;
  sysex.type = kSystemExclusive;
  sysex.sysEx = {0xF0, 0x7E, 0xF7};
  sysex.offset = 9;
  Event odd;
  odd.type = static_cast<EventType>(42);
  odd.offset = 3;
  // Rows fill Event by position: sysex bytes, offset, bend value, type, channel, data1, data2.
  // Reordering the members changes what the rows mean. The 99s and the 9s in the clock row must
  // not show up in the text.
  const Case cases[] = {
      {{{}, 12, 0, kNoteOn, 0, 60, 100}, "NoteOn{ch:0, note:60, vel:100, offset:12}"},
      {{{}, 0, 0, kNoteOff, 15, 127, 0}, "NoteOff{ch:15, note:127, vel:0, offset:0}"},
      {{{}, 1, 0, kPolyPressure, 2, 64, 33}, "PolyPressure{ch:2, note:64, pressure:33, offset:1}"},
      {{{}, 2, 0, kControlChange, 1, 7, 90}, "ControlChange{ch:1, ctrl:7, val:90, offset:2}"},
      {{{}, 3, 0, kProgramChange, 4, 12, 99}, "ProgramChange{ch:4, prog:12, offset:3}"},
      {{{}, 4, 0, kChannelPressure, 5, 80, 99}, "ChannelPressure{ch:5, pressure:80, offset:4}"},
      {{{}, 5, -8192, kPitchBend, 6, 1, 2}, "PitchBend{ch:6, val:-8192, offset:5}"},
      {sysex, "SysEx{bytes:3, offset:9}"},
      {{{}, -1, 0, kClock, 9, 9, 9}, "Clock{offset:-1}"},
      {{{}, 0, 0, kStart, 0, 0, 0}, "Start{offset:0}"},
      {{{}, 0, 0, kStop, 0, 0, 0}, "Stop{offset:0}"},
      {{{}, 0, 0, kContinue, 0, 0, 0}, "Continue{offset:0}"},
      {{{}, 0, 0, kReset, 0, 0, 0}, "Reset{offset:0}"},
      {{{}, 0, 0, kActiveSensing, 0, 0, 0}, "ActiveSensing{offset:0}"},
      {odd, "EventType(42){offset:3}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.event.String(), c.text);
  EXPECT_EQ(String(static_cast<EventType>(255)), "EventType(255)");
}

TEST(Event, NoteAndVelocity) {
  struct Case {
    EventType type;
    uint8_t note;
    uint8_t velocity;
  };
  // Each row runs with data1 60 and data2 100, so a 0 here means the accessor hid a byte that has
  // another meaning for that type. Poly pressure keeps its note, but its data2 is a pressure, not
  // a velocity.
  const Case cases[] = {
      {kNoteOff, 60, 100},
      {kNoteOn, 60, 100},
      {kPolyPressure, 60, 0},
      {kControlChange, 0, 0},
      {kProgramChange, 0, 0},
      {kPitchBend, 0, 0},
      {static_cast<EventType>(99), 0, 0},
  };
  for (const auto& c : cases) {
    Event e;
    e.type = c.type;
    e.data1 = 60;
    e.data2 = 100;
    EXPECT_EQ(e.Note(), c.note) << String(c.type);
    EXPECT_EQ(e.Velocity(), c.velocity) << String(c.type);
  }
}

TEST(EventQueue, KeepsOffsetOrderAndInsertionOrderOnTies) {
  EventQueue q;
  q.Add(at(10, 1));
  q.Add(at(0, 2));
  q.Add(at(10, 3));
  q.Add(at(5, 4));
  // Added last but due first: negative offsets sort ahead of 0. The tags follow insertion order,
  // so the two events at 10 must come out as 1, then 3.
  q.Add(at(-1, 5));
  std::vector<Event> got;
  q.AppendAllEvents(got);
  ASSERT_EQ(got.size(), 5u);
  const int32_t offsets[] = {-1, 0, 5, 10, 10};
  const uint8_t tags[] = {5, 2, 4, 1, 3};
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].offset, offsets[i]) << i;
    EXPECT_EQ(got[i].data1, tags[i]) << i;
  }
}

TEST(EventQueue, AppendKeepsExistingEntries) {
  EventQueue q;
  q.Add(at(3, 9));
  std::vector<Event> list = {at(100, 1)};
  // Appending does not merge by offset: the entry at 100 stays ahead of the queue's event at 3.
  q.AppendAllEvents(list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].data1, 1);
  EXPECT_EQ(list[1].data1, 9);
}

TEST(EventQueue, GrowsBeyondDefaultAndClearKeepsCapacity) {
  EventQueue q;
  EXPECT_EQ(q.Capacity(), kDefaultQueueCapacity);
  // Offsets run down from 300 to 1, so each new event belongs in front of all those already
  // queued.
  for (int i = 0; i < 300; ++i) q.Add(at(300 - i, 0));
  EXPECT_EQ(q.Size(), 300u);
  const size_t grown = q.Capacity();
  EXPECT_GE(grown, 300u);
  q.Clear();
  EXPECT_EQ(q.Size(), 0u);
  EXPECT_EQ(q.Capacity(), grown);
}

TEST(EventBuffer, ReserveAndClearAll) {
  EventBuffer b;
  b.inputQueue.Add(at(1, 1));
  b.outputQueue.Add(at(2, 2));
  b.ReserveOutputEvents(1000);
  EXPECT_GE(b.outputQueue.Capacity(), 1000u);
  EXPECT_EQ(b.outputQueue.Size(), 1u);  // reserving keeps the events
  b.ClearAll();
  EXPECT_EQ(b.inputQueue.Size(), 0u);
  EXPECT_EQ(b.outputQueue.Size(), 0u);
}

}  // namespace
}  // namespace velkin::midi
