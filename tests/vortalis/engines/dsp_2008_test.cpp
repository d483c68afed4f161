/*
 * Pins the 2008 phaser to exact results at each level: the values Configure derives, the phase and
 * feedback handling in Sample, and the filter chain in Cascade. Each Sample call reads the LFO at
 * the current phase, turns it into a coefficient, runs Cascade over the memory cells and keeps the
 * clipped wet value for the next call's feedback. Since phase, cells and lastWet carry over
 * between calls, tests build a fresh engine per case and mostly compare bit for bit, so both
 * precision and rounding points matter.
 */
#include "vortalis/engines/dsp_2008.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <limits>
#include <random>

#include "probe.h"

namespace vortalis {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Marks each point where a double result is rounded to single precision; moving or dropping one
// can change the last bit and fail the exact comparisons.
float single(double v) {
  return static_cast<float>(v);
}
// Stricter than ==: 0.0f and -0.0f differ, while a NaN equals another NaN with the same bits.
bool sameBits(float a, float b) {
  return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// In order: depth and feedback in percent, minimum and maximum in Hz, LFO rate in Hz, stages.
const Settings kDefaults2008 = {100, 70, 440, 1600, 0, 5};

Phaser2008 configured(const Settings& s) {
  Phaser2008 p;
  p.Configure(s);
  return p;
}

TEST(Phaser2008Configure, Defaults) {
  const Phaser2008 p = configured(kDefaults2008);
  EXPECT_TRUE(sameBits(p.depth, 1.0f));
  EXPECT_TRUE(sameBits(p.feedback, single(0.7)));
  // Frequencies are normalized so that 1 is half of 44100: 440 Hz becomes 440 / 22050, about
  // 0.01995.
  EXPECT_TRUE(sameBits(p.minimum, single(880.0 / 44100.0)));
  EXPECT_TRUE(sameBits(p.maximum, single(3200.0 / 44100.0)));
  EXPECT_EQ(p.step, 0u);
  EXPECT_EQ(p.stages, 5);
}

TEST(Phaser2008Configure, StepFromRate) {
  struct Case {
    float rate;
    uint32_t want;
  };
  // The period counts calls, 88200 / rate, and the step is 2^32 over it: 10 Hz gives 8820 calls
  // and 486958.4, rounded to 486958. Zero, negative and NaN rates leave the LFO standing.
  const Case cases[] = {
      {single(0.1), 4870},  // period 882000, as for the released engine at 44100
      {1, 48696},           // 2^32 / 88200 = 48695.8
      {10, 486958},        {0, 0}, {-3, 0}, {kNaN, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(configured({100, 70, 440, 1600, c.rate, 5}).step, c.want) << c.rate;
  }
}

TEST(Phaser2008Configure, NoNyquistLimitAndNoClearing) {
  // 30000 Hz normalizes to about 1.36, which makes the coefficient (1 - delay) / (1 + delay)
  // negative, about -0.15. The minimum also stays above the maximum.
  Phaser2008 p = configured({100, 70, 30000, 20000, 0, 2});
  EXPECT_TRUE(sameBits(p.minimum, single(60000.0 / 44100.0)));
  EXPECT_GT(p.minimum, 1.0f);
  p.memory.fill(5);
  p.Configure({100, 70, 440, 1600, 0, 5});
  for (float m : p.memory) EXPECT_EQ(m, 5.0f);
  // Ties go to the even count: 2.5 gives 2, where rounding half up would give 3.
  p.Configure({100, 70, 440, 1600, 0, 2.5f});
  EXPECT_EQ(p.stages, 2);
  p.Configure({100, 70, 440, 1600, 0, 3.5f});
  EXPECT_EQ(p.stages, 4);
  for (float m : p.memory) EXPECT_EQ(m, 5.0f);
}

TEST(Phaser2008Sample, TwoChannelsAdvanceTheLfoTwicePerFrame) {
  // At 44.1 kHz with two calls per frame, Rate 1 Hz gives one LFO cycle per
  // second: 44100 frames move the phase by about 2^32.
  Phaser2008 p = configured({100, 70, 440, 1600, 1, 5});
  for (int frame = 0; frame < 44100; ++frame) {
    p.Sample(0.1f);
    p.Sample(-0.1f);
  }
  EXPECT_EQ(p.phase, static_cast<uint32_t>(88200ull * 48696ull));
  // Read as signed, a phase just short of the wrap becomes a small negative offset. Here it is
  // 88200 * 48696 - 2^32 = 19904; rounding the step can cost at most half a unit per call, 44100
  // in total.
  const int32_t offset = static_cast<int32_t>(p.phase);
  EXPECT_LT(std::abs(offset), 88200 / 2 + 1);
}

// The wrapper around the chain, written out from its definition with the
// engine's own cascade on a copy.
TEST(Phaser2008Sample, WrapsTheChainWithFeedbackAndSoftClipping) {
  Phaser2008 p = configured({63, 85, 300, 5000, 3, 4});
  Phaser2008 mirror = p;
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> signal(-2, 2);
  for (int i = 0; i < 20000; ++i) {
    const float in = i < 15000 ? signal(rng) : 0.0f;
    // The phase is read before it advances, so the first call uses phase 0.
    const uint32_t phase = mirror.phase;
    mirror.phase += mirror.step;
    const double lfo = LfoValue(phase);
    const double delay =
        single((static_cast<double>(mirror.maximum) - mirror.minimum) * lfo + mirror.minimum);
    const float c = single((1 - delay) / (1 + delay));
    // The tiny constant must join the input before the feedback does. It vanishes beside ordinary
    // samples but keeps the excitation from being exactly zero in silence.
    const float excitation =
        single((1e-25 + in) + static_cast<double>(mirror.feedback) * mirror.lastWet);
    float wet = mirror.Cascade(excitation, c);
    // The mirror has no reset path, so the comparison holds only while the chain stays finite.
    ASSERT_TRUE(std::isfinite(wet));
    // Feedback takes the clipped wet value, so its magnitude cannot pass 1, whereas the output
    // below mixes in the unclipped one.
    mirror.lastWet = single(PhaseSoftClip(single(2.0 * wet)));
    const float want =
        single(1.1 * PhaseSoftClip(single((in + static_cast<double>(wet) * mirror.depth) * 2)));
    ASSERT_TRUE(sameBits(p.Sample(in), want)) << i;
    ASSERT_TRUE(sameBits(p.lastWet, mirror.lastWet)) << i;
  }
  EXPECT_EQ(p.memory, mirror.memory);
}

TEST(Phaser2008Sample, NonFiniteChainResetsTheCells) {
  struct Case {
    const char* name;
    int cell;
    float poison;
  };
  const Case cases[] = {{"NaN in the first cell", 0, kNaN},
                        {"infinity in the last cell", 13, kInf},
                        {"negative infinity mid-chain", 5, -kInf}};
  for (const auto& c : cases) {
    Phaser2008 p = configured({100, 70, 440, 1600, 2, 5});
    p.phase = 777;
    p.memory.fill(0.125f);
    p.memory[static_cast<size_t>(c.cell)] = c.poison;
    const float out = p.Sample(0.25f);
    // The call that resets already drops the wet part: what remains is the dry 0.25, doubled,
    // clipped and scaled by 1.1.
    EXPECT_TRUE(sameBits(out, single(1.1 * PhaseSoftClip(single(2.0 * 0.25))))) << c.name;
    for (float m : p.memory) EXPECT_EQ(m, 0.0f) << c.name;
    EXPECT_EQ(p.lastWet, 0.0f) << c.name;
    EXPECT_EQ(p.phase, 777u + p.step) << c.name;  // the LFO is not reset
  }
}

TEST(Phaser2008Sample, NaNInputPassesThroughAndClearsTheChain) {
  Phaser2008 p = configured(kDefaults2008);
  p.memory.fill(0.5f);
  EXPECT_TRUE(std::isnan(p.Sample(kNaN)));
  for (float m : p.memory) EXPECT_EQ(m, 0.0f);
  // The next finite input plays normally from silence.
  EXPECT_TRUE(std::isfinite(p.Sample(0.5f)));
}

TEST(Phaser2008Cascade, StagesUseCellsUpToTwiceStagesPlusThree) {
  for (int stages = 1; stages <= 5; ++stages) {
    Phaser2008 p = configured({100, 0, 440, 1600, 0, static_cast<float>(stages)});
    for (int i = 0; i < 50; ++i) p.Cascade(i == 0 ? 1.0 : 0.0, 0.4);
    // One stage reaches cell 5 and five stages reach cell 13; cells beyond that must keep their
    // initial zero.
    const int last = 2 * stages + 3;
    for (int k = 0; k < Phaser2008::kCells; ++k) {
      if (k <= last) {
        EXPECT_NE(p.memory[static_cast<size_t>(k)], 0.0f) << "stages " << stages << " cell " << k;
      } else {
        EXPECT_EQ(p.memory[static_cast<size_t>(k)], 0.0f) << "stages " << stages << " cell " << k;
      }
    }
  }
}

TEST(Phaser2008Cascade, FirstCallByHand) {
  // Zero cells, one stage, x = 1, c = 0.5:
  // A = 0.5, m0 = -0.75; B = 0.25, m1 = 0.375; C = 0.125; P = 0.1875, Q = 0.125,
  // R = 0.0625; pass: m2 = 0.1875, E = 0.0625, m3 = 0.09375, G = 0.03125,
  // P = 0.015625, Q = 0.03125, R = 0.046875; m4 = 0.046875; H = 0.015625,
  // m5 = 0.0078125 - 0.03125 = -0.0234375.
  Phaser2008 p = configured({100, 0, 440, 1600, 0, 1});
  // All values in this trace are sums of small powers of two, exact in single precision, so plain
  // equality is enough.
  EXPECT_EQ(p.Cascade(1.0, 0.5), 0.015625f);
  const std::array<float, 6> want = {-0.75f, 0.375f, 0.1875f, 0.09375f, 0.046875f, -0.0234375f};
  for (size_t k = 0; k < want.size(); ++k) EXPECT_EQ(p.memory[k], want[k]) << k;
}

// The 2008 chain's steady-state response at a fixed coefficient, in the
// closed form its response model uses (z stands for e^-iw).
std::complex<double> closedForm2008(double c, std::complex<double> z, int stages) {
  const std::complex<double> a = (c - z) / (1.0 - c * z);
  std::complex<double> w = a * a * a;
  std::complex<double> s = c * w;
  for (int i = 0; i < stages; ++i) {
    const std::complex<double> n = (s - z * w) / (1.0 - c * z);
    // Only the last pass applies a full all-pass section. For one stage at z = 1: a = -1, w = -1,
    // s = -c, n = 1, w = -1, and the result is 1.
    w = i == stages - 1 ? a * n : c * n / (1.0 + c * z);
    s = n - c * w;
  }
  return a * w;
}

TEST(Phaser2008Cascade, SteadyStateMatchesTheClosedForm) {
  const double c = 0.35;
  for (int stages = 1; stages <= 5; ++stages) {
    for (int cycles : {1, 5, 17, 40}) {
      const int period = 128;
      Phaser2008 p = configured({100, 0, 440, 1600, 0, static_cast<float>(stages)});
      const auto measured = testing::measureResponse(
          [&](double x) { return static_cast<double>(p.Cascade(single(x), single(c))); }, cycles,
          period);
      const double w = 2 * std::numbers::pi * cycles / period;
      // Uses the rounded coefficient, the same value Cascade receives, so rounding 0.35 adds no
      // error of its own.
      const auto want = closedForm2008(single(c), std::polar(1.0, -w), stages);
      EXPECT_NEAR(measured.real(), want.real(), 2e-5) << stages << " " << cycles;
      EXPECT_NEAR(measured.imag(), want.imag(), 2e-5) << stages << " " << cycles;
    }
  }
}

TEST(Phaser2008Sample, SilenceAfterABurstStaysNormal) {
  Phaser2008 p = configured({100, 100, 440, 1600, 0.5f, 5});
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> loud(-1, 1);
  for (int i = 0; i < 2000; ++i) p.Sample(loud(rng));
  // Long enough for the burst to decay fully even at 100 percent feedback; exact zeros would pass
  // the checks below too.
  for (int i = 0; i < 2000000; ++i) p.Sample(0.0f);
  for (float m : p.memory) EXPECT_NE(std::fpclassify(m), FP_SUBNORMAL) << m;
  EXPECT_NE(std::fpclassify(p.lastWet), FP_SUBNORMAL);
}

}  // namespace
}  // namespace vortalis
