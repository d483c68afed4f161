// The component and controller state calls on real instances: the bytes of
// the state format over host streams, stream failures, the latency check,
// editor state kept apart from the component state, and what the observer
// is told.
#include <gtest/gtest.h>

#include <cstring>

#include "controller_fakes.h"
#include "hostobjects/handler.h"
#include "hostobjects/stream.h"

namespace velkin::instance::testing {
namespace {

using host::ComponentHandler;
using host::MemoryStream;
using Kind = ComponentHandler::Kind;

// Saves and loads state through the component and controller faces of real instances, with memory
// streams in the host's place. The helpers turn a save into bytes and bytes into a load, so a test
// can alter a good state and offer it to another instance. Parameter values, the fake's latency
// and the component handler's record then show what a load changed and what it announced.
// Processors with editor state answer the controller calls with that instead, and the observer's
// list shows which calls run through others.
class StateCallIns : public CallInTest {
 protected:
  static std::vector<uint8_t> save(Steinberg_Vst_IComponent* c) {
    auto s = MemoryStream::New();
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // stand in a function that returns one.
    EXPECT_EQ(c->lpVtbl->getState(c, s->Stream()), Steinberg_kResultOk);
    return s->Bytes();
  }
  static Steinberg_tresult load(Steinberg_Vst_IComponent* c, std::vector<uint8_t> bytes) {
    auto s = MemoryStream::New(std::move(bytes));
    return c->lpVtbl->setState(c, s->Stream());
  }
  // A saved state of the stateful fake with the given latency.
  std::vector<uint8_t> stateWithLatency(int32_t latency, double gain) {
    // This makes a further stateful instance and destroys it on return, so last() no longer points
    // to the caller's processor afterwards. A test must fetch its own pointer before calling this
    // helper.
    object o(make("test.stateful"));
    fakePlugin<statefulFake>::last()->latency = latency;
    o.controller()->lpVtbl->setParamNormalized(o.controller(), gainID, gain);
    return save(o.component());
  }
};

TEST_F(StateCallIns, SaveLayoutAndRoundTrip) {
  object a(make("test.plain"));
  Steinberg_Vst_IEditController* ca = a.controller();
  ca->lpVtbl->setParamNormalized(ca, gainID, 0.1);
  ca->lpVtbl->setParamNormalized(ca, modeID, 1.0);
  const std::vector<uint8_t> bytes = save(a.component());
  // Header, three records and a zero marker: no custom section.
  ASSERT_EQ(bytes.size(), 6u + 4 + 4 + 12 * 3 + 4);
  // The expected size is 6 + 4 + 4 + 36 + 4 = 54 bytes. Offsets 6 and 10 are the first bytes of
  // the two four-byte header fields, so finding 2 and 3 there also fixes the byte order: low byte
  // first.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "VELKIN");
  EXPECT_EQ(bytes[6], 2);
  EXPECT_EQ(bytes[10], 3);

  object b(make("test.plain"));
  Steinberg_Vst_IEditController* cb = b.controller();
  ASSERT_EQ(load(b.component(), bytes), Steinberg_kResultOk);
  for (uint32_t id : {gainID, modeID, longID}) {
    EXPECT_EQ(cb->lpVtbl->getParamNormalized(cb, id), ca->lpVtbl->getParamNormalized(ca, id)) << id;
  }
  // Saving the loaded instance must give identical bytes, which also pins the order of the
  // records.
  EXPECT_EQ(save(b.component()), bytes);
}

TEST_F(StateCallIns, StreamFailures) {
  object o(make("test.plain"));
  Steinberg_Vst_IComponent* c = o.component();
  Steinberg_Vst_IEditController* ctl = o.controller();
  // A null stream is answered with kResultFalse on both faces, not with an invalid argument code.
  EXPECT_EQ(c->lpVtbl->setState(c, nullptr), Steinberg_kResultFalse);
  EXPECT_EQ(c->lpVtbl->getState(c, nullptr), Steinberg_kResultFalse);
  EXPECT_EQ(ctl->lpVtbl->setState(ctl, nullptr), Steinberg_kResultFalse);
  EXPECT_EQ(ctl->lpVtbl->getState(ctl, nullptr), Steinberg_kResultFalse);
  EXPECT_EQ(ctl->lpVtbl->setComponentState(ctl, nullptr), Steinberg_kResultFalse);

  auto shortWrite = MemoryStream::New();
  // The 54 bytes of this state cannot pass in one write of 20. A short write is a failure, unlike
  // the short reads further down, which are continued.
  shortWrite->SetWriteCap(20);
  EXPECT_EQ(c->lpVtbl->getState(c, shortWrite->Stream()), Steinberg_kResultFalse);

  auto failingWrite = MemoryStream::New();
  failingWrite->Fail(MemoryStream::Op::kWrite, Steinberg_kResultFalse);
  EXPECT_EQ(c->lpVtbl->getState(c, failingWrite->Stream()), Steinberg_kResultFalse);

  const std::vector<uint8_t> good = save(c);
  // The bytes are a valid state, so only the read error can cause the refusal.
  auto failingRead = MemoryStream::New(good);
  failingRead->Fail(MemoryStream::Op::kRead, -1);
  EXPECT_EQ(c->lpVtbl->setState(c, failingRead->Stream()), Steinberg_kResultFalse);

  // A stream that cannot tell or seek, and one that returns a few bytes per
  // read, still deliver the whole state.
  ctl->lpVtbl->setParamNormalized(ctl, gainID, 0.9);
  // This state holds gain 0.9. The parameter is moved to 0.1 before each load, so reading 0.9
  // again proves that the load took effect.
  const std::vector<uint8_t> changed = save(c);
  ctl->lpVtbl->setParamNormalized(ctl, gainID, 0.1);
  auto unseekable = MemoryStream::New(changed);
  unseekable->RefuseSeekTell(true);
  EXPECT_EQ(c->lpVtbl->setState(c, unseekable->Stream()), Steinberg_kResultOk);
  EXPECT_EQ(ctl->lpVtbl->getParamNormalized(ctl, gainID), 0.9);
  ctl->lpVtbl->setParamNormalized(ctl, gainID, 0.1);
  auto trickling = MemoryStream::New(changed);
  // At five bytes per read, 54 bytes need at least eleven reads.
  trickling->SetReadCap(5);
  EXPECT_EQ(c->lpVtbl->setState(c, trickling->Stream()), Steinberg_kResultOk);
  EXPECT_EQ(ctl->lpVtbl->getParamNormalized(ctl, gainID), 0.9);
}

TEST_F(StateCallIns, RefusedStatesChangeNothing) {
  object o(make("test.stateful"));
  statefulFake* p = fakePlugin<statefulFake>::last();
  Steinberg_Vst_IEditController* ctl = o.controller();
  ctl->lpVtbl->setParamNormalized(ctl, gainID, 0.3);
  p->latency = 12;
  // The reference for the loop below, taken while gain is 0.3 and latency 12. The offered states
  // carry 0.8 and 40, so even a partial load would show.
  const std::vector<uint8_t> before = save(o.component());

  std::vector<uint8_t> good = stateWithLatency(40, 0.8);
  std::vector<uint8_t> badMagic = good;
  badMagic[0] = 'X';
  std::vector<uint8_t> version3 = good;
  version3[6] = 3;
  std::vector<uint8_t> badCustom = good;
  // The latency is the last four bytes, low byte first. Setting the third of them turns 40 into
  // 0xFF0028, or 16711720, above the fake's limit of 100000. The parameter records come earlier in
  // the bytes, so a refusal this late must still leave gain alone.
  badCustom[badCustom.size() - 2] = 0xFF;  // latency far out of range
  // One byte short, so the fake's four-byte latency cannot be read in full.
  std::vector<uint8_t> cut(good.begin(), good.end() - 1);
  for (const auto& bytes : {badMagic, version3, badCustom, cut, std::vector<uint8_t>{}}) {
    EXPECT_EQ(load(o.component(), bytes), Steinberg_kResultFalse);
    EXPECT_EQ(ctl->lpVtbl->getParamNormalized(ctl, gainID), 0.3);
    EXPECT_EQ(p->latency, 12);
    EXPECT_EQ(save(o.component()), before);
  }
}

TEST_F(StateCallIns, LatencyChangeIsAnnouncedOnce) {
  object o(make("test.stateful"));
  statefulFake* p = fakePlugin<statefulFake>::last();
  auto h = ComponentHandler::New();
  Steinberg_Vst_IEditController* ctl = o.controller();
  // The handler must be set before the load, or the announcement has no receiver.
  ctl->lpVtbl->setComponentHandler(ctl, h->Handler());

  // The fake starts with latency 0, so loading 64 is a change.
  ASSERT_EQ(load(o.component(), stateWithLatency(64, 0.5)), Steinberg_kResultOk);
  EXPECT_EQ(p->latency, 64);
  EXPECT_EQ(h->Count(Kind::kRestartComponent), 1);
  // The same flag that NotifyLatencyChanged sends.
  EXPECT_EQ(h->Calls().back().flags, 8);

  // The same latency again: nothing to announce, whichever face loads it.
  ASSERT_EQ(load(o.component(), stateWithLatency(64, 0.2)), Steinberg_kResultOk);
  // Gain differs in each of these states, so the unchanged count also shows that a parameter
  // change alone is not announced as a latency change.
  auto s = MemoryStream::New(stateWithLatency(64, 0.4));
  ASSERT_EQ(ctl->lpVtbl->setComponentState(ctl, s->Stream()), Steinberg_kResultOk);
  EXPECT_EQ(h->Count(Kind::kRestartComponent), 1);

  // A refused state announces nothing either.
  std::vector<uint8_t> bad = stateWithLatency(5, 0.4);
  bad[0] = 'x';
  EXPECT_EQ(load(o.component(), bad), Steinberg_kResultFalse);
  EXPECT_EQ(h->Count(Kind::kRestartComponent), 1);

  // The processor's own notifier goes the same way.
  p->notifier();
  // The latency is still 64 here: the notifier announces without comparing, while a load announces
  // only a difference.
  EXPECT_EQ(h->Count(Kind::kRestartComponent), 2);
}

TEST_F(StateCallIns, ControllerStateIsTheComponentStateWithoutEditorState) {
  object o(make("test.plain"));
  Steinberg_Vst_IEditController* ctl = o.controller();
  ctl->lpVtbl->setParamNormalized(ctl, gainID, 0.6);
  auto s = MemoryStream::New();
  ASSERT_EQ(ctl->lpVtbl->getState(ctl, s->Stream()), Steinberg_kResultOk);
  // The plain fake provides no editor state, so the controller face writes the component's bytes.
  EXPECT_EQ(s->Bytes(), save(o.component()));

  ctl->lpVtbl->setParamNormalized(ctl, gainID, 0.1);
  // The stream was just written to; giving it its own bytes again lets setState read them from the
  // start.
  s->Reset(s->Bytes());
  ASSERT_EQ(ctl->lpVtbl->setState(ctl, s->Stream()), Steinberg_kResultOk);
  EXPECT_EQ(ctl->lpVtbl->getParamNormalized(ctl, gainID), 0.6);
}

TEST_F(StateCallIns, EditorStateStaysApartFromParameters) {
  object o(make("test.editor"));
  editorFake* p = fakePlugin<editorFake>::last();
  Steinberg_Vst_IEditController* ctl = o.controller();
  ctl->lpVtbl->setParamNormalized(ctl, gainID, 0.6);
  // These bytes hold gain 0.6. If the controller face took them for parameters, gain would return
  // to 0.6 below instead of staying at 0.1.
  const std::vector<uint8_t> component = save(o.component());

  auto s = MemoryStream::New();
  ASSERT_EQ(ctl->lpVtbl->getState(ctl, s->Stream()), Steinberg_kResultOk);
  EXPECT_EQ(s->Bytes(), (std::vector<uint8_t>{'e', 'd'}));

  // The component's bytes given as controller state go to the editor, not
  // to the parameters.
  ctl->lpVtbl->setParamNormalized(ctl, gainID, 0.1);
  auto asController = MemoryStream::New(component);
  ASSERT_EQ(ctl->lpVtbl->setState(ctl, asController->Stream()), Steinberg_kResultOk);
  EXPECT_EQ(p->editor, component);
  EXPECT_EQ(ctl->lpVtbl->getParamNormalized(ctl, gainID), 0.1);

  auto empty = MemoryStream::New();
  // The fake's LoadEditorState refuses empty input, and its error reaches the host as
  // kResultFalse.
  EXPECT_EQ(ctl->lpVtbl->setState(ctl, empty->Stream()), Steinberg_kResultFalse);
  auto shortWrite = MemoryStream::New();
  // The editor state has two or more bytes at this point, so a cap of one cuts the write short.
  shortWrite->SetWriteCap(1);
  EXPECT_EQ(ctl->lpVtbl->getState(ctl, shortWrite->Stream()), Steinberg_kResultFalse);
}

TEST_F(StateCallIns, ObserverSeesStateCalls) {
  object o(make("test.plain"));
  fakeBase* p = fakePlugin<fakeBase>::last();
  // This save is itself a host call and accounts for the first entry in the list below.
  const std::vector<uint8_t> bytes = save(o.component());
  Steinberg_Vst_IEditController* ctl = o.controller();
  auto s = MemoryStream::New(bytes);
  ASSERT_EQ(ctl->lpVtbl->setComponentState(ctl, s->Stream()), Steinberg_kResultOk);
  auto out = MemoryStream::New();
  ASSERT_EQ(ctl->lpVtbl->getState(ctl, out->Stream()), Steinberg_kResultOk);

  const std::vector<observed> calls = p->Calls();
  std::vector<std::string> methods;
  for (const observed& c : calls) methods.push_back(c.method);
  // Three host calls give five entries: the controller's setComponentState and getState each go on
  // through the component's call, which is reported as well, after the outer one.
  EXPECT_EQ(methods,
            (std::vector<std::string>{"IComponent.getState", "IEditController.setComponentState",
                                      "IComponent.setState", "IEditController.getState",
                                      "IComponent.getState"}));
  // Reported before the stream is read: no length yet.
  EXPECT_EQ(calls[2].ints, (std::array<int64_t, 3>{0, 0, 0}));
}

// Every setState is reported before its work, also one that fails to read.
TEST_F(StateCallIns, ObserverSeesUnreadableSetState) {
  object o(make("test.plain"));
  fakeBase* p = fakePlugin<fakeBase>::last();
  Steinberg_Vst_IComponent* comp = o.component();
  auto failing = MemoryStream::New(std::vector<uint8_t>(64, 1));
  // The read fails before the content matters, so the filler bytes are never judged as a state.
  failing->Fail(MemoryStream::Op::kRead, Steinberg_kInternalError);
  struct Case {
    const char* name;
    Steinberg_IBStream* stream;
  };
  const Case cases[] = {{"no stream", nullptr}, {"unreadable stream", failing->Stream()}};
  for (const Case& c : cases) {
    // Both cases share one processor and its record keeps growing, so each pass counts from its
    // own start and expects exactly one more entry.
    const size_t before = p->Calls().size();
    EXPECT_EQ(comp->lpVtbl->setState(comp, c.stream), Steinberg_kResultFalse) << c.name;
    const std::vector<observed> calls = p->Calls();
    ASSERT_EQ(calls.size(), before + 1) << c.name;
    EXPECT_EQ(calls.back().method, "IComponent.setState") << c.name;
  }
}

}  // namespace
}  // namespace velkin::instance::testing
