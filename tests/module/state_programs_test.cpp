// The factory program list and its unit as a host sees them in the built
// bundle: editions 0-2 carry one root unit "Factory Programs" with list 0 of
// the single program "Default"; the 2008 edition has no list at all.
#include <gtest/gtest.h>

#include <string>

#include "base/utf.h"
#include "state_host.h"

namespace velkin::host::statetest {
namespace {

// Reads a fixed 128-unit UTF-16 field up to its terminator, or to the end of the field when all
// 128 units are used, so a full name without a null is not read past.
std::string text(const Steinberg_Vst_TChar* field) {
  std::u16string s;
  for (size_t i = 0; i < 128 && field[i] != 0; ++i) s.push_back(field[i]);
  return Utf16ToUtf8(s);
}

// The six controls hold ids 0 to 5, so 6 is the next free id; the 2008 edition, with six
// parameters only, must refuse it.
constexpr Steinberg_Vst_ParamID programID = 6;

TEST(FactoryProgramsInTheBundle, ReleasedEditionsOfferOneRootUnitWithOneProgram) {
  const std::vector<ClassInfo> list = classes();
  // Indices 0 to 2 of the class list; index 3, the 2008 edition, has its own test below.
  for (size_t e = 0; e < 3; ++e) {
    SCOPED_TRACE(list[e].name);
    instance in(list[e]);
    // Starts as the opposite of the expected result, so the check below passes only if Query
    // really writes its code.
    Steinberg_tresult r = Steinberg_kResultFalse;
    Ref<Steinberg_Vst_IUnitInfo> units =
        in.component.Query<Steinberg_Vst_IUnitInfo>(Steinberg_Vst_IUnitInfo_iid, &r);
    ASSERT_EQ(r, Steinberg_kResultOk);
    ASSERT_TRUE(units);
    auto& u = units.Vtbl();

    EXPECT_EQ(u.getUnitCount(units.Get()), 1);
    Steinberg_Vst_UnitInfo unit{};
    ASSERT_EQ(u.getUnitInfo(units.Get(), 0, &unit), Steinberg_kResultOk);
    EXPECT_EQ(unit.id, 0);
    // In VST 3, unit id 0 is the root and -1 means no parent.
    EXPECT_EQ(unit.parentUnitId, -1);
    EXPECT_EQ(text(unit.name), "Factory Programs");
    // This id links the unit to its list and has to agree with programs.id below.
    EXPECT_EQ(unit.programListId, 0);
    // With a count of 1, index 1 is the first one out of range.
    EXPECT_EQ(u.getUnitInfo(units.Get(), 1, &unit), Steinberg_kInvalidArgument);
    EXPECT_EQ(u.getSelectedUnit(units.Get()), 0);
    EXPECT_EQ(u.selectUnit(units.Get(), 0), Steinberg_kResultOk);
    EXPECT_EQ(u.selectUnit(units.Get(), 1), Steinberg_kInvalidArgument);

    EXPECT_EQ(u.getProgramListCount(units.Get()), 1);
    Steinberg_Vst_ProgramListInfo programs{};
    ASSERT_EQ(u.getProgramListInfo(units.Get(), 0, &programs), Steinberg_kResultOk);
    EXPECT_EQ(programs.id, 0);
    EXPECT_EQ(text(programs.name), "Factory Programs");
    EXPECT_EQ(programs.programCount, 1);
    EXPECT_EQ(u.getProgramListInfo(units.Get(), 1, &programs), Steinberg_kInvalidArgument);

    Steinberg_Vst_String128 name{};
    ASSERT_EQ(u.getProgramName(units.Get(), 0, 0, name), Steinberg_kResultOk);
    EXPECT_EQ(text(name), "Default");
    // An unknown program or list id answers kResultFalse here, while a bad unit or list index
    // above gives kInvalidArgument.
    EXPECT_EQ(u.getProgramName(units.Get(), 0, 1, name), Steinberg_kResultFalse);
    EXPECT_EQ(u.getProgramName(units.Get(), 1, 0, name), Steinberg_kResultFalse);
    EXPECT_EQ(u.getProgramInfo(units.Get(), 0, 0, "name", name), Steinberg_kResultFalse);
    EXPECT_EQ(u.setUnitProgramData(units.Get(), 0, 0, nullptr), Steinberg_kNotImplemented);

    // The program-change parameter the host automates the list with.
    const std::vector<Steinberg_Vst_ParamID> ids = in.ids();
    // Fatal on a mismatch, because back() and the parameter index 6 below rely on seven entries.
    ASSERT_EQ(ids.size(), 7u);
    EXPECT_EQ(ids.back(), programID);
    Steinberg_Vst_ParameterInfo info{};
    // The 6 here is an index, not an id; the two coincide because the program parameter comes
    // last.
    ASSERT_EQ(in.controller.Vtbl().getParameterInfo(in.controller.Get(), 6, &info),
              Steinberg_kResultOk);
    EXPECT_EQ(text(info.title), "Program");
    EXPECT_NE(info.flags & Steinberg_Vst_ParameterInfo_ParameterFlags_kIsProgramChange, 0);
    EXPECT_NE(info.flags & Steinberg_Vst_ParameterInfo_ParameterFlags_kIsList, 0);
    Steinberg_Vst_String128 shown{};
    ASSERT_EQ(in.controller.Vtbl().getParamStringByValue(in.controller.Get(), programID, 0, shown),
              Steinberg_kResultOk);
    EXPECT_EQ(text(shown), "Default");

    // Selecting the only program changes nothing, however it is sent.
    const std::vector<uint8_t> before = in.getState();
    // The two ends of the normalized range; with a single program both must be accepted.
    EXPECT_EQ(in.set(programID, 1.0), Steinberg_kResultOk);
    EXPECT_EQ(in.set(programID, 0.0), Steinberg_kResultOk);
    EXPECT_EQ(in.getState(), before);
  }
}

TEST(FactoryProgramsInTheBundle, The2008EditionHasNoProgramList) {
  instance in(classes().at(3));
  // Seeded with success, the reverse of the test above, since a refusal is expected here.
  Steinberg_tresult r = Steinberg_kResultOk;
  Ref<Steinberg_Vst_IUnitInfo> units =
      in.component.Query<Steinberg_Vst_IUnitInfo>(Steinberg_Vst_IUnitInfo_iid, &r);
  EXPECT_EQ(r, Steinberg_kNoInterface);
  EXPECT_FALSE(units);
  EXPECT_EQ(in.ids().size(), 6u);
  EXPECT_EQ(in.set(programID, 0.0), Steinberg_kResultFalse);
}

TEST(FactoryProgramsInTheBundle, NoEditionMapsMIDIControllers) {
  // Runs over the whole class list, and the checks are non-fatal, so one failing edition does not
  // hide the next.
  for (const ClassInfo& cls : classes()) {
    instance in(cls);
    Steinberg_tresult r = Steinberg_kResultOk;
    Ref<Steinberg_Vst_IMidiMapping> mapping =
        in.component.Query<Steinberg_Vst_IMidiMapping>(Steinberg_Vst_IMidiMapping_iid, &r);
    EXPECT_EQ(r, Steinberg_kNoInterface) << cls.name;
    EXPECT_FALSE(mapping);
  }
}

}  // namespace
}  // namespace velkin::host::statetest
