#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../harness.h"
#include "base/io.h"
#include "support/expect_ok.h"
#include "vortalis/processor/processor.h"
#include "vortalis/processor/processor_2008.h"
#include "vortalis/processor/processor_released.h"

namespace vortalis {
namespace {

using testing::block;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

bool sameBits(float a, float b) {
  return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

void fillNoise(block& b, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1, 1);
  for (auto& ch : b.in) {
    for (float& s : ch) s = d(rng);
  }
}

// The released engine driven directly, frame by frame, as the processor must.
struct releasedReference {
  Phaser e;
  releasedReference(float rate, const Settings& s) {
    e.rate = rate;
    e.Configure(s);
  }
  void run(const std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out,
           size_t channels) {
    for (size_t i = 0; i < in[0].size(); ++i) {
      const float c = e.Coefficient();
      for (size_t ch = 0; ch < channels; ++ch)
        out[ch][i] = e.Sample(static_cast<int>(ch), in[ch][i], c);
    }
  }
};

void expectSameBits(const std::vector<float>& got, const std::vector<float>& want,
                    const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_TRUE(sameBits(got[i], want[i]))
        << what << " sample " << i << ": " << got[i] << " vs " << want[i];
  }
}

TEST(ProcessorInitialize, RejectsInvalidRates) {
  struct Case {
    double rate;
    const char* text;
  };
  const Case cases[] = {
      {0.5, "Vortalis: invalid sample rate 0.5"},
      {kNaN, "Vortalis: invalid sample rate NaN"},
      {kInf, "Vortalis: invalid sample rate +Inf"},
      {0, "Vortalis: invalid sample rate 0"},
      {-44100, "Vortalis: invalid sample rate -44100"},
      {3.5e38, "Vortalis: invalid sample rate 3.5e+38"},
  };
  for (const auto& c : cases) {
    ReleasedProcessor p(kRetainedHost);
    ASSERT_OK(p.Initialize(48000, 512));
    const velkin::Error err = p.Initialize(c.rate, 512);
    EXPECT_EQ(err.Message(), c.text);
    // Nothing changed.
    EXPECT_EQ(p.HostRate(), 48000);
    EXPECT_EQ(p.SampleRate(), 48000);
    EXPECT_EQ(p.Engine().rate, 48000.0f);
  }
}

TEST(ProcessorInitialize, AcceptsValidRates) {
  for (double rate :
       {1.0, 44100.0, 192000.0, static_cast<double>(std::numeric_limits<float>::max())}) {
    for (Edition e : {kArchive, kRetainedGUI, kRetainedHost, kArchive2008}) {
      auto pOwned = CreateProcessor(e);
      Processor& p = *pOwned;
      EXPECT_OK(p.Initialize(rate, 512)) << rate;
      EXPECT_EQ(p.HostRate(), rate);
      EXPECT_EQ(p.SampleRate(), rate);
    }
  }
}

TEST(ProcessorInitialize, DesignRateByEdition) {
  struct Case {
    Edition e;
    double host;
    float design;
  };
  const Case cases[] = {
      {kArchive, 48000, 44100},
      {kRetainedGUI, 48000, 44100},
      {kRetainedHost, 48000, 48000},
      {kRetainedHost, 96000, 96000},
      {kRetainedHost, 44100.3, static_cast<float>(44100.3)},
  };
  for (const auto& c : cases) {
    auto pOwned = CreateProcessor(c.e);
    Processor& p = *pOwned;
    ASSERT_OK(p.Initialize(c.host, 512));
    EXPECT_EQ(testing::AsReleased(p).Engine().rate, c.design);
    const double inverse = static_cast<float>(1.0 / c.design);
    EXPECT_EQ(testing::AsReleased(p).Engine().minimum, static_cast<float>(600 * inverse));
    EXPECT_EQ(testing::AsReleased(p).Engine().stages, 5);
  }
}

TEST(ProcessorInitialize, ResetsEngineAndPhaseButKeepsControls) {
  ArchiveProcessor p;
  ASSERT_OK(p.Initialize(44100, 512));
  p.SetArchiveRate(0.5);
  p.Control(kDepthId).SetNormalized(0.75);
  p.ControllerParameterChanged(kDepthId, 0.75);
  block b(256);
  fillNoise(b, 1);
  b.run(p);
  ASSERT_NE(p.Phase(), 0u);
  ASSERT_NE(p.Engine().channels[0].memory[0], 0.0f);
  ASSERT_OK(p.Initialize(96000, 512));
  EXPECT_EQ(p.Phase(), 0u);
  EXPECT_EQ(p.Engine().phase, 0u);
  EXPECT_EQ(p.Engine().channels[0].memory[0], 0.0f);
  EXPECT_EQ(p.Engine().channels[1].feedback, 0.0f);
  EXPECT_EQ(p.Touched(), (1u << kRateId) | (1u << kDepthId));
  EXPECT_EQ(p.ArchiveRate(), 0.5f);
  EXPECT_EQ(p.Control(kDepthId).GetNormalized(), 0.75);
  EXPECT_EQ(p.Engine().depth, 0.75f);  // configured again from the kept controls
}

TEST(ProcessAudio, FreshReleasedInstancesPlayTheTables) {
  struct Case {
    Edition e;
    double host;
    float design;
  };
  const Case cases[] = {{kArchive, 44100, 44100},
                        {kRetainedGUI, 96000, 44100},
                        {kRetainedHost, 48000, 48000},
                        {kRetainedHost, 44100, 44100}};
  for (const auto& c : cases) {
    auto pOwned = CreateProcessor(c.e);
    Processor& p = *pOwned;
    ASSERT_OK(p.Initialize(c.host, 1024));
    releasedReference ref(c.design, kDefaults);
    EXPECT_EQ(testing::AsReleased(p).Engine().step, ref.e.step);
    for (int blockIndex = 0; blockIndex < 4; ++blockIndex) {
      block b(1024);
      fillNoise(b, static_cast<uint32_t>(blockIndex));
      b.run(p);
      std::vector<std::vector<float>> want(2, std::vector<float>(1024));
      ref.run(b.in, want, 2);
      expectSameBits(b.out[0], want[0], "left");
      expectSameBits(b.out[1], want[1], "right");
    }
    EXPECT_EQ(p.Phase(), ref.e.phase);
    EXPECT_EQ(p.Phase(), 4u * 1024u * ref.e.step);
  }
}

TEST(ProcessAudio, Fresh2008InstancePlaysItsTable) {
  Processor2008 p;
  ASSERT_OK(p.Initialize(96000, 512));
  Phaser2008 ref;
  ref.Configure(kDefaults2008);
  for (int blockIndex = 0; blockIndex < 3; ++blockIndex) {
    block b(512);
    fillNoise(b, 10u + static_cast<uint32_t>(blockIndex));
    b.run(p);
    for (size_t i = 0; i < 512; ++i) {
      // One shared chain: left, then right, per frame.
      ASSERT_TRUE(sameBits(b.out[0][i], ref.Sample(b.in[0][i]))) << i;
      ASSERT_TRUE(sameBits(b.out[1][i], ref.Sample(b.in[1][i]))) << i;
    }
  }
  EXPECT_EQ(p.Engine().memory, ref.memory);
}

struct settingsCase {
  const char* name;
  std::array<double, kControlCount> normalized;
};

const settingsCase kSettingsCases[] = {
    {"moderate", {0.5, 0.99, 0.2, 0.8, 0.33, 0.625}},
    {"extreme high", {1, 1, 1, 1, 1, 1}},
    {"extreme low", {0, 0, 0, 0, 0, 0}},
    {"reversed sweep", {1, 1, 1, 0, 1, 0.5}},
};

// Every touched control reaches the released engine through the engine's own
// mapping, at every host rate.
TEST(ProcessAudio, TouchedControlsReachTheReleasedEngine) {
  for (Edition e : {kArchive, kRetainedGUI, kRetainedHost}) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
      for (const auto& c : kSettingsCases) {
        auto pOwned = CreateProcessor(e);
        Processor& p = *pOwned;
        ASSERT_OK(p.Initialize(rate, 512));
        Settings want;
        for (uint32_t i = 0; i < kControlCount; ++i) {
          p.Control(i).SetNormalized(c.normalized[i]);
          p.ControllerParameterChanged(i, c.normalized[i]);
          want.At(i) = ReleasedPlain(i, static_cast<float>(c.normalized[i]));
        }
        // The archive edition's rate comes from its editor knob.
        if (e == kArchive) p.SetArchiveRate(c.normalized[kRateId]);
        releasedReference ref(e == kRetainedHost ? static_cast<float>(rate) : kInternalRate, want);
        for (int blockIndex = 0; blockIndex < 2; ++blockIndex) {
          block b(700);
          fillNoise(b, 90u + static_cast<uint32_t>(blockIndex));
          b.run(p);
          std::vector<std::vector<float>> out(2, std::vector<float>(700));
          ref.run(b.in, out, 2);
          expectSameBits(b.out[0], out[0], c.name);
          expectSameBits(b.out[1], out[1], c.name);
        }
        EXPECT_EQ(p.Phase(), ref.e.phase) << c.name;
      }
    }
  }
}

// The 2008 edition hears the controls' own linear values and the exact
// editor edits of its sweep, whatever the host rate.
TEST(ProcessAudio, TouchedControlsReachThe2008Engine) {
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    for (const auto& c : kSettingsCases) {
      Processor2008 p;
      ASSERT_OK(p.Initialize(rate, 512));
      Settings want;
      for (uint32_t i = 0; i < kControlCount; ++i) {
        if (i == kMinId || i == kMaxId) {
          p.EditFrequency2008(i, c.normalized[i]);
          want.At(i) = static_cast<float>(p.Control(i).Denormalize(c.normalized[i]));
        } else {
          p.Control(i).SetNormalized(c.normalized[i]);
          p.ControllerParameterChanged(i, c.normalized[i]);
          want.At(i) =
              static_cast<float>(p.Control(i).Denormalize(static_cast<float>(c.normalized[i])));
        }
      }
      EXPECT_EQ(p.Heard(), want) << c.name;
      EXPECT_EQ(p.Heard(), want) << c.name;
      Phaser2008 ref;
      ref.Configure(want);
      for (int blockIndex = 0; blockIndex < 2; ++blockIndex) {
        block b(300);
        fillNoise(b, 50u + static_cast<uint32_t>(blockIndex));
        b.run(p);
        for (size_t i = 0; i < 300; ++i) {
          ASSERT_TRUE(sameBits(b.out[0][i], ref.Sample(b.in[0][i]))) << c.name << " " << i;
          ASSERT_TRUE(sameBits(b.out[1][i], ref.Sample(b.in[1][i]))) << c.name << " " << i;
        }
      }
      EXPECT_EQ(p.Phase(), ref.phase) << c.name;
    }
  }
}

TEST(ProcessAudio, ChannelAndLengthRules) {
  struct Case {
    const char* name;
    std::vector<size_t> in, out;
    size_t channels, samples;
  };
  const Case cases[] = {
      {"mono in, stereo out", {64}, {64, 64}, 1, 64},
      {"stereo in, mono out", {64, 64}, {64}, 1, 64},
      {"longer outputs", {40, 40}, {64, 64}, 2, 40},
      {"longer inputs", {64, 64}, {32, 32}, 2, 32},
      {"short right input", {64, 20}, {64, 64}, 2, 20},
      {"three outputs", {64, 64}, {64, 64, 64}, 2, 64},
      {"no inputs", {}, {64, 64}, 0, 0},
      {"no outputs", {64, 64}, {}, 0, 0},
  };
  for (Edition e : {kRetainedGUI, kArchive2008}) {
    for (const auto& c : cases) {
      auto pOwned = CreateProcessor(e);
      Processor& p = *pOwned;
      ASSERT_OK(p.Initialize(44100, 512));
      block b(c.in, c.out);
      fillNoise(b, 5);
      for (auto& ch : b.out) std::fill(ch.begin(), ch.end(), 7.0f);
      b.run(p);

      // The same frames through a fresh engine.
      std::vector<std::vector<float>> want(2, std::vector<float>(c.samples));
      if (e == kArchive2008) {
        Phaser2008 ref;
        ref.Configure(kDefaults2008);
        for (size_t i = 0; i < c.samples; ++i) {
          for (size_t ch = 0; ch < c.channels; ++ch) want[ch][i] = ref.Sample(b.in[ch][i]);
        }
        EXPECT_EQ(p.Phase(), ref.phase) << c.name;
      } else {
        releasedReference ref(44100, kDefaults);
        std::vector<std::vector<float>> in(2, std::vector<float>(c.samples));
        for (size_t ch = 0; ch < c.channels; ++ch) {
          std::copy_n(b.in[ch].begin(), c.samples, in[ch].begin());
        }
        ref.run(in, want, c.channels);
        EXPECT_EQ(p.Phase(), ref.e.phase) << c.name;
      }
      for (size_t k = 0; k < b.out.size(); ++k) {
        for (size_t i = 0; i < b.out[k].size(); ++i) {
          if (k < c.channels && i < c.samples) {
            ASSERT_TRUE(sameBits(b.out[k][i], want[k][i])) << c.name << " ch " << k << " i " << i;
          } else {
            ASSERT_EQ(b.out[k][i], 0.0f) << c.name << " ch " << k << " i " << i;
          }
        }
      }
    }
  }
}

TEST(ProcessAudio, InPlaceEqualsSeparateBuffers) {
  for (Edition e : {kRetainedHost, kArchive2008}) {
    auto separateOwned = CreateProcessor(e);
    auto inPlaceOwned = CreateProcessor(e);
    Processor& separate = *separateOwned;
    Processor& inPlace = *inPlaceOwned;
    ASSERT_OK(separate.Initialize(48000, 512));
    ASSERT_OK(inPlace.Initialize(48000, 512));
    for (int blockIndex = 0; blockIndex < 3; ++blockIndex) {
      block a(300), b(300);
      fillNoise(a, 40u + static_cast<uint32_t>(blockIndex));
      b.in = a.in;
      b.bindInPlace();
      a.run(separate);
      b.run(inPlace);
      expectSameBits(b.in[0], a.out[0], "left");
      expectSameBits(b.in[1], a.out[1], "right");
    }
  }
}

TEST(ProcessAudio, ControlChangesBetweenChunks) {
  // Stage changes inside a host block arrive as chunks with the change in
  // between; the newly enabled sections start from silence.
  ReleasedProcessor p(kRetainedGUI);
  ASSERT_OK(p.Initialize(44100, 512));
  releasedReference ref(44100, kDefaults);
  const float stageValues[] = {0.25f, 1.0f, 0.5f, 0.875f};  // 2, 5, 3, 4.5 -> 4 stages
  for (float v : stageValues) {
    p.Control(kStagesId).SetNormalized(v);
    p.AutomationParameterChanged(kStagesId, v);
    Settings s = kDefaults;
    s.stages = ReleasedPlain(kStagesId, v);
    ref.e.Configure(s);
    block b(97);
    fillNoise(b, static_cast<uint32_t>(v * 1000));
    b.run(p);
    std::vector<std::vector<float>> want(2, std::vector<float>(97));
    ref.run(b.in, want, 2);
    expectSameBits(b.out[0], want[0], "left");
    expectSameBits(b.out[1], want[1], "right");
  }
  EXPECT_EQ(p.Engine().stages, 4);
}

TEST(ProcessAudio, NonFiniteAndSilentInput) {
  for (Edition e : {kRetainedGUI, kArchive2008}) {
    auto pOwned = CreateProcessor(e);
    Processor& p = *pOwned;
    ASSERT_OK(p.Initialize(44100, 512));
    block b(64);
    b.in[0][3] = std::numeric_limits<float>::quiet_NaN();
    b.in[1][5] = std::numeric_limits<float>::infinity();
    b.run(p);
    EXPECT_TRUE(std::isnan(b.out[0][3]));
    if (e == kArchive2008) {
      // The shared chain recovers at once; later silent frames are finite.
      EXPECT_TRUE(std::isfinite(b.out[0][10]));
      EXPECT_TRUE(std::isfinite(b.out[1][63]));
    } else {
      // The released engine has no guard: the chain stays poisoned.
      EXPECT_TRUE(std::isnan(b.out[0][63]));
    }
  }
}

TEST(UpdateSettings, ConfiguresOnlyOnChange) {
  ReleasedProcessor p(kRetainedGUI);
  ASSERT_OK(p.Initialize(44100, 512));
  const uint64_t initial = p.Configurations();
  EXPECT_EQ(initial, 1u);
  p.UpdateSettings();
  p.UpdateSettings();
  EXPECT_EQ(p.Configurations(), initial);
  // A value change reconfigures once.
  p.Control(kDepthId).SetNormalized(0.6);
  p.UpdateSettings();
  p.UpdateSettings();
  EXPECT_EQ(p.Configurations(), initial + 1);
  // So does a mask change without a value change.
  p.ControllerParameterChanged(kDepthId, 0.6);
  p.UpdateSettings();
  EXPECT_EQ(p.Configurations(), initial + 2);
  // A change below single precision is no change.
  p.Control(kDepthId).SetNormalized(0.6 + 1e-12);
  p.UpdateSettings();
  EXPECT_EQ(p.Configurations(), initial + 2);
}

TEST(UpdateSettings, TouchedAtDefaultUsesTheEngineCurve) {
  ReleasedProcessor p(kRetainedGUI);
  ASSERT_OK(p.Initialize(44100, 512));
  EXPECT_EQ(p.Engine().minimum,
            static_cast<float>(600 * static_cast<double>(static_cast<float>(1 / 44100.0))));
  // Moved away and back: touched at the default value.
  const double n300 = p.Control(kMinId).GetNormalized();
  p.ControllerParameterChanged(kMinId, 0.5);
  p.ControllerParameterChanged(kMinId, n300);
  p.UpdateSettings();
  const double heard = ReleasedPlain(kMinId, p.DefaultNormalized(kMinId));
  EXPECT_NE(heard, 300.0);
  EXPECT_EQ(p.Engine().minimum,
            static_cast<float>(2 * heard * static_cast<double>(static_cast<float>(1 / 44100.0))));
}

TEST(ArchiveRate, HostChangesStopTheSweep) {
  ArchiveProcessor p;
  ASSERT_OK(p.Initialize(44100, 512));
  EXPECT_EQ(p.Engine().step, 4870u);      // the untouched table rate, 0.1 Hz
  p.Control(kRateId).SetNormalized(0.7);  // the bridge stores the host's value first
  p.ControllerParameterChanged(kRateId, 0.7);
  EXPECT_EQ(p.Control(kRateId).GetNormalized(), 0);
  EXPECT_EQ(p.ArchiveRate(), 0.0f);
  EXPECT_EQ(p.Touched(), 1u << kRateId);
  p.UpdateSettings();
  EXPECT_EQ(p.Engine().step, 0u);  // releasedPlain(4, 0) = 0 Hz
  // Automation does the same.
  p.SetArchiveRate(0.5);
  p.UpdateSettings();
  EXPECT_NE(p.Engine().step, 0u);
  p.AutomationParameterChanged(kRateId, 1.0);
  p.UpdateSettings();
  EXPECT_EQ(p.Engine().step, 0u);
}

TEST(ArchiveRate, EditorKnobAndRestoredState) {
  for (float r : {0.25f, 0.5f, 1.0f}) {
    ArchiveProcessor p;
    ASSERT_OK(p.Initialize(44100, 512));
    p.SetArchiveRate(r);
    EXPECT_EQ(p.Control(kRateId).GetNormalized(), r);
    EXPECT_EQ(p.Touched(), 1u << kRateId);
    p.UpdateSettings();
    const uint32_t want = LfoStep(88200, ReleasedPlain(kRateId, r));
    EXPECT_EQ(p.Engine().step, want);

    // Restored into a fresh instance through the custom state.
    velkin::io::BytesWriter w;
    ASSERT_OK(p.SaveCustomState(w));
    ArchiveProcessor q;
    ASSERT_OK(q.Initialize(44100, 512));
    velkin::io::BytesReader reader(w.Bytes());
    ASSERT_OK(q.LoadCustomState(reader));
    // The Rate parameter itself is not consulted by this edition.
    q.Control(kRateId).SetNormalized(0.9);
    q.UpdateSettings();
    EXPECT_EQ(q.Engine().step, want);
  }
}

TEST(ArchiveRate, OtherEditionsHearTheRateParameter) {
  ReleasedProcessor p(kRetainedGUI);
  ASSERT_OK(p.Initialize(44100, 512));
  p.Control(kRateId).SetNormalized(0.7);
  p.ControllerParameterChanged(kRateId, 0.7);
  EXPECT_EQ(p.Control(kRateId).GetNormalized(), 0.7);
  EXPECT_EQ(p.ArchiveRate(), 0.0f);
  p.UpdateSettings();
  EXPECT_EQ(p.Engine().step, LfoStep(88200, ReleasedPlain(kRateId, 0.7f)));
}

TEST(ControllerChanges, IgnoredOutsideTheControls) {
  struct Case {
    uint32_t id;
    double value;
  };
  const Case cases[] = {{6, 0.5},        {100, 0.5},     {kDepthId, -0.1},
                        {kDepthId, 1.5}, {kMinId, kNaN}, {kRateId, kInf}};
  for (Edition e : {kArchive, kRetainedGUI, kArchive2008}) {
    for (const auto& c : cases) {
      auto pOwned = CreateProcessor(e);
      Processor& p = *pOwned;
      p.ControllerParameterChanged(c.id, c.value);
      p.AutomationParameterChanged(c.id, c.value);
      EXPECT_EQ(p.Touched(), 0u) << c.id << " " << c.value;
      EXPECT_EQ(p.FrequencyRecord(0).History(), 0u);
    }
  }
}

TEST(ControllerChanges, Edition2008) {
  Processor2008 p;
  ASSERT_OK(p.Initialize(44100, 512));
  // Depth: the value rounded to single precision is stored into the control.
  p.Control(kDepthId).SetNormalized(0.3);
  p.ControllerParameterChanged(kDepthId, 0.3);
  EXPECT_EQ(p.Control(kDepthId).GetNormalized(), static_cast<double>(0.3f));
  EXPECT_EQ(p.Touched(), 1u << kDepthId);
  EXPECT_EQ(p.Heard().depth, static_cast<float>(static_cast<double>(0.3f) * 100));

  // Minimum: a smoothing step of its record from 0 towards 450 Hz.
  const double n450 = p.Control(kMinId).Normalize(450);
  p.AutomationParameterChanged(kMinId, n450);
  const float target = static_cast<float>(p.Control(kMinId).Denormalize(static_cast<float>(n450)));
  EXPECT_NEAR(target, 450, 1e-3);
  const uint64_t h = p.FrequencyRecord(0).History();
  EXPECT_EQ(HistoryFirst(h), static_cast<float>(20.0 * target));
  EXPECT_EQ(HistorySecond(h), static_cast<float>(20.0 * HistoryFirst(h)));
  EXPECT_NEAR(HistoryFirst(h), 9000, 0.1);
  EXPECT_NEAR(HistorySecond(h), 180000, 2);
  EXPECT_EQ(p.Control(kMinId).GetNormalized(), 1);
  EXPECT_EQ(p.Touched(), (1u << kDepthId) | (1u << kMinId));
  EXPECT_EQ(p.Heard().minimum, HistorySecond(h));
  // The engine hears it at the next block, without a Nyquist limit.
  block b(16);
  b.run(p);
  EXPECT_EQ(p.Engine().minimum, static_cast<float>(2.0 * HistorySecond(h) / 44100));
}

TEST(ControllerChanges, EditorEditOfMaximum) {
  Processor2008 p;
  auto& maximum = p.Control(kMaxId);
  p.EditFrequency2008(kMaxId, maximum.Normalize(1500));
  EXPECT_EQ(p.FrequencyRecord(1).Plain(), 1500.0f);
  EXPECT_EQ(p.Heard().maximum, 1500.0f);
  EXPECT_EQ(p.Touched(), 1u << kMaxId);
  EXPECT_NEAR(maximum.GetPlain(), 1500, 1e-9);
  EXPECT_EQ(maximum.FormatValue(maximum.GetNormalized()), "1500");
  // Held across blocks until the next smoothing step of that record.
  block b(32);
  b.run(p);
  EXPECT_EQ(p.FrequencyRecord(1).Plain(), 1500.0f);
  p.ControllerParameterChanged(kMinId, 0.5);  // the other record's step leaves it alone
  EXPECT_EQ(p.FrequencyRecord(1).Plain(), 1500.0f);
  // The host repeating the edited value it reads is no change; any other
  // value is a smoothing step that ends the edit.
  p.ControllerParameterChanged(kMaxId, maximum.Normalize(1500));
  EXPECT_EQ(p.FrequencyRecord(1).Plain(), 1500.0f);
  p.ControllerParameterChanged(kMaxId, maximum.Normalize(1400));
  EXPECT_NE(p.FrequencyRecord(1).Plain(), 1500.0f);
  // Edits of other IDs or in other editions are ignored.
  const uint32_t touched = p.Touched();
  p.EditFrequency2008(kDepthId, 0.5);
  EXPECT_EQ(p.Touched(), touched);
  ReleasedProcessor released(kRetainedGUI);
  released.EditFrequency2008(kMinId, 0.5);
  EXPECT_EQ(released.Touched(), 0u);
}

// A host change as the bridge delivers it: the value is stored into the
// parameter first, then the processor hears of it, from the controller or
// from automation in a process call.
void hostSends(Processor& p, uint32_t id, double v, bool automation) {
  p.Control(id).SetNormalized(v);
  if (automation) {
    p.AutomationParameterChanged(id, v);
  } else {
    p.ControllerParameterChanged(id, v);
  }
}

// What a fresh 2008 instance hears after one host change of one control:
// 0, 1, the value the control reports (exactly, and rounded to single
// precision as hosts that keep floats send it back), and a value between.
// Only the reported value is no change; everything else keeps its archived
// meaning, the sweep frequencies stepping their smoothing recurrence.
TEST(HostChanges, Fresh2008InstanceTable) {
  const double n440 = (440.0 - 20) / 19980;
  const double n1600 = (1600.0 - 20) / 19980;
  struct Case {
    const char* what;
    uint32_t id;
    double sent;
    bool touches;
    float heard;
  };
  const Case cases[] = {
      {"depth 0", kDepthId, 0, true, 0},
      {"depth 1, reported", kDepthId, 1, false, 100},
      {"depth between", kDepthId, 0.5, true, 50},
      {"feedback 0", kFeedbackId, 0, true, 0},
      {"feedback 1", kFeedbackId, 1, true, 100},
      {"feedback reported", kFeedbackId, 0.7, false, 70},
      {"feedback reported as a float", kFeedbackId, static_cast<float>(0.7), false, 70},
      {"feedback between", kFeedbackId, 0.25, true, 25},
      // 20 Hz from zero records: first 400, second 8000.
      {"minimum 0", kMinId, 0, true, 8000},
      {"minimum 1", kMinId, 1, true, 8e6f},
      {"minimum reported", kMinId, n440, false, 440},
      {"minimum reported as a float", kMinId, static_cast<float>(n440), false, 440},
      {"minimum between", kMinId, 0.5, true, 4004000},
      {"maximum 0", kMaxId, 0, true, 8000},
      {"maximum 1", kMaxId, 1, true, 8e6f},
      {"maximum reported", kMaxId, n1600, false, 1600},
      {"maximum reported as a float", kMaxId, static_cast<float>(n1600), false, 1600},
      {"maximum between", kMaxId, 0.5, true, 4004000},
      {"rate 0, reported", kRateId, 0, false, 0},
      {"rate 1", kRateId, 1, true, 10},
      {"rate between", kRateId, 0.5, true, 5},
      {"stages 0", kStagesId, 0, true, 1},
      {"stages 1, reported", kStagesId, 1, false, 5},
      {"stages between", kStagesId, 0.5, true, 3},
  };
  for (const Case& c : cases) {
    for (bool automation : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (automation ? ", automation" : ", controller"));
      Processor2008 p;
      ASSERT_OK(p.Initialize(44100, 512));
      const double before = p.Control(c.id).GetNormalized();
      hostSends(p, c.id, c.sent, automation);
      Settings want = kDefaults2008;
      want.At(c.id) = c.heard;
      EXPECT_EQ(p.Heard(), want);
      EXPECT_EQ(p.Touched(), c.touches ? 1u << c.id : 0u);
      if (!c.touches) {
        // The control keeps the exact value it showed.
        EXPECT_EQ(std::bit_cast<uint64_t>(p.Control(c.id).GetNormalized()),
                  std::bit_cast<uint64_t>(before));
      }
      // What is heard is what the engine plays.
      block b(64);
      b.run(p);
      Phaser2008 ref;
      ref.Configure(want);
      EXPECT_EQ(p.Engine().minimum, ref.minimum);
      EXPECT_EQ(p.Engine().maximum, ref.maximum);
      EXPECT_EQ(p.Engine().stages, ref.stages);
    }
  }
}

// A changed sweep frequency reports its record; the host repeating that is
// no change, while the same new target sent again is the next smoothing
// step (automation holding a value keeps stepping, as it always did).
TEST(HostChanges, Edition2008SweepRepeats) {
  Processor2008 p;
  hostSends(p, kMinId, 0, false);
  EXPECT_EQ(p.Heard().minimum, 8000);
  const double reported = p.Control(kMinId).GetNormalized();
  EXPECT_DOUBLE_EQ(reported, (8000.0 - 20) / 19980);
  hostSends(p, kMinId, reported, true);
  EXPECT_EQ(p.Heard().minimum, 8000);
  hostSends(p, kMinId, 0, false);
  // 20 * 20 - 19 * 400 = -7200, then 20 * -7200 - 19 * 8000.
  EXPECT_EQ(p.Heard().minimum, -296000);
  EXPECT_EQ(p.Control(kMinId).GetNormalized(), 0);
}

// The released editions take a repeated value as no change too: nothing is
// touched, and the archive edition's sweep keeps its archived rate.
TEST(HostChanges, ReleasedEditionsTakeARepeatAsNoChange) {
  for (Edition e : {kArchive, kRetainedGUI, kRetainedHost}) {
    SCOPED_TRACE(static_cast<int>(e));
    auto owned = CreateProcessor(e);
    ReleasedProcessor& p = testing::AsReleased(*owned);
    ASSERT_OK(p.Initialize(44100, 512));
    for (uint32_t id = 0; id < kControlCount; ++id) {
      const double v = p.Control(id).GetNormalized();
      hostSends(p, id, v, false);
      hostSends(p, id, static_cast<float>(v), true);
    }
    EXPECT_EQ(p.Touched(), 0u);
    EXPECT_EQ(p.Heard(), kDefaults);
    p.UpdateSettings();
    EXPECT_EQ(p.Engine().step, 4870u);  // 0.1 Hz
  }
  ArchiveProcessor p;
  ASSERT_OK(p.Initialize(44100, 512));
  p.SetArchiveRate(0.5);  // the editor's knob
  hostSends(p, kRateId, 0.5, false);
  hostSends(p, kRateId, 0.5, true);
  EXPECT_EQ(p.ArchiveRate(), 0.5f);
  p.UpdateSettings();
  EXPECT_EQ(p.Engine().step, LfoStep(88200, ReleasedPlain(kRateId, 0.5f)));
  // Any other value stops the sweep, and so does sending it again: the
  // control reads 0 after the first.
  for (int i = 0; i < 2; ++i) {
    hostSends(p, kRateId, 0.6, i == 1);
    EXPECT_EQ(p.ArchiveRate(), 0.0f);
    EXPECT_EQ(p.Control(kRateId).GetNormalized(), 0);
    p.UpdateSettings();
    EXPECT_EQ(p.Engine().step, 0u);
  }
}

// Editor-style edits and controller changes on one thread while another
// processes: run under ThreadSanitizer (tests selected with -R Concurrent).
TEST(ProcessorConcurrent, EditorAndControllerWhileProcessing) {
  for (Edition e : {kArchive2008, kArchive, kRetainedHost}) {
    auto pOwned = CreateProcessor(e);
    Processor& p = *pOwned;
    ASSERT_OK(p.Initialize(48000, 256));
    std::atomic<bool> done{false};
    std::atomic<int> nonFinite{0};
    std::thread audio([&] {
      block b(256);
      fillNoise(b, 77);
      std::mt19937 rng(3);
      std::uniform_real_distribution<double> d(0, 1);
      while (!done.load(std::memory_order_acquire)) {
        b.run(p);
        p.AutomationParameterChanged(static_cast<uint32_t>(rng() % 6), d(rng));
        for (const auto& ch : b.out) {
          for (float s : ch) {
            if (!std::isfinite(s)) nonFinite.fetch_add(1);
          }
        }
      }
    });
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> d(0, 1);
    for (int i = 0; i < 3000; ++i) {
      const uint32_t id = static_cast<uint32_t>(rng() % 6);
      const double v = d(rng);
      p.Control(id).SetNormalized(v);
      p.ControllerParameterChanged(id, v);
      p.EditFrequency2008(kMinId + static_cast<uint32_t>(i % 2), d(rng));
      if (e == kArchive) p.SetArchiveRate(d(rng));
      (void)p.Control(kMinId).FormatValue(p.Control(kMinId).GetNormalized());
      (void)p.Heard();
      velkin::io::BytesWriter w;
      ASSERT_OK(p.SaveCustomState(w));
      if (i % 100 == 0) std::this_thread::yield();
    }
    done.store(true, std::memory_order_release);
    audio.join();
    // The 2008 engine clips its output; the released one may legitimately
    // run away at full feedback.
    if (e == kArchive2008) {
      EXPECT_EQ(nonFinite.load(), 0);
    }
    // A direct edit made now is what the engine hears next.
    if (e == kArchive2008) {
      p.EditFrequency2008(kMaxId, p.Control(kMaxId).Normalize(1234));
      EXPECT_EQ(p.Heard().maximum, 1234.0f);
    }
  }
}

}  // namespace
}  // namespace vortalis
