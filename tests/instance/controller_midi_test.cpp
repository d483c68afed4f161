// MIDI controller mapping: the IMidiMapping face of a processor that maps
// controllers, and the checks made before and after asking it.
#include <gtest/gtest.h>

#include "controller_fakes.h"

namespace velkin::instance::testing {
namespace {

// Asks two real instances, one with a mapper and one without, for the IMidiMapping face, and puts
// the matching call-ins to them by instance ID. The table test then goes through the face to the
// fake's mapper, which records its questions, so a refusal made before the mapper is asked can be
// told from one made on its answer.
class MidiCallIns : public CallInTest {};

TEST_F(MidiCallIns, FaceOnlyForAMapper) {
  object plain(make("test.plain"));
  Steinberg_tresult r = Steinberg_kResultOk;
  EXPECT_EQ(plain.face<Steinberg_Vst_IMidiMapping>(Steinberg_Vst_IMidiMapping_iid, &r), nullptr);
  EXPECT_EQ(r, Steinberg_kNoInterface);
  EXPECT_EQ(HasMIDIControllerMapping(plain.id()), 0);
  Steinberg_Vst_ParamID out = 5;
  EXPECT_EQ(GetMIDIControllerAssignment(plain.id(), 0, 0, 7, &out), Steinberg_kResultFalse);

  object mapped(make("test.midi"));
  EXPECT_EQ(HasMIDIControllerMapping(mapped.id()), 1);
  EXPECT_NE(mapped.face<Steinberg_Vst_IMidiMapping>(Steinberg_Vst_IMidiMapping_iid, &r), nullptr);
  EXPECT_EQ(r, Steinberg_kResultOk);
  EXPECT_EQ(HasMIDIControllerMapping(0), 0);
}

TEST_F(MidiCallIns, Assignments) {
  object o(make("test.midi"));
  // Valid only while o lives: the instance owns the processor, and last() merely remembers it.
  midiFake* p = fakePlugin<midiFake>::last();
  auto* m = o.face<Steinberg_Vst_IMidiMapping>(Steinberg_Vst_IMidiMapping_iid);
  ASSERT_TRUE(m);
  struct assignCase {
    const char* name;
    int32_t bus;
    int16_t channel, controller;
    Steinberg_tresult result;
    bool asked;  // the mapper was consulted
  };
  // The fake has one event bus of 16 channels, so bus 1 and channel 16 stop before the mapper.
  // Controller 8 gets through, is answered with 999, and is refused afterwards because no
  // parameter has that ID.
  const assignCase cases[] = {
      {"mapped controller", 0, 3, 7, Steinberg_kResultOk, true},
      {"last channel", 0, 15, 7, Steinberg_kResultOk, true},
      {"channel 16", 0, 16, 7, Steinberg_kResultFalse, false},
      {"negative channel", 0, -1, 7, Steinberg_kResultFalse, false},
      {"controller 130", 0, 0, 130, Steinberg_kResultFalse, false},
      {"controller 129", 0, 0, 129, Steinberg_kResultFalse, true},
      {"second event bus", 1, 0, 7, Steinberg_kResultFalse, false},
      {"negative bus", -1, 0, 7, Steinberg_kResultFalse, false},
      {"ID not in the registry", 0, 0, 8, Steinberg_kResultFalse, true},
      {"kNoParamId", 0, 0, 9, Steinberg_kResultFalse, true},
      {"unmapped controller", 0, 0, 1, Steinberg_kResultFalse, true},
  };
  for (const assignCase& ac : cases) {
    SCOPED_TRACE(ac.name);
    p->asked.clear();
    // The preset value shows that a refused call leaves the output untouched.
    Steinberg_Vst_ParamID out = 12345;
    EXPECT_EQ(m->lpVtbl->getMidiControllerAssignment(m, ac.bus, ac.channel, ac.controller, &out),
              ac.result);
    EXPECT_EQ(out, ac.result == Steinberg_kResultOk ? gainID : 12345u);
    EXPECT_EQ(p->asked.size(), ac.asked ? 1u : 0u);
  }
  EXPECT_EQ(m->lpVtbl->getMidiControllerAssignment(m, 0, 0, 7, nullptr),
            Steinberg_kInvalidArgument);
}

}  // namespace
}  // namespace velkin::instance::testing
