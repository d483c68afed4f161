// TrueType fonts through FreeType: parse a font from bytes, build faces at a
// pixel size (72 dots per inch, no hinting), measure and draw strings.
//
// Positions and advances are 26.6 fixed point (1/64 pixel). Strings are
// UTF-8; invalid bytes read as U+FFFD. Kerning pairs of the font's kern table
// apply to measuring and drawing alike, so a drawn string is exactly as wide
// as it measures.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "base/image.h"

namespace velkin::fontstore {

using Fixed = int32_t;  // 26.6 fixed point

// [any thread] A parsed font. Immutable once made; any thread may build faces from it.
class Font {
 public:
  // Parses data as a scalable font. data must outlive the font and every
  // face built from it (the fonts this system carries are static data).
  [[nodiscard]] static Result<std::shared_ptr<const Font>> Parse(std::span<const uint8_t> data);

  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

 private:
  friend class Face;
  struct Impl;
  explicit Font(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A font at one size. A face caches glyph advances and rendered glyphs, so
// drawing a string it has drawn before allocates nothing. [any thread], one
// thread at a time.
class Face {
 public:
  // size is the em size in 26.6 pixels. A size below 1/64 pixel, or one the
  // rasterizer cannot handle, gives a face that measures 0 and draws nothing.
  Face(std::shared_ptr<const Font> font, Fixed size);
  ~Face();
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  Fixed Size() const { return size_; }

  // The advance of s in 26.6 pixels: glyph advances plus kerning.
  Fixed Advance(std::string_view s);

  // Draws s with its pen starting at (x, y) (26.6; y is the baseline, growing
  // downwards), compositing glyph coverage of the uniform colour ink over the
  // pixels of img (Porter-Duff "over", premultiplied). Pixels outside img's
  // rectangle are left alone.
  void Draw(image::RGBA& img, Fixed x, Fixed y, image::Color ink, std::string_view s);
  // As Draw, leaving every pixel outside clip alone as well.
  void Draw(image::RGBA& img, Fixed x, Fixed y, image::Color ink, std::string_view s,
            const image::Rectangle& clip);

 private:
  struct Glyph {
    int left = 0;  // bitmap's first column relative to the pen's whole pixel
    int top = 0;   // bitmap's first row above the baseline's whole pixel
    int width = 0;
    int rows = 0;
    std::vector<uint8_t> coverage;  // rows × width bytes
  };

  uint32_t GlyphIndex(char32_t c);
  Fixed Advance(uint32_t glyph);
  Fixed Kern(uint32_t left, uint32_t right);
  const Glyph* Rendered(uint32_t glyph, int fx, int fy);

  std::shared_ptr<const Font> font_;
  Fixed size_;
  void* face_ = nullptr;  // FT_Face; null for a face that draws nothing
  bool kerning_ = false;
  uint32_t ascii_[128] = {};     // glyph index + 1 of each ASCII character; 0 = not looked up
  std::vector<Fixed> advances_;  // by glyph index; INT32_MIN = not loaded
  std::unordered_map<uint64_t, Glyph> glyphs_;  // by glyph index and subpixel offset
};

}  // namespace velkin::fontstore
