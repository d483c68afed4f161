/*
 * Checks that ComponentHandler logs the calls a plug-in makes on it, in order and with their
 * arguments, and answers with results the test can choose. It has two C interfaces, Handler and
 * the optional Handler2 reached by queryInterface, which share one call log and one reference
 * count.
 */
#include "hostobjects/handler.h"

#include <gtest/gtest.h>

#include <thread>

namespace velkin::host {
namespace {

using Kind = ComponentHandler::Kind;
using Call = ComponentHandler::Call;

TEST(ComponentHandler, RecordsEditsAndRestartsInOrder) {
  auto h = ComponentHandler::New();
  auto* ch = h->Handler();
  EXPECT_EQ(ch->lpVtbl->beginEdit(ch, 3), Steinberg_kResultOk);
  EXPECT_EQ(ch->lpVtbl->performEdit(ch, 3, 0.25), Steinberg_kResultOk);
  EXPECT_EQ(ch->lpVtbl->performEdit(ch, 3, 0.5), Steinberg_kResultOk);
  EXPECT_EQ(ch->lpVtbl->endEdit(ch, 3), Steinberg_kResultOk);
  EXPECT_EQ(ch->lpVtbl->restartComponent(ch, 8), Steinberg_kResultOk);
  // Fields left out of an entry keep their defaults, so the comparison also catches an argument
  // recorded in a field that does not belong to the call.
  EXPECT_EQ(h->Calls(), (std::vector<Call>{
                            {.kind = Kind::kBeginEdit, .id = 3},
                            {.kind = Kind::kPerformEdit, .id = 3, .value = 0.25},
                            {.kind = Kind::kPerformEdit, .id = 3, .value = 0.5},
                            {.kind = Kind::kEndEdit, .id = 3},
                            {.kind = Kind::kRestartComponent, .flags = 8},
                        }));
  EXPECT_EQ(h->Count(Kind::kPerformEdit), 2);
  h->ClearCalls();
  EXPECT_TRUE(h->Calls().empty());
}

TEST(ComponentHandler, OffersHandler2SharingTheReferenceCount) {
  auto h = ComponentHandler::New();
  auto* ch = h->Handler();
  void* obj = nullptr;
  ASSERT_EQ(ch->lpVtbl->queryInterface(ch, Steinberg_Vst_IComponentHandler2_iid, &obj),
            Steinberg_kResultOk);
  ASSERT_NE(obj, nullptr);
  EXPECT_NE(obj, static_cast<void*>(ch));  // a face of its own
  EXPECT_EQ(h->RefCount(), 2u);
  auto* h2 = static_cast<Steinberg_Vst_IComponentHandler2*>(obj);
  EXPECT_EQ(h2->lpVtbl->setDirty(h2, 1), Steinberg_kResultOk);
  h->SetDirtyResult(Steinberg_kResultFalse);
  // The chosen result changes only the answer: the log below still holds this call, with state
  // false.
  EXPECT_EQ(h2->lpVtbl->setDirty(h2, 0), Steinberg_kResultFalse);
  EXPECT_EQ(h2->lpVtbl->requestOpenEditor(h2, "editor"), Steinberg_kResultOk);
  EXPECT_EQ(h2->lpVtbl->startGroupEdit(h2), Steinberg_kResultOk);
  EXPECT_EQ(h2->lpVtbl->finishGroupEdit(h2), Steinberg_kResultOk);
  EXPECT_EQ(h->Calls(), (std::vector<Call>{
                            {.kind = Kind::kSetDirty, .state = true},
                            {.kind = Kind::kSetDirty, .state = false},
                            {.kind = Kind::kRequestOpenEditor, .name = "editor"},
                            {.kind = Kind::kStartGroupEdit},
                            {.kind = Kind::kFinishGroupEdit},
                        }));

  // Either face answers for the whole object.
  void* back = nullptr;
  ASSERT_EQ(h2->lpVtbl->queryInterface(h2, Steinberg_Vst_IComponentHandler_iid, &back),
            Steinberg_kResultOk);
  EXPECT_EQ(back, static_cast<void*>(ch));
  EXPECT_EQ(h->RefCount(), 3u);
  // Three references are out: the original and one from each query. Releasing one through each
  // face brings the shared count from 3 to 2 and then to 1.
  EXPECT_EQ(h2->lpVtbl->release(h2), 2u);
  EXPECT_EQ(ch->lpVtbl->release(ch), 1u);
}

TEST(ComponentHandler, OlderHostWithoutHandler2) {
  auto h = ComponentHandler::New(false);
  auto* ch = h->Handler();
  // Starts out non-null so that the check below proves the refused query cleared it.
  void* obj = ch;
  EXPECT_EQ(ch->lpVtbl->queryInterface(ch, Steinberg_Vst_IComponentHandler2_iid, &obj),
            Steinberg_kNoInterface);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(h->RefCount(), 1u);
  // The base interface resolves to the main face, with or without Handler2.
  EXPECT_EQ(ch->lpVtbl->queryInterface(ch, Steinberg_FUnknown_iid, &obj), Steinberg_kResultOk);
  EXPECT_EQ(obj, static_cast<void*>(ch));
  ch->lpVtbl->release(ch);
}

TEST(ComponentHandler, RecordsCallsFromSeveralThreads) {
  auto h = ComponentHandler::New();
  auto* ch = h->Handler();
  auto edits = [ch](Steinberg_Vst_ParamID id) {
    // Both threads append to one log without any locking here, so the handler has to guard it
    // itself. A lost record would leave the total below 2 * 1000.
    for (int i = 0; i < 1000; i++) ch->lpVtbl->performEdit(ch, id, i / 1000.0);
  };
  std::thread a(edits, 1), b(edits, 2);
  // Both threads use ch, so they must finish before the log is counted and before h goes out of
  // scope.
  a.join();
  b.join();
  EXPECT_EQ(h->Count(Kind::kPerformEdit), 2000);
}

}  // namespace
}  // namespace velkin::host
