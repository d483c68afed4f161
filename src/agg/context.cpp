/*
 * Offers a small drawing interface over the agg2d engine. A Context draws through its Agg2D
 * wrapper, which owns the engine and converts colors for it. Outlines are built with BeginPath,
 * MoveTo and LineTo and drawn by Stroke, while the Fill methods build and draw a path in one call.
 * Both use the engine's one current path, so a Fill call between BeginPath and Stroke discards the
 * outline begun.
 */
#include "agg/context.h"

#include "agg/agg2d/agg2d.h"

namespace agg {
namespace {

color::RGBA8 ToRgbA8(Color c) {
  return color::RGBA8{c.r, c.g, c.b, c.a};
}

}  // namespace

// A span owns nothing, so the caller's pixel buffer must outlive the image and any context drawing
// on it.
Image::Image(std::span<uint8_t> data, int width, int height, int stride)
    : renBuf_(data, width, height, stride), data_(data), width_(width), height_(height) {}

Image NewImage(std::span<uint8_t> buffer, int width, int height, int stride) {
  return Image(buffer, width, height, stride);
}

// ---- Agg2D wrapper ----

Agg2D::Agg2D() : impl_(std::make_unique<agg2d::Agg2D>()) {}
// Destroying the unique_ptr needs the complete engine type, which is included here.
Agg2D::~Agg2D() = default;
// Leaves the source with a null impl_, so it must be assigned again before its next drawing call.
Agg2D::Agg2D(Agg2D&&) noexcept = default;
Agg2D& Agg2D::operator=(Agg2D&&) noexcept = default;

void Agg2D::Attach(std::span<uint8_t> buffer, int width, int height, int stride) {
  impl_->Attach(buffer, width, height, stride);
  attachedBuffer_ = buffer;
  attachedWidth_ = width;
  attachedHeight_ = height;
  attachedStride_ = stride;
}

void Agg2D::ClearAll(Color c) {
  impl_->ClearAll(ToRgbA8(c));
}
void Agg2D::ResetPath() {
  impl_->ResetPath();
}
void Agg2D::MoveTo(double x, double y) {
  impl_->MoveTo(x, y);
}
void Agg2D::LineTo(double x, double y) {
  impl_->LineTo(x, y);
}
void Agg2D::ClipBox(double x1, double y1, double x2, double y2) {
  impl_->ClipBox(x1, y1, x2, y2);
}
void Agg2D::FillColor(Color c) {
  impl_->FillColor(ToRgbA8(c));
}
void Agg2D::LineColor(Color c) {
  impl_->LineColor(ToRgbA8(c));
}
void Agg2D::LineWidth(double w) {
  impl_->LineWidth(w);
}

// ---- Context ----

Context::Context(const Image& image, ContextOptions options)
    : image_(image), width_(image.Width()), height_(image.Height()) {
  agg2d_.Impl().SetHighPrecisionPlainBlend(options.highPrecisionPlainBlend);
  agg2d_.Attach(image.Data(), image.Width(), image.Height(), image.Stride());
  agg2d_.FillColor(kBlack);
  agg2d_.LineColor(kBlack);
  // Goes through the setter so that lineWidth_ and the engine's width agree from the start.
  SetLineWidth(1);
}

std::unique_ptr<Context> NewContextForImage(const Image* image) {
  return NewContextForImageWithOptions(image, ContextOptions{});
}

std::unique_ptr<Context> NewContextForImageWithOptions(const Image* image, ContextOptions options) {
  // A null image gives a null context, which callers must check for.
  if (image == nullptr) return nullptr;
  return std::make_unique<Context>(*image, options);
}

void Context::Clear(Color c) {
  agg2d_.ClearAll(c);
}

// Sets both colors, so a separate stroke color has to be set after this call, not before.
void Context::SetColor(Color c) {
  agg2d_.FillColor(c);
  agg2d_.LineColor(c);
}

void Context::SetStrokeColor(Color c) {
  agg2d_.LineColor(c);
}

void Context::SetLineWidth(double w) {
  lineWidth_ = w;
  agg2d_.LineWidth(w);
}

void Context::BeginPath() {
  agg2d_.ResetPath();
}
void Context::MoveTo(double x, double y) {
  agg2d_.MoveTo(x, y);
}
void Context::LineTo(double x, double y) {
  agg2d_.LineTo(x, y);
}

void Context::Stroke() {
  agg2d_.Impl().DrawPath(agg2d::DrawPathFlag::kStrokeOnly);
}

// Walks the corners in order: x 10, y 20, w 30, h 5 gives (10,20), (40,20), (40,25), (10,25), then
// closes.
void Context::FillRectangle(double x, double y, double w, double h) {
  agg2d::Agg2D& e = agg2d_.Impl();
  e.ResetPath();
  e.MoveTo(x, y);
  e.LineTo(x + w, y);
  e.LineTo(x + w, y + h);
  e.LineTo(x, y + h);
  e.ClosePolygon();
  e.DrawPath(agg2d::DrawPathFlag::kFillOnly);
}

void Context::FillRoundedRectangle(double x, double y, double w, double h, double r) {
  agg2d::Agg2D& e = agg2d_.Impl();
  e.ResetPath();
  // The engine takes two opposite corners here, not a width and height.
  e.AddRoundedRect(x, y, x + w, y + h, r);
  e.DrawPath(agg2d::DrawPathFlag::kFillOnly);
}

void Context::FillCircle(double cx, double cy, double r) {
  agg2d::Agg2D& e = agg2d_.Impl();
  e.ResetPath();
  e.AddEllipse(cx, cy, r, r, agg2d::Direction::kCcw);
  e.DrawPath(agg2d::DrawPathFlag::kFillOnly);
}

}  // namespace agg
