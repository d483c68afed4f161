// The solid-colour scanline renderer and the loop that drives rasterizer,
// scanline and renderer.
#pragma once

#include "gfx/pixfmt/color.h"

namespace gfx::renderer {

template <class BaseRenderer>
class RendererScanlineAASolid {
 public:
  using Color = color::RGBA8;

  RendererScanlineAASolid() = default;
  explicit RendererScanlineAASolid(BaseRenderer* ren) : baseRenderer_(ren) {}
  void Attach(BaseRenderer* ren) { baseRenderer_ = ren; }

  void SetColor(const Color& c) { color_ = c; }
  const Color& GetColor() const { return color_; }
  void Prepare() {}

  template <class Scanline>
  void Render(const Scanline& sl) {
    const int y = sl.Y();
    for (const auto& span : sl.Spans()) {
      if (span.len > 0) {
        baseRenderer_->BlendSolidHspan(span.x, y, span.len, color_, span.covers);
      } else {
        baseRenderer_->BlendHline(span.x, y, span.x - span.len - 1, color_, span.covers[0]);
      }
    }
  }

 private:
  BaseRenderer* baseRenderer_ = nullptr;
  Color color_;
};

// Sweeps every scanline of the rasterizer's current shape into the renderer.
template <class Rasterizer, class Scanline, class Renderer>
void RenderScanlines(Rasterizer& ras, Scanline& sl, Renderer& ren) {
  if (!ras.RewindScanlines()) return;
  sl.Reset(int(ras.MinX()), int(ras.MaxX()));
  ren.Prepare();
  while (ras.SweepScanline(sl)) ren.Render(sl);
}

}  // namespace gfx::renderer
