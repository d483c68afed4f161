// Factory programs: the list's validation at instance creation, the program
// parameter, and the selection word that hands controller selections to the
// audio thread while processing runs.
#include "instance/programs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "controller_fakes.h"
#include "hostobjects/stream.h"
#include "hoststream/stream.h"
#include "support/expect_ok.h"

namespace velkin::instance::testing {
namespace {

// Creates fake plug-ins through the factory, drives their program parameter and looks at two
// results: the programs applied and the value of the selection word. With processing off, a
// selection is applied inside the controller's call. Once SetRunning has set the running mark, a
// selection is stored beside it as index + 1, and ApplyPending takes it out when it is given a
// block's parameter changes. A state load can also clear it. The list that the next instance reads
// is shared between tests and creations, so a test changes it before calling make.
class ProgramCallIns : public CallInTest {
 protected:
  // The normalized value that selects program i of the three.
  static double sel(int32_t i) { return i / 2.0; }
};

// A refused list gives a null object and one log line. The whole log is compared, so a second
// message would fail the case too.
TEST_F(ProgramCallIns, InvalidListsProduceNoInstance) {
  struct listCase {
    const char* name;
    std::function<void(framework::FactoryProgramList&)> change;
    const char* message;
  };
  const listCase cases[] = {
      {"default index equal to the count", [](auto& l) { l.defaultIndex = 3; },
       "invalid factory program list: invalid argument"},
      {"negative default index", [](auto& l) { l.defaultIndex = -1; },
       "invalid factory program list: invalid argument"},
      {"negative ID", [](auto& l) { l.id = -1; }, "invalid factory program list: invalid argument"},
      {"empty list name", [](auto& l) { l.name.clear(); },
       "invalid factory program list: invalid argument"},
      {"no programs", [](auto& l) { l.names.clear(); },
       "invalid factory program list: invalid argument"},
      {"empty program name", [](auto& l) { l.names[1].clear(); },
       "empty name for factory program 1: invalid argument"},
      {"parameter ID in use", [](auto& l) { l.parameterId = gainID; },
       "register factory program parameter: parameter ID already registered: 10"},
  };
  for (const listCase& lc : cases) {
    SCOPED_TRACE(lc.name);
    // The list outlives the loop pass. Without this reset the change of one case, say the ID of
    // -1, would still be there in the next and could be reported in place of the defect under
    // test.
    programFake::nextList() = programFake::defaultList();
    lc.change(programFake::nextList());
    ::testing::internal::CaptureStderr();
    Steinberg_FUnknown* o = make("test.programs");
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(o, nullptr);
    EXPECT_EQ(log, std::string("velkin: ") + lc.message + "\n");
  }
}

TEST_F(ProgramCallIns, ProgramParameter) {
  // Set before make, because the instance reads the list while it is created. Index 1 of three
  // programs is 1 / 2 = 0.5 normalized, which the default value below shows.
  programFake::nextList().defaultIndex = 1;
  object o(make("test.programs"));
  ASSERT_TRUE(o.unknown);
  std::shared_ptr<param::Parameter> p =
      fakePlugin<programFake>::last()->GetParameters().Get(programParamID);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->name, "Program");
  // The step count is one less than the number of programs: three programs, two steps.
  EXPECT_EQ(p->stepCount, 2);
  EXPECT_EQ(p->flags & param::kIsProgramChange, param::kIsProgramChange);
  EXPECT_EQ(p->flags & param::kIsList, param::kIsList);
  EXPECT_EQ(p->defaultValue, 0.5);
  EXPECT_EQ(p->GetPlain(), 1.0);
  EXPECT_EQ(p->FormatValue(0), "Init");
  EXPECT_EQ(p->FormatValue(0.5), "Warm");
  EXPECT_EQ(p->FormatValue(1), "Bright");
  // The list keeps its own copy of the names.
  programFake::nextList().names[0] = "changed";
  EXPECT_EQ(o.wrapper().component->programs->list.names[0], "Init");
  // Counts lists, not programs: one list, although it holds three names.
  EXPECT_EQ(FactoryProgramListCount(o.id()), 1);
}

TEST_F(ProgramCallIns, ListInfoAndNames) {
  object o(make("test.programs"));
  Steinberg_Vst_ProgramListInfo info;
  // Filled with a non-zero pattern so that bytes the call leaves unwritten show up in the check of
  // the last name element.
  std::memset(&info, 0xAB, sizeof info);
  ASSERT_EQ(FactoryProgramListInfo(o.id(), &info), Steinberg_kResultOk);
  EXPECT_EQ(info.id, 4);
  EXPECT_EQ(info.programCount, 3);
  EXPECT_EQ(info.name[0], u'F');
  // "Factory Programs" has 16 characters, at indexes 0 to 15, so the terminator belongs at 16.
  EXPECT_EQ(info.name[16], 0);
  EXPECT_EQ(info.name[127], 0) << "the whole record is zeroed first";

  Steinberg_Vst_String128 name{};
  ASSERT_EQ(FactoryProgramName(o.id(), 4, 2, name), Steinberg_kResultOk);
  EXPECT_EQ(std::u16string(name), u"Bright");
  // The first refusal is for a list ID other than 4, the next two for indexes just past each end
  // of 0 to 2.
  EXPECT_EQ(FactoryProgramName(o.id(), 1, 0, name), Steinberg_kResultFalse);
  EXPECT_EQ(FactoryProgramName(o.id(), 4, 3, name), Steinberg_kResultFalse);
  EXPECT_EQ(FactoryProgramName(o.id(), 4, -1, name), Steinberg_kResultFalse);

  object plain(make("test.plain"));
  EXPECT_EQ(FactoryProgramListCount(plain.id()), 0);
  EXPECT_EQ(FactoryProgramListInfo(plain.id(), &info), Steinberg_kResultFalse);
  EXPECT_EQ(FactoryProgramName(plain.id(), 0, 0, name), Steinberg_kResultFalse);
  // An ID of 0 stands for no instance and is answered with an empty count.
  EXPECT_EQ(FactoryProgramListCount(0), 0);
}

TEST_F(ProgramCallIns, UnitInfoFaceOnlyWithAList) {
  object o(make("test.programs"));
  Steinberg_tresult r = Steinberg_kResultFalse;
  auto* units = o.face<Steinberg_Vst_IUnitInfo>(Steinberg_Vst_IUnitInfo_iid, &r);
  ASSERT_EQ(r, Steinberg_kResultOk);
  Steinberg_Vst_UnitInfo unit;
  // The pattern makes sure the expected zero ID below was really written by the call.
  std::memset(&unit, 0xAB, sizeof unit);
  ASSERT_EQ(units->lpVtbl->getUnitInfo(units, 0, &unit), Steinberg_kResultOk);
  EXPECT_EQ(unit.id, 0);
  // The one unit is the root: ID 0, with -1 for no parent. Its programListId has to equal the
  // list's own ID, or a host could not connect the two.
  EXPECT_EQ(unit.parentUnitId, -1);
  EXPECT_EQ(std::u16string(unit.name), u"Factory Programs");
  EXPECT_EQ(unit.programListId, 4);
  EXPECT_EQ(units->lpVtbl->getUnitInfo(units, 1, &unit), Steinberg_kInvalidArgument);
  // A null output pointer is reported as an invalid argument, even where the index and list ID are
  // good.
  EXPECT_EQ(units->lpVtbl->getUnitInfo(units, 0, nullptr), Steinberg_kInvalidArgument);
  EXPECT_EQ(units->lpVtbl->getProgramListInfo(units, 0, nullptr), Steinberg_kInvalidArgument);
  EXPECT_EQ(units->lpVtbl->getProgramName(units, 4, 0, nullptr), Steinberg_kInvalidArgument);
  EXPECT_EQ(units->lpVtbl->hasProgramPitchNames(units, 4, 0), Steinberg_kResultFalse);
  Steinberg_Vst_UnitID unitID = 7;
  EXPECT_EQ(units->lpVtbl->getUnitByBus(units, 0, 0, 0, 0, &unitID), Steinberg_kResultFalse);

  object plain(make("test.plain"));
  // Starts non-null so that the check below proves a refused query clears the output pointer.
  void* obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(plain.unknown->lpVtbl->queryInterface(plain.unknown, Steinberg_Vst_IUnitInfo_iid, &obj),
            Steinberg_kNoInterface);
  EXPECT_EQ(obj, nullptr);
}

TEST_F(ProgramCallIns, SelectionWithProcessingOffAppliesAtOnce) {
  object o(make("test.programs"));
  programFake* p = fakePlugin<programFake>::last();
  Steinberg_Vst_IEditController* c = o.controller();
  ASSERT_EQ(c->lpVtbl->setParamNormalized(c, programParamID, sel(2)), Steinberg_kResultOk);
  // The vector is filled by the plug-in's apply call, so one element means the program was applied
  // once, before setParamNormalized returned.
  EXPECT_EQ(p->applied, std::vector<int32_t>{2});
  EXPECT_EQ(c->lpVtbl->getParamNormalized(c, programParamID), 1.0);
  // The current program again: nothing to apply.
  ASSERT_EQ(c->lpVtbl->setParamNormalized(c, programParamID, 0.9), Steinberg_kResultOk);
  // 0.9 x 2 = 1.8 rounds to index 2, the program already current, so a differing normalized value
  // alone does not cause a second apply.
  EXPECT_EQ(p->applied, std::vector<int32_t>{2});
  // A non-finite selection is refused, unlike a plain parameter's.
  EXPECT_EQ(c->lpVtbl->setParamNormalized(c, programParamID, std::nan("")), Steinberg_kResultFalse);
  EXPECT_TRUE(p->changed.empty()) << "program selections are not parameter edits";
}

TEST_F(ProgramCallIns, SelectionWhileProcessingWaitsForTheNextBlock) {
  object o(make("test.programs"));
  programFake* p = fakePlugin<programFake>::last();
  FactoryPrograms& programs = *o.wrapper().component->programs;
  Steinberg_Vst_IEditController* c = o.controller();
  // Sets the mark in the selection word without starting real processing. From here on the test
  // plays the audio thread itself by calling ApplyPending.
  SetRunning(&programs, true);

  ASSERT_EQ(c->lpVtbl->setParamNormalized(c, programParamID, sel(1)), Steinberg_kResultOk);
  ASSERT_EQ(c->lpVtbl->setParamNormalized(c, programParamID, sel(2)), Steinberg_kResultOk);
  EXPECT_TRUE(p->applied.empty()) << "the audio thread owns program changes while running";
  // The stored number is index + 1, so 3 means program 2. The offset keeps a pending program 0
  // distinct from a word with nothing pending.
  EXPECT_EQ(programs.selection.load(), kProgramsRunning | 3);

  // An empty change list stands for a block in which the host sends no parameter changes.
  programs.ApplyPending({});
  EXPECT_EQ(p->applied, std::vector<int32_t>{2}) << "the later selection replaced the earlier";
  EXPECT_EQ(programs.selection.load(), kProgramsRunning);
  programs.ApplyPending({});
  EXPECT_EQ(p->applied, std::vector<int32_t>{2}) << "applied only once";
}

TEST_F(ProgramCallIns, BlockChangesDecideAboutAPendingSelection) {
  object o(make("test.programs"));
  programFake* p = fakePlugin<programFake>::last();
  FactoryPrograms& programs = *o.wrapper().component->programs;
  SetRunning(&programs, true);
  ASSERT_OK(programs.SelectFromController(sel(1)));

  // The host's own change for a different program: the pending one waits.
  const process::ParameterChange other[] = {{gainID, 0.3, 0}, {programParamID, sel(2), 64}};
  // The pending program is 1 and the block asks for 2. The word keeps 1 + 1 = 2 next to the mark,
  // so the selection can still be applied by a later call.
  programs.ApplyPending(other);
  EXPECT_TRUE(p->applied.empty());
  EXPECT_EQ(programs.selection.load(), kProgramsRunning | 2);

  // The same program in the block: dropped here, applied by the block's
  // change in its chunk, so it is applied once.
  const process::ParameterChange same[] = {{programParamID, std::nan(""), 0},
                                           {programParamID, sel(1), 10}};
  // The NaN entry selects no program; the second entry matches the pending one. ApplyPending
  // clears the word but does not apply the block's own change, so the applied list stays empty
  // here.
  programs.ApplyPending(same);
  EXPECT_TRUE(p->applied.empty());
  EXPECT_EQ(programs.selection.load(), kProgramsRunning);
}

TEST_F(ProgramCallIns, PendingSelectionSurvivesAStopAndStateLoadsDropIt) {
  object o(make("test.programs"));
  programFake* p = fakePlugin<programFake>::last();
  FactoryPrograms& programs = *o.wrapper().component->programs;
  SetRunning(&programs, true);
  ASSERT_OK(programs.SelectFromController(sel(2)));
  SetRunning(&programs, false);
  // 2 + 1 = 3 with the running mark gone: stopping clears the mark and leaves the pending part
  // alone.
  EXPECT_EQ(programs.selection.load(), 3) << "idle with the postponed selection";
  SetRunning(&programs, true);
  programs.ApplyPending({});
  EXPECT_EQ(p->applied, std::vector<int32_t>{2});

  // A successful state load drops what is pending and keeps the mark; a
  // refused one leaves it.
  auto save = host::MemoryStream::New();
  Steinberg_Vst_IComponent* c = o.component();
  ASSERT_EQ(c->lpVtbl->getState(c, save->Stream()), Steinberg_kResultOk);
  // Program 0 is pending during both loads. It is stored as 0 + 1 = 1, which is what the word must
  // still hold after the refused load.
  ASSERT_OK(programs.SelectFromController(sel(0)));
  auto bad = host::MemoryStream::New({'n', 'o', 'p', 'e'});
  EXPECT_EQ(c->lpVtbl->setState(c, bad->Stream()), Steinberg_kResultFalse);
  EXPECT_EQ(programs.selection.load(), kProgramsRunning | 1);
  auto good = host::MemoryStream::New(save->Bytes());
  ASSERT_EQ(c->lpVtbl->setState(c, good->Stream()), Steinberg_kResultOk);
  EXPECT_EQ(programs.selection.load(), kProgramsRunning);
  programs.ApplyPending({});
  // Program 0 is missing from the list: the load dropped the selection before a block could apply
  // it.
  EXPECT_EQ(p->applied, std::vector<int32_t>{2});
}

// A value is scaled by the last index and rounded to the nearest program: 0.74 x 2 = 1.48 gives 1
// and 0.76 x 2 = 1.52 gives 2. Finite values outside 0 to 1 are clamped first, while NaN and
// infinity give no index.
TEST_F(ProgramCallIns, IndexOfNormalizedValues) {
  object o(make("test.programs"));
  const FactoryPrograms& programs = *o.wrapper().component->programs;
  EXPECT_EQ(programs.Index(0.0), 0);
  EXPECT_EQ(programs.Index(0.5), 1);
  EXPECT_EQ(programs.Index(0.74), 1);
  EXPECT_EQ(programs.Index(0.76), 2);
  EXPECT_EQ(programs.Index(7.0), 2);
  EXPECT_EQ(programs.Index(-3.0), 0);
  EXPECT_FALSE(programs.Index(std::nan("")));
  EXPECT_FALSE(programs.Index(-std::numeric_limits<double>::infinity()));
}

// Controller selections racing the audio thread's pending check: each
// selection is applied at most once, and the last one wins once the audio
// thread has seen it.
TEST_F(ProgramCallIns, ConcurrentSelectionsApplyEachAtMostOnce) {
  object o(make("test.programs"));
  programFake* p = fakePlugin<programFake>::last();
  FactoryPrograms& programs = *o.wrapper().component->programs;
  SetRunning(&programs, true);
  std::atomic<bool> done{false};
  std::thread audio([&] {
    while (!done.load()) programs.ApplyPending({});
  });
  constexpr int selections = 2000;
  for (int i = 0; i < selections; ++i) {
    ASSERT_OK(programs.SelectFromController(sel(i % 3)));
  }
  // Set after the last selection, so the thread can leave its loop without having seen it. The
  // ApplyPending after the join picks up that remainder, and the join also makes the applied list
  // safe to read here.
  done.store(true);
  audio.join();
  programs.ApplyPending({});
  // The count may be far lower than 2000, since a selection the audio thread has not yet seen is
  // replaced by the next.
  EXPECT_LE(p->applied.size(), static_cast<size_t>(selections));
  for (size_t i = 1; i < p->applied.size(); ++i) {
    // Skipped selections can bring the current program round again, for example 0, then 1 and 2
    // replaced unseen, then 0. That must not lead to a second apply.
    EXPECT_NE(p->applied[i], p->applied[i - 1]) << "the current program was applied again";
  }
  // The last loop value is 1999, and 1999 % 3 = 1, so the parameter must stand at program 1
  // whatever the timing was.
  EXPECT_EQ(programs.Index(programs.parameter->GetNormalized()), (selections - 1) % 3);
  EXPECT_EQ(programs.selection.load(), kProgramsRunning);
}

}  // namespace
}  // namespace velkin::instance::testing
