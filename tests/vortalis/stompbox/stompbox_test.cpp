/*
 * Paints the stomp-box skin into in-memory frames and checks the pixels, the paint counters and
 * the answers of Tick. A typical test builds a fresh skinned, takes the default states, edits a
 * value, text or flag and paints again, because the skin learns of control changes through the
 * states passed to Paint. Positions are logical units that at() multiplies by the scale, while
 * loops over a frame or over Still() count pixels. Counters such as PartPaints accumulate over a
 * skin's life, so their expected numbers depend on the order of the paints before them.
 */
#include "vortalis/editor/stompbox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "fixture.h"
#include "kept_frame.h"
#include "panelskin/compose.h"
#include "pngdump/pngfile.h"
#include "support/expect_ok.h"
#include "vortalis/response/listening.h"

namespace vortalis::testing {
namespace {

using velkin::image::Color;
using velkin::image::Rect;

int brightness(Color c) {
  return c.r + c.g + c.b;
}

// The largest difference in one colour channel, alpha ignored, so a limit of 3 lets red, green and
// blue each be off by 3.
int distance(Color a, Color b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

TEST(Stompbox, ArtworkDecodesOnceAndFaultsAreReported) {
  const auto first = LoadArtwork();
  ASSERT_TRUE(first.has_value());
  // Compares the pointers, not the pictures: a second load must hand back the same object.
  EXPECT_EQ(*first, *LoadArtwork());
  EXPECT_EQ((*first)->panel.rect, Rect(0, 0, 1536, 1024));

  // A broken picture or face is an error, never a crash.
  ArtworkFiles files = EmbeddedArtwork();
  const std::vector<uint8_t> junk(64, 0x5a);
  for (auto field :
       {&ArtworkFiles::panel, &ArtworkFiles::knob, &ArtworkFiles::lampOn, &ArtworkFiles::font}) {
    // Each pass starts from a fresh copy, so exactly one field is broken and the failure can only
    // come from that one.
    ArtworkFiles broken = files;
    broken.*field = junk;
    EXPECT_FALSE(DecodeArtwork(broken).has_value());
  }
  // A picture of the wrong size (the cap where the knob belongs).
  ArtworkFiles swapped = files;
  // The cap is a readable picture, so this gets past decoding and has to be refused for its size,
  // which the error kind below confirms.
  swapped.knob = files.cap;
  const auto wrong = DecodeArtwork(swapped);
  ASSERT_FALSE(wrong.has_value());
  EXPECT_TRUE(velkin::Is(wrong.error(), velkin::panelskin::ErrWrongSize));
}

TEST(Stompbox, AtScaleTwoThePlateIsThePanelPictureAndTheKnobIs228Pixels) {
  skinned s;
  RGBA img = frame(2);
  s.skin.Paint(img, 2, defaultStates(*s.p));
  const RGBA& knob = s.skin.Brush().Resized(art().knob, 1, 1);  // the cached copy
  EXPECT_EQ(knob.rect.Dx(), 228);
  EXPECT_EQ(knob.rect.Dy(), 228);
  // Away from the screen the plate is the picture itself, pixel for pixel.
  int differing = 0;
  // Steps of 3 and 7 sample 67 rows by 220 columns instead of every pixel; a channel may be off by
  // 1 before a sample counts as differing.
  for (int y = 0; y < 200; y += 3) {
    for (int x = 0; x < 1536; x += 7) {
      differing += distance(s.skin.Plate().At(x, y), art().panel.At(x, y)) > 1;
    }
  }
  EXPECT_EQ(differing, 0);
}

TEST(Stompbox, PointerFollowsTheValue) {
  struct Case {
    double value, degrees;
  } cases[] = {{0, -135}, {0.5, 0}, {1, 135}};
  const double scale = 2;
  const double x = *KnobX(kDepthId);
  // Zero degrees points up and positive angles turn clockwise, since y grows downwards: 90 gives
  // (x + 36, kKnobY), and -135 gives about 25.5 left of and 25.5 below the centre.
  const auto tip = [&](double degrees) {
    const double a = degrees * std::numbers::pi / 180;
    return std::pair{x + 36 * std::sin(a), kKnobY - 36 * std::cos(a)};
  };
  for (const Case& c : cases) {
    skinned s;
    auto states = defaultStates(*s.p);
    states[kDepthId].value = c.value;
    RGBA img = frame(scale);
    s.skin.Paint(img, scale, states);
    // All three tips are probed for each value. The pointer's colour must be at its own tip and
    // clearly absent from the other two, so a pointer that ignored the value would fail.
    for (const Case& other : cases) {
      const auto [px, py] = tip(other.degrees);
      const Color got = at(s.skin.Still(), scale, px, py);
      if (other.degrees == c.degrees) {
        EXPECT_LE(distance(got, {248, 223, 174, 255}), 3) << c.value;
      } else {
        EXPECT_GT(distance(got, {248, 223, 174, 255}), 40) << c.value << " at " << other.degrees;
      }
    }
  }
}

TEST(Stompbox, KnobBodyCrossFadesTwoNearlyUprightTurns) {
  // 0.1 turns the knob by -108°, 12° past a scallop: 77/256 of the picture
  // turned by -28° over the picture turned by 12°.
  const double scale = 1;
  skinned s;
  auto states = defaultStates(*s.p);
  states[kDepthId].value = 0.1;
  RGBA img = frame(scale);
  s.skin.Paint(img, scale, states);
  const RGBA& body = s.skin.Body(kDepthId);
  ASSERT_FALSE(body.rect.Empty());

  const double x = *KnobX(kDepthId);
  const RGBA& src = s.skin.Brush().Resized(art().knob, 1, 1);
  const int size = src.rect.Dx();
  velkin::panelskin::Compositor compose;
  const auto turned = [&](double degrees) {
    // Sharing the body's rectangle makes index k the same pixel and channel in the body and in
    // both turned copies.
    RGBA out = RGBA::New(body.rect);
    const double a = degrees * std::numbers::pi / 180, c = std::cos(a), sn = std::sin(a);
    // The last two terms move the picture's centre (size/2, size/2) onto the knob's centre, so it
    // turns about its own middle. At 0 degrees they are simply the knob's centre less size/2.
    compose.Transform(
        out, src,
        {c, -sn, sn, c, x * scale - (c - sn) * size / 2, kKnobY * scale - (sn + c) * size / 2});
    return out;
  };
  const RGBA a = turned(12), b = turned(-28);
  // The largest error of any byte against a blend of weight parts b and the rest a.
  const auto worst = [&](double weight) {
    int w = 0;
    for (size_t k = 0; k < body.pix.size(); ++k) {
      const double want = (1 - weight) * a.pix[k] + weight * b.pix[k];
      w = std::max(w, static_cast<int>(std::lround(std::fabs(body.pix[k] - want))));
    }
    return w;
  };
  // The weight is the way from one scallop to the next: 12 of 40 degrees is 0.3, and 0.3 * 256 =
  // 76.8 rounds to 77. One level of error is left for rounding.
  EXPECT_LE(worst(77.0 / 256), 1);
  // The two turns differ only by interpolation (the rim repeats every 40°),
  // so the weight is also estimated by least squares over every byte.
  double num = 0, den = 0;
  // With body = a + w * (b - a), the best w is the sum of (body - a) * (b - a) over the sum of (b
  // - a) squared. A blend with the two turns exchanged would come out near 0.7 instead of 0.3.
  for (size_t k = 0; k < body.pix.size(); ++k) {
    const double d = double(b.pix[k]) - a.pix[k];
    num += (double(body.pix[k]) - a.pix[k]) * d;
    den += d * d;
  }
  // If the two turns were identical the division below would have no meaning.
  ASSERT_GT(den, 0);
  EXPECT_NEAR(num / den, 77.0 / 256, 0.02);
}

TEST(Stompbox, OnlyTheChangedControlIsRepainted) {
  skinned s;
  auto states = defaultStates(*s.p);
  RGBA img = frame(1);
  s.skin.Paint(img, 1, states);
  for (uint32_t id : {kDepthId, kFeedbackId, kRateId, kStagesId})
    EXPECT_EQ(s.skin.PartPaints(id), 1u);
  // A copy, because the next Paint changes the skin's own still picture.
  const RGBA before = s.skin.Still();

  states[kDepthId].value = 0.9;
  states[kDepthId].text = ValueText(kDepthId, s.p->Plain(kDepthId, 0.9));
  s.skin.Paint(img, 1, states);
  EXPECT_EQ(s.skin.PartPaints(kDepthId), 2u);
  for (uint32_t id : {kFeedbackId, kRateId, kStagesId}) EXPECT_EQ(s.skin.PartPaints(id), 1u) << id;
  // The Feedback knob's pixels are restored unchanged; the Depth knob's changed.
  const double fx = *KnobX(kFeedbackId), dx = *KnobX(kDepthId);
  int feedbackChanged = 0, depthChanged = 0;
  // At scale 1 logical units are pixels, so one window of 100 by 160 pixels, moved to each knob's
  // centre, covers the same part of both.
  for (int y = 60; y < 220; ++y) {
    for (int x = -50; x < 50; ++x) {
      feedbackChanged += before.At(int(fx) + x, y) != s.skin.Still().At(int(fx) + x, y);
      depthChanged += before.At(int(dx) + x, y) != s.skin.Still().At(int(dx) + x, y);
    }
  }
  EXPECT_EQ(feedbackChanged, 0);
  EXPECT_GT(depthChanged, 100);
  // The same states again repaint nothing.
  const uint64_t stills = s.skin.StillPaints();
  s.skin.Paint(img, 1, states);
  EXPECT_EQ(s.skin.StillPaints(), stills);
  EXPECT_EQ(s.skin.PartPaints(kDepthId), 2u);
}

// A skin updating a kept frame shows, frame after frame, exactly what one
// painting the whole frame shows, and every pixel it changed lies in what it
// reported: through values, focus, typing, grips, stages, the sweep moving
// and pixels others drew over it; at a whole and a fractional scale.
TEST(Stompbox, UpdatingAKeptFrameEqualsPaintingItWhole) {
  for (const double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    // Each skin has its own processor, so the sweeps stay in step only if both get the same
    // blocks; audio below runs one through each.
    skinned whole, kept;
    ASSERT_FALSE(whole.p->Initialize(44100, 512));
    ASSERT_FALSE(kept.p->Initialize(44100, 512));
    auto states = defaultStates(*whole.p);
    RGBA a = frame(scale), b = frame(scale);
    block audioA(512), audioB(512);
    for (block* blk : {&audioA, &audioB}) {
      // Both blocks hold the same ramp, eight times over 64 samples, from -0.5 up to about 0.48.
      for (size_t i = 0; i < 512; ++i) blk->in[0][i] = blk->in[1][i] = (i % 64) / 64.0f - 0.5f;
    }
    const auto value = [&](uint32_t id, double v) {
      states[id].value = v;
      states[id].text = ValueText(id, whole.p->Plain(id, v));
    };
    // The states carry over from step to step, so the order matters: Depth is still being typed on
    // when the scribble lands on the frame, and Rate keeps its focus while it is turned.
    const KeptStep steps[] = {
        {"Depth", [&] { value(kDepthId, 0.83); }},
        {"nothing", [] {}},
        {"Feedback and Rate", [&] { value(kFeedbackId, 0.1), value(kRateId, 0.66); }},
        {"focus on Rate", [&] { states[kRateId].focused = true; }},
        // A knob turned alone repaints its face and its value's rows only:
        // with its focus light on, and to a wider value text.
        {"Rate turned while focused", [&] { value(kRateId, 0.2); }},
        {"Rate turned to a wider text", [&] { value(kRateId, 1.0); }},
        {"typing on Depth", [&] { states[kDepthId].typing = true; }},
        {"an entry drawn over Depth", [] {}, false, true},
        {"typing ends", [&] { states[kDepthId].typing = false; }},
        {"the low grip", [&] { value(kMinId, 0.3); }},
        {"focus on the high grip", [&] { states[kMaxId].focused = true; }},
        {"stages", [&] { value(kStagesId, 1.0); }},
        {"the sweep", [] {}, true},
        {"the sweep", [] {}, true},
        {"the sweep and Depth", [&] { value(kDepthId, 0.2); }, true},
        {"the sweep stopping", [] {}},
        {"the sweep stopping", [] {}},
    };
    const auto audio = [&] {
      // Without this check the sweep steps could pass with a phase that stands still, and would
      // then show nothing about a moving curve.
      const uint32_t phase = PublishedPhase(*kept.p);
      audioA.run(*whole.p);
      audioB.run(*kept.p);
      EXPECT_NE(PublishedPhase(*kept.p), phase) << "the sweep moved";
    };
    // The rectangle is in frame pixels and is not scaled, so it covers a smaller logical area at
    // 1.5 than at 1.
    ExpectKeptFramesEqualWhole(
        {whole.skin, kept.skin, a, b, scale, states, audio, velkin::image::Rect(30, 190, 200, 240)},
        steps);
  }
}

// The lamp is the value times four, rounded: 0.6 gives 2.4 and lamp 2, while 0.625 gives exactly
// 2.5 and goes up to lamp 3.
TEST(Stompbox, TheStagesValueLightsOneLamp) {
  struct Case {
    double value;
    int lit;
  } cases[] = {{0, 0}, {0.5, 2}, {0.625, 3}, {0.6, 2}, {1, 4}};
  const double scale = 2;
  for (const Case& c : cases) {
    skinned s;
    auto states = defaultStates(*s.p);
    states[kStagesId].value = c.value;
    RGBA img = frame(scale);
    s.skin.Paint(img, scale, states);
    int brightest = -1, best = -1;
    std::vector<int> glow;
    // The lamps stand 88 units apart from x = 194. Nine points on a vertical line through each are
    // summed, so the verdict doesn't hang on a single pixel.
    for (int i = 0; i < 5; ++i) {
      const double lampX = 194 + 88 * i;
      int sum = 0;
      for (double dy = -8; dy <= 8; dy += 2)
        sum += brightness(at(s.skin.Still(), scale, lampX, 478 + dy));
      glow.push_back(sum);
      if (sum > best) best = sum, brightest = i;
    }
    EXPECT_EQ(brightest, c.lit) << c.value;
    for (int i = 0; i < 5; ++i) {
      if (i != c.lit) {
        // A margin of 200 over nine points is about 22 per point, which rules out a near tie
        // between two lamps.
        EXPECT_GT(glow[c.lit], glow[i] + 200) << c.value << " lamp " << i;
      }
    }
  }
}

// Only the focused flag changes between the two paints, so each differing pixel belongs to the
// ring. The Stages ring follows the lit lamp: value 0.5 lights lamp 2 at 194 + 2 * 88 = 370, and
// value 0 lights lamp 0 at 194.
TEST(Stompbox, FocusRingsGoAroundTheLitLampAndTheKnob) {
  struct Case {
    uint32_t id;
    double value, cx, cy, reach;
  } cases[] = {
      {kStagesId, 0.5, 370, 478, 17 + 5},
      {kStagesId, 0.0, 194, 478, 17 + 5},
      {kDepthId, 0.3, *KnobX(kDepthId), kKnobY, 61 + 5},
  };
  const double scale = 2;
  for (const Case& c : cases) {
    skinned s;
    auto states = defaultStates(*s.p);
    states[c.id].value = c.value;
    RGBA plain = frame(scale), focused = frame(scale);
    s.skin.Paint(plain, scale, states);
    const RGBA unfocused = s.skin.Still();
    states[c.id].focused = true;
    s.skin.Paint(focused, scale, states);
    int inside = 0, outside = 0;
    const RGBA& still = s.skin.Still();
    for (int y = still.rect.min.y; y < still.rect.max.y; ++y) {
      for (int x = still.rect.min.x; x < still.rect.max.x; ++x) {
        if (still.At(x, y) == unfocused.At(x, y)) continue;
        // Measured from the pixel's centre, hence the 0.5, and turned back into logical units to
        // compare with the reach.
        const double d = std::hypot((x + 0.5) / scale - c.cx, (y + 0.5) / scale - c.cy);
        (d <= c.reach ? inside : outside)++;
      }
    }
    EXPECT_GT(inside, 200) << c.id << " " << c.value;
    EXPECT_EQ(outside, 0) << c.id << " " << c.value;
  }
}

// The text stays set while typing is on, so the skin itself has to leave it out, and the picture
// must match the one painted with no text byte for byte. The last check makes sure the text shows
// at all when nobody is typing.
TEST(Stompbox, NoValueTextWhileTyping) {
  for (uint32_t id : {kDepthId, kRateId, kMinId}) {
    skinned s;
    auto states = defaultStates(*s.p);
    RGBA img = frame(1);
    states[id].text = "";
    s.skin.Paint(img, 1, states);
    const RGBA blank = s.skin.Still();
    states[id].text = "88.8 %";
    s.skin.Paint(img, 1, states);
    const RGBA shown = s.skin.Still();
    states[id].typing = true;
    s.skin.Paint(img, 1, states);
    EXPECT_TRUE(s.skin.Still().pix == blank.pix) << id;
    EXPECT_FALSE(shown.pix == blank.pix) << id;
  }
}

TEST(Stompbox, TenPaintsAfterThePhaseStops) {
  skinned s;
  ASSERT_OK(s.p->Initialize(44100, 4096));
  block b(512);
  auto states = defaultStates(*s.p);
  RGBA img = frame(1);
  s.skin.Paint(img, 1, states);
  int paints = 0;
  bool previous = false;
  // Forty ticks with audio are followed by 160 without. Ten settling paints, at most one every two
  // ticks, need about twenty, so the skin has ample time to come to rest.
  for (int tick = 0; tick < 200; ++tick) {
    const bool moving = tick < 40;
    if (moving) b.run(*s.p);
    const bool repaint = s.skin.Tick();
    EXPECT_FALSE(repaint && previous) << "two ticks in a row at " << tick;
    previous = repaint;
    if (repaint) {
      s.skin.Paint(img, 1, states);
      if (!moving) ++paints;
    }
    if (moving) {
      // Movement refills the count at each tick, and a tick that asks for a repaint has already
      // used one up.
      EXPECT_EQ(s.skin.Live(), repaint ? kSettling - 1 : kSettling) << tick;
    }
  }
  // The tick after the last block found its phase: that one and nine more.
  EXPECT_EQ(paints, kSettling - 1 + (40 % 2 == 0 ? 1 : 0));
  EXPECT_EQ(s.skin.Live(), 0);
  // Asks twice because repaints never fall on consecutive ticks: a single false could just be the
  // tick between two of them.
  EXPECT_FALSE(s.skin.Tick() || s.skin.Tick());
}

TEST(Stompbox, EveryScalePaintsInsideItsFrame) {
  for (double scale : {0.5, 1.25, 3.0, 8.0}) {
    skinned s;
    RGBA img = frame(scale);
    auto states = defaultStates(*s.p);
    states[kStagesId].focused = true;
    s.skin.Paint(img, scale, states);
    EXPECT_EQ(s.skin.Still().rect, img.rect) << scale;
    EXPECT_EQ(s.skin.Brush().Scale(), scale);
    // The pointer is drawn at every scale (Depth's default points left of up).
    const double x = *KnobX(kDepthId);
    const double a = (s.p->DefaultNormalized(kDepthId) - 0.5) * 270 * std::numbers::pi / 180;
    // Below scale 1 a pixel spans more than one logical unit, two of them at 0.5, so the probed
    // pixel can mix the pointer with its surroundings and gets a wider tolerance.
    EXPECT_LE(distance(at(img, scale, x + 36 * std::sin(a), kKnobY - 36 * std::cos(a)),
                       {248, 223, 174, 255}),
              scale < 1 ? 60 : 3)
        << scale;
  }
  // A scale that is not a positive number paints nothing rather than failing.
  skinned s;
  // The frame has an ordinary size, since none of these scales could give one; the same skin is
  // tried with each, and its plate count must stay at zero.
  RGBA img = frame(1);
  for (double scale : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
    s.skin.Paint(img, scale, defaultStates(*s.p));
    EXPECT_EQ(s.skin.PlatePaints(), 0u);
  }
}

// What only the frame's size and scale decide is made once for the process:
// a second skin at the same scale draws on the same plate and paints the
// same frame, and a skin coming back to a scale paints what it painted there
// before.
TEST(Stompbox, ScalePreparationIsSharedAndComesBack) {
  skinned a, b;
  const auto states = defaultStates(*a.p);
  RGBA first = frame(2), second = frame(2);
  a.skin.Paint(first, 2, states);
  b.skin.Paint(second, 2, states);
  // Compares addresses: both skins must use one plate, not two equal ones.
  EXPECT_EQ(&a.skin.Plate(), &b.skin.Plate());
  EXPECT_TRUE(first.pix == second.pix);

  RGBA small = frame(1);
  a.skin.Paint(small, 1, states);
  // Skin a has moved to the plate for scale 1 while b stays on the one for scale 2, so changing
  // one skin's scale must not disturb the other.
  EXPECT_NE(&a.skin.Plate(), &b.skin.Plate());
  EXPECT_EQ(a.skin.Plate().rect, small.rect);
  RGBA back = frame(2);
  a.skin.Paint(back, 2, states);
  EXPECT_EQ(&a.skin.Plate(), &b.skin.Plate());
  EXPECT_TRUE(back.pix == first.pix);
}

TEST(Stompbox, Picture) {
  for (double scale : {1.0, 2.0}) {
    skinned s;
    ASSERT_OK(s.p->Initialize(44100, 4096));
    block b(2048);
    const std::array<double, 6> values = {0.72, 0.55, 0.38, 0.62, 0.35, 0.5};
    for (uint32_t id = 0; id < kControlCount; ++id) {
      // The values go to the processor as well as into the states, so the audio that moves the
      // curve runs with the settings the knobs show.
      s.p->Control(id).SetNormalized(values[id]);
      s.p->ControllerParameterChanged(id, values[id]);
    }
    auto states = statesOf(*s.p, values);
    states[kRateId].focused = true;
    RGBA img = frame(scale);
    // Twelve blocks of 2048 samples are about 0.56 seconds at 44100 Hz, with a paint after each,
    // so the display has followed a moving sweep before its glow is checked.
    for (int i = 0; i < 12; ++i) {
      b.run(*s.p);
      s.skin.Paint(img, scale, states);
    }
    EXPECT_GT(s.skin.Display().Glow().size(), 0u);
    velkin::pngdump::DumpIfAsked(scale == 1 ? "vortalis_stompbox_1x" : "vortalis_stompbox_2x", img);
  }
}

}  // namespace
}  // namespace vortalis::testing
