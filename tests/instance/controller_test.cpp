// The edit controller's call-ins on real instances: parameter information,
// texts and conversions, normalized values, the host's component handler
// with its reference counts, and the notifications sent through it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/utf.h"
#include "controller_fakes.h"
#include "hostobjects/handler.h"
#include "hoststream/stream.h"

namespace velkin::instance::testing {
namespace {

using host::ComponentHandler;

// Stops at the first zero unit or after `units` units, so a field filled to its end without a
// terminator is still read within bounds. The UTF-8 result lets the tests compare with plain
// literals.
std::string text(const char16_t* field, size_t units = 128) {
  std::u16string s;
  for (size_t i = 0; i < units && field[i] != 0; ++i) s.push_back(field[i]);
  return Utf16ToUtf8(s);
}

class ControllerCallIns : public CallInTest {};

TEST_F(ControllerCallIns, ParameterCountAndInfo) {
  object o(make("test.plain"));
  ASSERT_TRUE(o.unknown);
  Steinberg_Vst_IEditController* c = o.controller();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->lpVtbl->getParameterCount(c), 3);

  Steinberg_Vst_ParameterInfo info;
  // The 0xAB fill makes a field the call leaves unwritten show up, where a zeroed record could
  // pass for a real answer such as stepCount 0.
  std::memset(&info, 0xAB, sizeof info);
  ASSERT_EQ(c->lpVtbl->getParameterInfo(c, 0, &info), Steinberg_kResultOk);
  EXPECT_EQ(info.id, gainID);
  EXPECT_EQ(text(info.title), "Gain");
  EXPECT_EQ(text(info.shortTitle), "Gain");
  EXPECT_EQ(text(info.units), "dB");
  EXPECT_EQ(info.stepCount, 0);
  // The gain runs linearly from -60 to 12 dB, a span of 72, so this default is 0 dB: (0 + 60) /
  // 72.
  EXPECT_EQ(info.defaultNormalizedValue, 60.0 / 72.0);
  EXPECT_EQ(info.unitId, 3);
  EXPECT_EQ(info.flags, Steinberg_Vst_ParameterInfo_ParameterFlags_kCanAutomate);

  ASSERT_EQ(c->lpVtbl->getParameterInfo(c, 1, &info), Steinberg_kResultOk);
  EXPECT_EQ(info.id, modeID);
  EXPECT_EQ(info.stepCount, 2);
  // Two steps mean three list entries at 0, 0.5 and 1, so the default is the middle one.
  EXPECT_EQ(info.defaultNormalizedValue, 0.5);
  EXPECT_EQ(info.flags, Steinberg_Vst_ParameterInfo_ParameterFlags_kCanAutomate |
                            Steinberg_Vst_ParameterInfo_ParameterFlags_kIsList);

  // 126 letters and a surrogate pair that would end on unit 128: the pair is
  // dropped whole and the unit after the terminator keeps its old content.
  std::memset(&info, 0xAB, sizeof info);
  ASSERT_EQ(c->lpVtbl->getParameterInfo(c, 2, &info), Steinberg_kResultOk);
  EXPECT_EQ(text(info.title), std::string(126, 'n'));
  EXPECT_EQ(info.title[126], 0);
  EXPECT_EQ(info.title[127], 0xABAB);
  // The longest text a 128-unit field can hold: 127 letters, with the terminator on the last unit.
  EXPECT_EQ(text(info.shortTitle), std::string(127, 's'));
  EXPECT_EQ(info.shortTitle[127], 0);

  // With three parameters, -1 and 3 lie just outside the valid indexes 0 to 2.
  for (int32_t bad : {-1, 3, std::numeric_limits<int32_t>::min()}) {
    // Refilled for each index, since the record still holds parameter 2 from the successful call
    // above; the id then reads 0xABABABAB unless the refused call writes to it.
    std::memset(&info, 0xAB, sizeof info);
    EXPECT_EQ(c->lpVtbl->getParameterInfo(c, bad, &info), Steinberg_kResultFalse) << bad;
    EXPECT_EQ(info.id, 0xABABABABu) << "refused info must stay untouched";
  }
}

TEST_F(ControllerCallIns, StringByValue) {
  object o(make("test.plain"));
  Steinberg_Vst_IEditController* c = o.controller();
  Steinberg_Vst_String128 s{};
  // Normalized 1.0 is the last of the three entries, index 2.
  ASSERT_EQ(c->lpVtbl->getParamStringByValue(c, modeID, 1.0, s), Steinberg_kResultOk);
  EXPECT_EQ(text(s), "Hard");
  ASSERT_EQ(c->lpVtbl->getParamStringByValue(c, gainID, 0.5, s), Steinberg_kResultOk);
  // Half of the range is -60 + 0.5 * 72 = -24, printed with two decimals.
  EXPECT_EQ(text(s), "-24.00");
  // A null buffer for a known parameter still answers kResultOk, while the unknown ID 77 below is
  // refused even with a good buffer.
  EXPECT_EQ(c->lpVtbl->getParamStringByValue(c, gainID, 0.5, nullptr), Steinberg_kResultOk);
  EXPECT_EQ(c->lpVtbl->getParamStringByValue(c, 77, 0.5, s), Steinberg_kResultFalse);
}

TEST_F(ControllerCallIns, ValueByString) {
  object o(make("test.plain"));
  Steinberg_Vst_IEditController* c = o.controller();
  auto parse = [&](uint32_t id, std::u16string t, double& out) {
    Steinberg_Vst_String128 field{};
    // The field starts zeroed, so a shorter text ends up terminated, while a text of 128 units
    // fills it and leaves no terminator.
    std::copy(t.begin(), t.begin() + std::min<size_t>(t.size(), 128), field);
    return c->lpVtbl->getParamValueByString(c, id, field, &out);
  };
  double v = -1;
  ASSERT_EQ(parse(gainID, u"-24", v), Steinberg_kResultOk);
  EXPECT_EQ(v, 0.5);
  ASSERT_EQ(parse(modeID, u"Medium", v), Steinberg_kResultOk);
  EXPECT_EQ(v, 0.5);

  // All 128 units and no terminator: the whole field is the text. Stopping
  // one unit early would read "0...01" (1 dB) instead of 12 dB.
  ASSERT_EQ(parse(gainID, std::u16string(126, u'0') + u"12", v), Steinberg_kResultOk);
  // 12 dB is the top of the range, (12 + 60) / 72 = 1, whereas 1 dB would give 61 / 72.
  EXPECT_EQ(v, 1.0);

  // No normalized value is negative, so the single check after the three refusals shows that none
  // of them wrote to v.
  v = -1;
  EXPECT_EQ(parse(gainID, u"loud", v), Steinberg_kResultFalse);
  EXPECT_EQ(parse(modeID, u"Brutal", v), Steinberg_kResultFalse);
  EXPECT_EQ(parse(77, u"1", v), Steinberg_kResultFalse);
  EXPECT_EQ(v, -1) << "a refused text leaves the out value alone";
  // A null text is the empty text, which no parameter here accepts.
  EXPECT_EQ(c->lpVtbl->getParamValueByString(c, gainID, nullptr, &v), Steinberg_kResultFalse);
}

TEST_F(ControllerCallIns, NormalizedAndPlain) {
  object o(make("test.plain"));
  Steinberg_Vst_IEditController* c = o.controller();
  EXPECT_EQ(c->lpVtbl->normalizedParamToPlain(c, gainID, 0.5), -24.0);
  EXPECT_EQ(c->lpVtbl->plainParamToNormalized(c, gainID, -24.0), 0.5);
  EXPECT_EQ(c->lpVtbl->normalizedParamToPlain(c, modeID, 1.0), 2.0);
  // For an unknown ID both conversions hand the value back unchanged, even 42.0, which lies
  // outside 0 to 1; reading its normalized value gives 0.
  EXPECT_EQ(c->lpVtbl->normalizedParamToPlain(c, 77, 0.123), 0.123);
  EXPECT_EQ(c->lpVtbl->plainParamToNormalized(c, 77, 42.0), 42.0);
  EXPECT_EQ(c->lpVtbl->getParamNormalized(c, 77), 0.0);
}

TEST_F(ControllerCallIns, SetParamNormalized) {
  struct setCase {
    const char* name;
    double value;
    Steinberg_tresult result;
    double stored;  // NaN: unchanged
    bool reported;  // ControllerParameterChanged called
  };
  // NaN compares unequal even to itself, so this marker has to be tested with isnan, as the loop
  // does when it picks the wanted value.
  const double unchanged = std::numeric_limits<double>::quiet_NaN();
  // Finite values are clamped to 0..1 and then reported. NaN and infinity are dropped without a
  // report, yet the host still gets kResultOk.
  const setCase cases[] = {
      {"inside", 0.25, Steinberg_kResultOk, 0.25, true},
      {"above one", 1.7, Steinberg_kResultOk, 1.0, true},
      {"below zero", -0.2, Steinberg_kResultOk, 0.0, true},
      {"NaN", std::nan(""), Steinberg_kResultOk, unchanged, false},
      {"infinity", std::numeric_limits<double>::infinity(), Steinberg_kResultOk, unchanged, false},
  };
  for (const setCase& sc : cases) {
    SCOPED_TRACE(sc.name);
    // A new object for each case gives an empty `changed` list and the default gain, so no case
    // depends on the one before it.
    object o(make("test.plain"));
    fakeBase* p = fakePlugin<fakeBase>::last();
    Steinberg_Vst_IEditController* c = o.controller();
    // Read before the set, because the rows marked unchanged are compared with this value.
    const double before = c->lpVtbl->getParamNormalized(c, gainID);
    EXPECT_EQ(c->lpVtbl->setParamNormalized(c, gainID, sc.value), sc.result);
    const double want = std::isnan(sc.stored) ? before : sc.stored;
    EXPECT_EQ(c->lpVtbl->getParamNormalized(c, gainID), want);
    if (sc.reported) {
      // Exactly one report is expected, and it carries the clamped value: 1.7 arrives as 1.0.
      ASSERT_EQ(p->changed.size(), 1u);
      EXPECT_EQ(p->changed[0].first, gainID);
      EXPECT_EQ(p->changed[0].second, sc.stored);
    } else {
      EXPECT_TRUE(p->changed.empty());
    }
  }
  object o(make("test.plain"));
  Steinberg_Vst_IEditController* c = o.controller();
  // Unlike a value that is not finite, an unknown ID is refused in the result as well, and nothing
  // is reported.
  EXPECT_EQ(c->lpVtbl->setParamNormalized(c, 77, 0.5), Steinberg_kResultFalse);
  EXPECT_TRUE(fakePlugin<fakeBase>::last()->changed.empty());
}

TEST_F(ControllerCallIns, ObserverSeesCallsWithTheirArguments) {
  object o(make("test.plain"));
  fakeBase* p = fakePlugin<fakeBase>::last();
  Steinberg_Vst_IEditController* c = o.controller();
  c->lpVtbl->setParamNormalized(c, gainID, 1.5);
  c->lpVtbl->getParamNormalized(c, gainID);
  Steinberg_Vst_ParameterInfo info{};
  c->lpVtbl->getParameterInfo(c, 2, &info);
  auto handler = ComponentHandler::New();
  c->lpVtbl->setComponentHandler(c, handler->Handler());
  // Locals are destroyed in reverse order, so `handler` goes before `o`; the null call detaches it
  // while both still exist.
  c->lpVtbl->setComponentHandler(c, nullptr);
  const std::vector<observed> calls = p->Calls();
  // One entry per call above, in call order; the two setComponentHandler calls are entries 3 and
  // 4.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].method, "IEditController.setParamNormalized");
  EXPECT_EQ(calls[0].ints[0], gainID);
  EXPECT_EQ(calls[0].value, 1.5);  // the value as given, before clamping
  EXPECT_EQ(calls[1].method, "IEditController.getParamNormalized");
  EXPECT_EQ(calls[1].value, 1.0);  // the value returned
  EXPECT_EQ(calls[2].method, "IEditController.getParameterInfo");
  EXPECT_EQ(calls[2].ints[0], 2);
  EXPECT_EQ(calls[3].method, "IEditController.setComponentHandler");
  // The observer gets 1 for a handler and 0 for null in ints[0].
  EXPECT_EQ(calls[3].ints[0], 1);
  EXPECT_EQ(calls[4].ints[0], 0);
}

}  // namespace
}  // namespace velkin::instance::testing
