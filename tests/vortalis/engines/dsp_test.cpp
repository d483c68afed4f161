#include "vortalis/engines/dsp.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "probe.h"

namespace vortalis {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

float single(double v) {
  return static_cast<float>(v);
}

bool sameBits(float a, float b) {
  return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

TEST(LfoValue, StatedPoints) {
  struct Case {
    uint32_t phase;
    float want;
  };
  const Case cases[] = {
      {0u, 0.0f},           // start of the wrap
      {1u << 31, 1.0f},     // the top
      {1u << 30, 0.5f},     // folded = 0 on the way up
      {3u << 30, 0.5f},     // and on the way down
      {1u << 29, 0.125f},   // folded -0.25: 0.75 * -0.5 + 0.5
      {3u << 29, 0.875f},   // folded 0.25: 0.75 * 0.5 + 0.5
      {0xFFFFFFFFu, 0.0f},  // one step before the wrap rounds to the bottom
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(sameBits(LfoValue(c.phase), c.want))
        << "phase " << c.phase << " got " << LfoValue(c.phase);
  }
}

TEST(LfoValue, SymmetricAndRisingToTheTop) {
  std::mt19937 rng(7);
  for (int i = 0; i < 100000; ++i) {
    const uint32_t p = rng();
    ASSERT_TRUE(sameBits(LfoValue(p), LfoValue(0u - p))) << p;
  }
  float previous = -1;
  for (uint64_t p = 0; p <= (1ull << 31); p += 1u << 16) {
    const float v = LfoValue(static_cast<uint32_t>(p));
    ASSERT_GE(v, previous) << p;
    ASSERT_GE(v, 0.0f);
    ASSERT_LE(v, 1.0f);
    previous = v;
  }
}

TEST(PhaseSoftClip, StatedValues) {
  struct Case {
    float in;
    double want;
  };
  const Case cases[] = {
      {0.0f, 0.0}, {1.0f, 0.4},   {-1.0f, -0.4},
      {kInf, 1.0}, {-kInf, -1.0}, {2.0f, 2.0 * 5.0 / (6.0 + 5.0 * 2.0)},
  };
  for (const auto& c : cases) EXPECT_EQ(PhaseSoftClip(c.in), c.want) << c.in;
  EXPECT_TRUE(std::isnan(PhaseSoftClip(kNaN)));
  // Slope 1/2 at zero, approaching +-1 for large inputs.
  EXPECT_NEAR(PhaseSoftClip(1e-6f) / 1e-6, 0.5, 1e-6);
  EXPECT_NEAR(PhaseSoftClip(1e30f), 1.0, 1e-29);
  EXPECT_LT(PhaseSoftClip(1000.0f), 1.0);
  EXPECT_NEAR(PhaseSoftClip(1000.0f), 1.0, 1e-5);
  EXPECT_NEAR(PhaseSoftClip(-std::numeric_limits<float>::max()), -1.0, 1e-30);
}

TEST(RoundStages, TiesToEvenWithinRange) {
  struct Case {
    float in;
    int want;
  };
  const Case cases[] = {{1.0f, 1}, {1.4f, 1}, {1.5f, 2}, {2.5f, 2}, {3.5f, 4}, {4.5f, 4},
                        {4.6f, 5}, {5.0f, 5}, {0.2f, 1}, {9.0f, 5}, {kNaN, 1}};
  for (const auto& c : cases) EXPECT_EQ(RoundStages(c.in), c.want) << c.in;
}

Settings defaultSettings() {
  return {30, 30, 300, 1000, single(0.1), 5};
}

Phaser configured(float rate, const Settings& s) {
  Phaser p;
  p.rate = rate;
  p.Configure(s);
  return p;
}

TEST(PhaserConfigure, DefaultsAtDesignRate) {
  const Phaser p = configured(44100, defaultSettings());
  EXPECT_TRUE(sameBits(p.depth, single(0.3)));
  EXPECT_TRUE(sameBits(p.feedback, single(0.3)));
  const double inverseRate = single(1.0 / 44100.0);
  EXPECT_TRUE(sameBits(p.minimum, single(600.0 * inverseRate)));
  EXPECT_NEAR(p.minimum, 0.0136054, 1e-7);
  EXPECT_TRUE(sameBits(p.maximum, single(2000.0 * inverseRate)));
  EXPECT_EQ(p.step, 4870u);  // 2^32 / 882000 = 4869.58
  EXPECT_EQ(p.stages, 5);
  EXPECT_EQ(p.phase, 0u);
}

TEST(PhaserConfigure, StepFromRate) {
  struct Case {
    float designRate;
    float rate;
    uint32_t want;
  };
  const Case cases[] = {
      {44100, single(0.1), 4870},  // period 882000
      {44100, 0, 0},               // standing LFO
      {44100, -1, 0},              // not positive
      {44100, kNaN, 0},            // not positive either
      {44100, 10, 486958},         // 2^32 / 8820 = 486958.4
      {48000, 1, 44739},           // 2^32 / 96000 = 44739.24
      {1, 10, 4294966976u},        // 2^32 / f32(0.2) = 21474836160: low 32 bits kept
      {1, 2, 0},                   // 2^32 / 1: one whole wrap per frame
      {0x1p31f, 1, 1},             // period 2^32: exactly one
      {0x1p32f, 1, 0},             // period 2^33: 0.5 ties to even, down to 0
      {44100, single(1e-30), 0},   // period beyond single precision: infinite
  };
  for (const auto& c : cases) {
    EXPECT_EQ(configured(c.designRate, {30, 30, 300, 1000, c.rate, 5}).step, c.want)
        << c.designRate << " " << c.rate;
  }
}

TEST(PhaserConfigure, NyquistLimitOnlyForTheReleasedEngine) {
  // Minimum and maximum above half the design rate sit at the Nyquist
  // frequency: normalized 1, so the coefficient is 0.
  Phaser p = configured(44100, {30, 30, 30000, 40000, 0, 5});
  EXPECT_TRUE(sameBits(p.minimum, single(2.0 * 22050.0 * single(1.0 / 44100.0))));
  EXPECT_EQ(p.minimum, 1.0f);
  EXPECT_EQ(p.maximum, 1.0f);
  EXPECT_EQ(p.Coefficient(), 0.0f);
  // A NaN setting yields NaN rather than the limit.
  p.Configure({30, 30, kNaN, 1000, 0, 5});
  EXPECT_TRUE(std::isnan(p.minimum));
  // No reordering: minimum may exceed maximum.
  p.Configure({30, 30, 5000, 100, 0, 5});
  EXPECT_GT(p.minimum, p.maximum);
}

TEST(PhaserConfigure, StagesTiesToEven) {
  Phaser p = configured(44100, {30, 30, 300, 1000, 0, 2.5f});
  EXPECT_EQ(p.stages, 2);
  p.Configure({30, 30, 300, 1000, 0, 3.5f});
  EXPECT_EQ(p.stages, 4);
}

void fillMemory(Phaser& p, float v) {
  for (auto& ch : p.channels) ch.memory.fill(v);
}

TEST(PhaserConfigure, NewlyEnabledSectionsStartFromSilence) {
  Phaser p = configured(44100, {30, 30, 300, 1000, 0, 2});
  fillMemory(p, 7);
  p.Configure({30, 30, 300, 1000, 0, 4});  // 2 -> 4 clears cells 2 and 3
  for (const auto& ch : p.channels) {
    EXPECT_EQ(ch.memory, (std::array<float, 5>{7, 7, 0, 0, 7}));
  }
  fillMemory(p, 7);
  p.Configure({30, 30, 300, 1000, 0, 2});  // lowering clears nothing
  for (const auto& ch : p.channels) EXPECT_EQ(ch.memory, (std::array<float, 5>{7, 7, 7, 7, 7}));
  p.Configure({30, 30, 300, 1000, 0, 3});  // raising back to 3 clears cell 2 again
  for (const auto& ch : p.channels) EXPECT_EQ(ch.memory, (std::array<float, 5>{7, 7, 0, 7, 7}));
  p.Configure({30, 30, 300, 1000, 0, 3});  // unchanged count clears nothing
  for (const auto& ch : p.channels) EXPECT_EQ(ch.memory, (std::array<float, 5>{7, 7, 0, 7, 7}));
}

TEST(PhaserConfigure, FirstConfigurationClearsEverySectionInUse) {
  Phaser p;
  p.rate = 44100;
  fillMemory(p, 3);
  p.Configure({30, 30, 300, 1000, 0, 4});
  for (const auto& ch : p.channels) EXPECT_EQ(ch.memory, (std::array<float, 5>{0, 0, 0, 0, 3}));
}

TEST(PhaserConfigure, KeepsThePhase) {
  Phaser p = configured(44100, defaultSettings());
  for (int i = 0; i < 1000; ++i) p.Coefficient();
  EXPECT_EQ(p.phase, 4870u * 1000u);
  p.Configure({30, 30, 300, 1000, 3, 5});
  EXPECT_EQ(p.phase, 4870u * 1000u);
}

TEST(PhaserCoefficient, FollowsTheSweep) {
  Phaser p = configured(44100, defaultSettings());
  // Phase 0: the LFO is at the bottom, so delay = minimum.
  const double d0 = p.minimum;
  EXPECT_TRUE(sameBits(p.Coefficient(), single((1.0 - d0) / (1.0 + d0))));
  EXPECT_EQ(p.phase, 4870u);
  // At the top of the LFO the delay is the maximum.
  p.phase = 1u << 31;
  const double d1 = single(1.0 * (static_cast<double>(p.maximum) - p.minimum) + p.minimum);
  EXPECT_TRUE(sameBits(p.Coefficient(), single((1.0 - d1) / (1.0 + d1))));
  // Half way up: delay = f32(0.5 * (max - min) + min).
  p.phase = 1u << 30;
  const double dh = single(0.5 * (static_cast<double>(p.maximum) - p.minimum) + p.minimum);
  EXPECT_TRUE(sameBits(p.Coefficient(), single((1.0 - dh) / (1.0 + dh))));
}

TEST(PhaserCoefficient, RateZeroStandsStill) {
  Phaser p = configured(44100, {30, 30, 300, 1000, 0, 5});
  p.phase = 123456789;
  const float first = p.Coefficient();
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(sameBits(p.Coefficient(), first));
  EXPECT_EQ(p.phase, 123456789u);
}

TEST(PhaserCoefficient, WrapsThePhase) {
  Phaser p = configured(44100, {30, 30, 300, 1000, 10, 5});
  p.phase = 0xFFFFFFF0u;
  p.Coefficient();
  EXPECT_EQ(p.phase, 0xFFFFFFF0u + 486958u);
}

TEST(PhaserSample, OneSectionByHand) {
  Phaser p = configured(44100, {100, 0, 300, 1000, 0, 1});
  // c = 0.5, impulse: x = 1, y = 0.5, m0 = 0.25 - 1 = -0.75, output 1 + 0.5.
  EXPECT_EQ(p.Sample(0, 1.0f, 0.5f), 1.5f);
  EXPECT_EQ(p.channels[0].memory[0], -0.75f);
  EXPECT_EQ(p.channels[0].feedback, 0.5f);
  // Then silence: y = -0.75 + 1e-24 * 0.5 rounds to -0.75.
  EXPECT_EQ(p.Sample(0, 0.0f, 0.5f), -0.75f);
  // The other channel is untouched.
  EXPECT_EQ(p.channels[1].memory[0], 0.0f);
  EXPECT_EQ(p.channels[1].feedback, 0.0f);
}

// A transcription of the released engine's sample step with every
// intermediate in double precision and an explicit rounding at each marked
// point; the engine's shortcut through single-precision arithmetic must give
// the same bits.
struct referenceChannel {
  float m[5]{};
  float fb = 0;
};

float referenceSample(referenceChannel& ch, int stages, float depth, float feedback, float input,
                      float c) {
  const double K = 1.0000000195414814e-24;
  const double x = single((K + static_cast<double>(input)) + static_cast<double>(feedback) * ch.fb);
  double y = single(ch.m[0] + x * c);
  double scaled = single(y * c);
  ch.m[0] = single(scaled - x);
  for (int i = 1; i < stages; ++i) {
    const double next = single(scaled - ch.m[i]);
    scaled = single(next * c);
    ch.m[i] = single(y - scaled);
    y = next;
  }
  ch.fb = single(y);
  return single(static_cast<double>(depth) * y + input);
}

TEST(PhaserSample, MatchesTheDoublePrecisionTranscription) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> signal(-1.5f, 1.5f);
  for (int stagesSetting = 1; stagesSetting <= 5; ++stagesSetting) {
    Phaser p = configured(44100, {73, 91, 120, 9000, 4, static_cast<float>(stagesSetting)});
    referenceChannel ref[2];
    for (int i = 0; i < 20000; ++i) {
      const float c = p.Coefficient();
      for (int ch = 0; ch < 2; ++ch) {
        const float in = (i % 5000) < 4000 ? signal(rng) : 0.0f;
        const float want = referenceSample(ref[ch], stagesSetting, p.depth, p.feedback, in, c);
        ASSERT_TRUE(sameBits(p.Sample(ch, in, c), want))
            << "stages " << stagesSetting << " i " << i;
      }
    }
  }
}

TEST(PhaserSample, WetChainIsAllPass) {
  // With depth 1 and no feedback, output - input is the chain's impulse
  // response; an all-pass chain keeps the energy of the impulse.
  for (int stages = 1; stages <= 5; ++stages) {
    Phaser p = configured(44100, {100, 0, 300, 1000, 0, static_cast<float>(stages)});
    const float c = 0.3f;
    double energy = 0;
    for (int i = 0; i < 4000; ++i) {
      const float in = i == 0 ? 1.0f : 0.0f;
      const double wet = static_cast<double>(p.Sample(0, in, c)) - in;
      energy += wet * wet;
    }
    EXPECT_NEAR(energy, 1.0, 1e-5) << stages;
  }
}

TEST(PhaserSample, SingleSectionImpulseResponse) {
  // (c - z^-1) / (1 - c z^-1): h[0] = c, h[n] = c^(n-1) (c^2 - 1).
  Phaser p = configured(44100, {100, 0, 300, 1000, 0, 1});
  const double c = 0.25;
  for (int n = 0; n < 12; ++n) {
    const double out = p.Sample(1, n == 0 ? 1.0f : 0.0f, static_cast<float>(c));
    const double wet = out - (n == 0 ? 1.0 : 0.0);
    const double want = n == 0 ? c : std::pow(c, n - 1) * (c * c - 1);
    EXPECT_NEAR(wet, want, 1e-7) << n;
  }
}

TEST(PhaserSample, SteadyStateIsTheCascadeOfSections) {
  // Depth 1, no feedback: output - input is the chain, A^stages with
  // A = (c - z) / (1 - c z), z = e^-iw.
  const float c = 0.35f;
  for (int stages = 1; stages <= 5; ++stages) {
    for (int cycles : {1, 7, 30}) {
      const int period = 128;
      Phaser p = configured(44100, {100, 0, 300, 1000, 0, static_cast<float>(stages)});
      const auto measured = testing::measureResponse(
          [&](double x) { return static_cast<double>(p.Sample(0, single(x), c)) - single(x); },
          cycles, period);
      const std::complex<double> z = std::polar(1.0, -2 * std::numbers::pi * cycles / period);
      const auto want =
          std::pow((static_cast<double>(c) - z) / (1.0 - static_cast<double>(c) * z), stages);
      EXPECT_NEAR(measured.real(), want.real(), 2e-5) << stages << " " << cycles;
      EXPECT_NEAR(measured.imag(), want.imag(), 2e-5) << stages << " " << cycles;
    }
  }
}

TEST(PhaserSample, SilenceAfterABurstStaysNormal) {
  Phaser p = configured(44100, {100, 100, 300, 1000, 0, 5});
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> loud(-1, 1);
  for (int i = 0; i < 1000; ++i) {
    const float c = p.Coefficient();
    p.Sample(0, loud(rng), c);
  }
  for (int i = 0; i < 2000000; ++i) {
    const float c = p.Coefficient();
    p.Sample(0, 0.0f, c);
  }
  for (float m : p.channels[0].memory) {
    EXPECT_NE(std::fpclassify(m), FP_SUBNORMAL) << m;
  }
  EXPECT_NE(std::fpclassify(p.channels[0].feedback), FP_SUBNORMAL);
}

}  // namespace
}  // namespace vortalis
