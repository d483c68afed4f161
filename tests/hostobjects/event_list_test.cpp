/*
 * Tests EventList as a fixed-capacity list that the host fills with Add and the plug-in reads or
 * extends through the C interface. The NoteOn and NoteOff helpers build the events, and a
 * HeapWindow checks that refilling a list stays off the heap.
 */
#include "hostobjects/event_list.h"

#include <gtest/gtest.h>

#include "support/heap_window.h"

namespace velkin::host {
namespace {

TEST(EventList, PlugInReadsTheEventsAsGiven) {
  auto l = EventList::New(4);
  ASSERT_TRUE(l->Add(EventList::NoteOn(5, 1, 60, 0.5f)));
  ASSERT_TRUE(l->Add(EventList::NoteOff(9, 1, 60, 0.0f)));
  auto* list = l->List();
  ASSERT_EQ(list->lpVtbl->getEventCount(list), 2);

  Steinberg_Vst_Event e{};
  ASSERT_EQ(list->lpVtbl->getEvent(list, 0, &e), Steinberg_kResultOk);
  EXPECT_EQ(e.type, Steinberg_Vst_Event_EventTypes_kNoteOnEvent);
  EXPECT_EQ(e.sampleOffset, 5);
  EXPECT_EQ(e.Steinberg_Vst_Event_noteOn.channel, 1);
  EXPECT_EQ(e.Steinberg_Vst_Event_noteOn.pitch, 60);
  EXPECT_EQ(e.Steinberg_Vst_Event_noteOn.velocity, 0.5f);
  // NoteOn is given no note id and fills in -1 itself.
  EXPECT_EQ(e.Steinberg_Vst_Event_noteOn.noteId, -1);
  ASSERT_EQ(list->lpVtbl->getEvent(list, 1, &e), Steinberg_kResultOk);
  EXPECT_EQ(e.type, Steinberg_Vst_Event_EventTypes_kNoteOffEvent);
  EXPECT_EQ(e.sampleOffset, 9);

  EXPECT_EQ(list->lpVtbl->getEvent(list, 2, &e), Steinberg_kInvalidArgument);
  EXPECT_EQ(list->lpVtbl->getEvent(list, -1, &e), Steinberg_kInvalidArgument);
  l->FailEvent(0);
  // An event made to fail answers differently from an index out of range, so the two cases can be
  // told apart.
  EXPECT_EQ(list->lpVtbl->getEvent(list, 0, &e), Steinberg_kResultFalse);
}

TEST(EventList, PlugInAddsUntilFull) {
  auto l = EventList::New(2);
  auto* list = l->List();
  Steinberg_Vst_Event e = EventList::NoteOn(3, 0, 64, 1.0f);
  EXPECT_EQ(list->lpVtbl->addEvent(list, &e), Steinberg_kResultOk);
  // The same struct is changed and added again. Offsets 3 and 4 read back below, so the list
  // stores copies and does not hold on to the caller's event.
  e.sampleOffset = 4;
  EXPECT_EQ(list->lpVtbl->addEvent(list, &e), Steinberg_kResultOk);
  EXPECT_NE(list->lpVtbl->addEvent(list, &e), Steinberg_kResultOk);
  EXPECT_EQ(list->lpVtbl->addEvent(list, nullptr), Steinberg_kInvalidArgument);
  ASSERT_EQ(l->Count(), 2);
  EXPECT_EQ(l->At(0).sampleOffset, 3);
  EXPECT_EQ(l->At(1).sampleOffset, 4);
  l->Clear();
  EXPECT_EQ(list->lpVtbl->getEventCount(list), 0);
}

// A compiler may drop a new and delete pair whose result goes nowhere; storing the pointer outside
// the test makes that less likely.
std::vector<int>* kept;

// The counter must see what it is meant to catch, or the zero below proves nothing.
TEST(EventList, AllocationCounterCounts) {
  velkin::testing::HeapWindow counter;
  kept = new std::vector<int>(100);
  // One allocation for the vector object and one for its 100 elements; a library may add more of
  // its own.
  EXPECT_GE(counter.Count(), 2);
  delete kept;
}

TEST(EventList, RefillingAllocatesNothing) {
  auto l = EventList::New(64);
  velkin::testing::HeapWindow counter;
  for (int block = 0; block < 50; block++) {
    l->Clear();
    for (int i = 0; i < 64; i++) ASSERT_TRUE(l->Add(EventList::NoteOn(i, 0, 60, 1.0f)));
  }
  EXPECT_EQ(counter.Count(), 0);
}

TEST(EventList, QueryInterface) {
  auto l = EventList::New(1);
  auto* list = l->List();
  void* obj = nullptr;
  EXPECT_EQ(list->lpVtbl->queryInterface(list, Steinberg_Vst_IEventList_iid, &obj),
            Steinberg_kResultOk);
  EXPECT_EQ(obj, list);
  EXPECT_EQ(l->RefCount(), 2u);
  EXPECT_EQ(list->lpVtbl->queryInterface(list, Steinberg_IBStream_iid, &obj),
            Steinberg_kNoInterface);
  EXPECT_EQ(obj, nullptr);
  // Only the successful query added a reference, so a single release returns to the original one.
  EXPECT_EQ(list->lpVtbl->release(list), 1u);
}

}  // namespace
}  // namespace velkin::host
