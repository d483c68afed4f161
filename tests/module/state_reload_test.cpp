// A host reopening a session with an instance of the built bundle: it
// restores the component and controller state, then sends every parameter
// value it saved back to the instance, through the controller and again as
// a change in the first processed block, as real hosts do after loading a
// session. The reopened instance must sound exactly like the saved one, and
// save the same session again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "state_host.h"

namespace velkin::host::statetest {
namespace {

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

constexpr uint32_t kNoiseBlocks = 12;
constexpr uint32_t kSilentBlocks = 20;

// Noise, then silence (or silence alone), from a freshly set-up engine; the
// first block carries `first` as its parameter changes.
std::vector<float> play(instance& in, ParameterChanges* first = nullptr, bool quiet = false) {
  in.start();
  std::vector<float> out;
  const std::vector<float> silence(blockSize, 0.0f);
  for (uint32_t b = 0; b < kNoiseBlocks + kSilentBlocks; ++b) {
    const bool loud = !quiet && b < kNoiseBlocks;
    std::vector<float> block =
        in.process(loud ? noise(blockSize, 300 + b) : silence, b == 0 ? first : nullptr);
    out.insert(out.end(), block.begin(), block.end());
  }
  in.stop();
  return out;
}

float peak(const std::vector<float>& played) {
  float p = 0;
  for (float x : played) p = std::max(p, std::fabs(x));
  return p;
}

struct session {
  std::vector<uint8_t> component, controller;
  std::vector<std::pair<Steinberg_Vst_ParamID, double>> values;  // as getParamNormalized reports
};

session save(instance& in) {
  session s{in.getState(), in.getControllerState(), {}};
  for (Steinberg_Vst_ParamID id : in.ids()) s.values.emplace_back(id, in.get(id));
  return s;
}

// Restores a session into a new instance the way a host reopens it; the
// values go back exactly or rounded to single precision, as hosts that keep
// parameter values in floats send them. Returns the changes for the first
// block.
Ptr<ParameterChanges> reopen(instance& in, const session& s, bool asFloat) {
  EXPECT_EQ(in.setState(s.component), Steinberg_kResultOk);
  EXPECT_EQ(in.setComponentState(s.component), Steinberg_kResultOk);
  EXPECT_EQ(in.setControllerState(s.controller), Steinberg_kResultOk);
  auto changes = ParameterChanges::New();
  for (const auto& [id, value] : s.values) {
    const double sent = asFloat ? static_cast<double>(static_cast<float>(value)) : value;
    EXPECT_EQ(in.set(id, sent), Steinberg_kResultOk);
    changes->Add(id, 0, sent);
  }
  return changes;
}

struct scenario {
  const char* name;
  bool only2008;
  std::function<void(instance&, size_t edition)> prepare;
};

const scenario kScenarios[] = {
    {"nobody touched it", false, [](instance&, size_t) {}},
    {"host set Depth and Feedback", false,
     [](instance& in, size_t) {
       EXPECT_EQ(in.set(0, 0.3), Steinberg_kResultOk);
       EXPECT_EQ(in.set(1, 0.3), Steinberg_kResultOk);
     }},
    {"host moved Minimum and Maximum", false,
     [](instance& in, size_t) {
       EXPECT_EQ(in.set(2, 0.0005), Steinberg_kResultOk);
       EXPECT_EQ(in.set(3, 0.004), Steinberg_kResultOk);
     }},
    // What the editor's grips leave behind: exact edits over zero records.
    {"editor edited the grips", true,
     [](instance& in, size_t) {
       std::vector<uint8_t> custom = records2008(0, 0, 500, 0, 0, 2500);
       custom[5] = 1 << 2 | 1 << 3;
       EXPECT_EQ(in.setState(withCustom(in.getState(), custom)), Steinberg_kResultOk);
     }},
    // Host edits, restored records and automation in processed blocks: the
    // 2008 Minimum is saved between the two halves of a smoothing step.
    {"a worked session, saved mid-smoothing", false,
     [](instance& in, size_t edition) { touch(in, edition); }},
};

TEST(StateReload, ReopenedSessionSoundsAndSavesAsItWas) {
  const std::vector<ClassInfo> list = classes();
  ASSERT_EQ(list.size(), 5u);
  for (size_t e = 0; e < list.size(); ++e) {
    for (const scenario& sc : kScenarios) {
      if (sc.only2008 && e != edition2008) continue;
      for (bool asFloat : {false, true}) {
        SCOPED_TRACE(list[e].name + ": " + sc.name + (asFloat ? ", values as floats" : ""));
        instance first(list[e]);
        sc.prepare(first, e);
        const std::vector<float> want = play(first);
        const session saved = save(first);

        instance reopened(list[e]);
        Ptr<ParameterChanges> echo = reopen(reopened, saved, asFloat);
        if (e == editionStudio) runOpen(reopened);
        EXPECT_EQ(reopened.valueBits(), first.valueBits());
        EXPECT_TRUE(sameBits(play(reopened, echo.Get()), want));
        EXPECT_EQ(reopened.getState(), saved.component);

        // Silence in, silence out (the engines' anti-denormal offsets stay
        // far below the last bit of 24-bit audio).
        instance quiet(list[e]);
        Ptr<ParameterChanges> quietEcho = reopen(quiet, saved, asFloat);
        EXPECT_LT(peak(play(quiet, quietEcho.Get(), true)), 0x1p-24f);
      }
    }
  }
}

// What a host reads from a fresh 2008 instance is what it plays: 100 %,
// 70 %, 440 Hz, 1600 Hz, Rate 0 and 5 stages, not the range minima.
TEST(StateReload, Fresh2008InstanceReportsWhatItPlays) {
  const std::vector<ClassInfo> list = classes();
  instance in(list.at(edition2008));
  const double want[6] = {1, 0.7, (440.0 - 20) / 19980, (1600.0 - 20) / 19980, 0, 1};
  for (Steinberg_Vst_ParamID id = 0; id < 6; ++id) EXPECT_DOUBLE_EQ(in.get(id), want[id]) << id;
  // Saved and restored, the same.
  instance reopened(list.at(edition2008));
  ASSERT_EQ(reopened.setState(in.getState()), Steinberg_kResultOk);
  EXPECT_EQ(reopened.valueBits(), in.valueBits());
}

}  // namespace
}  // namespace velkin::host::statetest
