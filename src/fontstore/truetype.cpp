/*
 * Turns UTF-8 strings into widths and blended pixels through FreeType. A Font holds one FreeType
 * library and a view of the font's bytes; each working Face opens its own FT_Face on them, and the
 * font's mutex guards the opening and closing. Measuring and drawing walk a string alike: decode a
 * character, find its glyph, add the kerning with the glyph before it, then the advance. Both fill
 * the Face's caches as they go, so even measuring changes it. Drawing clips the cached coverage
 * bitmap of a glyph and composites it onto the image.
 */
#include "fontstore/truetype.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <climits>
#include <mutex>

#include "base/format.h"

namespace velkin::fontstore {

namespace {

// Limit of FT_Set_Char_Size (0xFFFF pixels in 26.6).
constexpr Fixed kMaxSize = 0xFFFF << 6;
// Zero cannot mark an advance as not loaded, since it is a valid advance.
constexpr Fixed kUnloaded = INT32_MIN;

Error FreetypeError(std::string_view what, FT_Error code) {
  const char* text = FT_Error_String(code);
  // FreeType returns null here when it was built without its error texts.
  if (text != nullptr) return Errorf("fontstore: %s: %s", what, text);
  return Errorf("fontstore: %s: FreeType error %d", what, static_cast<int>(code));
}

// Decodes one UTF-8 sequence at s[i], advancing i; malformed input yields
// U+FFFD for one byte, as every text routine of the editor treats it.
char32_t NextRune(std::string_view s, size_t& i) {
  const auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int n = 0;
  char32_t cp = 0;
  // The smallest code point that needs this many bytes, used to refuse overlong forms: C0 80
  // decodes to 0, which is below 0x80, and yields U+FFFD.
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    n = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  // The sequence takes n bytes beyond the first, so at least n + 1 must be left.
  if (s.size() - i <= static_cast<size_t>(n)) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k <= n; ++k) {
    const auto b = static_cast<uint8_t>(s[i + static_cast<size_t>(k)]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += static_cast<size_t>(n) + 1;
  return cp;
}

// Porter-Duff "over" of a uniform premultiplied colour at coverage cov, in
// 16-bit arithmetic so that full coverage of an opaque colour reproduces it
// exactly and zero coverage leaves the pixel untouched.
template <bool Saturate>
inline void BlendOver(uint8_t* d, const uint32_t s[4], uint32_t cov) {
  constexpr uint32_t kM = 0xFFFF;
  // Multiplying by 0x101 widens 8 bits to 16, taking 255 to exactly 0xFFFF.
  const uint32_t ma = cov * 0x101;
  // The weight left for the old pixel, with the widening factor for d[c] already in it. The
  // largest product, 255 * 0xFFFF * 0x101, still fits 32 bits. Opaque black at coverage 128 over
  // white gives ma = 32896 and leaves 32639, which shifts down to 127.
  const uint32_t a = (kM - s[3] * ma / kM) * 0x101;
  for (int c = 0; c < 4; ++c) {
    const uint32_t v = (d[c] * a / kM + s[c] * ma / kM) >> 8;
    if constexpr (Saturate) {
      // Only an ink that is not truly premultiplied (a channel above its
      // alpha) can exceed 255; saturate instead of wrapping around.
      d[c] = static_cast<uint8_t>(std::min<uint32_t>(v, 255));
    } else {
      d[c] = static_cast<uint8_t>(v);
    }
  }
}

// Composites coverage rows onto img: w × h coverage bytes (row pitch
// covPitch) onto the pixels starting at dst (row pitch stride).
template <bool Saturate>
void CompositeRows(uint8_t* dst, ptrdiff_t stride, const uint8_t* cov, ptrdiff_t covPitch,
                   int64_t w, int64_t h, image::Color ink) {
  const uint32_t src[4] = {ink.r * 0x101u, ink.g * 0x101u, ink.b * 0x101u, ink.a * 0x101u};
  const bool opaque = ink.a == 255;
  for (int64_t y = 0; y < h; ++y, dst += stride, cov += covPitch) {
    uint8_t* d = dst;
    for (int64_t x = 0; x < w; ++x, d += 4) {
      const uint8_t c = cov[x];
      if (c == 0) continue;
      if (c == 255 && opaque) {
        // What the formula gives for full coverage of an opaque ink.
        d[0] = ink.r, d[1] = ink.g, d[2] = ink.b, d[3] = 255;
        continue;
      }
      BlendOver<Saturate>(d, src, c);
    }
  }
}

}  // namespace

struct Font::Impl {
  FT_Library library = nullptr;
  std::span<const uint8_t> data;
  // FreeType requires face creation and disposal on one library to be serialized.
  std::mutex mu;

  ~Impl() {
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

Font::Font(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Font::~Font() = default;

Result<std::shared_ptr<const Font>> Font::Parse(std::span<const uint8_t> data) {
  auto impl = std::make_unique<Impl>();
  impl->data = data;
  if (FT_Error err = FT_Init_FreeType(&impl->library)) {
    // Keeps ~Impl from closing a library that was not set up.
    impl->library = nullptr;
    return std::unexpected(FreetypeError("init", err));
  }
  // This face just proves that the bytes parse and can be scaled. It is closed before the scalable
  // check, so neither outcome leaves it open.
  FT_Face face = nullptr;
  FT_Error err =
      FT_New_Memory_Face(impl->library, data.data(), static_cast<FT_Long>(data.size()), 0, &face);
  if (err != 0) return std::unexpected(FreetypeError("parse font", err));
  const bool scalable = FT_IS_SCALABLE(face);
  FT_Done_Face(face);
  if (!scalable) return std::unexpected(Error::New("fontstore: parse font: not a scalable font"));
  return std::shared_ptr<const Font>(new Font(std::move(impl)));
}

// On any failure face_ stays null, which the public Advance and Draw test before using the other
// methods.
Face::Face(std::shared_ptr<const Font> font, Fixed size) : font_(std::move(font)), size_(size) {
  if (font_ == nullptr || size < 1 || size > kMaxSize) return;
  Font::Impl& f = *font_->impl_;
  FT_Face face = nullptr;
  {
    std::lock_guard lock(f.mu);
    if (FT_New_Memory_Face(f.library, f.data.data(), static_cast<FT_Long>(f.data.size()), 0,
                           &face) != 0) {
      return;
    }
  }
  // A width of 0 means the same as the height, and at 72 dots per inch a point is a pixel, so size
  // counts in pixels. This touches the new face alone and needs no lock.
  if (FT_Set_Char_Size(face, 0, size, 72, 72) != 0) {
    std::lock_guard lock(f.mu);
    FT_Done_Face(face);
    return;
  }
  face_ = face;
  kerning_ = FT_HAS_KERNING(face);
  advances_.assign(static_cast<size_t>(std::max<FT_Long>(face->num_glyphs, 0)), kUnloaded);
}

Face::~Face() {
  if (face_ == nullptr) return;
  // Members are destroyed after this body, so font_ still keeps the library alive while the face
  // is closed.
  std::lock_guard lock(font_->impl_->mu);
  FT_Done_Face(static_cast<FT_Face>(face_));
}

uint32_t Face::GlyphIndex(char32_t c) {
  auto face = static_cast<FT_Face>(face_);
  if (c < 128) {
    // A character the font lacks has index 0 and is stored as 1, so it is not looked up again.
    if (ascii_[c] == 0) ascii_[c] = FT_Get_Char_Index(face, c) + 1;
    return ascii_[c] - 1;
  }
  return FT_Get_Char_Index(face, c);
}

Fixed Face::Advance(uint32_t glyph) {
  if (glyph >= advances_.size()) return 0;
  Fixed& a = advances_[glyph];
  if (a == kUnloaded) {
    auto face = static_cast<FT_Face>(face_);
    // Set before loading, so a glyph that fails to load keeps an advance of 0 and is not tried
    // again.
    a = 0;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
      a = static_cast<Fixed>(face->glyph->advance.x);
    }
  }
  return a;
}

Fixed Face::Kern(uint32_t left, uint32_t right) {
  if (!kerning_) return 0;
  FT_Vector v{0, 0};
  // Unfitted kerning is scaled but not rounded to whole pixels, in line with the unhinted
  // advances.
  if (FT_Get_Kerning(static_cast<FT_Face>(face_), left, right, FT_KERNING_UNFITTED, &v) != 0) {
    return 0;
  }
  return static_cast<Fixed>(v.x);
}

const Face::Glyph* Face::Rendered(uint32_t glyph, int fx, int fy) {
  // fx and fy lie in 0..63 and take six bits each below the glyph index: glyph 5 at fx 32, fy 0
  // has the key 20480 + 2048 = 22528.
  const uint64_t key =
      (uint64_t{glyph} << 12) | (static_cast<uint64_t>(fx) << 6) | static_cast<uint64_t>(fy);
  auto it = glyphs_.find(key);
  if (it != glyphs_.end()) return &it->second;

  // Stays empty for a glyph without ink or one that cannot be rendered, and is cached all the
  // same.
  Glyph g;
  auto face = static_cast<FT_Face>(face_);
  FT_GlyphSlot slot = face->glyph;
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
      slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    // The outline is placed at the pen's fraction of a pixel before
    // rasterizing, so glyphs keep their unrounded advances. FreeType's y
    // axis points up; the image's points down.
    FT_Outline_Translate(&slot->outline, fx, -fy);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0 &&
        slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
      const FT_Bitmap& bm = slot->bitmap;
      g.left = slot->bitmap_left;
      g.top = slot->bitmap_top;
      g.width = static_cast<int>(bm.width);
      g.rows = static_cast<int>(bm.rows);
      g.coverage.resize(static_cast<size_t>(g.width) * static_cast<size_t>(g.rows));
      for (int r = 0; r < g.rows; ++r) {
        // FreeType's pitch can differ from the width, so the rows are copied one by one into a
        // tightly packed buffer.
        const uint8_t* src = bm.buffer + static_cast<std::ptrdiff_t>(r) * bm.pitch;
        std::copy(src, src + g.width, g.coverage.data() + static_cast<size_t>(r * g.width));
      }
    }
  }
  // References to elements of an unordered_map survive rehashing, so the pointer stays good as
  // more glyphs are added.
  return &glyphs_.emplace(key, std::move(g)).first->second;
}

Fixed Face::Advance(std::string_view s) {
  if (face_ == nullptr) return 0;
  int64_t width = 0;
  uint32_t prev = 0;
  bool first = true;
  for (size_t i = 0; i < s.size();) {
    const uint32_t g = GlyphIndex(NextRune(s, i));
    // A flag is needed because 0 is itself a glyph index and cannot stand for "no previous glyph".
    if (!first) width += Kern(prev, g);
    width += Advance(g);
    prev = g;
    first = false;
  }
  return static_cast<Fixed>(std::clamp<int64_t>(width, INT32_MIN, INT32_MAX));
}

void Face::Draw(image::RGBA& img, Fixed x, Fixed y, image::Color ink, std::string_view s) {
  Draw(img, x, y, ink, s, img.rect);
}

void Face::Draw(image::RGBA& img, Fixed x, Fixed y, image::Color ink, std::string_view s,
                const image::Rectangle& clip) {
  // Even a clip larger than the image thus cannot lead to pixels outside it.
  const image::Rectangle bounds = img.rect.Intersect(clip);
  if (face_ == nullptr || bounds.Empty()) return;
  const bool saturate = ink.r > ink.a || ink.g > ink.a || ink.b > ink.a;
  int64_t penX = x;
  const int64_t penY = y;
  uint32_t prev = 0;
  bool first = true;
  for (size_t i = 0; i < s.size();) {
    const uint32_t gi = GlyphIndex(NextRune(s, i));
    if (!first) penX += Kern(prev, gi);
    prev = gi;
    first = false;

    // The low six bits are the fraction and the shift rounds down, also left of the origin: a penX
    // of -10 splits into pixel -1 and fraction 54.
    const Glyph* g = Rendered(gi, static_cast<int>(penX & 63), static_cast<int>(penY & 63));
    const int64_t x0 = (penX >> 6) + g->left;
    const int64_t y0 = (penY >> 6) - g->top;
    // Comes before the skips below, so spaces and clipped glyphs still move the pen.
    penX += Advance(gi);
    if (g->coverage.empty()) continue;

    const int64_t cx0 = std::max<int64_t>(x0, bounds.min.x);
    const int64_t cy0 = std::max<int64_t>(y0, bounds.min.y);
    const int64_t cx1 = std::min<int64_t>(x0 + g->width, bounds.max.x);
    const int64_t cy1 = std::min<int64_t>(y0 + g->rows, bounds.max.y);
    if (cx0 >= cx1 || cy0 >= cy1) continue;
    uint8_t* dst = img.pix.data() + img.PixOffset(static_cast<int>(cx0), static_cast<int>(cy0));
    // Skips the clipped rows and columns: with x0 = -3 and cx0 = 0, reading starts at column 3.
    const uint8_t* cov = g->coverage.data() + (cy0 - y0) * g->width + (cx0 - x0);
    if (saturate) {
      CompositeRows<true>(dst, img.stride, cov, g->width, cx1 - cx0, cy1 - cy0, ink);
    } else {
      CompositeRows<false>(dst, img.stride, cov, g->width, cx1 - cx0, cy1 - cy0, ink);
    }
  }
}

}  // namespace velkin::fontstore
