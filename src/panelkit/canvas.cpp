#include "panelkit/canvas.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <stdexcept>

#include "fontstore/fontstore.h"

namespace velkin::panelkit {

namespace {

// An arc of absurd length (a huge radius) is capped rather than allowed to
// allocate without bound; at 1.5 units per segment this is far beyond any frame.
constexpr double kMaxArcSegments = 1 << 20;

// The toolkit's own pair of fonts, parsed once from the font store's files.
const fontstore::Fonts& Fonts() {
  static const Result<fontstore::Fonts> parsed =
      fontstore::ParseFonts(fontstore::LiberationSansRegular(), fontstore::LiberationSansBold());
  if (!parsed) throw std::runtime_error(parsed.error().Message());
  return *parsed;
}

// Keys compare by their bits: a size that is NaN still finds its face again
// instead of adding a new one on every call.
bool SameKey(const FaceKey& a, double size, bool bold) {
  return a.bold == bold && std::bit_cast<uint64_t>(a.size) == std::bit_cast<uint64_t>(size);
}

using FaceList = std::vector<std::pair<FaceKey, std::unique_ptr<fontstore::Face>>>;

fontstore::Face& Lookup(FaceList& faces, double size, bool bold, double pixels) {
  for (auto& [key, face] : faces) {
    if (SameKey(key, size, bold)) return *face;
  }
  faces.emplace_back(FaceKey{size, bold}, NewFace(pixels, bold));
  return *faces.back().second;
}

struct MeasureCache {
  std::mutex mu;
  FaceList faces;
};

MeasureCache& Measure() {
  static MeasureCache cache;
  return cache;
}

gfx::Color Opaque(Color c) {
  return {c.r, c.g, c.b, 255};
}

// Rounds halves away from zero into a 64-bit integer; false when v is not a
// finite value that fits a 26.6 coordinate.
bool RoundFixed(double v, int64_t& out) {
  const double r = std::round(v);
  if (!(std::fabs(r) <= static_cast<double>(std::numeric_limits<int32_t>::max()))) return false;
  out = static_cast<int64_t>(r);
  return true;
}

}  // namespace

std::unique_ptr<fontstore::Face> NewFace(double size, bool bold) {
  const fontstore::Fonts& f = Fonts();
  const double fixed = 0.5 + size * 72 * 64 / 72;
  fontstore::Fixed size26 = 0;  // degenerate sizes give a face that draws nothing
  if (fixed >= 1 && fixed < static_cast<double>(std::numeric_limits<int32_t>::max())) {
    size26 = static_cast<fontstore::Fixed>(fixed);
  }
  return std::make_unique<fontstore::Face>(bold ? f.bold : f.regular, size26);
}

void Canvas::Target(image::RGBA& img, double scale) {
  // NaN never equals anything, so a NaN on either side starts over.
  if (!(scale == scale_) || !haveFaces_) {
    faces_.clear();
    haveFaces_ = true;
  }
  if (&img != img_ || ctx_ == nullptr || img.pix.data() != attachedPix_ ||
      !(img.rect == attachedRect_) || img.stride != attachedStride_) {
    gfxImage_ =
        gfx::NewImage(std::span<uint8_t>(img.pix), img.rect.Dx(), img.rect.Dy(), img.stride);
    ctx_ = gfx::NewContextForImageWithOptions(&gfxImage_, gfx::ContextOptions{false});
    attachedPix_ = img.pix.data();
    attachedRect_ = img.rect;
    attachedStride_ = img.stride;
  }
  img_ = &img;
  scale_ = scale;
}

void Canvas::FillColors(Color ink) {
  ctx_->SetColor(Opaque(ink));
}

void Canvas::Clear(Color ink) {
  if (ctx_ == nullptr) return;
  ctx_->Clear(Opaque(ink));
}

void Canvas::Fill(Rect r, Color ink) {
  if (ctx_ == nullptr) return;
  FillColors(ink);
  ctx_->FillRectangle(r.x * scale_, r.y * scale_, r.w * scale_, r.h * scale_);
}

void Canvas::Round(Rect r, double radius, Color ink) {
  if (ctx_ == nullptr) return;
  FillColors(ink);
  ctx_->FillRoundedRectangle(r.x * scale_, r.y * scale_, r.w * scale_, r.h * scale_,
                             radius * scale_);
}

void Canvas::Box(Rect r, double radius, Color ink, Color border) {
  Round(r, radius, border);
  Round(Rect{r.x + 1, r.y + 1, r.w - 2, r.h - 2}, radius - 1, ink);
}

void Canvas::Disc(double x, double y, double radius, Color ink) {
  if (ctx_ == nullptr) return;
  FillColors(ink);
  ctx_->FillCircle(x * scale_, y * scale_, radius * scale_);
}

void Canvas::Line(std::span<const Point> points, double width, Color ink) {
  if (ctx_ == nullptr) return;
  ctx_->SetStrokeColor(Opaque(ink));
  ctx_->SetLineWidth(width * scale_);
  ctx_->BeginPath();
  if (points.empty()) return;
  ctx_->MoveTo(points[0].x * scale_, points[0].y * scale_);
  for (size_t i = 1; i < points.size(); ++i) {
    ctx_->LineTo(points[i].x * scale_, points[i].y * scale_);
  }
  ctx_->Stroke();
}

void ArcPoints(double x, double y, double radius, double from, double to, std::vector<Point>& out) {
  out.clear();
  const double segments = std::ceil(std::fabs(to - from) * radius / 1.5);
  // A negative radius, NaN or infinity describes no arc.
  if (!(segments >= 0) || std::isinf(segments)) return;
  const int n = static_cast<int>(std::min(segments, kMaxArcSegments));
  for (int i = 0; i <= n + 2; ++i) {
    const double a = from + i * (to - from) / (n + 2);
    out.push_back({x + radius * std::cos(a), y + radius * std::sin(a)});
  }
}

void Canvas::Arc(double x, double y, double radius, double from, double to, double width,
                 Color ink) {
  ArcPoints(x, y, radius, from, to, arcPoints_);
  if (arcPoints_.empty()) return;
  Line(arcPoints_, width, ink);
}

fontstore::Face& Canvas::FaceFor(double size, bool bold) {
  return Lookup(faces_, size, bold, scale_ * size);
}

const fontstore::Face* Canvas::Face(double size, bool bold) const {
  for (const auto& [key, f] : faces_) {
    if (SameKey(key, size, bold)) return f.get();
  }
  return nullptr;
}

void Canvas::Text(double x, double y, double size, bool bold, Align a, Color ink,
                  std::string_view s) {
  DrawText(x, y, size, bold, a, ink, s, nullptr);
}

void Canvas::Text(double x, double y, double size, bool bold, Align a, Color ink,
                  std::string_view s, Rect clip) {
  if (img_ == nullptr) return;
  // Whole pixels inside the clip, in the image's own coordinates.
  const double cx0 = std::ceil(clip.x * scale_), cy0 = std::ceil(clip.y * scale_);
  const double cx1 = std::floor((clip.x + clip.w) * scale_);
  const double cy1 = std::floor((clip.y + clip.h) * scale_);
  if (!(cx0 < cx1 && cy0 < cy1)) return;
  const auto edge = [](double v, int offset) {
    return static_cast<int>(std::clamp(v, -1e9, 1e9)) + offset;
  };
  const image::Rectangle pixels{{edge(cx0, img_->rect.min.x), edge(cy0, img_->rect.min.y)},
                                {edge(cx1, img_->rect.min.x), edge(cy1, img_->rect.min.y)}};
  DrawText(x, y, size, bold, a, ink, s, &pixels);
}

void Canvas::DrawText(double x, double y, double size, bool bold, Align a, Color ink,
                      std::string_view s, const image::Rectangle* clip) {
  if (img_ == nullptr) return;
  fontstore::Face& f = FaceFor(size, bold);
  int64_t pen = 0;
  int64_t row = 0;
  if (!RoundFixed(x * scale_ * 64, pen) || !RoundFixed(y * scale_, row)) return;
  const int64_t width = f.Advance(s);
  if (a == kAlignCenter) {
    pen -= width / 2;
  } else if (a == kAlignRight) {
    pen -= width;
  }
  // Snap the pen to the nearest whole pixel; the baseline lies on a pixel row.
  int64_t px = (pen + 32) & ~int64_t{63};
  int64_t py = row * 64;
  // Glyphs are placed in the image's own coordinates; shapes count from its
  // first pixel. Shift so both agree when the image does not start at (0, 0).
  px += int64_t{img_->rect.min.x} * 64;
  py += int64_t{img_->rect.min.y} * 64;
  constexpr int64_t kLo = std::numeric_limits<int32_t>::min();
  constexpr int64_t kHi = std::numeric_limits<int32_t>::max();
  if (px < kLo || px > kHi || py < kLo || py > kHi) return;
  const auto fx = static_cast<fontstore::Fixed>(px), fy = static_cast<fontstore::Fixed>(py);
  if (clip != nullptr) {
    f.Draw(*img_, fx, fy, ink, s, *clip);
  } else {
    f.Draw(*img_, fx, fy, ink, s);
  }
}

double Canvas::TextWidth(double size, bool bold, std::string_view s) {
  MeasureCache& m = Measure();
  std::lock_guard lock(m.mu);
  fontstore::Face& f = Lookup(m.faces, size, bold, size);
  return f.Advance(s) / 64.0;
}

}  // namespace velkin::panelkit
