// The stomp-box's display screen, drawn like a glowing phosphor tube: a
// frequency grid with labels (into the plate), an amber wash over the swept
// range (into the still image), and on every frame the response curve as a
// bright beam and a vertical beam at the sweep frequency, each frame's light
// combined with half of the previous frame's so moving parts leave a short
// afterglow.
//
// [main thread] A Screen belongs to one skin and is used only on the thread
// that paints it. Painting allocates only when the screen's pixel size
// changes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "base/image.h"
#include "panelskin/brush.h"
#include "vortalis/response/response.h"

namespace vortalis {

namespace image = velkin::image;

// The screen rectangle and its vertical scale, in logical units.
inline constexpr double kScreenX = 116;
inline constexpr double kScreenY = 250;
inline constexpr double kScreenWidth = 536;
inline constexpr double kScreenHeight = 96;
inline constexpr double kScreenZero = 295;    // y of 0 dB
inline constexpr double kScreenDecibel = 3;   // units per dB, louder is higher
inline constexpr double kScreenTicksY = 355;  // y the grid labels are centred on

// The beam's brightness across the curve: entry i is the light at i / 8
// units from it, a bright core about one unit wide and two long tails.
inline constexpr int kBeamLightSize = 320;
const std::array<float, kBeamLightSize>& BeamLight();

// Adds warm light to one premultiplied RGBA pixel: faint light is deep
// orange, strong light saturates toward pale yellow-white; light below
// 0.004 adds nothing. Alpha is kept.
void Add(uint8_t* pixel, float light);

// What a frame of the screen shows: the engine's settings as heard, the
// model of that engine, and the LFO phase published after the last block.
struct ScreenInput {
  ModelSetup setup;
  std::array<float, 6> heard{};
  uint32_t phase = 0;
};

class Screen {
 public:
  // Draws the screen into the plate: the grid, its labels and the 0 dB line, at the
  // brush's scale and with its font.
  static void PaintScreen(velkin::panelskin::Brush& brush, image::RGBA& plate);

  // Washes the range between two grip positions (panel x) with amber into the
  // still image, with a bright stripe at each grip.
  static void PaintRange(const velkin::panelskin::Brush& brush, image::RGBA& still,
                         std::array<double, 2> grips);

  // Adds this frame's curve and sweep beam, with the afterglow of earlier
  // frames, to img (a copy of the still image) at the brush's scale.
  void PaintCurve(const velkin::panelskin::Brush& brush, image::RGBA& img, const ScreenInput& in);
  // The same on img as the previous frame left it, with still the image
  // under the light: only pixels lit now or glowing from before are taken
  // from still and lit anew (the others show still already), and the
  // rectangles holding them are appended to damage.
  void PaintCurve(const velkin::panelskin::Brush& brush, image::RGBA& img, const ScreenInput& in,
                  const image::RGBA& still, std::vector<image::Rectangle>& damage);

  // The same for a response worked out by the caller (an engine the model
  // of ScreenInput does not cover): its curve, the sweep beam at sweep Hz,
  // dark above half of hostRate; phase is what Phase() reports next.
  void PaintResponse(const velkin::panelskin::Brush& brush, image::RGBA& img,
                     const Response& response, double sweep, double hostRate, uint32_t phase);
  // And on a kept frame, as PaintCurve with still and damage.
  void PaintResponse(const velkin::panelskin::Brush& brush, image::RGBA& img,
                     const Response& response, double sweep, double hostRate, uint32_t phase,
                     const image::RGBA& still, std::vector<image::Rectangle>& damage);

  // What one screen of PaintResponses shows: its response and sweep.
  struct Light {
    const Response& response;
    double sweep;
  };
  // Two curves on one screen (a channel each), lit as one phosphor lit by
  // two beams: each pixel takes the brighter of the two curves' light, and
  // the first screen keeps the afterglow of both (the second holds only its
  // curve: its glow stays empty). With still and damage as PaintResponse
  // with them on a kept frame; without them (nullptr) on img, a copy of the
  // still image.
  static void PaintResponses(const velkin::panelskin::Brush& brush, image::RGBA& img,
                             std::array<Screen*, 2> screens, std::array<Light, 2> lights,
                             double hostRate, uint32_t phase, const image::RGBA* still,
                             std::vector<image::Rectangle>* damage);

  // How many pixels the light loop lights at a time: 8 on processors with
  // AVX2, else 4; both give the same pixels. Tests set each width the
  // processor has; SetLanes refuses the others. (Sixteen at a time with
  // AVX-512 was measured no faster.)
  static int Lanes();
  static bool SetLanes(int n);

  // Forgets the afterglow (the frame's size or scale changed).
  void Reset();

  // The phase of the last painted frame.
  uint32_t Phase() const { return phase_; }
  // The light on each pixel of the screen rectangle, row by row. Light
  // too faint to show (below 0.004) is not taken into it: halved in later
  // frames it could never show either, so the picture is the same.
  std::span<const float> Glow() const { return glow_; }
  // The curve's y in logical units for each pixel column of the screen.
  std::span<const double> Curve() const { return curve_; }

 private:
  // Recomputes what depends only on where the screen lies in the frame and
  // at which scale: each column's frequency and each row's y.
  void Place(int left, int top, double scale);
  // The rows [lo, hi) of column i where this frame's light can be visible.
  std::pair<int, int> LitRows(size_t i, double scale, int top, float deepest) const;
  // Sizes, places and models the screen for a frame of img (without a
  // glow of its own when glows is false); false when the screen has no
  // pixels.
  bool begin(const velkin::panelskin::Brush& brush, const image::RGBA& img,
             const Response& response, double sweep, double hostRate, uint32_t phase,
             bool glows = true);
  // Lights other's rows too in this frame (other began for the same place).
  void LightToo(const Screen& other);
  // Appends the rectangles holding the rows this frame paints.
  void AppendDamage(std::vector<image::Rectangle>& damage) const;
  // What each strip does in row j, into mode_.
  void RowModes(int j);
  // One row of the screen, strip by strip: lights the strips whose lit band
  // holds the row (with other's curve too when there is one), lets the old
  // glow fade in those whose glowing band holds it and leaves the rest
  // alone.
  void PaintRow(int j, uint8_t* pixels, const uint8_t* under, const Screen* other);
  // Computes the curve, the beams and each strip's lit rows.
  void Model(const Response& response, double sweep, double hostRate, double scale, int top);
  bool ModelledFor(const Response& response, double sweep, double hostRate) const;
  void PaintLight(const velkin::panelskin::Brush& brush, image::RGBA& img, const Response& response,
                  double sweep, double hostRate, uint32_t phase, const image::RGBA* still,
                  std::vector<image::Rectangle>* damage);
  // Paints the frame's rows once the screen (and other) began.
  void PaintRows(image::RGBA& img, const image::RGBA* still, const Screen* other);

  std::vector<float> glow_;
  std::vector<double> curve_;
  int glowWidth_ = 0;
  int glowHeight_ = 0;
  uint32_t phase_ = 0;

  // Fixed while the screen's place and scale stay: per column its x in
  // logical units and its frequency; per row its y and its depth into the
  // screen (0 at the top, 1 at the bottom), in single precision as the
  // pixel loop uses them.
  int placedLeft_ = 0;
  int placedTop_ = 0;
  double placedScale_ = 0;
  std::vector<double> columnX_;
  std::vector<double> frequency_;
  std::vector<float> rowY_;
  std::vector<float> rowDepth_;

  // Per column, its frequency's point on the unit circle at the response
  // model's rate, kept while the place, the scale, the rate and the chain
  // arrangement stay (toneRate_ is 0 when they must be computed anew).
  std::vector<Response::Tone> tone_;
  double toneRate_ = 0;
  bool toneEarly_ = false;

  // Per column, recomputed every frame for the pixel loop, which works in
  // single precision four pixels at a time: the curve's y, eight times the
  // cosine of its slope (distances then come out in steps of the beam
  // table), the fade near the screen's ends and the sweep beam's strength.
  std::vector<float> curveY_;
  std::vector<float> slope8_;
  std::vector<float> fade_;
  std::vector<float> beam_;

  // Per strip of eight columns: the rows [litLo_, litHi_) where this
  // frame's light may show, the rows [glowLo_, glowHi_) outside of which
  // the strip's glow is exactly zero, and the rows [shownLo_, shownHi_)
  // outside of which it was too faint to show (halved, it never shows
  // again, so those pixels stay as they are while it fades); the same for
  // after this frame as it is painted; and, for the row at hand, what the
  // strip does and whether glow is left in it.
  std::vector<int> litLo_, litHi_, glowLo_, glowHi_, shownLo_, shownHi_;
  // The rows lit in this frame: the lit band, widened by another curve's.
  std::vector<int> lightLo_, lightHi_;
  std::vector<int> nextGlowLo_, nextGlowHi_, nextShownLo_, nextShownHi_;
  std::vector<uint8_t> mode_, left_;

  // What the curve, the beams and the lit rows were computed for
  // (modelled_ is false when they must be computed anew).
  Response modelledResponse_;
  double modelledSweep_ = 0;
  double modelledHostRate_ = 0;
  bool modelled_ = false;
};

}  // namespace vortalis
