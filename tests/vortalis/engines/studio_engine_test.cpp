// The Studio engine against its reference model, and the behaviours a
// session relies on: no clicks, the sweep locked to the host, a loop that
// cannot run away and rings out within the reported tail, Depth 0 % exactly
// dry, faults kept out, and the response model the editor will draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "studio_reference.h"
#include "vortalis/engines/studio_dsp.h"
#include "vortalis/response/response_studio.h"

namespace vortalis {
namespace {

constexpr double kRate = 48000;
constexpr double kPi = 3.141592653589793;

struct Stereo {
  std::vector<float> l, r;
  explicit Stereo(size_t n = 0) : l(n, 0.0f), r(n, 0.0f) {}
  size_t size() const { return l.size(); }
};

// Noise plus a low sine on the left, a different mix on the right.
Stereo Program(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-0.5f, 0.5f);
  Stereo s(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    s.l[i] = d(rng) + static_cast<float>(0.4 * std::sin(2 * kPi * 110 * t));
    s.r[i] = 0.5f * d(rng) + static_cast<float>(0.4 * std::sin(2 * kPi * 330 * t));
  }
  return s;
}

Stereo Sine(size_t n, double hz, double amplitude) {
  Stereo s(n);
  for (size_t i = 0; i < n; ++i) {
    const float v =
        static_cast<float>(amplitude * std::sin(2 * kPi * hz * static_cast<double>(i) / kRate));
    s.l[i] = v;
    s.r[i] = v;
  }
  return s;
}

// Runs an engine over a signal in blocks of the given size; before each
// block, change(blockStart) may alter the settings and the host position.
struct Driver {
  StudioPhaser engine;
  StudioSettings settings;
  HostPosition host;

  Driver(const StudioSettings& s, double rate = kRate) : settings(s) { engine.Reset(rate, s); }

  Stereo Run(const Stereo& in, size_t block,
             const std::function<void(size_t, StudioSettings&, HostPosition&)>& change = {}) {
    Stereo out(in.size());
    for (size_t at = 0; at < in.size(); at += block) {
      const size_t n = std::min(block, in.size() - at);
      if (change) change(at, settings, host);
      engine.SetTargets(settings);
      engine.Process(in.l.data() + at, in.r.data() + at, out.l.data() + at, out.r.data() + at, n,
                     host);
    }
    return out;
  }
};

// The largest step between neighbouring samples of either channel in
// [from, to).
double LargestStep(const Stereo& s, size_t from, size_t to) {
  double most = 0;
  for (size_t i = std::max<size_t>(from, 1); i < std::min(to, s.size()); ++i) {
    most = std::max(most, std::fabs(static_cast<double>(s.l[i]) - s.l[i - 1]));
    most = std::max(most, std::fabs(static_cast<double>(s.r[i]) - s.r[i - 1]));
  }
  return most;
}

double Peak(const Stereo& s, size_t from, size_t to) {
  double most = 0;
  for (size_t i = from; i < std::min(to, s.size()); ++i) {
    most = std::max(
        {most, std::fabs(static_cast<double>(s.l[i])), std::fabs(static_cast<double>(s.r[i]))});
  }
  return most;
}

// ---- the reference model ----

// The engine and the model, sample for sample, over a table of settings
// and host scripts. The model uses the C library's exp2 and cos and the
// textbook order of the chain's operations; the outputs (single precision)
// agree within kTolerance.
TEST(StudioReference, EngineMatchesModelSampleForSample) {
  constexpr double kTolerance = 2e-6;
  const StudioSettings base{.depth = 80,
                            .feedback = 50,
                            .minimum = 200,
                            .maximum = 3000,
                            .rate = 1.5,
                            .stages = 5,
                            .sync = 0,
                            .spread = 0,
                            .shape = LfoShape::kRoundedTriangle,
                            .bypass = false};
  const Stereo in = Program(48000, 7);
  for (double rate : {48000.0, 44100.0}) {
    using Change = std::function<void(size_t, StudioSettings&, HostPosition&)>;
    // A transport playing from quarter q0 at a tempo, changing to tempo2 from
    // sample `at` when given.
    const auto playing = [&rate](double q0, double tempo, double tempo2 = 0,
                                 size_t at = 0) -> Change {
      return [=](size_t start, StudioSettings&, HostPosition& h) {
        const bool changed = tempo2 > 0 && start >= at;
        const double before = static_cast<double>(changed ? at : start);
        const double after = static_cast<double>(changed ? start - at : 0);
        h = {.playing = true,
             .tempo = changed ? tempo2 : tempo,
             .hasQuarters = true,
             .quarters = q0 + (before * tempo + after * tempo2) / 60 / rate};
      };
    };
    struct Case {
      const char* name;
      StudioSettings settings;
      size_t block;
      Change change;
    };
    const auto with = [&](auto edit) {
      StudioSettings s = base;
      edit(s);
      return s;
    };
    const Case cases[] = {
        {"free, 1 stage, triangle", with([](auto& s) { s.stages = 1; }), 512, {}},
        {"free, 5 stages, sine, spread 90",
         with([](auto& s) {
           s.shape = LfoShape::kSine;
           s.spread = 90;
         }),
         333,
         {}},
        {"free, 12 stages, spread 180, feedback 100",
         with([](auto& s) {
           s.stages = 12;
           s.spread = 180;
           s.feedback = 100;
         }),
         64,
         {}},
        {"sync 1/4 at 120, 5 stages", with([](auto& s) { s.sync = 8; }), 480, playing(0, 120)},
        {"sync 1/8 dotted at 97, sine, 12 stages", with([](auto& s) {
           s.sync = 10;
           s.shape = LfoShape::kSine;
           s.stages = 12;
         }),
         256, playing(3.25, 97)},
        {"sync 1/16 triplet, 140 then 90, spread 90", with([](auto& s) {
           s.sync = 15;
           s.spread = 90;
         }),
         200, playing(1, 140, 90, 30000)},
        {"sync 1 bar, transport stopped: free at the last tempo", with([](auto& s) {
           s.sync = 3;
           s.stages = 1;
         }),
         512,
         [&rate](size_t start, StudioSettings&, HostPosition& h) {
           h = start < 20000
                   ? HostPosition{.playing = true,
                                  .tempo = 100,
                                  .hasQuarters = true,
                                  .quarters = static_cast<double>(start) * 100 / 60 / kRate}
                   : HostPosition{};
         }},
        {"automation: depth, stages, shape, spread, rate, bypass", base, 128,
         [](size_t start, StudioSettings& s, HostPosition&) {
           if (start == 4096) s.depth = 0;
           if (start == 8192) s.depth = 100;
           if (start == 10240) s.stages = 12;
           if (start == 10752) s.stages = 3;  // turns back mid-fade
           if (start == 16384) s.shape = LfoShape::kSine;
           if (start == 20480) s.spread = 180;
           if (start == 24576) s.rate = 7;
           if (start == 28672) s.bypass = true;
           if (start == 32768) s.bypass = false;
           if (start == 36864) s.minimum = 1000;
         }},
    };
    for (const Case& c : cases) {
      Driver d(c.settings, rate);
      studioref::Model model;
      model.Reset(rate, c.settings);
      Stereo want(in.size());
      HostPosition host;
      StudioSettings s = c.settings;
      for (size_t at = 0; at < in.size(); at += c.block) {
        const size_t n = std::min(c.block, in.size() - at);
        if (c.change) c.change(at, s, host);
        model.Set(s);
        std::vector<float> l(in.l.begin() + static_cast<long>(at),
                             in.l.begin() + static_cast<long>(at + n));
        std::vector<float> r(in.r.begin() + static_cast<long>(at),
                             in.r.begin() + static_cast<long>(at + n));
        std::vector<float> ol(n), orr(n);
        model.Process(l, r, ol, orr, host);
        std::copy(ol.begin(), ol.end(), want.l.begin() + static_cast<long>(at));
        std::copy(orr.begin(), orr.end(), want.r.begin() + static_cast<long>(at));
      }
      const Stereo got = d.Run(in, c.block, c.change);
      double most = 0;
      size_t where = 0;
      for (size_t i = 0; i < in.size(); ++i) {
        const double e = std::max(std::fabs(static_cast<double>(got.l[i]) - want.l[i]),
                                  std::fabs(static_cast<double>(got.r[i]) - want.r[i]));
        if (e > most) most = e, where = i;
      }
      EXPECT_LE(most, kTolerance) << c.name << " at " << rate << " Hz, sample " << where;
      // The model is not trivially close: the effect is heard.
      double wetness = 0;
      for (size_t i = 0; i < in.size(); ++i) {
        wetness = std::max(wetness, std::fabs(static_cast<double>(got.l[i]) - in.l[i]));
      }
      EXPECT_GT(wetness, 0.1) << c.name;
      std::printf("reference  %-55s %6.0f Hz  largest difference %.3g\n", c.name, rate, most);
    }
  }
}

// ---- clicks ----

// A change inside a 220 Hz sine (the sweep held at 1 kHz, Feedback 60 %): a sine of
// amplitude A steps at most A * 2 pi f / rate between samples, so across
// the change no step may exceed kBound times that for the largest amplitude
// the output reaches around the change (1.25 where a sweep moves fast). A
// hard switch between the two settings' steady outputs jumps far beyond the
// bound at some point of the cycle, so the measure does see a click.
TEST(StudioClicks, ChangesInsideASineStayWithinTheSinesOwnSteps) {
  constexpr double kBound = 1.05;
  constexpr double kHz = 220;
  const size_t change = 48000, length = change + 24000;
  struct Case {
    const char* name;
    std::function<void(StudioSettings&)> before, after;
    double bound = kBound;
  };
  const Case cases[] = {
      {"stages 4 -> 12", [](auto& s) { s.stages = 4; }, [](auto& s) { s.stages = 12; }},
      {"stages 12 -> 1", [](auto& s) { s.stages = 12; }, [](auto& s) { s.stages = 1; }},
      {"stages 5 -> 6", [](auto& s) { s.stages = 5; }, [](auto& s) { s.stages = 6; }},
      {"depth 0 -> 100 %", [](auto& s) { s.depth = 0; }, [](auto& s) { s.depth = 100; }},
      {"bypass on", [](auto& s) { s.bypass = false; }, [](auto& s) { s.bypass = true; }},
      {"bypass off", [](auto& s) { s.bypass = true; }, [](auto& s) { s.bypass = false; }},
      {"minimum 1 kHz -> 300 Hz", [](auto&) {}, [](auto& s) { s.minimum = s.maximum = 300; }},
      // The right channel's sweep glides 1.6 octaves in some 30 ms, a sweep
      // fast enough that its frequency shift shows in the steps (measured 1.20): 1.25.
      {"spread 0 -> 180", [](auto& s) { s.maximum = 3000; },
       [](auto& s) {
         s.maximum = 3000;
         s.spread = 180;
       },
       1.25},
      {"feedback 0 -> 95 %", [](auto& s) { s.feedback = 0; }, [](auto& s) { s.feedback = 95; }},
  };
  const Stereo in = Sine(length, kHz, 0.5);
  const double perAmplitude = 2 * kPi * kHz / kRate;
  for (const Case& c : cases) {
    StudioSettings s{.depth = 100,
                     .feedback = 60,
                     .minimum = 1000,
                     .maximum = 1000,
                     .rate = 0,
                     .stages = 5,
                     .sync = 0,
                     .spread = 0,
                     .shape = LfoShape::kRoundedTriangle,
                     .bypass = false};
    StudioSettings old = s, next = s;
    c.before(old);
    c.after(next);
    Driver d(old);
    const Stereo out = d.Run(in, 256, [&](size_t at, StudioSettings& now, HostPosition&) {
      now = at >= change ? next : old;
    });
    const size_t from = change - 2048, to = change + 9600;  // the fades end within 20 ms
    const double bound = c.bound * perAmplitude * Peak(out, from, to);
    const double across = LargestStep(out, from, to);
    // The steady outputs of each setting alone, spliced at each point of a cycle.
    Driver steadyOld(old), steadyNew(next);
    const Stereo a = steadyOld.Run(in, 256), b = steadyNew.Run(in, 256);
    double splice = 0;
    for (size_t at = change; at < change + 220; ++at) {
      splice = std::max({splice, std::fabs(static_cast<double>(b.l[at]) - a.l[at - 1]),
                         std::fabs(static_cast<double>(b.r[at]) - a.r[at - 1])});
    }
    std::printf(
        "click  %-24s sine's own step %.4f  largest step %.4f  bound %.4f  hard "
        "switch %.4f\n",
        c.name, 0.5 * perAmplitude, across, bound, splice);
    EXPECT_LE(across, bound) << c.name;
    EXPECT_GT(splice, 2 * bound) << c.name << ": the measure would miss a click";
  }
}

// ---- sync ----

// The transport at 120 BPM, Sync 1/4: one cycle per quarter note (24000
// samples), the same phase at every bar line, and after the host's position
// jumps, the phase of the new position from that block on.
TEST(StudioSync, LocksToTheQuarterNoteAndFollowsAJump) {
  StudioSettings s;
  s.sync = 8;
  ASSERT_STREQ(kSyncNotes[8].name, "1/4");
  Driver d(s);
  const size_t block = 333;  // blocks that do not divide the quarter note
  const Stereo in = Program(block, 3);
  Stereo out(block);
  const auto play = [&](double quarters) {
    d.host = {.playing = true, .tempo = 120, .hasQuarters = true, .quarters = quarters};
    d.engine.Process(in.l.data(), in.r.data(), out.l.data(), out.r.data(), block, d.host);
  };
  const double quartersPerBlock = block * 2.0 / kRate;
  double worst = 0;
  std::vector<double> atBars;
  for (int i = 0; i < 4000; ++i) {
    const double q = 0.37 + i * quartersPerBlock;
    play(q);
    // The phase of the next sample, advanced within the block at the
    // tempo: the fraction of the quarter note reached.
    const double end = q + quartersPerBlock;
    const double want = end - std::floor(end);
    double diff = std::fabs(d.engine.Phase() - want);
    diff = std::min(diff, 1 - diff);
    worst = std::max(worst, diff);
    const double barBefore = std::floor(q / 4), barAfter = std::floor(end / 4);
    if (barAfter > barBefore) {
      // Where the bar line fell within this block.
      const double intoBar = end - 4 * barAfter;
      double p = d.engine.Phase() - intoBar;
      atBars.push_back(p - std::floor(p + 0.5));
    }
  }
  EXPECT_LT(worst, 1e-9);
  ASSERT_GE(atBars.size(), 10u);
  for (double p : atBars) EXPECT_NEAR(p, 0, 1e-9);

  // A jump back to quarter 2.71 (a locate, a loop): the very next block
  // starts there.
  play(2.71);
  const double want = 2.71 + quartersPerBlock - 2;
  EXPECT_NEAR(d.engine.Phase(), want, 1e-9);

  // Stopped, with no tempo given: free-running at the last tempo, 120.
  d.host = {};
  const double from = d.engine.Phase();
  d.engine.Process(in.l.data(), in.r.data(), out.l.data(), out.r.data(), block, d.host);
  double moved = d.engine.Phase() - from;
  moved -= std::floor(moved);
  EXPECT_NEAR(moved, quartersPerBlock, 1e-9);
}

// ---- the loop ----

// Feedback 100 % with every control automated every block (the sweep ends,
// Depth, Rate up to 10 Hz, Stages, Spread, Shape) over ten minutes of loud
// noise at 48 kHz: every output sample finite and within kLimit.
TEST(StudioFeedback, TenMinutesOfAutomationAtFullFeedbackStayBounded) {
  constexpr double kLimit = 64;  // +36 dBFS for input within +-1
  const size_t block = 512, blocks = 10 * 60 * 48000 / block;
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> noise(-1, 1);
  std::uniform_real_distribution<double> unit(0, 1);
  StudioSettings s{.depth = 100, .feedback = 100, .stages = 12};
  StudioPhaser e;
  e.Reset(kRate, s);
  Stereo in(block), out(block);
  double peak = 0;
  bool finite = true;
  for (size_t b = 0; b < blocks; ++b) {
    for (size_t i = 0; i < block; ++i) in.l[i] = noise(rng), in.r[i] = noise(rng);
    s.feedback = 90 + 10 * unit(rng);
    s.depth = 100 * unit(rng);
    s.minimum = 20 * std::pow(1000.0, unit(rng));
    s.maximum = 20 * std::pow(1000.0, unit(rng));
    s.rate = 10 * unit(rng);
    s.stages = 1 + static_cast<int>(12 * unit(rng));
    s.spread = 180 * unit(rng);
    s.shape = unit(rng) < 0.5 ? LfoShape::kSine : LfoShape::kRoundedTriangle;
    e.SetTargets(s);
    e.Process(in.l.data(), in.r.data(), out.l.data(), out.r.data(), block, {});
    for (size_t i = 0; i < block; ++i) {
      finite = finite && std::isfinite(out.l[i]) && std::isfinite(out.r[i]);
      peak = std::max({peak, std::fabs(static_cast<double>(out.l[i])),
                       std::fabs(static_cast<double>(out.r[i]))});
    }
  }
  std::printf("feedback  ten minutes at full feedback: peak %.2f (%.1f dBFS)\n", peak,
              20 * std::log10(peak));
  EXPECT_TRUE(finite);
  EXPECT_LE(peak, kLimit);
}

// The same at the fastest automation a host can send: new values for every
// control after every one to eight samples, for ten seconds.
TEST(StudioFeedback, AutomationEveryFewSamplesStaysBounded) {
  constexpr double kLimit = 64;
  std::mt19937 rng(12);
  std::uniform_real_distribution<float> noise(-1, 1);
  std::uniform_real_distribution<double> unit(0, 1);
  StudioSettings s{.depth = 100, .feedback = 100, .stages = 12};
  StudioPhaser e;
  e.Reset(kRate, s);
  std::array<float, 8> l{}, r{}, ol{}, orr{};
  double peak = 0;
  bool finite = true;
  for (size_t done = 0; done < 10 * 48000;) {
    const size_t n = 1 + rng() % 8;
    for (size_t i = 0; i < n; ++i) l[i] = noise(rng), r[i] = noise(rng);
    s.feedback = 100 * unit(rng);
    s.depth = 100 * unit(rng);
    s.minimum = 20 * std::pow(1000.0, unit(rng));
    s.maximum = 20 * std::pow(1000.0, unit(rng));
    s.rate = 10 * unit(rng);
    s.stages = 1 + static_cast<int>(12 * unit(rng));
    s.spread = 180 * unit(rng);
    s.shape = unit(rng) < 0.5 ? LfoShape::kSine : LfoShape::kRoundedTriangle;
    s.bypass = unit(rng) < 0.1;
    e.SetTargets(s);
    e.Process(l.data(), r.data(), ol.data(), orr.data(), n, {});
    for (size_t i = 0; i < n; ++i) {
      finite = finite && std::isfinite(ol[i]) && std::isfinite(orr[i]);
      peak = std::max(
          {peak, std::fabs(static_cast<double>(ol[i])), std::fabs(static_cast<double>(orr[i]))});
    }
    done += n;
  }
  std::printf("feedback  ten seconds of automation every 1..8 samples: peak %.2f\n", peak);
  EXPECT_TRUE(finite);
  EXPECT_LE(peak, kLimit);
}

// Loud noise, then silence: the output falls below -120 dBFS within the
// tail the engine reports and stays there, with the sweep moving and with
// it parked at its lowest frequency, where the loop rings longest.
TEST(StudioFeedback, SilenceAfterLoudInputDecaysWithinTheReportedTail) {
  struct Case {
    int stages;
    double feedback, minimum, maximum;
  };
  const Case cases[] = {{1, 0, 20, 20000},    {5, 30, 300, 1600},   {12, 0, 20, 200},
                        {12, 100, 20, 20000}, {5, 100, 1000, 2000}, {6, 100, 300, 300},
                        {1, 100, 20, 20},     {11, 100, 20, 400}};
  for (const Case& c : cases) {
    for (bool held : {false, true}) {
      StudioSettings s{.depth = 100,
                       .feedback = c.feedback,
                       .minimum = c.minimum,
                       .maximum = c.maximum,
                       .rate = held ? 0.0 : 0.3,
                       .stages = c.stages,
                       .spread = held ? 0.0 : 90.0};
      const int64_t tail = StudioTailSamples(s, kRate);
      ASSERT_GT(tail, 0);
      ASSERT_LT(tail, INT32_MAX);
      StudioPhaser e;
      e.Reset(kRate, s);  // phase 0: the sweep's lowest frequency
      const Stereo loud = Program(48000, 5);
      Stereo out(48000);
      e.Process(loud.l.data(), loud.r.data(), out.l.data(), out.r.data(), loud.size(), {});
      const size_t block = 4096;
      Stereo silence(block);
      int64_t lastLoud = -1;
      const int64_t watch = tail + tail / 2 + 48000;
      for (int64_t at = 0; at < watch; at += block) {
        e.Process(silence.l.data(), silence.r.data(), out.l.data(), out.r.data(), block, {});
        for (size_t i = 0; i < block; ++i) {
          if (std::fabs(out.l[i]) >= 1e-6f || std::fabs(out.r[i]) >= 1e-6f) {
            lastLoud = at + static_cast<int64_t>(i);
          }
        }
      }
      std::printf(
          "tail  %2d stages, feedback %3.0f %%, %5.0f..%5.0f Hz, %s: above -120 dBFS "
          "until %lld, reported %lld\n",
          c.stages, c.feedback, c.minimum, c.maximum, held ? "held " : "swept",
          static_cast<long long>(lastLoud), static_cast<long long>(tail));
      EXPECT_GE(lastLoud, 0);
      EXPECT_LT(lastLoud, tail);
    }
  }
}

// ---- exactness and faults ----

TEST(StudioDry, DepthZeroIsTheInputBitForBit) {
  Stereo in = Program(20000, 9);
  // Values a careless mix would change: negative zero, subnormals, extremes.
  in.l[10] = -0.0f;
  in.r[11] = std::numeric_limits<float>::denorm_min();
  in.l[12] = -std::numeric_limits<float>::max();
  in.r[13] = 1e-30f;
  const auto same = [](const Stereo& a, const Stereo& b, size_t from) {
    for (size_t i = from; i < a.size(); ++i) {
      if (std::bit_cast<uint32_t>(a.l[i]) != std::bit_cast<uint32_t>(b.l[i]) ||
          std::bit_cast<uint32_t>(a.r[i]) != std::bit_cast<uint32_t>(b.r[i])) {
        return false;
      }
    }
    return true;
  };
  StudioSettings s{.depth = 0, .feedback = 100, .stages = 12, .spread = 90};
  Driver d(s);
  EXPECT_TRUE(same(d.Run(in, 256), in, 0));

  // After a glide from 100 % down to 0 % has ended, exact again.
  s.depth = 100;
  Driver glide(s);
  Stereo out = glide.Run(in, 256, [](size_t at, StudioSettings& now, HostPosition&) {
    if (at >= 2048) now.depth = 0;
  });
  EXPECT_FALSE(same(out, in, 0));
  EXPECT_FALSE(glide.engine.Gliding());
  out = glide.Run(in, 256);
  EXPECT_TRUE(same(out, in, 0));
}

// A NaN or an infinity in the input is heard as 0: the output is finite at
// that sample and bit for bit what a 0 there would have given, so the state
// carries nothing of it.
TEST(StudioFaults, NonFiniteInputIsHeardAsZero) {
  const float kBad[] = {std::numeric_limits<float>::quiet_NaN(),
                        std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity()};
  for (float bad : kBad) {
    StudioSettings s{.depth = 100, .feedback = 100, .stages = 7, .spread = 45};
    Stereo clean = Program(8000, 4);
    clean.l[1000] = 0;
    clean.r[3000] = 0;
    Stereo faulty = clean;
    faulty.l[1000] = bad;
    faulty.r[3000] = bad;
    Driver a(s), b(s);
    const Stereo want = a.Run(clean, 128), got = b.Run(faulty, 128);
    for (size_t i = 0; i < clean.size(); ++i) {
      ASSERT_TRUE(std::isfinite(got.l[i]) && std::isfinite(got.r[i])) << i;
      ASSERT_EQ(std::bit_cast<uint32_t>(got.l[i]), std::bit_cast<uint32_t>(want.l[i])) << i;
      ASSERT_EQ(std::bit_cast<uint32_t>(got.r[i]), std::bit_cast<uint32_t>(want.r[i])) << i;
    }
  }
}

// Inputs at the edge of single precision drive the loop as hard as it can
// go: the state limit holds it, and every output stays finite.
TEST(StudioFaults, HugeInputStaysFinite) {
  StudioSettings s{.depth = 100, .feedback = 100, .rate = 10, .stages = 12};
  Driver d(s);
  Stereo in(48000);
  for (size_t i = 0; i < in.size(); ++i) {
    in.l[i] = (i / 7) % 2 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
    in.r[i] = in.l[(i * 13) % in.size()];
  }
  const Stereo out = d.Run(in, 512);
  for (size_t i = 0; i < out.size(); ++i) {
    ASSERT_TRUE(std::isfinite(out.l[i]) && std::isfinite(out.r[i])) << i;
  }
  // And the engine plays normally again once the input does.
  const Stereo quiet = Program(48000, 8);
  const Stereo after = d.Run(quiet, 512);
  EXPECT_LT(Peak(after, 24000, 48000), 20);
}

// ---- the response model ----

// The engine's measured response (an impulse with the sweep held, its DFT
// at 40 frequencies per channel) against the model, within 0.1 dB.
TEST(StudioResponse, ModelAgreesWithTheEngine) {
  struct Case {
    int stages;
    double depth, feedback, spread, phase;
    LfoShape shape;
  };
  const Case cases[] = {{1, 100, 0, 0, 0.1, LfoShape::kRoundedTriangle},
                        {5, 70, 50, 90, 0.3, LfoShape::kSine},
                        {12, 100, 80, 180, 0.8, LfoShape::kRoundedTriangle},
                        {6, 50, 100, 45, 0.55, LfoShape::kSine}};
  const size_t n = 1 << 17;
  double worst = 0;
  for (const Case& c : cases) {
    StudioSettings s{.depth = c.depth,
                     .feedback = c.feedback,
                     .minimum = 250,
                     .maximum = 4000,
                     .rate = 0,
                     .stages = c.stages,
                     .spread = c.spread,
                     .shape = c.shape};
    StudioPhaser e;
    e.Reset(kRate, s);
    e.SetPhase(c.phase);
    Stereo in(n);
    in.l[0] = in.r[0] = 1;
    Stereo out(n);
    e.Process(in.l.data(), in.r.data(), out.l.data(), out.r.data(), n, {});
    ASSERT_LT(Peak(out, n - 4096, n), 1e-7) << "the ring must have ended";
    for (int ch = 0; ch < 2; ++ch) {
      const Response model = StudioResponseAt(s, kRate, c.phase, ch);
      const std::vector<float>& h = ch == 0 ? out.l : out.r;
      for (int k = 0; k < 40; ++k) {
        const double hz = 20 * std::pow(1000.0, k / 39.0);
        const double w = 2 * kPi * hz / kRate;
        std::complex<double> sum = 0;
        for (size_t i = 0; i < n; ++i) {
          sum += static_cast<double>(h[i]) * std::polar(1.0, -w * static_cast<double>(i));
        }
        const double measured = 20 * std::log10(std::abs(sum));
        const double predicted = model.Decibels(hz);
        if (predicted < -60) continue;  // deep in a notch the DFT's noise rules
        worst = std::max(worst, std::fabs(measured - predicted));
        EXPECT_NEAR(measured, predicted, 0.1)
            << c.stages << " stages, channel " << ch << ", " << hz << " Hz";
      }
    }
    // With Spread the two channels' curves differ.
    if (c.spread > 0) {
      EXPECT_NE(StudioResponseAt(s, kRate, c.phase, 0).coefficient,
                StudioResponseAt(s, kRate, c.phase, 1).coefficient);
    }
  }
  std::printf("response  largest difference engine/model %.2e dB\n", worst);
}

}  // namespace
}  // namespace vortalis
