// The response model against the engines themselves: a sine through the
// processor's ProcessAudio with the LFO standing still, its steady-state
// level fitted by least squares, compared with what the model draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <vector>

#include "framework/process/context.h"
#include "vortalis/processor/processor.h"
#include "vortalis/response/listening.h"
#include "vortalis/response/response.h"

namespace vortalis {
namespace {

constexpr double kUntouched = -1;
constexpr int32_t kBlock = 4096;

// The level in dB of each output channel for a sine of amplitude `level` at
// f Hz fed to every input channel, once the engine has settled.
class sineProbe {
 public:
  sineProbe(Processor& p, int channels, double rate)
      : p_(p), channels_(channels), rate_(rate), ctx_(kBlock, nullptr) {
    ctx_.input.Reserve(2);
    ctx_.output.Reserve(2);
  }

  std::array<double, 2> levels(double f, double level) {
    const size_t settle = static_cast<size_t>(rate_);  // one second
    const size_t window =
        std::max<size_t>(static_cast<size_t>(rate_ / 4), static_cast<size_t>(8 * rate_ / f));
    const size_t n = settle + window;
    std::vector<std::vector<float>> in(channels_, std::vector<float>(n));
    std::vector<std::vector<float>> out(channels_, std::vector<float>(n));
    const double w = 2 * M_PI * f / rate_;
    for (size_t i = 0; i < n; ++i) {
      const float x = static_cast<float>(level * std::sin(w * static_cast<double>(i)));
      for (auto& ch : in) ch[i] = x;
    }
    for (size_t at = 0; at < n; at += kBlock) {
      const size_t len = std::min<size_t>(kBlock, n - at);
      ctx_.input.Clear();
      ctx_.output.Clear();
      for (int ch = 0; ch < channels_; ++ch) {
        ctx_.input.PushBack(std::span<float>(in[ch].data() + at, len));
        ctx_.output.PushBack(std::span<float>(out[ch].data() + at, len));
      }
      p_.ProcessAudio(ctx_);
    }
    std::array<double, 2> db{};
    for (int ch = 0; ch < channels_; ++ch) {
      db[ch] = 20 * std::log10(amplitude(out[ch], settle, w) / level);
    }
    return db;
  }

 private:
  // Least-squares fit of a·sin + b·cos + d over [from, end): the amplitude
  // of the sine at w in the signal, exact for any window length.
  static double amplitude(const std::vector<float>& y, size_t from, double w) {
    double m[3][4] = {};
    for (size_t i = from; i < y.size(); ++i) {
      const double t = w * static_cast<double>(i);
      const double basis[3] = {std::sin(t), std::cos(t), 1};
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m[r][c] += basis[r] * basis[c];
        m[r][3] += basis[r] * y[i];
      }
    }
    for (int k = 0; k < 3; ++k) {  // Gauss-Jordan; the matrix is well conditioned
      for (int r = 0; r < 3; ++r) {
        if (r == k) continue;
        const double q = m[r][k] / m[k][k];
        for (int c = k; c < 4; ++c) m[r][c] -= q * m[k][c];
      }
    }
    return std::hypot(m[0][3] / m[0][0], m[1][3] / m[1][1]);
  }

  Processor& p_;
  int channels_;
  double rate_;
  velkin::process::Context ctx_;
};

struct Setting {
  const char* name;
  Edition mode;
  double rate;
  std::array<double, 6> normalized;  // kUntouched keeps a control as it is
  double sweepRate;                  // normalized Rate that runs the LFO before it is stopped
  int64_t sweepFrames;               // how long it runs
};

// Puts the controls in place as host edits would, runs the LFO for a while,
// then stops it so that the coefficient stands still.
void setUp(Processor& p, const Setting& s, int channels) {
  ASSERT_FALSE(p.Initialize(s.rate, kBlock));
  for (uint32_t id = 0; id < 6; ++id) {
    if (s.normalized[id] == kUntouched) continue;
    p.Control(id).SetNormalized(s.normalized[id]);
    p.ControllerParameterChanged(id, s.normalized[id]);
  }
  if (s.sweepFrames > 0) {
    p.Control(4).SetNormalized(s.sweepRate);
    p.ControllerParameterChanged(4, s.sweepRate);
    std::vector<std::vector<float>> buf(channels, std::vector<float>(kBlock));
    velkin::process::Context ctx(kBlock, nullptr);
    ctx.input.Reserve(2);
    ctx.output.Reserve(2);
    for (int64_t done = 0; done < s.sweepFrames; done += kBlock) {
      const size_t len = static_cast<size_t>(std::min<int64_t>(kBlock, s.sweepFrames - done));
      ctx.input.Clear();
      ctx.output.Clear();
      for (auto& ch : buf) {
        ctx.input.PushBack(std::span<float>(ch.data(), len));
        ctx.output.PushBack(std::span<float>(ch.data(), len));
      }
      p.ProcessAudio(ctx);
    }
  }
  p.Control(4).SetNormalized(0);
  p.ControllerParameterChanged(4, 0);
}

std::vector<double> displayFrequencies() {
  std::vector<double> f;
  for (int i = 0; i <= 24; ++i) f.push_back(20 * std::pow(1000.0, i / 24.0));
  return f;
}

struct Difference {
  double worst = 0;
  double at = 0;
  int channel = 0;
};

// Measures every display frequency on every channel; the largest difference
// between what comes out and what the model draws.
Difference compare(const Setting& s, int channels, double level) {
  auto pOwned = CreateProcessor(s.mode);
  Processor& p = *pOwned;
  setUp(p, s, channels);
  const Response r = ResponseAt(ModelOf(p), Heard(p), PublishedPhase(p));
  sineProbe probe(p, channels, s.rate);
  Difference d;
  for (double f : displayFrequencies()) {
    const auto got = probe.levels(f, level);
    for (int ch = 0; ch < channels; ++ch) {
      const double diff = std::fabs(got[ch] - r.Decibels(f, ch));
      if (diff > d.worst) d = {diff, f, ch};
    }
  }
  return d;
}

TEST(ModelAgainstEngine, ReleasedEngineWithinATenthOfADecibel) {
  const Setting Settings[] = {
      {"defaults, LFO stopped on the way",
       kRetainedGUI,
       44100,
       {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched},
       0.5,
       30000},
      {"deep, resonant, 5 stages at 96 kHz",
       kRetainedGUI,
       96000,
       {1, 0.7, 0.3, 0.6, 0, 1},
       1,
       70001},
      {"archive, high feedback, 3 stages", kArchive, 44100, {0.8, 0.9, 0.2, 0.9, 0, 0.5}, 0, 0},
      {"host rate design at 48 kHz, 2 stages",
       kRetainedHost,
       48000,
       {1, 0, 0.5, 0.5, 0, 0.25},
       0,
       0},
      {"host rate design at 192 kHz, 1 stage",
       kRetainedHost,
       192000,
       {0.6, 0.95, 0.1, 0.8, 0, 0},
       1,
       123457},
  };
  for (const Setting& s : Settings) {
    const Difference d = compare(s, 2, 0.1);
    std::printf("released %-40s largest difference %.5f dB at %.1f Hz (channel %d)\n", s.name,
                d.worst, d.at, d.channel);
    EXPECT_LT(d.worst, 0.1) << s.name << " at " << d.at << " Hz";
  }
}

// The 2008 chain arrangement on its own: with one channel the shared chain
// steps once per frame, a plain filter whose transfer is the chain's cascade
// inside the feedback loop.
TEST(ModelAgainstEngine, EarlyChainMatchesOnOneChannel) {
  for (int stages = 1; stages <= 5; ++stages) {
    const double n = (stages - 1) / 4.0;
    const Setting s = {"2008 mono", kArchive2008, 44100, {0.9, 0.6, kUntouched, kUntouched, 0, n},
                       0.2,         20000};
    auto pOwned = CreateProcessor(s.mode);
    Processor& p = *pOwned;
    setUp(p, s, 1);
    const Response r = ResponseAt(ModelOf(p), Heard(p), PublishedPhase(p));
    EXPECT_EQ(r.stages, stages);
    sineProbe probe(p, 1, s.rate);
    double worst = 0;
    for (double f : displayFrequencies()) {
      const std::complex<double> z = std::polar(1.0, -2 * M_PI * f / s.rate);
      const std::complex<double> w = r.Cascade(r.coefficient, z);
      const std::complex<double> h = w / (1.0 - r.feedback * z * w);
      const double want = 20 * std::log10(r.gain * std::abs(1.0 + r.depth * h));
      worst = std::max(worst, std::fabs(probe.levels(f, 1e-3)[0] - want));
    }
    std::printf("2008 chain, one channel, %d stages: largest difference %.5f dB\n", stages, worst);
    EXPECT_LT(worst, 0.1) << stages << " stages";
  }
}

// The 2008 engine as a stereo host runs it: one chain shared by both
// channels in turn, each channel with a response of its own.
TEST(ModelAgainstEngine, EarlyEngineInStereo) {
  const Setting Settings[] = {
      {"2008 defaults",
       kArchive2008,
       44100,
       {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched},
       0,
       0},
      {"2008 light, 2 stages",
       kArchive2008,
       44100,
       {0.5, 0.2, kUntouched, kUntouched, 0, 0.25},
       0.3,
       50000},
      {"2008 deep, resonant, 1 stage",
       kArchive2008,
       44100,
       {1, 0.9, kUntouched, kUntouched, 0, 1},
       0.3,
       50000},
      {"2008 full depth, no feedback",
       kArchive2008,
       44100,
       {1, 0, kUntouched, kUntouched, 0, 0},
       0.3,
       50000},
      {"2008 3 stages",
       kArchive2008,
       44100,
       {0.3, 0.5, kUntouched, kUntouched, 0, 0.5},
       0.3,
       50000},
      {"2008 at 96 kHz", kArchive2008, 96000, {1, 0.7, kUntouched, kUntouched, 0, 1}, 0.3, 50000},
  };
  for (const Setting& s : Settings) {
    const Difference d = compare(s, 2, 1e-3);
    std::printf("2008 stereo %-30s largest difference %.4f dB at %.1f Hz (channel %d)\n", s.name,
                d.worst, d.at, d.channel);
    EXPECT_LT(d.worst, 0.1) << s.name << " at " << d.at << " Hz";
  }
}

}  // namespace
}  // namespace vortalis
