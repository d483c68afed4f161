/*
 * Exercises ParameterChanges from both of its sides: the host's C++ calls such as Add, Clear and
 * Find, and the C interface a plug-in uses through lpVtbl. A list holds one queue per parameter
 * and each queue holds points; New fixes the capacity of both, first the queues and then the
 * points in each. Most content checks go through readAll, which flattens the queues into one
 * vector, so they see what a plug-in would see.
 */
#include "hostobjects/changes.h"

#include <gtest/gtest.h>

#include "support/heap_window.h"

namespace velkin::host {
namespace {

struct Point {
  Steinberg_Vst_ParamID id;
  int32_t offset;
  double value;
  bool operator==(const Point&) const = default;
};

// Everything a plug-in reads from the list through its C interface, in the
// order it reads it, skipping what a plug-in must skip.
std::vector<Point> readAll(Steinberg_Vst_IParameterChanges* c) {
  std::vector<Point> out;
  int32_t n = c->lpVtbl->getParameterCount(c);
  for (int32_t i = 0; i < n; i++) {
    Steinberg_Vst_IParamValueQueue* q = c->lpVtbl->getParameterData(c, i);
    if (!q) continue;
    Steinberg_Vst_ParamID id = q->lpVtbl->getParameterId(q);
    int32_t points = q->lpVtbl->getPointCount(q);
    for (int32_t p = 0; p < points; p++) {
      // The start values of -1 match no point the tests add, so a call that reports success
      // without writing its outputs shows up in the comparison.
      int32_t offset = -1;
      double value = -1;
      if (q->lpVtbl->getPoint(q, p, &offset, &value) != Steinberg_kResultOk) continue;
      out.push_back({id, offset, value});
    }
  }
  return out;
}

TEST(ParameterChanges, PointsReachThePlugInGroupedByParameterInArrivalOrder) {
  auto c = ParameterChanges::New(4, 8);
  // Unsorted offsets and a repeated offset stay as given: the plug-in sorts.
  ASSERT_TRUE(c->Add(7, 100, 0.5));
  ASSERT_TRUE(c->Add(3, 0, 0.25));
  ASSERT_TRUE(c->Add(7, 10, 0.75));
  ASSERT_TRUE(c->Add(7, 10, 1.0));
  EXPECT_EQ(c->Count(), 2);
  // Queues stand in the order in which their parameters first arrived, so 7 comes before 3 even
  // though a later point for 7 follows the one for 3.
  EXPECT_EQ(readAll(c->Changes()),
            (std::vector<Point>{{7, 100, 0.5}, {7, 10, 0.75}, {7, 10, 1.0}, {3, 0, 0.25}}));
}

TEST(ParameterChanges, OutOfRangeLookupsAnswerNothing) {
  auto c = ParameterChanges::New(2, 2);
  c->Add(1, 0, 0.5);
  auto* ch = c->Changes();
  EXPECT_EQ(ch->lpVtbl->getParameterData(ch, -1), nullptr);
  // Index 1 is within the capacity of 2 but has not been filled, so lookups are bounded by the
  // count in use. The same holds for point 1 of the queue below.
  EXPECT_EQ(ch->lpVtbl->getParameterData(ch, 1), nullptr);
  auto* q = ch->lpVtbl->getParameterData(ch, 0);
  ASSERT_NE(q, nullptr);
  int32_t offset = 0;
  double value = 0;
  EXPECT_EQ(q->lpVtbl->getPoint(q, 1, &offset, &value), Steinberg_kInvalidArgument);
  EXPECT_EQ(q->lpVtbl->getPoint(q, -1, &offset, &value), Steinberg_kInvalidArgument);
}

TEST(ParameterChanges, FullListAndFullQueueRefuseMorePoints) {
  auto c = ParameterChanges::New(2, 2);
  EXPECT_TRUE(c->Add(1, 0, 0.1));
  EXPECT_TRUE(c->Add(1, 1, 0.2));
  EXPECT_FALSE(c->Add(1, 2, 0.3));  // queue full
  EXPECT_TRUE(c->Add(2, 0, 0.4));
  EXPECT_FALSE(c->Add(3, 0, 0.5));  // no third queue
  // Reading back shows that the two refused points left no trace, neither a third point for 1 nor
  // an empty queue for 3.
  EXPECT_EQ(readAll(c->Changes()), (std::vector<Point>{{1, 0, 0.1}, {1, 1, 0.2}, {2, 0, 0.4}}));
}

TEST(ParameterChanges, HostQuirksTheListCanImitate) {
  auto c = ParameterChanges::New(3, 4);
  c->Add(1, 0, 0.1);
  c->Add(1, 5, 0.2);
  c->Add(2, 3, 0.3);
  c->Add(3, 9, 0.4);
  c->At(0).FailPoint(0);
  c->NullQueue(1);
  // Point 0 of parameter 1 fails and the queue at index 1, parameter 2, reads as null. Parameter 3
  // is still found at index 2, so a null queue keeps its place in the count.
  EXPECT_EQ(readAll(c->Changes()), (std::vector<Point>{{1, 5, 0.2}, {3, 9, 0.4}}));

  // Clearing forgets the quirks with the points.
  c->Clear();
  // These points land on the very positions that were made to fail, point 0 of queue 0 and queue
  // 1.
  c->Add(1, 0, 0.6);
  c->Add(2, 0, 0.7);
  EXPECT_EQ(readAll(c->Changes()), (std::vector<Point>{{1, 0, 0.6}, {2, 0, 0.7}}));
}

TEST(ParameterChanges, RefillingPerBlockAllocatesNothing) {
  auto c = ParameterChanges::New(8, 32);
  // Opened after New, so the storage the list sets up for itself is not counted. Each block then
  // fills it exactly, 8 queues of 32 points.
  velkin::testing::HeapWindow counter;
  for (int block = 0; block < 100; block++) {
    c->Clear();
    for (Steinberg_Vst_ParamID id = 0; id < 8; id++) {
      for (int32_t p = 0; p < 32; p++) ASSERT_TRUE(c->Add(id, p, p / 32.0));
    }
  }
  EXPECT_EQ(counter.Count(), 0);
}

TEST(ParameterChanges, PlugInFillsItAsAnOutputList) {
  auto c = ParameterChanges::New(2, 3);
  auto* ch = c->Changes();
  Steinberg_Vst_ParamID a = 42, b = 43, d = 44;
  int32_t index = -1;
  auto* qa = ch->lpVtbl->addParameterData(ch, &a, &index);
  ASSERT_NE(qa, nullptr);
  EXPECT_EQ(index, 0);
  auto* qb = ch->lpVtbl->addParameterData(ch, &b, &index);
  EXPECT_EQ(index, 1);
  // Asking again for a parameter gives its existing queue.
  EXPECT_EQ(ch->lpVtbl->addParameterData(ch, &a, &index), qa);
  EXPECT_EQ(index, 0);
  // The list has room for two queues, so a third parameter gets null.
  EXPECT_EQ(ch->lpVtbl->addParameterData(ch, &d, &index), nullptr);

  int32_t pointIndex = -1;
  EXPECT_EQ(qa->lpVtbl->addPoint(qa, 4, 0.5, &pointIndex), Steinberg_kResultOk);
  EXPECT_EQ(pointIndex, 0);
  EXPECT_EQ(qa->lpVtbl->addPoint(qa, 8, 0.6, &pointIndex), Steinberg_kResultOk);
  EXPECT_EQ(pointIndex, 1);
  // The index output is optional: a null pointer is accepted and the point is still added.
  EXPECT_EQ(qb->lpVtbl->addPoint(qb, 1, 1.0, nullptr), Steinberg_kResultOk);
  EXPECT_EQ(c->Find(42)->Count(), 2);
  EXPECT_EQ(c->Find(42)->At(1).value, 0.6);
  EXPECT_EQ(c->Find(99), nullptr);
  EXPECT_EQ(readAll(ch), (std::vector<Point>{{42, 4, 0.5}, {42, 8, 0.6}, {43, 1, 1.0}}));
}

TEST(ParameterChanges, QueuesCountReferencesOnTheirList) {
  auto c = ParameterChanges::New(1, 1);
  c->Add(1, 0, 0.5);
  auto* q = c->Changes()->lpVtbl->getParameterData(c->Changes(), 0);
  EXPECT_EQ(q->lpVtbl->addRef(q), 2u);
  EXPECT_EQ(c->RefCount(), 2u);
  void* obj = nullptr;
  EXPECT_EQ(q->lpVtbl->queryInterface(q, Steinberg_Vst_IParamValueQueue_iid, &obj),
            Steinberg_kResultOk);
  EXPECT_EQ(obj, q);
  EXPECT_EQ(c->RefCount(), 3u);
  EXPECT_EQ(q->lpVtbl->queryInterface(q, Steinberg_Vst_IParameterChanges_iid, &obj),
            Steinberg_kNoInterface);
  q->lpVtbl->release(q);
  // Three references were held: the original, the addRef and the successful query. Coming down to
  // 1 after two releases also shows that the refused query took none.
  EXPECT_EQ(q->lpVtbl->release(q), 1u);
  auto* ch = c->Changes();
  EXPECT_EQ(ch->lpVtbl->queryInterface(ch, Steinberg_Vst_IParameterChanges_iid, &obj),
            Steinberg_kResultOk);
  EXPECT_EQ(obj, ch);
  ch->lpVtbl->release(ch);
}

}  // namespace
}  // namespace velkin::host
