#include "panelkit/canvas.h"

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
const fontstore::Fonts& fonts() {
  static const Result<fontstore::Fonts> parsed =
      fontstore::parseFonts(fontstore::LiberationSansRegular(), fontstore::LiberationSansBold());
  if (!parsed) throw std::runtime_error(parsed.error().Message());
  return *parsed;
}

// Keys compare by their bits: a size that is NaN still finds its face again
// instead of adding a new one on every call.
bool sameKey(const faceKey& a, double size, bool bold) {
  return a.bold == bold && std::bit_cast<uint64_t>(a.size) == std::bit_cast<uint64_t>(size);
}

using FaceList = std::vector<std::pair<faceKey, std::unique_ptr<fontstore::Face>>>;

fontstore::Face& lookup(FaceList& faces, double size, bool bold, double pixels) {
  for (auto& [key, face] : faces) {
    if (sameKey(key, size, bold)) return *face;
  }
  faces.emplace_back(faceKey{size, bold}, newFace(pixels, bold));
  return *faces.back().second;
}

struct measureCache {
  std::mutex mu;
  FaceList faces;
};

measureCache& measure() {
  static measureCache cache;
  return cache;
}

agg::Color opaque(Color c) {
  return {c.R, c.G, c.B, 255};
}

// Rounds halves away from zero into a 64-bit integer; false when v is not a
// finite value that fits a 26.6 coordinate.
bool roundFixed(double v, int64_t& out) {
  const double r = std::round(v);
  if (!(std::fabs(r) <= static_cast<double>(std::numeric_limits<int32_t>::max()))) return false;
  out = static_cast<int64_t>(r);
  return true;
}

}  // namespace

std::unique_ptr<fontstore::Face> newFace(double size, bool bold) {
  const fontstore::Fonts& f = fonts();
  const double fixed = 0.5 + size * 72 * 64 / 72;
  fontstore::Fixed size26 = 0;  // degenerate sizes give a face that draws nothing
  if (fixed >= 1 && fixed < static_cast<double>(std::numeric_limits<int32_t>::max())) {
    size26 = static_cast<fontstore::Fixed>(fixed);
  }
  return std::make_unique<fontstore::Face>(bold ? f.bold : f.regular, size26);
}

void canvas::target(image::RGBA& img, double scale) {
  // NaN never equals anything, so a NaN on either side starts over.
  if (!(scale == scale_) || !haveFaces_) {
    faces_.clear();
    haveFaces_ = true;
  }
  if (&img != img_ || ctx_ == nullptr || img.Pix.data() != attachedPix_ ||
      !(img.Rect == attachedRect_) || img.Stride != attachedStride_) {
    aggImage_ =
        agg::NewImage(std::span<uint8_t>(img.Pix), img.Rect.Dx(), img.Rect.Dy(), img.Stride);
    ctx_ = agg::NewContextForImageWithOptions(&aggImage_, agg::ContextOptions{false});
    attachedPix_ = img.Pix.data();
    attachedRect_ = img.Rect;
    attachedStride_ = img.Stride;
  }
  img_ = &img;
  scale_ = scale;
}

void canvas::fillColors(Color ink) {
  ctx_->SetColor(opaque(ink));
}

void canvas::clear(Color ink) {
  if (ctx_ == nullptr) return;
  ctx_->Clear(opaque(ink));
}

void canvas::fill(rect r, Color ink) {
  if (ctx_ == nullptr) return;
  fillColors(ink);
  ctx_->FillRectangle(r.x * scale_, r.y * scale_, r.w * scale_, r.h * scale_);
}

void canvas::round(rect r, double radius, Color ink) {
  if (ctx_ == nullptr) return;
  fillColors(ink);
  ctx_->FillRoundedRectangle(r.x * scale_, r.y * scale_, r.w * scale_, r.h * scale_,
                             radius * scale_);
}

void canvas::box(rect r, double radius, Color ink, Color border) {
  round(r, radius, border);
  round(rect{r.x + 1, r.y + 1, r.w - 2, r.h - 2}, radius - 1, ink);
}

void canvas::disc(double x, double y, double radius, Color ink) {
  if (ctx_ == nullptr) return;
  fillColors(ink);
  ctx_->FillCircle(x * scale_, y * scale_, radius * scale_);
}

void canvas::line(std::span<const point> points, double width, Color ink) {
  if (ctx_ == nullptr) return;
  ctx_->SetStrokeColor(opaque(ink));
  ctx_->SetLineWidth(width * scale_);
  ctx_->BeginPath();
  if (points.empty()) return;
  ctx_->MoveTo(points[0].x * scale_, points[0].y * scale_);
  for (size_t i = 1; i < points.size(); ++i) {
    ctx_->LineTo(points[i].x * scale_, points[i].y * scale_);
  }
  ctx_->Stroke();
}

void arcPoints(double x, double y, double radius, double from, double to, std::vector<point>& out) {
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

void canvas::arc(double x, double y, double radius, double from, double to, double width,
                 Color ink) {
  arcPoints(x, y, radius, from, to, arcPoints_);
  if (arcPoints_.empty()) return;
  line(arcPoints_, width, ink);
}

fontstore::Face& canvas::faceFor(double size, bool bold) {
  return lookup(faces_, size, bold, scale_ * size);
}

const fontstore::Face* canvas::face(double size, bool bold) const {
  for (const auto& [key, f] : faces_) {
    if (sameKey(key, size, bold)) return f.get();
  }
  return nullptr;
}

void canvas::text(double x, double y, double size, bool bold, align a, Color ink,
                  std::string_view s) {
  if (img_ == nullptr) return;
  fontstore::Face& f = faceFor(size, bold);
  int64_t pen = 0;
  int64_t row = 0;
  if (!roundFixed(x * scale_ * 64, pen) || !roundFixed(y * scale_, row)) return;
  const int64_t width = f.Advance(s);
  if (a == alignCenter) {
    pen -= width / 2;
  } else if (a == alignRight) {
    pen -= width;
  }
  // Snap the pen to the nearest whole pixel; the baseline lies on a pixel row.
  int64_t px = (pen + 32) & ~int64_t{63};
  int64_t py = row * 64;
  // Glyphs are placed in the image's own coordinates; shapes count from its
  // first pixel. Shift so both agree when the image does not start at (0, 0).
  px += int64_t{img_->Rect.Min.X} * 64;
  py += int64_t{img_->Rect.Min.Y} * 64;
  constexpr int64_t lo = std::numeric_limits<int32_t>::min();
  constexpr int64_t hi = std::numeric_limits<int32_t>::max();
  if (px < lo || px > hi || py < lo || py > hi) return;
  f.Draw(*img_, static_cast<fontstore::Fixed>(px), static_cast<fontstore::Fixed>(py), ink, s);
}

double canvas::textWidth(double size, bool bold, std::string_view s) {
  measureCache& m = measure();
  std::lock_guard lock(m.mu);
  fontstore::Face& f = lookup(m.faces, size, bold, size);
  return f.Advance(s) / 64.0;
}

}  // namespace velkin::panelkit
