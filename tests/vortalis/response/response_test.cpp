#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>

#include "vortalis/response/geometry.h"
#include "vortalis/response/response.h"

namespace vortalis {
namespace {

using Settings = std::array<float, 6>;

constexpr ModelSetup kReleased{.hostRate = 44100};
constexpr ModelSetup k2008{.hostRate = 44100, .early = true};

// Log-spaced frequencies across the display and beyond it.
std::array<double, 25> probeFrequencies() {
  std::array<double, 25> f{};
  for (size_t i = 0; i < f.size(); ++i) f[i] = 10 * std::pow(2.0, static_cast<double>(i) * 0.5);
  return f;
}

TEST(Response, DepthZeroIsFlat) {
  struct Case {
    const char* name;
    ModelSetup setup;
    double want;
  };
  const Case cases[] = {
      {"released", kReleased, 0},
      {"2008: the output gain alone", k2008, 20 * std::log10(1.1)},
  };
  for (const Case& c : cases) {
    const Settings s = {0, 90, 300, 1000, 0, 4};
    const Response r = ResponseAt(c.setup, s, 0x12345678);
    for (double f : probeFrequencies()) EXPECT_NEAR(r.Decibels(f), c.want, 1e-9) << c.name << f;
  }
  EXPECT_NEAR(20 * std::log10(1.1), 0.83, 0.005);
}

TEST(Response, RecordFields) {
  struct Case {
    const char* name;
    ModelSetup setup;
    Settings settings;
    double rate, gain;
    int32_t stages;
    double sweep;
  };
  const Case cases[] = {
      {"released", kReleased, {30, 40, 300, 1000, 0.1f, 2.5f}, 44100, 1, 2, 300},
      {"not yet initialized", {}, {30, 40, 300, 1000, 0.1f, 3.5f}, 44100, 1, 4, 300},
      {"2008 steps twice per frame", k2008, {100, 70, 440, 1600, 0, 5}, 88200, 1.1, 5, 440},
      {"2008 not yet initialized", {.early = true}, {100, 70, 440, 1600, 0, 5}, 88200, 1.1, 5, 440},
      {"released at 96 kHz", {.hostRate = 96000}, {30, 30, 300, 1000, 0, 5}, 96000, 1, 5, 300},
  };
  for (const Case& c : cases) {
    const Response r = ResponseAt(c.setup, c.settings, 0);
    EXPECT_EQ(r.rate, c.rate) << c.name;
    EXPECT_EQ(r.gain, c.gain) << c.name;
    EXPECT_EQ(r.stages, c.stages) << c.name;
    EXPECT_EQ(r.early, c.setup.early) << c.name;
    EXPECT_EQ(r.depth, c.settings[0] * 0.01) << c.name;
    EXPECT_EQ(r.feedback, c.settings[1] * 0.01) << c.name;
    EXPECT_EQ(Sweep(c.setup, c.settings, 0), c.sweep) << c.name;
    const double d = 2 * c.sweep / EngineRate(c.setup);
    EXPECT_DOUBLE_EQ(r.coefficient, (1 - d) / (1 + d)) << c.name;
  }
}

TEST(Sweep, FollowsTheLfoAndTheReleasedNyquistLimit) {
  struct Case {
    const char* name;
    ModelSetup setup;
    float minimum, maximum;
    uint32_t phase;
    double want;
  };
  const Case cases[] = {
      {"bottom", kReleased, 300, 1000, 0, 300},
      {"top", kReleased, 300, 1000, 0x80000000u, 1000},
      {"middle", kReleased, 300, 1000, 0x40000000u, 650},
      {"reversed range", kReleased, 1000, 300, 0x80000000u, 300},
      {"released limits to half its design rate", kReleased, 30000, 40000, 0, 22050},
      {"design rate follows the host",
       {.hostRate = 48000, .designAtHostRate = true},
       30000,
       40000,
       0x80000000u,
       24000},
      {"2008 has no limit", k2008, 30000, 40000, 0x80000000u, 40000},
  };
  for (const Case& c : cases) {
    const Settings s = {30, 30, c.minimum, c.maximum, 0, 5};
    EXPECT_DOUBLE_EQ(Sweep(c.setup, s, c.phase), c.want) << c.name;
  }
}

TEST(Response, AboveHalfTheFrameRateReadsAtHalfTheFrameRate) {
  const Settings s = {70, 60, 2000, 5000, 0, 3};
  for (const ModelSetup& setup : {kReleased, k2008}) {
    const Response r = ResponseAt(setup, s, 0x30000000);
    const double nyquist = HostRateOf(setup) / 2;
    for (int ch = 0; ch < 2; ++ch) {
      EXPECT_EQ(r.Decibels(nyquist * 1.5, ch), r.Decibels(nyquist, ch)) << setup.early;
      EXPECT_EQ(r.Decibels(1e12, ch), r.Decibels(nyquist, ch)) << setup.early;
      EXPECT_NE(r.Decibels(nyquist * 0.8, ch), r.Decibels(nyquist, ch)) << setup.early;
    }
  }
}

TEST(Response, FullCancellationReadsMinus180) {
  // One section at DC turns the signal over exactly: 1 + (-1) = 0.
  const Settings s = {100, 0, 300, 1000, 0, 1};
  const Response r = ResponseAt(kReleased, s, 0);
  EXPECT_EQ(r.Decibels(0), -180);
  EXPECT_GT(r.Decibels(1), -180);
}

TEST(Response, OneStageWithoutFeedbackIsDryPlusOneAllPass) {
  // |1 + d·A| with |A| = 1: the level follows from A's phase alone,
  // 1 + d² + 2d·cos φ, where φ is the phase of (c - z)/(1 - c z).
  const Settings s = {60, 0, 500, 500, 0, 1};
  const Response r = ResponseAt(kReleased, s, 0);
  const double c = r.coefficient;
  for (double f : probeFrequencies()) {
    const double w = 2 * M_PI * std::min(f / 44100, 0.5);
    // A(e^{iw}) = (c - e^{-iw}) / (1 - c e^{-iw}); its phase, by hand.
    const double phi =
        std::atan2(std::sin(w), c - std::cos(w)) - std::atan2(c * std::sin(w), 1 - c * std::cos(w));
    const double want = 10 * std::log10(1 + 0.36 + 1.2 * std::cos(phi));
    EXPECT_NEAR(r.Decibels(f), want, 1e-9) << f;
  }
}

TEST(Response, DesignRateAt44100MovesNotchesWithTheHostRate) {
  // archive and retainedGUI design their coefficients at 44100 Hz whatever
  // the host runs at, so every feature sits at frequencies scaled by the
  // host rate over 44100.
  const Settings s = {100, 50, 300, 3000, 0, 4};
  const uint32_t phase = 0x2468ace0;
  const Response at44 = ResponseAt({.hostRate = 44100}, s, phase);
  const Response at96 = ResponseAt({.hostRate = 96000}, s, phase);
  EXPECT_EQ(at44.coefficient, at96.coefficient);
  for (double f : probeFrequencies()) {
    EXPECT_NEAR(at96.Decibels(f * 96000 / 44100), at44.Decibels(f), 1e-9) << f;
  }
  // The host-rate edition designs at the host rate and keeps the notches put.
  const Response host96 = ResponseAt({.hostRate = 96000, .designAtHostRate = true}, s, phase);
  EXPECT_NEAR(host96.Decibels(700), at44.Decibels(700), 0.05);
}

TEST(Response, ReleasedChainIsAllPassPower) {
  // Without the 2008 arrangement the chain is A^stages: all-pass, so with
  // feedback 0 and depth 1 the level stays within 0..6.02 dB and reaches
  // 6.02 dB at Nyquist, where every section passes the signal unchanged.
  for (int stages = 1; stages <= 5; ++stages) {
    const Settings s = {100, 0, 1000, 1000, 0, static_cast<float>(stages)};
    const Response r = ResponseAt(kReleased, s, 0);
    EXPECT_NEAR(r.Decibels(22050), 20 * std::log10(2.0), 1e-9) << stages;
    const auto a = [&](std::complex<double> z) {
      return (r.coefficient - z) / (1.0 - r.coefficient * z);
    };
    const std::complex<double> z = std::polar(1.0, -0.3);
    EXPECT_NEAR(std::abs(r.Cascade(r.coefficient, z) - std::pow(a(z), stages)), 0, 1e-12) << stages;
  }
}

}  // namespace
}  // namespace vortalis
