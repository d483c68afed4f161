// Saving an instance of the built bundle and loading the bytes into a fresh
// instance of the same class, as a host restores a session: values, custom
// state and sound come back exactly; another edition's state is refused.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "state_host.h"

namespace velkin::host::statetest {
namespace {

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Eight blocks of noise from a freshly set-up engine.
std::vector<float> render(instance& in) {
  in.start();
  std::vector<float> out;
  for (uint32_t b = 0; b < 8; ++b) {
    std::vector<float> block = in.process(noise(blockSize, 100 + b));
    out.insert(out.end(), block.begin(), block.end());
  }
  in.stop();
  return out;
}

// A saved instance of the given class, with the archive edition's archived
// Rate set the only way a host can: by restoring a state that carries it.
std::vector<uint8_t> sessionState(instance& in, size_t edition) {
  touch(in, edition);
  if (edition == 0) {
    const std::vector<uint8_t> rate{'V', 'R', 'T', '2', 0, 63, 0x00, 0x00, 0x80, 0x3E};  // 0.25f
    EXPECT_EQ(in.setState(withCustom(in.getState(), rate)), Steinberg_kResultOk);
  }
  return in.getState();
}

TEST(StateRoundTrip, FreshInstanceOfTheSameClassRestoresEverything) {
  const std::vector<ClassInfo> list = classes();
  ASSERT_EQ(list.size(), 5u);
  for (size_t e = 0; e < list.size(); ++e) {
    SCOPED_TRACE(list[e].name);
    instance saved(list[e]);
    const std::vector<uint8_t> bytes = sessionState(saved, e);

    // What the session's custom section holds, so the comparisons below
    // cannot pass on an empty one.
    const savedState parsed = parseState(bytes);
    ASSERT_GE(parsed.custom.size(), 6u);
    EXPECT_EQ(parsed.custom[4], e);
    switch (e) {
      case 0:
        EXPECT_EQ(std::string(parsed.custom.begin(), parsed.custom.begin() + 4), "VRT2");
        EXPECT_EQ(parsed.custom[5], 63);
        EXPECT_EQ(parsed.custom.size(), 10u);
        break;
      case 1:
      case 2:
        EXPECT_EQ(std::string(parsed.custom.begin(), parsed.custom.begin() + 4), "VRT1");
        EXPECT_EQ(parsed.custom[5], 63);  // every control touched
        EXPECT_EQ(parsed.custom.size(), 6u);
        break;
      case 3:
        EXPECT_EQ(std::string(parsed.custom.begin(), parsed.custom.begin() + 4), "VRT3");
        EXPECT_EQ(parsed.custom.size(), 30u);
        // Minimum: one automation step from the restored (300, 310);
        // Maximum: as restored.
        EXPECT_EQ(parsed.custom, records2008(400, 2110, 2110, 2000, 2100, 2100));
        break;
      case 4: {
        EXPECT_EQ(std::string(parsed.custom.begin(), parsed.custom.begin() + 4), "VRT4");
        EXPECT_EQ(parsed.custom[5], 63);  // the six controls the session touched
        EXPECT_EQ(parsed.custom.size(), 14u);
        // The sweep's phase after the processed blocks, in 0..1 and not 0.
        const double phase = std::bit_cast<double>(le(parsed.custom, 6, 8));
        EXPECT_GT(phase, 0);
        EXPECT_LT(phase, 1);
        break;
      }
    }

    instance restored(list[e]);
    instance fresh(list[e]);
    ASSERT_EQ(restored.setState(bytes), Steinberg_kResultOk);
    EXPECT_EQ(restored.valueBits(), saved.valueBits());
    // Saving again gives the same bytes: mask, archived rate and both 2008
    // records came back exactly.
    EXPECT_EQ(restored.getState(), bytes);

    if (e == editionStudio) runOpen(restored);
    const std::vector<float> want = render(saved);
    EXPECT_TRUE(sameBits(render(restored), want));
    EXPECT_FALSE(sameBits(render(fresh), want)) << "the session sounds like the defaults";
  }
}

TEST(StateRoundTrip, ControllerFaceSavesTheComponentState) {
  const std::vector<ClassInfo> list = classes();
  for (size_t e = 0; e < list.size(); ++e) {
    SCOPED_TRACE(list[e].name);
    instance in(list[e]);
    touch(in, e);
    EXPECT_EQ(in.getControllerState(), in.getState());
  }
}

TEST(StateRoundTrip, AnotherEditionsStateIsRefusedAndChangesNothing) {
  const std::vector<ClassInfo> list = classes();
  std::vector<std::vector<uint8_t>> states;
  for (size_t e = 0; e < list.size(); ++e) {
    instance in(list[e]);
    states.push_back(sessionState(in, e));
  }
  for (size_t target = 0; target < list.size(); ++target) {
    instance in(list[target]);
    touch(in, target, 0.2);
    const std::vector<uint8_t> before = in.getState();
    const std::vector<uint64_t> bits = in.valueBits();
    for (size_t source = 0; source < list.size(); ++source) {
      if (source == target) continue;
      SCOPED_TRACE(list[source].name + " into " + list[target].name);
      EXPECT_EQ(in.setState(states[source]), Steinberg_kResultFalse);
      EXPECT_EQ(in.setComponentState(states[source]), Steinberg_kResultFalse);
      EXPECT_EQ(in.valueBits(), bits);
      EXPECT_EQ(in.getState(), before);
    }
  }
}

}  // namespace
}  // namespace velkin::host::statetest
