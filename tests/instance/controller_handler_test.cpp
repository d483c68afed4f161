// The host's component handler kept by an instance: one reference held,
// replaced and released exactly once, and the notifications sent through it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "controller_fakes.h"
#include "hostobjects/handler.h"
#include "hoststream/stream.h"
#include "support/expect_ok.h"

namespace velkin::instance::testing {
namespace {

using host::ComponentHandler;
using Kind = ComponentHandler::Kind;

class HandlerCallIns : public CallInTest {};

TEST_F(HandlerCallIns, ReplacementCounts) {
  auto first = ComponentHandler::New();
  auto second = ComponentHandler::New();
  {
    object o(make("test.plain"));
    Steinberg_Vst_IEditController* c = o.controller();
    ASSERT_EQ(c->lpVtbl->setComponentHandler(c, first->Handler()), Steinberg_kResultOk);
    EXPECT_EQ(first->RefCount(), 2u);

    ASSERT_EQ(c->lpVtbl->setComponentHandler(c, second->Handler()), Steinberg_kResultOk);
    EXPECT_EQ(first->RefCount(), 1u) << "the replaced handler is released once";
    EXPECT_EQ(second->RefCount(), 2u);

    // The same pointer again: one reference added, one released.
    ASSERT_EQ(c->lpVtbl->setComponentHandler(c, second->Handler()), Steinberg_kResultOk);
    EXPECT_EQ(second->RefCount(), 2u);

    ASSERT_EQ(c->lpVtbl->setComponentHandler(c, nullptr), Steinberg_kResultOk);
    EXPECT_EQ(second->RefCount(), 1u);

    ASSERT_EQ(c->lpVtbl->setComponentHandler(c, first->Handler()), Steinberg_kResultOk);
    EXPECT_EQ(first->RefCount(), 2u);
  }
  // The final release gives the stored handler back.
  EXPECT_EQ(first->RefCount(), 1u);
  EXPECT_EQ(second->RefCount(), 1u);
}

TEST_F(HandlerCallIns, NotificationsReachTheHandler) {
  object o(make("test.plain"));
  auto h = ComponentHandler::New();
  Steinberg_Vst_IEditController* c = o.controller();
  ASSERT_EQ(c->lpVtbl->setComponentHandler(c, h->Handler()), Steinberg_kResultOk);
  ComponentWrapper& w = o.wrapper();
  w.NotifyParamBeginEdit(gainID);
  w.NotifyParamPerformEdit(gainID, 0.75);
  w.NotifyParamEndEdit(gainID);
  w.NotifyLatencyChanged();
  EXPECT_OK(w.MarkEditorDirty());

  using Call = ComponentHandler::Call;
  const std::vector<Call> want = {
      {.kind = Kind::kBeginEdit, .id = gainID},
      {.kind = Kind::kPerformEdit, .id = gainID, .value = 0.75},
      {.kind = Kind::kEndEdit, .id = gainID},
      {.kind = Kind::kRestartComponent, .flags = 8},
      {.kind = Kind::kSetDirty, .state = true},
  };
  EXPECT_EQ(h->Calls(), want);
  EXPECT_EQ(h->RefCount(), 2u) << "each notification gives its own reference back";
}

TEST_F(HandlerCallIns, DirtyMarkNeedsHandler2AndSuccess) {
  object o(make("test.plain"));
  Steinberg_Vst_IEditController* c = o.controller();
  ComponentWrapper& w = o.wrapper();

  // No handler: notifications do nothing, the dirty mark is not implemented.
  w.NotifyParamBeginEdit(gainID);
  w.NotifyLatencyChanged();
  EXPECT_TRUE(Is(w.MarkEditorDirty(), hoststream::ErrNotImplemented));

  auto old = ComponentHandler::New(false);  // a host without IComponentHandler2
  c->lpVtbl->setComponentHandler(c, old->Handler());
  EXPECT_TRUE(Is(w.MarkEditorDirty(), hoststream::ErrNotImplemented));
  EXPECT_EQ(old->Count(Kind::kSetDirty), 0);
  EXPECT_EQ(old->RefCount(), 2u);

  auto refusing = ComponentHandler::New();
  refusing->SetDirtyResult(Steinberg_kResultFalse);
  c->lpVtbl->setComponentHandler(c, refusing->Handler());
  EXPECT_TRUE(Is(w.MarkEditorDirty(), hoststream::ErrNotImplemented));
  EXPECT_EQ(refusing->Count(Kind::kSetDirty), 1);
  EXPECT_EQ(refusing->RefCount(), 2u) << "the IComponentHandler2 face was released";
}

// A handler that the host replaces from inside a notification (here: the
// handler's own beginEdit clears it) stays alive until that notification
// returns, because the notification holds a reference of its own.
struct reentrantHandler {
  const Steinberg_Vst_IComponentHandlerVtbl* lpVtbl;
  int refs = 1;
  bool freedDuringCall = false;
  bool inCall = false;
  Steinberg_Vst_IEditController* controller = nullptr;

  static reentrantHandler* of(void* p) { return static_cast<reentrantHandler*>(p); }
  static Steinberg_tresult query(void*, const Steinberg_TUID, void** obj) {
    *obj = nullptr;
    return Steinberg_kNoInterface;
  }
  static Steinberg_uint32 addRef(void* p) { return static_cast<Steinberg_uint32>(++of(p)->refs); }
  static Steinberg_uint32 release(void* p) {
    reentrantHandler* h = of(p);
    if (--h->refs == 0 && h->inCall) h->freedDuringCall = true;
    return static_cast<Steinberg_uint32>(h->refs);
  }
  static Steinberg_tresult beginEdit(void* p, Steinberg_Vst_ParamID) {
    reentrantHandler* h = of(p);
    h->inCall = true;
    h->controller->lpVtbl->setComponentHandler(h->controller, nullptr);
    h->inCall = false;
    return Steinberg_kResultOk;
  }
};

const Steinberg_Vst_IComponentHandlerVtbl reentrantVtbl = {reentrantHandler::query,
                                                           reentrantHandler::addRef,
                                                           reentrantHandler::release,
                                                           reentrantHandler::beginEdit,
                                                           nullptr,
                                                           nullptr,
                                                           nullptr};

TEST_F(HandlerCallIns, HandlerReplacedDuringNotificationLivesUntilItEnds) {
  object o(make("test.plain"));
  reentrantHandler h{&reentrantVtbl};
  h.controller = o.controller();
  auto* asHandler = reinterpret_cast<Steinberg_Vst_IComponentHandler*>(&h);
  h.controller->lpVtbl->setComponentHandler(h.controller, asHandler);
  reentrantHandler::release(&h);  // from now on only the instance holds it
  ASSERT_EQ(h.refs, 1);
  o.wrapper().NotifyParamBeginEdit(gainID);
  EXPECT_FALSE(h.freedDuringCall) << "the last reference went while the host was being called";
  EXPECT_EQ(h.refs, 0);

  // Entries the table lacks are skipped, not called.
  h.refs = 1;
  h.controller->lpVtbl->setComponentHandler(h.controller, asHandler);
  o.wrapper().NotifyParamPerformEdit(gainID, 0.5);
  o.wrapper().NotifyParamEndEdit(gainID);
  o.wrapper().NotifyLatencyChanged();
  EXPECT_EQ(h.refs, 2);
  h.controller->lpVtbl->setComponentHandler(h.controller, nullptr);
  EXPECT_EQ(h.refs, 1);
}

// Notifications from another thread (an editor, or the audio thread for a
// latency change) while the host keeps replacing the handler: every handler
// ends with exactly the references its owner holds.
TEST_F(HandlerCallIns, ConcurrentNotificationsWhileTheHandlerChanges) {
  object o(make("test.plain"));
  auto first = ComponentHandler::New();
  auto second = ComponentHandler::New();
  Steinberg_Vst_IEditController* c = o.controller();
  ComponentWrapper& w = o.wrapper();
  std::atomic<bool> done{false};
  std::thread editor([&] {
    while (!done.load()) {
      w.NotifyParamPerformEdit(gainID, 0.5);
      w.NotifyLatencyChanged();
      std::this_thread::yield();  // leave the writer a chance on a busy machine
    }
  });
  Steinberg_Vst_IComponentHandler* const choices[] = {first->Handler(), second->Handler(), nullptr};
  auto reached = [&] {
    return first->Count(Kind::kPerformEdit) > 10 && second->Count(Kind::kPerformEdit) > 10;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int i = 0; i < 3000 || (!reached() && std::chrono::steady_clock::now() < deadline); ++i) {
    c->lpVtbl->setComponentHandler(c, choices[i % 3]);
  }
  done.store(true);
  editor.join();
  c->lpVtbl->setComponentHandler(c, nullptr);
  EXPECT_TRUE(reached());
  EXPECT_EQ(first->RefCount(), 1u);
  EXPECT_EQ(second->RefCount(), 1u);
}

}  // namespace
}  // namespace velkin::instance::testing
