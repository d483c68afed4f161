// The process call of the built bundle as hosts drive it: a whole host
// session with automation rendered on an audio thread of its own must equal
// the phaser's ProcessAudio called directly with the same changes at the
// same offsets; odd block sizes, empty blocks, refused sample sizes and
// switched-off processing answer as hosts expect.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>

#include "process_host.h"

namespace velkin::host::processtest {
namespace {

using vortalis::Edition;

constexpr Edition editions[] = {vortalis::kArchive, vortalis::kRetainedGUI, vortalis::kRetainedHost,
                                vortalis::kArchive2008};

// Bit-for-bit equality, NaN included, with the first differing sample named.
::testing::AssertionResult sameSamples(const std::vector<float>& a, const std::vector<float>& b,
                                       size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) {
      return ::testing::AssertionFailure() << "sample " << i << ": " << a[i] << " vs " << b[i];
    }
  }
  return ::testing::AssertionSuccess();
}

// A block's automation: up to five points on the six controls, at offsets
// inside, before and beyond the block, some sharing an offset.
std::vector<Point> automation(std::mt19937& rng, int32_t frames) {
  std::vector<Point> points;
  const int count = int(rng() % 6);
  int32_t shared = frames > 0 ? int32_t(rng() % uint32_t(frames)) : 0;
  for (int k = 0; k < count; ++k) {
    int32_t offset;
    switch (rng() % 6) {
      case 0:
        offset = 0;
        break;
      case 1:
        offset = -3;
        break;
      case 2:
        offset = frames + int32_t(rng() % 64);
        break;  // after the audio
      case 3:
        offset = shared;
        break;
      default:
        offset = frames > 0 ? int32_t(rng() % uint32_t(frames)) : 0;
        break;
    }
    double value = (rng() % 1001) / 1000.0;
    if (rng() % 23 == 0) value = 1.25;  // clamped
    points.push_back({uint32_t(rng() % 6), offset, value});
  }
  return points;
}

// Hands a block's points to the host list in the order a host builds it:
// queue by queue, points in the given order within a queue.
void fill(ParameterChanges& list, const std::vector<Point>& points) {
  list.Clear();
  for (const Point& p : points) ASSERT_TRUE(list.Add(p.id, p.offset, p.value));
}

// The points as the plug-in collects them: queue by queue (first-use order).
std::vector<Point> arrivalOrder(const std::vector<Point>& points) {
  std::vector<Point> out;
  std::vector<uint32_t> ids;
  for (const Point& p : points) {
    if (std::find(ids.begin(), ids.end(), p.id) == ids.end()) ids.push_back(p.id);
  }
  for (uint32_t id : ids) {
    for (const Point& p : points) {
      if (p.id == id) out.push_back(p);
    }
  }
  return out;
}

// Renders `sizes` blocks through the bundle (on a thread of its own, not the
// one that set the instance up) and directly; every block must match.
void compareSession(Edition e, const std::vector<int32_t>& sizes, int32_t maxBlock, uint32_t seed) {
  SCOPED_TRACE(::testing::Message() << "edition " << int(e));
  HostInstance host(e);
  host.Start(48000, maxBlock);
  DirectInstance direct(e, 48000, maxBlock);

  std::mt19937 rng(seed);
  std::vector<std::vector<Point>> plan;
  for (int32_t n : sizes) plan.push_back(automation(rng, n));

  std::vector<std::vector<float>> hostOut, directOut;
  std::thread audio([&] {
    auto changes = ParameterChanges::New(8, 16);
    int64_t t = 0;
    for (size_t b = 0; b < sizes.size(); ++b) {
      const int32_t n = sizes[b];
      Buffers buf(n);
      for (int32_t i = 0; i < n; ++i) {
        buf.inL[size_t(i)] = signal(t + i, 0);
        buf.inR[size_t(i)] = signal(t + i, 1);
      }
      fill(*changes, plan[b]);
      buf.data.inputParameterChanges = changes->Changes();
      EXPECT_EQ(host.Process(&buf.data), Steinberg_kResultOk) << "block " << b;
      std::vector<float> out(buf.outL.begin(), buf.outL.begin() + n);
      out.insert(out.end(), buf.outR.begin(), buf.outR.begin() + n);
      hostOut.push_back(std::move(out));
      t += n;
    }
  });
  audio.join();

  int64_t t = 0;
  for (size_t b = 0; b < sizes.size(); ++b) {
    const int32_t n = sizes[b];
    std::vector<float> inL(size_t(std::max(n, 1))), inR(inL.size()), outL(inL.size()),
        outR(inL.size());
    for (int32_t i = 0; i < n; ++i) {
      inL[size_t(i)] = signal(t + i, 0);
      inR[size_t(i)] = signal(t + i, 1);
    }
    direct.Process(inL, inR, outL, outR, n, arrivalOrder(plan[b]));
    std::vector<float> out(outL.begin(), outL.begin() + n);
    out.insert(out.end(), outR.begin(), outR.begin() + n);
    directOut.push_back(std::move(out));
    t += n;
  }

  ASSERT_EQ(hostOut.size(), directOut.size());
  size_t differsFromInput = 0;
  for (size_t b = 0; b < sizes.size(); ++b) {
    ASSERT_EQ(hostOut[b].size(), directOut[b].size());
    EXPECT_TRUE(sameSamples(hostOut[b], directOut[b], hostOut[b].size())) << "block " << b;
    for (size_t i = 0; i < hostOut[b].size(); ++i) differsFromInput += hostOut[b][i] != 0.0f;
  }
  EXPECT_GT(differsFromInput, 0u) << "the session rendered silence";
}

TEST(HostSequence, RendersLikeProcessAudioWithTheSameChanges) {
  // 48 kHz, 512 frames per block, automation in most blocks.
  for (Edition e : editions) compareSession(e, std::vector<int32_t>(48, 512), 512, 7u + e);
}

TEST(HostSequence, RandomBlockSizesStartingWithZero) {
  std::mt19937 rng(99);
  std::vector<int32_t> sizes = {0};
  for (int i = 0; i < 60; ++i) sizes.push_back(rng() % 5 == 0 ? 0 : int32_t(rng() % 513));
  sizes.push_back(512);
  sizes.push_back(1);
  for (Edition e : editions) compareSession(e, sizes, 512, 1000u + e);
}

TEST(HostSequence, EmptyBlocksWithNullBuffers) {
  for (Edition e : editions) {
    SCOPED_TRACE(int(e));
    HostInstance host(e);
    host.Start(48000, 512);
    Steinberg_Vst_ProcessData data{};
    data.symbolicSampleSize = Steinberg_Vst_SymbolicSampleSizes_kSample32;
    EXPECT_EQ(host.Process(&data), Steinberg_kResultOk);
    data.numInputs = 1;
    data.numOutputs = 1;  // counts but no records
    EXPECT_EQ(host.Process(&data), Steinberg_kResultOk);
    auto changes = ParameterChanges::New();
    ASSERT_TRUE(changes->Add(0, 0, 0.5));
    data.inputParameterChanges = changes->Changes();
    EXPECT_EQ(host.Process(&data), Steinberg_kResultOk);
    EXPECT_EQ(host.controller.Vtbl().getParamNormalized(host.controller.Get(), 0), 0.5)
        << "a change in an empty block is still applied";
  }
}

TEST(HostSequence, RefusedAndSwitchedOffBlocksLeaveBuffersAlone) {
  struct Case {
    const char* name;
    bool processing;
    int32_t sampleSize;
    Steinberg_tresult want;
  };
  const Case cases[] = {
      {"before setProcessing(true)", false, Steinberg_Vst_SymbolicSampleSizes_kSample32,
       Steinberg_kResultOk},
      {"64-bit samples", true, Steinberg_Vst_SymbolicSampleSizes_kSample64, Steinberg_kResultFalse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostInstance host(vortalis::kRetainedHost);
    host.Start(48000, 512);
    if (!c.processing) {
      ASSERT_EQ(host.audio.Vtbl().setProcessing(host.audio.Get(), 0), Steinberg_kResultOk);
    }
    Buffers buf(256);
    for (size_t i = 0; i < buf.inL.size(); ++i) buf.inL[i] = buf.inR[i] = signal(int64_t(i), 0);
    buf.data.symbolicSampleSize = c.sampleSize;
    auto changes = ParameterChanges::New();
    ASSERT_TRUE(changes->Add(0, 10, 0.75));
    buf.data.inputParameterChanges = changes->Changes();
    const double before = host.controller.Vtbl().getParamNormalized(host.controller.Get(), 0);
    EXPECT_EQ(host.Process(&buf.data), c.want);
    EXPECT_EQ(buf.outL, std::vector<float>(256, 7.0f));
    EXPECT_EQ(buf.outR, std::vector<float>(256, 7.0f));
    EXPECT_EQ(host.controller.Vtbl().getParamNormalized(host.controller.Get(), 0), before)
        << "the block's change is not consumed";
  }
}

TEST(HostSequence, DeactivatedOutputBusIsNotWritten) {
  HostInstance host(vortalis::kRetainedGUI);
  host.Start(48000, 512);
  ASSERT_EQ(host.component.Vtbl().activateBus(host.component.Get(), Steinberg_Vst_MediaTypes_kAudio,
                                              Steinberg_Vst_BusDirections_kOutput, 0, 0),
            Steinberg_kResultOk);
  Buffers buf(128);
  for (size_t i = 0; i < buf.inL.size(); ++i) buf.inL[i] = buf.inR[i] = signal(int64_t(i), 0);
  EXPECT_EQ(host.Process(&buf.data), Steinberg_kResultOk);
  EXPECT_EQ(buf.outL, std::vector<float>(128, 7.0f));

  ASSERT_EQ(host.component.Vtbl().activateBus(host.component.Get(), Steinberg_Vst_MediaTypes_kAudio,
                                              Steinberg_Vst_BusDirections_kOutput, 0, 1),
            Steinberg_kResultOk);
  EXPECT_EQ(host.Process(&buf.data), Steinberg_kResultOk);
  EXPECT_NE(buf.outL, std::vector<float>(128, 7.0f));
}

}  // namespace
}  // namespace velkin::host::processtest
