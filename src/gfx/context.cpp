/*
 * Forwards drawing calls to the vector engine, converting colours and turning sizes into corner
 * coordinates on the way. A Context uses the wrapper for simple state and Impl() for shapes and
 * DrawPath, so both routes act on one engine object and one path. Its constructor attaches the
 * image's bytes and sets the starting colours and line width before anything is drawn.
 */
#include "gfx/context.h"

#include "gfx/engine2d/engine2d.h"

namespace gfx {
namespace {

color::RGBA8 ToRgbA8(Color c) {
  return color::RGBA8{c.r, c.g, c.b, c.a};
}

}  // namespace

Image::Image(std::span<uint8_t> data, int width, int height, int stride)
    : renBuf_(data, width, height, stride), data_(data), width_(width), height_(height) {}

Image NewImage(std::span<uint8_t> buffer, int width, int height, int stride) {
  return Image(buffer, width, height, stride);
}

// ---- Engine2D wrapper ----

Engine2D::Engine2D() : impl_(std::make_unique<engine2d::Engine2D>()) {}
// Defaulted here because unique_ptr needs the complete engine type to delete it, and the header
// only forward-declares that type.
Engine2D::~Engine2D() = default;
// The moved-from wrapper keeps a null impl_, so its forwarding calls must not be used until
// another wrapper is assigned to it.
Engine2D::Engine2D(Engine2D&&) noexcept = default;
Engine2D& Engine2D::operator=(Engine2D&&) noexcept = default;

void Engine2D::Attach(std::span<uint8_t> buffer, int width, int height, int stride) {
  impl_->Attach(buffer, width, height, stride);
  attachedBuffer_ = buffer;
  attachedWidth_ = width;
  attachedHeight_ = height;
  attachedStride_ = stride;
}

void Engine2D::ClearAll(Color c) {
  impl_->ClearAll(ToRgbA8(c));
}
void Engine2D::ResetPath() {
  impl_->ResetPath();
}
void Engine2D::MoveTo(double x, double y) {
  impl_->MoveTo(x, y);
}
void Engine2D::LineTo(double x, double y) {
  impl_->LineTo(x, y);
}
void Engine2D::ClipBox(double x1, double y1, double x2, double y2) {
  impl_->ClipBox(x1, y1, x2, y2);
}
void Engine2D::FillColor(Color c) {
  impl_->FillColor(ToRgbA8(c));
}
void Engine2D::LineColor(Color c) {
  impl_->LineColor(ToRgbA8(c));
}
void Engine2D::LineWidth(double w) {
  impl_->LineWidth(w);
}

// ---- Context ----

Context::Context(const Image& image, ContextOptions options)
    : image_(image), width_(image.Width()), height_(image.Height()) {
  engine2d_.Impl().SetHighPrecisionPlainBlend(options.highPrecisionPlainBlend);
  engine2d_.Attach(image.Data(), image.Width(), image.Height(), image.Stride());
  engine2d_.FillColor(kBlack);
  engine2d_.LineColor(kBlack);
  SetLineWidth(1);
}

std::unique_ptr<Context> NewContextForImage(const Image* image) {
  return NewContextForImageWithOptions(image, ContextOptions{});
}

std::unique_ptr<Context> NewContextForImageWithOptions(const Image* image, ContextOptions options) {
  if (image == nullptr) return nullptr;
  // The context keeps its own copy of the view, so the Image object may go away, but the pixel
  // bytes must outlive the context.
  return std::make_unique<Context>(*image, options);
}

void Context::Clear(Color c) {
  engine2d_.ClearAll(c);
}

void Context::SetColor(Color c) {
  // This also replaces a colour from SetStrokeColor, so a separate stroke colour has to be set
  // after this call.
  engine2d_.FillColor(c);
  engine2d_.LineColor(c);
}

void Context::SetStrokeColor(Color c) {
  engine2d_.LineColor(c);
}

void Context::SetLineWidth(double w) {
  // Kept in step with the engine for LineWidth(); a width set through GetEngine2D() does not reach
  // this field.
  lineWidth_ = w;
  engine2d_.LineWidth(w);
}

void Context::BeginPath() {
  engine2d_.ResetPath();
}
void Context::MoveTo(double x, double y) {
  engine2d_.MoveTo(x, y);
}
void Context::LineTo(double x, double y) {
  engine2d_.LineTo(x, y);
}

void Context::Stroke() {
  engine2d_.Impl().DrawPath(engine2d::DrawPathFlag::kStrokeOnly);
}

void Context::FillRectangle(double x, double y, double w, double h) {
  engine2d::Engine2D& e = engine2d_.Impl();
  e.ResetPath();
  // For x 10, y 20, w 30, h 5 the corners are (10,20), (40,20), (40,25) and (10,25).
  e.MoveTo(x, y);
  e.LineTo(x + w, y);
  e.LineTo(x + w, y + h);
  e.LineTo(x, y + h);
  e.ClosePolygon();
  e.DrawPath(engine2d::DrawPathFlag::kFillOnly);
}

void Context::FillRoundedRectangle(double x, double y, double w, double h, double r) {
  engine2d::Engine2D& e = engine2d_.Impl();
  e.ResetPath();
  e.AddRoundedRect(x, y, x + w, y + h, r);
  e.DrawPath(engine2d::DrawPathFlag::kFillOnly);
}

void Context::FillCircle(double cx, double cy, double r) {
  engine2d::Engine2D& e = engine2d_.Impl();
  e.ResetPath();
  e.AddEllipse(cx, cy, r, r, engine2d::Direction::kCcw);
  e.DrawPath(engine2d::DrawPathFlag::kFillOnly);
}

}  // namespace gfx
