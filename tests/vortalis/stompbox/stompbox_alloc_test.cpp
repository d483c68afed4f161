#include <gtest/gtest.h>

#include <vector>

#include "fixture.h"
#include "studio_fixture.h"
#include "support/heap_window.h"

namespace vortalis::testing {
namespace {

// After the first frame at a size, frames with a moving phase and with
// turned knobs, a moved lamp, focus and typing allocate nothing.
TEST(StompboxAlloc, PaintingAllocatesNothingAfterTheFirstFrame) {
  for (double scale : {1.0, 2.0}) {
    skinned s;
    ASSERT_TRUE(!s.p->Initialize(44100, 4096));
    block b(512);
    auto states = defaultStates(*s.p);
    RGBA img = frame(scale);
    s.skin.Paint(img, scale, states);
    for (int i = 0; i < 8; ++i) {
      b.run(*s.p);  // outside the window: the phase moves
      states[kDepthId].value = 0.1 * i;
      states[kDepthId].text = i % 2 ? "12.5 %" : "80 %";
      states[kStagesId].value = 0.25 * (i % 5);
      states[kRateId].focused = i % 2;
      states[kFeedbackId].typing = i % 3 == 0;
      long count = 0;
      {
        velkin::testing::HeapWindow w;
        s.skin.Paint(img, scale, states);
        (void)s.skin.Tick();
        count = w.Count();
      }
      EXPECT_EQ(count, 0) << "scale " << scale << " frame " << i;
    }
  }
}

// The Studio face likewise, with both channels' curves on the screen and
// every kind of its controls changing.
TEST(StompboxAlloc, TheStudioFaceAllocatesNothingAfterTheFirstFrame) {
  for (double scale : {1.0, 2.0}) {
    studioSkinned s;
    ASSERT_TRUE(!s.p.Initialize(44100, 4096));
    s.set(kSpreadId, 0.5);
    block b(512);
    auto states = s.states();
    RGBA img = studioFrame(scale);
    s.skin.Paint(img, scale, states);
    for (int i = 0; i < 8; ++i) {
      b.run(s.p);
      states[0].value = 0.1 * i;  // Depth
      states[0].text = i % 2 ? "12.5 %" : "80 %";
      states[3].value = 0.05 * i;  // Spread
      states[3].text = i % 2 ? "9°" : "180°";
      states[4].value = i / 18.0;  // Sync
      states[4].text = i % 2 ? "1/16 triplet" : "2 bars";
      states[7].value = (i % 12) / 11.0;  // Stages
      states[8].value = i % 2;            // Shape
      states[9].focused = i % 2;          // Bypass
      long count = 0;
      {
        velkin::testing::HeapWindow w;
        s.skin.Paint(img, scale, states);
        (void)s.skin.Tick();
        count = w.Count();
      }
      EXPECT_EQ(count, 0) << "scale " << scale << " frame " << i;
    }
    EXPECT_TRUE(s.skin.TwoCurves());
  }
}

// Updating a kept frame allocates nothing either once the damage list has
// grown to what a frame reports.
TEST(StompboxAlloc, UpdatingAllocatesNothingAfterTheFirstFrames) {
  skinned s;
  ASSERT_TRUE(!s.p->Initialize(44100, 4096));
  block b(512);
  auto states = defaultStates(*s.p);
  RGBA img = frame(2);
  std::vector<velkin::image::Rectangle> damage;
  damage.reserve(256);
  const velkin::image::Rectangle stale[] = {velkin::image::Rect(40, 400, 200, 460)};
  for (int i = 0; i < 12; ++i) {
    b.run(*s.p);
    states[kDepthId].value = 0.1 * (i % 8);
    states[kDepthId].text = i % 2 ? "12.5 %" : "80 %";
    states[kMinId].value = 0.05 * (i % 4);
    states[kStagesId].value = 0.25 * (i % 5);
    states[kRateId].focused = i % 2;
    states[kFeedbackId].typing = i % 3 == 0;
    damage.clear();
    long count = 0;
    {
      velkin::testing::HeapWindow w;
      s.skin.Update(img, 2, states, stale, damage);
      (void)s.skin.Tick();
      count = w.Count();
    }
    // The first frame is painted whole and sets up the skin.
    if (i > 0) {
      EXPECT_EQ(count, 0) << "frame " << i;
    }
  }
}

// The Studio face's updates likewise, with two curves coming and going and
// every kind of its controls changing.
TEST(StompboxAlloc, UpdatingTheStudioFaceAllocatesNothingAfterTheFirstFrames) {
  studioSkinned s;
  ASSERT_TRUE(!s.p.Initialize(44100, 4096));
  block b(512);
  auto states = s.states();
  RGBA img = studioFrame(2);
  std::vector<velkin::image::Rectangle> damage;
  damage.reserve(256);
  const velkin::image::Rectangle stale[] = {velkin::image::Rect(40, 400, 200, 560)};
  for (int i = 0; i < 12; ++i) {
    s.set(kSpreadId, i % 4 < 2 ? 0.5 : 0);
    b.run(s.p);
    states[0].value = 0.1 * (i % 8);  // Depth
    states[0].text = i % 2 ? "12.5 %" : "80 %";
    states[3].value = i % 4 < 2 ? 0.5 : 0;  // Spread
    states[3].text = i % 4 < 2 ? "90°" : "0°";
    states[4].value = (i % 5) / 18.0;  // Sync
    states[4].text = i % 2 ? "1/16 triplet" : "2 bars";
    states[5].value = 0.05 * (i % 4);   // Minimum
    states[7].value = (i % 12) / 11.0;  // Stages
    states[8].value = i % 2;            // Shape
    states[9].focused = i % 3 == 0;     // Bypass
    damage.clear();
    long count = 0;
    {
      velkin::testing::HeapWindow w;
      s.skin.Update(img, 2, states, stale, damage);
      (void)s.skin.Tick();
      count = w.Count();
    }
    // The first frame is painted whole and sets up the skin.
    if (i > 0) {
      EXPECT_EQ(count, 0) << "frame " << i;
    }
  }
}

}  // namespace
}  // namespace vortalis::testing
