// The Studio face's skin: its taller plate, a curve per channel once Spread
// sets the sweeps apart, and the lower row's knobs, switches and lamps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "kept_frame.h"
#include "panelskin/resample.h"
#include "pngdump/pngfile.h"
#include "studio_fixture.h"

namespace vortalis::testing {
namespace {

using velkin::image::Color;

int brightness(Color c) {
  return c.r + c.g + c.b;
}

TEST(StudioStompbox, ThePlateIsTheStudioFaceAtEachScale) {
  for (double scale : {1.0, 2.0}) {
    studioSkinned s;
    RGBA img = studioFrame(scale);
    s.skin.Paint(img, scale, s.states());
    ASSERT_EQ(s.skin.Plate().rect, img.rect);
    // Below the lamps, away from the knobs and switches, the plate is the
    // Studio picture resampled to the frame (the released picture is not as
    // tall and would be stretched).
    RGBA want = studioFrame(scale);
    velkin::panelskin::ResampleCatmullRom(want, LoadStudioArtwork().value()->panel);
    int differing = 0, looked = 0;
    for (double y = 505; y < 650; y += 3) {
      for (double x = 30; x < 110; x += 5) {
        ++looked;
        differing += !(at(s.skin.Plate(), scale, x, y) == at(want, scale, x, y));
      }
    }
    EXPECT_EQ(differing, 0) << "scale " << scale << " of " << looked;
    // The painted frame shows the plate there too.
    EXPECT_EQ(at(img, scale, 60, 640), at(want, scale, 60, 640));
  }
}

// At the sweep's start a Spread of 180° puts the right channel's sweep at the
// other end of the range: its curve is the one a sweep held at Maximum
// shows, while the left one stays the curve of Spread 0.
TEST(StudioStompbox, TheRightChannelsCurveAppearsWithSpread) {
  studioSkinned spread, together, atMaximum;
  for (studioSkinned* s : {&spread, &together, &atMaximum}) {
    ASSERT_FALSE(s->p.Initialize(44100, 512));
  }
  spread.set(kSpreadId, 1);
  atMaximum.set(kMinId, atMaximum.p.Control(kMaxId).GetNormalized());
  ASSERT_NEAR(atMaximum.p.Control(kMinId).GetPlain(), 1600, 1e-6);
  for (studioSkinned* s : {&spread, &together, &atMaximum}) {
    RGBA img = studioFrame(1);
    s->skin.Paint(img, 1, s->states());
  }
  EXPECT_TRUE(spread.skin.TwoCurves());
  EXPECT_FALSE(together.skin.TwoCurves());
  const auto left = spread.skin.Display(0).Curve();
  const auto right = spread.skin.Display(1).Curve();
  const auto alone = together.skin.Display(0).Curve();
  const auto top = atMaximum.skin.Display(0).Curve();
  ASSERT_EQ(left.size(), right.size());
  ASSERT_FALSE(left.empty());
  double leftFromAlone = 0, rightFromTop = 0, apart = 0;
  for (size_t c = 0; c < left.size(); ++c) {
    leftFromAlone = std::max(leftFromAlone, std::fabs(left[c] - alone[c]));
    rightFromTop = std::max(rightFromTop, std::fabs(right[c] - top[c]));
    apart = std::max(apart, std::fabs(left[c] - right[c]));
  }
  EXPECT_EQ(leftFromAlone, 0);
  EXPECT_LT(rightFromTop, 0.05);
  EXPECT_GT(apart, 3) << "the two channels' curves lie apart";

  // Spread back to 0: one curve again.
  spread.set(kSpreadId, 0);
  RGBA img = studioFrame(1);
  spread.skin.Paint(img, 1, spread.states());
  EXPECT_FALSE(spread.skin.TwoCurves());
}

// A change of one lower-row control repaints its part only.
TEST(StudioStompbox, ASwitchMovesItsGripAndNothingElse) {
  studioSkinned s;
  RGBA before = studioFrame(1);
  s.skin.Paint(before, 1, s.states());
  const uint64_t syncPaints = s.skin.PartPaints(kSyncId);
  const uint64_t shapePaints = s.skin.PartPaints(kShapeId);
  s.set(kShapeId, 1);
  RGBA after = studioFrame(1);
  s.skin.Paint(after, 1, s.states());
  EXPECT_EQ(s.skin.PartPaints(kShapeId), shapePaints + 1);
  EXPECT_EQ(s.skin.PartPaints(kSyncId), syncPaints);
  int inside = 0, outside = 0;
  for (int y = 360; y < 656; ++y) {  // below the screen, whose light moves on its own
    for (int x = 0; x < 768; ++x) {
      const bool differ = !(before.At(x, y) == after.At(x, y));
      const bool mine = x >= kStudioShapeX - 76 && x < kStudioShapeX + 76 && y >= 510;
      (mine ? inside : outside) += differ;
    }
  }
  EXPECT_EQ(outside, 0);
  EXPECT_GT(inside, 500);
  // The grip left the left end for the right one.
  for (double x : {kStudioShapeX - kStudioThrow, kStudioShapeX + kStudioThrow}) {
    EXPECT_FALSE(at(before, 1, x, kStudioRowY) == at(after, 1, x, kStudioRowY)) << x;
  }
}

// The status lamp is lit while the effect is heard; one stage lamp is lit,
// the one of the Stages value.
TEST(StudioStompbox, LampsShowBypassAndStages) {
  studioSkinned s;
  RGBA img = studioFrame(2);
  s.skin.Paint(img, 2, s.states());
  const int heard = brightness(at(img, 2, kStudioBypassX, 531));
  s.set(kBypassId, 1);
  s.skin.Paint(img, 2, s.states());
  EXPECT_GT(heard, brightness(at(img, 2, kStudioBypassX, 531)) + 150);

  for (int stages : {1, 5, 12}) {
    s.set(kStagesId, (stages - 1) / 11.0);
    s.skin.Paint(img, 2, s.states());
    int brightest = -1, most = -1;
    for (int i = 0; i < 12; ++i) {
      const double x = kStudioStagesX + (i + 0.5) * kStudioStagesWidth / 12 - 9;
      const int b = brightness(at(img, 2, x, 478));
      if (b > most) most = b, brightest = i + 1;
    }
    EXPECT_EQ(brightest, stages);
  }
}

// At fractional and large scales the face fills its frame, and the small
// knobs' pointers are drawn where their values put them.
TEST(StudioStompbox, EveryScaleFillsItsFrame) {
  for (double scale : {0.5, 1.25, 3.0}) {
    studioSkinned s;
    s.set(kSpreadId, 1);  // the pointer at 135° right of up
    RGBA img = studioFrame(scale);
    s.skin.Paint(img, scale, s.states());
    EXPECT_EQ(s.skin.Still().rect, img.rect) << scale;
    size_t clear = 0;
    for (size_t i = 3; i < img.pix.size(); i += 4) clear += img.pix[i] != 255;
    EXPECT_EQ(clear, 0u) << scale;
    const double r = 36 * kStudioKnobRadius / kKnobRadius;
    const Color pointer =
        at(img, scale, kStudioSpreadX + r * std::sqrt(0.5), kStudioRowY + r * std::sqrt(0.5));
    EXPECT_GT(brightness(pointer), 550) << scale;
  }
}

// Rate while the sweep is synced: its lettering is dimmed, the knob stays.
TEST(StudioStompbox, ADisabledKnobIsLetteredDimmer) {
  studioSkinned s;
  auto states = s.states();
  RGBA lit = studioFrame(1);
  s.skin.Paint(lit, 1, states);
  states[2].disabled = true;  // Rate
  RGBA dim = studioFrame(1);
  s.skin.Paint(dim, 1, states);
  long litSum = 0, dimSum = 0;
  for (int y = 190; y < 230; ++y) {
    for (int x = 520; x < 600; ++x) {
      litSum += brightness(lit.At(x, y));
      dimSum += brightness(dim.At(x, y));
    }
  }
  EXPECT_LT(dimSum * 10, litSum * 9) << "the name and value are at least a tenth darker";
  EXPECT_TRUE(at(lit, 1, 560, 127) == at(dim, 1, 560, 127));
}

// Updating a kept frame shows, frame after frame, exactly what painting the
// whole frame shows, and every pixel it changed lies in what it reported:
// through every kind of control changing, two curves appearing and going,
// the sweeps moving and pixels others drew over it; at a whole and a
// fractional scale.
TEST(StudioStompbox, UpdatingAKeptFrameEqualsPaintingItWhole) {
  const auto slot = [](uint32_t id) {
    return static_cast<size_t>(std::ranges::find(kStudioOrder, id) - kStudioOrder.begin());
  };
  for (const double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    studioSkinned whole, kept;
    ASSERT_FALSE(whole.p.Initialize(44100, 512));
    ASSERT_FALSE(kept.p.Initialize(44100, 512));
    auto states = whole.states();
    RGBA a = studioFrame(scale), b = studioFrame(scale);
    whole.skin.Paint(a, scale, states);
    block audioA(512), audioB(512);
    for (block* blk : {&audioA, &audioB}) {
      for (size_t i = 0; i < 512; ++i) blk->in[0][i] = blk->in[1][i] = (i % 64) / 64.0f - 0.5f;
    }
    // As the host sets a control and the editor hands its state on.
    const auto value = [&](uint32_t id, double v) {
      whole.set(id, v);
      kept.set(id, v);
      const auto param = whole.p.GetParameters().Get(id);
      states[slot(id)].value = param->GetNormalized();
      states[slot(id)].text = ValueText(id, param->Denormalize(param->GetNormalized()));
    };
    const KeptStep steps[] = {
        {"Depth", [&] { value(kDepthId, 0.83); }},
        {"nothing", [] {}},
        {"Feedback and Rate", [&] { value(kFeedbackId, 0.1), value(kRateId, 0.66); }},
        {"focus on Rate", [&] { states[slot(kRateId)].focused = true; }},
        {"typing on Depth", [&] { states[slot(kDepthId)].typing = true; }},
        {"an entry drawn over Depth and the screen", [] {}, false, true},
        {"typing ends", [&] { states[slot(kDepthId)].typing = false; }},
        {"the low grip", [&] { value(kMinId, 0.3); }},
        {"focus on the high grip", [&] { states[slot(kMaxId)].focused = true; }},
        {"stages", [&] { value(kStagesId, 4.0 / 11); }},
        {"focus on stages", [&] { states[slot(kStagesId)].focused = true; }},
        {"the sweep", [] {}, true},
        {"spread", [&] { value(kSpreadId, 0.5); }},
        {"both sweeps", [] {}, true},
        {"both sweeps and spread", [&] { value(kSpreadId, 0.8); }, true},
        {"focus on spread", [&] { states[slot(kSpreadId)].focused = true; }, true},
        {"spread turned while focused", [&] { value(kSpreadId, 0.7); }, true},
        {"focus leaves spread", [&] { states[slot(kSpreadId)].focused = false; }},
        {"spread turned unfocused", [&] { value(kSpreadId, 0.6); }},
        {"an entry drawn over both curves", [] {}, true, true},
        {"sync, rate resting",
         [&] {
           value(kSyncId, 7.0 / 18);
           states[slot(kRateId)].disabled = true;
         }},
        {"rate turned while resting", [&] { value(kRateId, 0.9); }},
        {"rate awake", [&] { states[slot(kRateId)].disabled = false; }},
        {"rate turned awake", [&] { value(kRateId, 0.4); }},
        {"shape", [&] { value(kShapeId, 1); }, true},
        {"bypass", [&] { value(kBypassId, 1); }},
        {"focus on bypass", [&] { states[slot(kBypassId)].focused = true; }},
        {"spread gone", [&] { value(kSpreadId, 0); }, true},
        {"one sweep", [] {}, true},
        {"stages and depth", [&] { value(kStagesId, 1), value(kDepthId, 0.2); }, true},
        {"the sweep stopping", [] {}},
        {"the sweep stopping", [] {}},
    };
    const auto audio = [&] {
      audioA.run(whole.p);
      audioB.run(kept.p);
    };
    bool sawTwo = false;
    const auto curves = [&] {
      EXPECT_EQ(kept.skin.TwoCurves(), whole.skin.TwoCurves());
      sawTwo = sawTwo || kept.skin.TwoCurves();
    };
    ExpectKeptFramesEqualWhole({whole.skin, kept.skin, a, b, scale, states, audio,
                                velkin::image::Rect(30, 190, 260, 300), curves},
                               steps);
    EXPECT_TRUE(sawTwo) << "spread set the two curves apart";
    EXPECT_FALSE(kept.skin.TwoCurves());
  }
}

// A knob turned at one scale and again after the scale changed shows the
// second scale's plate, shadow and lettering, as a whole paint does.
TEST(StudioStompbox, AKnobTurnedAfterAScaleChangeEqualsPaintingItWhole) {
  studioSkinned whole, kept;
  auto states = whole.states();
  const auto turn = [&](uint32_t id, double v) {
    whole.set(id, v);
    kept.set(id, v);
    const auto param = whole.p.GetParameters().Get(id);
    for (auto& s : states) {
      if (s.id != id) continue;
      s.value = param->GetNormalized();
      s.text = ValueText(id, param->Denormalize(param->GetNormalized()));
    }
  };
  // Both skins paint every frame, so that the screen's afterglow agrees.
  RGBA a, b;
  std::vector<velkin::image::Rectangle> damage;
  const auto frame = [&](double scale) {
    whole.skin.Paint(a, scale, states);
    damage.clear();
    kept.skin.Update(b, scale, states, {}, damage);
  };
  a = studioFrame(1), b = studioFrame(1);
  frame(1);
  turn(kDepthId, 0.3);
  turn(kSyncId, 5.0 / 18);
  frame(1);
  for (const double scale : {2.0, 1.5}) {
    SCOPED_TRACE(scale);
    a = studioFrame(scale), b = studioFrame(scale);
    frame(scale);
    turn(kDepthId, scale / 3);
    turn(kSyncId, scale / 4);
    frame(scale);
    size_t area = 0;
    for (const auto& r : damage) area += size_t(r.Dx()) * size_t(r.Dy());
    EXPECT_LT(area, size_t(b.rect.Dx()) * size_t(b.rect.Dy()) / 4) << "the turns repaint little";
    const Unlike differing = UnlikePixels(a, b);
    EXPECT_EQ(differing.count, 0) << "pixels unlike the whole frame's; the first, whole then kept: "
                                  << PixelPair(differing.first, a, b);
  }
}

TEST(StudioStompbox, Picture) {
  for (double scale : {1.0, 2.0}) {
    studioSkinned s;
    ASSERT_FALSE(s.p.Initialize(44100, 512));
    s.set(kSpreadId, 0.5);
    s.set(kSyncId, 7.0 / 18);
    RGBA img = studioFrame(scale);
    auto states = s.states();
    states[3].focused = true;  // Spread
    s.skin.Paint(img, scale, states);
    for (int i = 0; i < 4; ++i) {
      block b(2048);
      b.run(s.p);
      s.skin.Paint(img, scale, states);
    }
    EXPECT_TRUE(s.skin.TwoCurves());
    velkin::pngdump::DumpIfAsked(scale == 1 ? "studio-stompbox-x1" : "studio-stompbox-x2", img);
  }
}

}  // namespace
}  // namespace vortalis::testing
