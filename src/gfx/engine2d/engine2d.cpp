/*
 * Paints filled and stroked paths in solid colours into a pixel buffer that the caller supplies.
 * Setters keep a value and pass it on to the stroke generator, rasterizer or renderers that use
 * it, while path calls append vertices to path_, which stays until it is emptied. DrawPath sets
 * the curve accuracy, then Fill and Stroke each empty the rasterizer, pull the path through their
 * own converter chain and let Render blend the result. Attach with a positive size must come
 * before drawing; until then ready_ is false and no pixel changes.
 */
#include "gfx/engine2d/engine2d.h"

#include <algorithm>
#include <cmath>

#include "gfx/renderer/renderer_scanline.h"
#include "gfx/shapes/shapes.h"

namespace gfx::engine2d {
namespace {

// Truncates towards zero, saturating at the int range (NaN gives 0).
int TruncToInt(double v) {
  // The negated test is also true for NaN, which fails every comparison, so NaN never reaches the
  // cast, where it would be undefined behaviour.
  if (!(v > -2147483648.0)) return std::isnan(v) ? 0 : -2147483647 - 1;
  if (!(v < 2147483647.0)) return 2147483647;
  return int(v);
}

}  // namespace

Engine2D::Engine2D() {
  convStroke_.SetWidth(lineWidth_);
  convStroke_.SetLineCap(lineCap_);
  convStroke_.SetLineJoin(lineJoin_);
}

// The path, the fill rule, the anti-alias switch and the choice of blender carry over from the
// previous buffer.
void Engine2D::Attach(std::span<uint8_t> buf, int width, int height, int stride) {
  rbuf_.Attach(buf, width, height, stride);
  transform_.Reset();

  LineWidth(1);
  lineColor_ = Color{0, 0, 0, 255};
  fillColor_ = Color{255, 255, 255, 255};
  fillGradientFlag_ = lineGradientFlag_ = 0;

  ClipBox(0, 0, width, height);
  LineCap(basics::LineCap::kRoundCap);
  LineJoin(basics::LineJoin::kRoundJoin);
  masterAlpha_ = 1;
  antiAliasGamma_ = 1;
  blendMode_ = BlendMode::kBlendAlpha;

  ready_ = width > 0 && height > 0;
  if (ready_) {
    pixfmt_.Attach(&rbuf_);
    renBase_.Attach(&pixfmt_);
    pixfmtFixed_.Attach(&rbuf_);
    renBaseFixed_.Attach(&pixfmtFixed_);
    // Repeats the box recorded above: on a first Attach ready_ was still false then, so the
    // renderers had not received it.
    ClipBox(clipBox_.x1, clipBox_.y1, clipBox_.x2, clipBox_.y2);
    rasterizer_.Reset();
    rasterizer_.ClipBox(0, 0, width, height);
  }
  // masterAlpha_ and antiAliasGamma_ were assigned directly, so the table has to be rebuilt here.
  UpdateRasterizerGamma();
}

void Engine2D::ClipBox(double x1, double y1, double x2, double y2) {
  clipBox_ = RectD{x1, y1, x2, y2};
  if (!ready_) return;
  const int rx1 = TruncToInt(x1);
  const int ry1 = TruncToInt(y1);
  const int rx2 = TruncToInt(x2);
  const int ry2 = TruncToInt(y2);
  // The renderers clip to whole pixels and the rasterizer to the exact box: an x1 of 10.7 is 10
  // here and stays 10.7 below.
  renBase_.ClipBox(rx1, ry1, rx2, ry2);
  renBaseFixed_.ClipBox(rx1, ry1, rx2, ry2);
  rasterizer_.ClipBox(x1, y1, x2, y2);
}

void Engine2D::ClearAll(Color c) {
  if (ready_) pixfmt_.Clear(c);
  ResetPath();
}

void Engine2D::FillColor(Color c) {
  fillColor_ = c;
  fillGradientFlag_ = 0;
}

void Engine2D::LineColor(Color c) {
  lineColor_ = c;
  lineGradientFlag_ = 0;
}

void Engine2D::LineWidth(double w) {
  lineWidth_ = w;
  convStroke_.SetWidth(w);
}

void Engine2D::LineCap(basics::LineCap cap) {
  lineCap_ = cap;
  convStroke_.SetLineCap(cap);
}

void Engine2D::LineJoin(basics::LineJoin join) {
  lineJoin_ = join;
  convStroke_.SetLineJoin(join);
}

void Engine2D::MasterAlpha(double a) {
  masterAlpha_ = a;
  UpdateRasterizerGamma();
}

void Engine2D::AntiAliasGamma(double g) {
  antiAliasGamma_ = g;
  UpdateRasterizerGamma();
}

void Engine2D::AntiAliasOff(bool off) {
  antiAliasOff_ = off;
  UpdateRasterizerGamma();
}

void Engine2D::UpdateRasterizerGamma() {
  rasterizer::RasterizerScanlineAA::Gamma table{};
  auto to8 = [](double v) {
    // With 0.0 as the first argument of max, a NaN product comes out as 0.
    return uint8_t(std::trunc(std::min(255.0, std::max(0.0, 255.0 * v))));
  };
  for (size_t i = 0; i < table.size(); ++i) {
    double v;
    // Coverage 0 must stay 0 even with anti-aliasing off, where every other entry becomes the same
    // value. With gamma 2 and master alpha 1, entry 64 is sqrt(64 / 255) * 255, cut to 127.
    if (i == 0) {
      v = 0;
    } else if (antiAliasOff_) {
      v = masterAlpha_;
    } else if (i == 255) {
      v = masterAlpha_;
    } else {
      v = std::pow(double(i) / 255.0, 1.0 / antiAliasGamma_) * masterAlpha_;
    }
    table[i] = to8(v);
  }
  rasterizer_.SetGamma(table);
}

void Engine2D::ResetPath() {
  path_.RemoveAll();
  hasLastCtrl_ = false;
}

void Engine2D::MoveTo(double x, double y) {
  path_.MoveTo(x, y);
  hasLastCtrl_ = false;
}

void Engine2D::LineTo(double x, double y) {
  path_.LineTo(x, y);
  hasLastCtrl_ = false;
}

void Engine2D::ClosePolygon() {
  path_.ClosePolygon();
  hasLastCtrl_ = false;
}

void Engine2D::AddEllipse(double cx, double cy, double rx, double ry, Direction dir) {
  shapes::Ellipse e(cx, cy, rx, ry, 0, dir == Direction::kCw);
  e.Rewind(0);
  double x = 0;
  double y = 0;
  bool first = true;
  for (basics::PathCommand cmd; !basics::IsStop(cmd = e.Vertex(x, y));) {
    if (!basics::IsVertex(cmd)) continue;
    if (first) {
      path_.MoveTo(x, y);
      first = false;
    } else {
      path_.LineTo(x, y);
    }
  }
  path_.EndPoly(basics::kPathFlagsClose);
  hasLastCtrl_ = false;
}

void Engine2D::AddRoundedRect(double x1, double y1, double x2, double y2, double r) {
  shapes::RoundedRect rr(x1, y1, x2, y2, r);
  rr.NormalizeRadius();
  // Corners are stored as line segments flattened at scale 1, so a later transform enlarges those
  // segments without refining them.
  rr.SetApproximationScale(1);
  rr.Rewind(0);
  double x = 0;
  double y = 0;
  bool first = true;
  for (basics::PathCommand cmd; !basics::IsStop(cmd = rr.Vertex(x, y));) {
    if (basics::IsVertex(cmd)) {
      if (first) {
        path_.MoveTo(x, y);
        first = false;
      } else {
        path_.LineTo(x, y);
      }
    } else if (basics::IsEndPoly(cmd)) {
      path_.EndPoly(basics::kPathFlagsClose);
    }
  }
  hasLastCtrl_ = false;
}

void Engine2D::UpdateApproximationScale() {
  double x1 = 0, y1 = 0, x2 = 1, y2 = 1;
  transform_.Transform(x1, y1);
  transform_.Transform(x2, y2);
  // The unit diagonal has length sqrt(2), so identity gives 1 and a uniform scale of 3 gives 3.
  // Translation cancels out in the distance.
  const double s = basics::CalcDistance(x1, y1, x2, y2) / std::sqrt(2.0);
  convCurve_.SetApproximationScale(s);
  convStroke_.SetApproximationScale(s);
}

void Engine2D::DrawPath(DrawPathFlag flag) {
  UpdateApproximationScale();
  switch (flag) {
    case DrawPathFlag::kFillOnly:
      Fill(fillColor_);
      break;
    case DrawPathFlag::kStrokeOnly:
      Stroke();
      break;
    case DrawPathFlag::kFillAndStroke:
      // The fill goes first so that the inner half of the stroke stays visible on top of it.
      Fill(fillColor_);
      Stroke();
      break;
    case DrawPathFlag::kFillWithLineColor:
      Fill(lineColor_);
      break;
  }
}

void Engine2D::Fill(Color c) {
  if (!ready_) return;
  rasterizer_.Reset();
  rasterizer_.SetFillingRule(evenOddFlag_ ? rasterizer::FillingRule::kFillEvenOdd
                                          : rasterizer::FillingRule::kFillNonZero);
  rasterizer_.AddPath(fillTrans_);
  Render(c);
}

void Engine2D::Stroke() {
  if (!ready_) return;
  rasterizer_.Reset();
  // A stroke outline can overlap itself, and even-odd would turn those overlaps into holes, so
  // evenOddFlag_ is not used here.
  rasterizer_.SetFillingRule(rasterizer::FillingRule::kFillNonZero);
  convStroke_.SetWidth(lineWidth_);
  convStroke_.SetLineCap(lineCap_);
  convStroke_.SetLineJoin(lineJoin_);
  // The outline is generated before the transform is applied, so the line width scales with the
  // shape.
  rasterizer_.AddPath(strokeTrans_);
  Render(lineColor_);
}

void Engine2D::Render(Color c) {
  const unsigned m = unsigned(uint8_t(std::clamp(255.0 * masterAlpha_, 0.0, 255.0)));
  // Only alpha is scaled, because the pixels hold plain colour. Alpha 128 with masterAlpha_ 0.5
  // gives m = 127 and 128 * 127 / 255 = 63.
  const Color eff{c.r, c.g, c.b, uint8_t(unsigned(c.a) * m / 255)};
  if (highPrecisionPlainBlend_) {
    renderer::RendererScanlineAASolid<renderer::RendererBase<PixFmtFixed>> ren(&renBaseFixed_);
    ren.SetColor(eff);
    renderer::RenderScanlines(rasterizer_, scanline_, ren);
  } else {
    renderer::RendererScanlineAASolid<renderer::RendererBase<PixFmt>> ren(&renBase_);
    ren.SetColor(eff);
    renderer::RenderScanlines(rasterizer_, scanline_, ren);
  }
}

}  // namespace gfx::engine2d
