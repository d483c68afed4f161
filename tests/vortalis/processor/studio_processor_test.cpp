// The Studio edition's processor: its controls, what the engine hears of
// them and of the host's transport, its tail, and its custom state.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "../harness.h"
#include "base/io.h"
#include "framework/process/context.h"
#include "support/expect_ok.h"
#include "vortalis/engines/studio_dsp.h"
#include "vortalis/processor/processor.h"
#include "vortalis/processor/processor_studio.h"

namespace vortalis {
namespace {

using Bytes = std::vector<uint8_t>;

std::unique_ptr<StudioProcessor> MakeStudio(double rate = 48000) {
  auto made = CreateProcessor(kStudio);
  EXPECT_NE(made, nullptr);
  auto* studio = dynamic_cast<StudioProcessor*>(made.get());
  EXPECT_NE(studio, nullptr);
  made.release();
  std::unique_ptr<StudioProcessor> p(studio);
  EXPECT_OK(p->Initialize(rate, 512));
  return p;
}

void Set(StudioProcessor& p, uint32_t id, double plain) {
  param::Parameter* control = p.Parameters().Find(id);
  ASSERT_NE(control, nullptr);
  control->SetPlain(plain);
}

void Fill(testing::block& b, uint32_t seed) {
  uint32_t x = seed;
  for (auto& ch : b.in) {
    for (float& s : ch) {
      x = x * 1664525u + 1013904223u;
      s = static_cast<float>(static_cast<int32_t>(x)) * 0x1p-31f;
    }
  }
}

Bytes Save(Processor& p) {
  velkin::io::BytesWriter w;
  EXPECT_OK(p.SaveCustomState(w));
  return w.Bytes();
}

velkin::Error Load(Processor& p, const Bytes& b) {
  velkin::io::BytesReader r(b);
  return p.LoadCustomState(r);
}

TEST(StudioProcessor, ControlsAndCapabilities) {
  auto p = MakeStudio();
  EXPECT_EQ(p->Mode(), kStudio);
  struct Case {
    uint32_t id;
    const char* name;
    int32_t steps;
    const char* text;  // the default's display text
  };
  const Case cases[] = {{kDepthId, "Depth", 0, "50"},
                        {kFeedbackId, "Feedback", 0, "30"},
                        {kMinId, "Minimum", 0, "300"},
                        {kMaxId, "Maximum", 0, "1600"},
                        {kRateId, "Rate", 0, "0.5"},
                        {kStagesId, "Stages", 11, "6"},
                        {kSyncId, "Sync", 18, "Off"},
                        {kSpreadId, "Spread", 0, "0"},
                        {kShapeId, "Shape", 1, "Rounded triangle"},
                        {kBypassId, "Bypass", 1, "Off"}};
  EXPECT_EQ(p->Parameters().Count(), 10);
  for (const Case& c : cases) {
    auto control = p->Parameters().Get(c.id);
    ASSERT_NE(control, nullptr) << c.name;
    EXPECT_EQ(control->name, c.name);
    EXPECT_EQ(control->stepCount, c.steps) << c.name;
    EXPECT_EQ(control->FormatValue(control->GetNormalized()), c.text) << c.name;
    EXPECT_EQ((control->flags & param::kIsBypass) != 0, c.id == kBypassId) << c.name;
  }
  EXPECT_EQ(p->Parameters().Get(kProgramId), nullptr);
  auto sync = p->Parameters().Get(kSyncId);
  EXPECT_EQ(sync->FormatValue(sync->Normalize(8)), "1/4");
  EXPECT_EQ(sync->FormatValue(sync->Normalize(18)), "1/32 triplet");
  auto rate = p->Parameters().Get(kRateId);
  EXPECT_EQ(rate->Denormalize(0), 0.01);
  EXPECT_EQ(rate->Denormalize(1), 10);

  const framework::Capabilities offers = p->Offers();
  EXPECT_NE(offers.state, nullptr);
  EXPECT_NE(offers.automation, nullptr);
  EXPECT_EQ(offers.factoryPrograms, nullptr);
  EXPECT_NE(offers.editor, nullptr);
  EXPECT_EQ(p->GetLatencySamples(), 0);
}

// A host's text entry for Bypass takes back the words the switch shows.
TEST(StudioProcessor, BypassReadsItsOwnText) {
  auto p = MakeStudio();
  auto bypass = p->Parameters().Get(kBypassId);
  ASSERT_NE(bypass, nullptr);
  struct Case {
    const char* text;
    double want;  // normalized; -1 = refused
  };
  const Case cases[] = {{"On", 1}, {"Off", 0}, {"on", 1},  {" OFF ", 0},
                        {"", -1},  {"1", -1},  {"Onn", -1}};
  for (const Case& c : cases) {
    velkin::Result<double> got = bypass->ParseValue(c.text);
    if (c.want < 0) {
      ASSERT_FALSE(got) << c.text;
      EXPECT_TRUE(velkin::Is(got.error(), param::ErrUnknownOption)) << c.text;
    } else {
      ASSERT_TRUE(got) << c.text << ": " << got.error().Message();
      EXPECT_EQ(*got, c.want) << c.text;
    }
  }
  for (double v : {0.0, 1.0}) EXPECT_EQ(*bypass->ParseValue(bypass->FormatValue(v)), v);
}

// What the engine plays follows the controls read at each block: Bypass
// ends on the input exactly, the right channel of a mono block is the left
// chain's, and a single channel plays what the left plays in stereo.
TEST(StudioProcessor, ProcessingHearsTheControls) {
  auto stereo = MakeStudio();
  auto mono = MakeStudio();
  Set(*stereo, kDepthId, 100);
  Set(*mono, kDepthId, 100);
  testing::block two(512);
  testing::block one({512}, {512});
  for (int i = 0; i < 20; ++i) {
    Fill(two, static_cast<uint32_t>(i));
    two.in[1] = two.in[0];
    one.in[0] = two.in[0];
    two.run(*stereo);
    one.run(*mono);
    ASSERT_EQ(one.out[0], two.out[0]) << "block " << i;
    ASSERT_EQ(two.out[0], two.out[1]) << "no spread: both channels alike";
  }
  EXPECT_NE(two.out[0], two.in[0]);

  Set(*stereo, kSpreadId, 180);
  for (int i = 0; i < 10; ++i) two.run(*stereo);
  EXPECT_NE(two.out[0], two.out[1]) << "spread: the channels differ";

  Set(*stereo, kBypassId, 1);
  for (int i = 0; i < 10; ++i) {
    Fill(two, 100u + static_cast<uint32_t>(i));
    two.run(*stereo);
  }
  EXPECT_EQ(two.out[0], two.in[0]);
  EXPECT_EQ(two.out[1], two.in[1]);
}

// In place (the host's input buffers are the output buffers), Depth 0 %
// gives back the input bit for bit, in stereo and in mono.
TEST(StudioProcessor, DepthZeroInPlaceIsTheInput) {
  for (size_t channels : {2u, 1u}) {
    auto p = MakeStudio();
    Set(*p, kDepthId, 0);
    Set(*p, kFeedbackId, 100);
    Set(*p, kSpreadId, 90);
    // Set up again: the engine starts at the values (changed later, Depth
    // would glide to 0 first).
    ASSERT_OK(p->Initialize(48000, 512));
    testing::block b(std::vector<size_t>(channels, 300), std::vector<size_t>(channels, 300));
    b.bindInPlace();
    for (int i = 0; i < 8; ++i) {
      Fill(b, 20u + static_cast<uint32_t>(i));
      b.in[0][7] = -0.0f;
      const auto want = b.in;
      b.run(*p);
      for (size_t ch = 0; ch < channels; ++ch) {
        for (size_t k = 0; k < want[ch].size(); ++k) {
          ASSERT_EQ(std::bit_cast<uint32_t>(b.in[ch][k]), std::bit_cast<uint32_t>(want[ch][k]))
              << channels << " channels, block " << i << ", sample " << k;
        }
      }
    }
  }
}

// The transport reaches the engine: at 120 BPM with Sync 1/4 the LFO phase
// after a block is the quarter note's fraction reached, also in a mono
// block cut into pieces.
TEST(StudioProcessor, SyncFollowsTheTransport) {
  for (size_t channels : {2u, 1u}) {
    auto p = MakeStudio();
    Set(*p, kSyncId, 8);
    testing::block b(std::vector<size_t>(channels, 700), std::vector<size_t>(channels, 700));
    Fill(b, 1);
    auto& t = b.ctx().transport;
    t.isPlaying = true;
    t.hasTempo = true;
    t.tempo = 120;
    t.hasMusicalTime = true;
    b.ctx().sampleRate = 48000;
    for (double q : {0.0, 5.123, 77.9}) {
      t.projectTimeMusic = q;
      b.run(*p);
      const double end = q + 700 / 24000.0;
      EXPECT_NEAR(p->LfoPhase(), end - std::floor(end), 1e-9) << channels << " channels";
      EXPECT_EQ(p->Phase(), static_cast<uint32_t>(p->LfoPhase() * 4294967296.0));
    }
  }
}

TEST(StudioProcessor, TailComesFromTheEngine) {
  auto p = MakeStudio(44100);
  const int32_t before = p->GetTailSamples();
  EXPECT_EQ(before, StudioTailSamples(p->StudioHeard(), 44100));
  Set(*p, kFeedbackId, 100);
  Set(*p, kStagesId, 12);
  Set(*p, kMinId, 20);
  const int32_t after = p->GetTailSamples();
  EXPECT_EQ(after, StudioTailSamples(p->StudioHeard(), 44100));
  EXPECT_GT(after, 100 * before);
}

// ---- custom state "VRT4" ----

TEST(StudioState, RoundTripRestoresThePhase) {
  auto a = MakeStudio();
  testing::block b(512);
  Fill(b, 3);
  a->ControllerParameterChanged(kDepthId, 0.7);
  for (int i = 0; i < 37; ++i) b.run(*a);
  const Bytes saved = Save(*a);
  ASSERT_EQ(saved.size(), 14u);
  EXPECT_EQ(std::memcmp(saved.data(), "VRT4", 4), 0);
  EXPECT_EQ(saved[4], kStudio);
  EXPECT_EQ(saved[5], 1u << kDepthId);
  const double phase = a->LfoPhase();
  ASSERT_GT(phase, 0);

  auto restored = CreateProcessor(kStudio);
  auto& r = dynamic_cast<StudioProcessor&>(*restored);
  ASSERT_OK(Load(r, saved));
  EXPECT_EQ(r.LfoPhase(), phase);
  EXPECT_EQ(r.Touched(), 1u << kDepthId);
  EXPECT_EQ(Save(r), saved);
  // The engine starts from the restored phase, at initialization and in a
  // running instance alike.
  ASSERT_OK(r.Initialize(48000, 512));
  EXPECT_EQ(r.LfoPhase(), phase);
  auto running = MakeStudio();
  b.run(*running);
  ASSERT_OK(Load(*running, saved));
  testing::block one(1);
  one.run(*running);
  EXPECT_NEAR(running->LfoPhase(), phase + 0.5 / 48000, 1e-15);
}

// A host resets the instance before an export or a bounce. A loaded phase is
// where the sweep goes on when the instance runs straight on after loading;
// once the instance has played, a reset starts the sweep at 0 as in a fresh
// one, so a session exports the same audio every time, before it was saved
// and after it was reopened alike.
TEST(StudioState, AResetAfterPlayingStartsTheSweepOver) {
  auto a = MakeStudio();
  testing::block b(512);
  Fill(b, 5);
  for (int i = 0; i < 23; ++i) b.run(*a);
  const Bytes saved = Save(*a);
  const double phase = a->LfoPhase();
  ASSERT_GT(phase, 0);
  ASSERT_OK(a->Initialize(44100, 256));
  EXPECT_EQ(a->LfoPhase(), 0);

  auto loaded = MakeStudio(44100);
  ASSERT_OK(Load(*loaded, saved));
  ASSERT_OK(loaded->Initialize(44100, 256));
  EXPECT_EQ(loaded->LfoPhase(), phase);
  testing::block idle(256);
  idle.run(*loaded);
  EXPECT_NE(loaded->LfoPhase(), phase);
  ASSERT_OK(loaded->Initialize(44100, 256));
  EXPECT_EQ(loaded->LfoPhase(), 0);

  testing::block x(256), y(256);
  Fill(x, 6);
  Fill(y, 6);
  for (int i = 0; i < 8; ++i) {
    x.run(*a);
    y.run(*loaded);
    for (size_t c = 0; c < 2; ++c) {
      ASSERT_EQ(std::memcmp(x.out[c].data(), y.out[c].data(), 256 * sizeof(float)), 0)
          << "block " << i << ", channel " << c;
    }
  }
  EXPECT_EQ(a->LfoPhase(), loaded->LfoPhase());
}

TEST(StudioState, MalformedPayloadsAreRefusedAndChangeNothing) {
  auto p = MakeStudio();
  testing::block b(512);
  Fill(b, 4);
  p->ControllerParameterChanged(kRateId, 0.9);
  for (int i = 0; i < 80; ++i) b.run(*p);  // the Rate glide has ended
  const Bytes good = Save(*p);
  ASSERT_EQ(good.size(), 14u);

  const auto withPhase = [&](double v) {
    Bytes x = good;
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i)
      x[6 + static_cast<size_t>(i)] = static_cast<uint8_t>(bits >> (8 * i));
    return x;
  };
  const auto edited = [&](size_t at, uint8_t v) {
    Bytes x = good;
    x[at] = v;
    return x;
  };
  Bytes truncated(good.begin(), good.end() - 1);
  Bytes overlong = good;
  overlong.push_back(0);
  Bytes headerOnly(good.begin(), good.begin() + 6);
  struct Case {
    const char* name;
    Bytes payload;
  };
  const Case cases[] = {
      {"empty", {}},
      {"truncated", truncated},
      {"header only", headerOnly},
      {"overlong", overlong},
      {"version 3", edited(3, '3')},
      {"version 1", edited(3, '1')},
      {"marker", edited(0, 'X')},
      {"another edition", edited(4, kRetainedGUI)},
      {"mask beyond the controls", edited(5, 64)},
      {"NaN phase", withPhase(std::numeric_limits<double>::quiet_NaN())},
      {"infinite phase", withPhase(std::numeric_limits<double>::infinity())},
      {"phase 1", withPhase(1.0)},
      {"negative phase", withPhase(-0.25)},
  };
  const uint32_t touched = p->Touched();
  const double step = 512 * p->StudioHeard().rate / 48000;
  for (const Case& c : cases) {
    const Bytes before = Save(*p);
    const double phase = p->LfoPhase();
    const velkin::Error err = Load(*p, c.payload);
    EXPECT_EQ(err.Message(), "Vortalis: invalid custom state") << c.name;
    EXPECT_EQ(p->LfoPhase(), phase) << c.name;
    EXPECT_EQ(p->Touched(), touched) << c.name;
    EXPECT_EQ(Save(*p), before) << c.name;
    // Nothing waits to be applied either: the next block moves the phase on
    // by the rate alone.
    b.run(*p);
    const double want = phase + step - std::floor(phase + step);
    EXPECT_NEAR(p->LfoPhase(), want, 1e-9) << c.name;
  }

  // Another edition refuses the Studio payload, and the Studio one refuses
  // theirs.
  auto released = CreateProcessor(kRetainedGUI);
  EXPECT_EQ(Load(*released, good).Message(), "Vortalis: invalid custom state");
  EXPECT_EQ(Load(*p, Save(*released)).Message(), "Vortalis: invalid custom state");
}

}  // namespace
}  // namespace vortalis
