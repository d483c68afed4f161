// The drawing context: the vector engine's entry point for the panel canvas.
//
// An Image wraps caller-owned RGBA bytes (8 bits per channel, rows top to
// bottom for a positive stride); a Context draws into one image with a
// persistent colour, line width and path. Coordinates are pixels, x to the
// right, y downwards, pixel centres at half-integers. [main thread] All calls run
// on the painting thread; a context is used by one thread at a time.
// After the first frame, drawing reuses every buffer and allocates nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "gfx/buffer/rendering_buffer.h"

namespace gfx {

namespace engine2d {
class Engine2D;
}

struct Color {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  uint8_t a = 0;

  friend bool operator==(const Color&, const Color&) = default;
};

inline constexpr Color kBlack{0, 0, 0, 255};
inline constexpr Color kWhite{255, 255, 255, 255};

// A view of caller-owned pixels; copying an Image copies the view, not the bytes.
class Image {
 public:
  Image() = default;
  Image(std::span<uint8_t> data, int width, int height, int stride);

  std::span<uint8_t> Data() const { return data_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Stride() const { return renBuf_.Stride(); }
  const buffer::RenderingBuffer& RenBuf() const { return renBuf_; }

 private:
  buffer::RenderingBuffer renBuf_;
  std::span<uint8_t> data_;
  int width_ = 0;
  int height_ = 0;
};

// Wraps the bytes without copying; a negative stride addresses rows bottom-up.
Image NewImage(std::span<uint8_t> buffer, int width, int height, int stride);

struct ContextOptions {
  // false: the plain blender; true: its higher-precision variant.
  bool highPrecisionPlainBlend = false;
};

// Thin wrapper over the engine that remembers what it is attached to.
class Engine2D {
 public:
  Engine2D();
  ~Engine2D();
  Engine2D(Engine2D&&) noexcept;
  Engine2D& operator=(Engine2D&&) noexcept;

  void Attach(std::span<uint8_t> buffer, int width, int height, int stride);

  void ClearAll(Color c);  // every pixel becomes c, unclipped; empties the path
  void ResetPath();
  void MoveTo(double x, double y);
  void LineTo(double x, double y);
  void ClipBox(double x1, double y1, double x2, double y2);
  void FillColor(Color c);
  void LineColor(Color c);
  void LineWidth(double w);

  // The engine, for operations the wrapper does not forward (DrawPath, AddEllipse, ...).
  engine2d::Engine2D& Impl() { return *impl_; }
  const engine2d::Engine2D& Impl() const { return *impl_; }

  std::span<uint8_t> AttachedBuffer() const { return attachedBuffer_; }
  int AttachedWidth() const { return attachedWidth_; }
  int AttachedHeight() const { return attachedHeight_; }
  int AttachedStride() const { return attachedStride_; }

 private:
  std::unique_ptr<engine2d::Engine2D> impl_;
  std::span<uint8_t> attachedBuffer_;
  int attachedWidth_ = 0;
  int attachedHeight_ = 0;
  int attachedStride_ = 0;
};

class Context {
 public:
  // Use NewContextForImage; public for std::make_unique.
  Context(const Image& image, ContextOptions options);

  int Width() const { return width_; }
  int Height() const { return height_; }

  // Every pixel of the buffer becomes c exactly, ignoring any clip box; empties the path.
  void Clear(Color c);
  void SetColor(Color c);        // fill and stroke colour
  void SetStrokeColor(Color c);  // stroke colour only
  void SetLineWidth(double w);

  void BeginPath();  // empties the path
  void MoveTo(double x, double y);
  void LineTo(double x, double y);
  // Strokes the current path with round caps and joins; the path remains.
  void Stroke();

  // The filled shapes replace the current path with their own outline.
  void FillRectangle(double x, double y, double w, double h);
  void FillRoundedRectangle(double x, double y, double w, double h, double r);
  void FillCircle(double cx, double cy, double r);

  Engine2D& GetEngine2D() { return engine2d_; }
  const Image& GetImage() const { return image_; }
  double LineWidth() const { return lineWidth_; }

 private:
  Engine2D engine2d_;
  Image image_;
  int width_ = 0;
  int height_ = 0;
  double lineWidth_ = 1;
};

// Returns nullptr for a missing image.
std::unique_ptr<Context> NewContextForImage(const Image* image);
std::unique_ptr<Context> NewContextForImageWithOptions(const Image* image, ContextOptions options);

}  // namespace gfx
