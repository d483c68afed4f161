// The drawing engine behind the context: path, converters, rasterizer,
// scanline and renderers, all owned and reused for every drawing.
//
// Pipeline: path -> curve converter -> (stroke generator) -> affine transform
// -> rasterizer -> scanline -> solid renderer -> clipping base renderer ->
// plain-alpha RGBA pixel format.
//
// Only the parts the panel canvas reaches are built: solid colours, the
// identity transform in practice, BlendAlpha. Gradients, images, text, dashes
// and other blend modes are not part of this engine.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "gfx/basics/basics.h"
#include "gfx/buffer/rendering_buffer.h"
#include "gfx/conv/conv_curve.h"
#include "gfx/conv/conv_stroke.h"
#include "gfx/conv/conv_transform.h"
#include "gfx/path/path_storage.h"
#include "gfx/pixfmt/color.h"
#include "gfx/pixfmt/pixfmt_rgba.h"
#include "gfx/rasterizer/rasterizer.h"
#include "gfx/renderer/renderer_base.h"
#include "gfx/scanline/scanline_u8.h"
#include "gfx/transform/trans_affine.h"

namespace gfx::engine2d {

using Color = color::RGBA8;  // 4 bytes: R, G, B, A

enum class DrawPathFlag {
  kFillOnly = 0,
  kStrokeOnly = 1,
  kFillAndStroke = 2,
  kFillWithLineColor = 3
};
enum class Direction { kCw = 0, kCcw = 1 };
enum class BlendMode { kBlendAlpha = 0 };

struct RectD {
  double x1 = 0;
  double y1 = 0;
  double x2 = 0;
  double y2 = 0;
};

class Engine2D {
 public:
  // [main thread] everything below runs on the thread that paints.
  Engine2D();
  Engine2D(const Engine2D&) = delete;
  Engine2D& operator=(const Engine2D&) = delete;

  void SetHighPrecisionPlainBlend(bool on) { highPrecisionPlainBlend_ = on; }
  bool HighPrecisionPlainBlend() const { return highPrecisionPlainBlend_; }

  // Draws into the bytes from now on and resets the drawing state (colours,
  // width, caps and joins, clip box, alpha, gamma, transform). A width or
  // height <= 0 makes every later drawing a no-op.
  void Attach(std::span<uint8_t> buf, int width, int height, int stride);

  void ClipBox(double x1, double y1, double x2, double y2);
  RectD GetClipBox() const { return clipBox_; }
  // Every pixel becomes c exactly, whatever the clip box; the path is emptied.
  void ClearAll(Color c);

  void FillColor(Color c);
  void LineColor(Color c);
  Color GetFillColor() const { return fillColor_; }
  Color GetLineColor() const { return lineColor_; }
  void LineWidth(double w);
  double GetLineWidth() const { return lineWidth_; }
  void LineCap(basics::LineCap cap);
  void LineJoin(basics::LineJoin join);
  basics::LineCap GetLineCap() const { return lineCap_; }
  basics::LineJoin GetLineJoin() const { return lineJoin_; }
  void FillEvenOdd(bool evenOdd) { evenOddFlag_ = evenOdd; }
  bool GetFillEvenOdd() const { return evenOddFlag_; }
  void MasterAlpha(double a);
  double GetMasterAlpha() const { return masterAlpha_; }
  void AntiAliasGamma(double g);
  double GetAntiAliasGamma() const { return antiAliasGamma_; }
  void AntiAliasOff(bool off);
  void SetTransform(const transform::TransAffine& t) { transform_ = t; }
  const transform::TransAffine& GetTransform() const { return transform_; }

  void ResetPath();
  void MoveTo(double x, double y);
  void LineTo(double x, double y);
  void ClosePolygon();
  void AddEllipse(double cx, double cy, double rx, double ry, Direction dir);
  // The rounded rectangle (x1, y1)-(x2, y2) with radius r, radii normalized.
  void AddRoundedRect(double x1, double y1, double x2, double y2, double r);
  const path::PathBase& Path() const { return path_; }

  void DrawPath(DrawPathFlag flag = DrawPathFlag::kFillAndStroke);

  const rasterizer::RasterizerScanlineAA& Rasterizer() const { return rasterizer_; }

 private:
  using PathSource = path::PathStorageStlVertexSourceAdapter;
  using CurveConv = conv::ConvCurve<PathSource>;
  using StrokeConv = conv::ConvStroke<CurveConv>;
  using PixFmt = pixfmt::PixFmtRGBA32Plain;
  using PixFmtFixed = pixfmt::PixFmtRGBA32PlainFixed;

  void UpdateApproximationScale();
  void UpdateRasterizerGamma();
  void Fill(Color c);
  void Stroke();
  void Render(Color c);

  buffer::RenderingBuffer rbuf_;
  RectD clipBox_;
  BlendMode blendMode_ = BlendMode::kBlendAlpha;
  scanline::ScanlineU8 scanline_;
  rasterizer::RasterizerScanlineAA rasterizer_;
  PixFmt pixfmt_;
  renderer::RendererBase<PixFmt> renBase_;
  PixFmtFixed pixfmtFixed_;
  renderer::RendererBase<PixFmtFixed> renBaseFixed_;
  bool ready_ = false;  // attached to a buffer with pixels
  double masterAlpha_ = 1;
  double antiAliasGamma_ = 1;
  bool antiAliasOff_ = false;
  bool highPrecisionPlainBlend_ = false;
  Color fillColor_{255, 255, 255, 255};
  Color lineColor_{0, 0, 0, 255};
  int fillGradientFlag_ = 0;
  int lineGradientFlag_ = 0;
  basics::LineCap lineCap_ = basics::LineCap::kRoundCap;
  basics::LineJoin lineJoin_ = basics::LineJoin::kRoundJoin;
  double lineWidth_ = 1;
  bool evenOddFlag_ = false;
  path::PathBase path_;
  PathSource pathSource_{&path_};
  transform::TransAffine transform_;
  CurveConv convCurve_{&pathSource_};
  StrokeConv convStroke_{&convCurve_};
  conv::ConvTransform<CurveConv> fillTrans_{&convCurve_, &transform_};
  conv::ConvTransform<StrokeConv> strokeTrans_{&convStroke_, &transform_};
  bool hasLastCtrl_ = false;
};

}  // namespace gfx::engine2d
