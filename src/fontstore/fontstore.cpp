/*
 * Reads the list of staged font files and parses the embedded fallback fonts. ParseManifest cuts
 * the text into lines, trims and splits them with the white-space helpers and turns the rest into
 * entries, stopping at the first error. Manifest and FallbackFonts keep their results in
 * function-local statics, whose initialization the language makes thread-safe.
 */
#include "fontstore/fontstore.h"

#include <stdexcept>

#include "base/format.h"

namespace velkin::fontstore {

// With nothing but comment lines, this parses to an empty list, which is not an error.
const std::string_view kManifestText =
    "# Font files staged from the external font store for other plug-ins: SHA-256, size in bytes, "
    "store path, staged path.\n"
    "# Store paths are relative to the directory named by the environment variable "
    "VELKIN_FONT_DIR.\n"
    "# The build script that stages the files and the fontstore package both read this list.\n";

namespace {

// Length in bytes of the white-space character starting at s[i], or 0. The
// Unicode spaces count too, so a manifest edited with an unusual editor
// still splits where it looks split.
size_t SpaceAt(std::string_view s, size_t i) {
  // Where char is signed, a byte such as 0xC2 would be negative and match none of the tests below
  // without this cast.
  const auto b = static_cast<uint8_t>(s[i]);
  if (b == ' ' || (b >= '\t' && b <= '\r')) return 1;
  // Reads as 0 beyond the end, so a sequence cut off there counts as no space.
  auto at = [&](size_t k) { return i + k < s.size() ? static_cast<uint8_t>(s[i + k]) : 0; };
  if (b == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) return 2;  // U+0085, U+00A0
  if (b == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return 3;    // U+1680
  if (b == 0xE2 && at(1) == 0x80) {
    const uint8_t c = at(2);
    // U+2000..U+200A, U+2028, U+2029, U+202F
    if ((c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF) return 3;
  }
  if (b == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return 3;  // U+205F
  if (b == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return 3;  // U+3000
  return 0;
}

std::string_view TrimSpace(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const size_t n = SpaceAt(s, i);
    if (n == 0) break;
    i += n;
  }
  s.remove_prefix(i);
  // Trailing spaces: scan forward, remembering where the last non-space ended.
  size_t end = 0;
  // Going forward meets a multi-byte space at its first byte, where SpaceAt can recognize it. For
  // "ab" and two spaces, end becomes 1, then 2, and stays there.
  for (size_t k = 0; k < s.size();) {
    const size_t n = SpaceAt(s, k);
    if (n == 0) {
      ++k;
      end = k;
    } else {
      k += n;
    }
  }
  return s.substr(0, end);
}

// start is npos between fields, so a run of spaces yields no empty field. The results point into
// s, whose text must outlive them.
std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < s.size();) {
    const size_t n = SpaceAt(s, i);
    if (n == 0) {
      if (start == std::string_view::npos) start = i;
      ++i;
      continue;
    }
    if (start != std::string_view::npos) out.push_back(s.substr(start, i - start));
    start = std::string_view::npos;
    i += n;
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

// A decimal signed 64-bit integer with an optional sign; the error texts are
// those of the integer parser the manifest format was defined with.
Result<int64_t> ParseInt(std::string_view s) {
  auto fail = [&](std::string_view why) {
    return std::unexpected(Errorf("strconv.ParseInt: parsing %q: %s", s, why));
  };
  size_t i = 0;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return fail("invalid syntax");
  uint64_t v = 0;
  bool overflow = false;
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return fail("invalid syntax");
    const auto d = static_cast<uint64_t>(s[i] - '0');
    // Tests v * 10 + d > limit without overflowing. With a limit of 9223372036854775807 and v at
    // 922337203685477580, a 7 still fits and an 8 does not. After an overflow the loop goes on, so
    // a later non-digit is still reported as invalid syntax.
    if (overflow || v > (limit - d) / 10) {
      overflow = true;
      continue;
    }
    v = v * 10 + d;
  }
  if (overflow) return fail("value out of range");
  // Negating the unsigned value also works for the lowest number, whose magnitude has no signed
  // 64-bit form.
  if (negative) return static_cast<int64_t>(0 - v);
  return static_cast<int64_t>(v);
}

}  // namespace

Result<std::vector<Entry>> ParseManifest(std::string_view text) {
  std::vector<Entry> entries;
  int number = 0;
  size_t pos = 0;
  // The <= gives the text after the last newline its turn, even when empty; pos then becomes size
  // + 1 and ends the loop.
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    const std::string_view line = TrimSpace(text.substr(pos, nl - pos));
    pos = nl + 1;
    ++number;
    if (line.empty() || line.front() == '#') continue;

    const std::vector<std::string_view> f = Fields(line);
    // Paths cannot contain white space, as that would make more than four fields. The digest is
    // judged by its length alone.
    if (f.size() != 4 || f[0].size() != 64) {
      return std::unexpected(Errorf(
          "fontstore: manifest line %d: want SHA-256, size, store path and staged path", number));
    }
    Result<int64_t> size = ParseInt(f[1]);
    if (!size) {
      return std::unexpected(Errorf("fontstore: manifest line %d: %v", number, size.error()));
    }
    entries.push_back(Entry{std::string(f[0]), *size, std::string(f[2]), std::string(f[3])});
  }
  return entries;
}

const std::vector<Entry>& Manifest() {
  // A failed result is kept as well, so later calls throw the same message without parsing again.
  static const Result<std::vector<Entry>> manifest = ParseManifest(kManifestText);
  if (!manifest) throw std::runtime_error(manifest.error().Message());
  return *manifest;
}

Result<Fonts> ParseFonts(std::span<const uint8_t> regular, std::span<const uint8_t> bold) {
  auto r = Font::Parse(regular);
  if (!r) return std::unexpected(Errorf("fontstore: regular font: %w", r.error()));
  auto b = Font::Parse(bold);
  if (!b) return std::unexpected(Errorf("fontstore: bold font: %w", b.error()));
  return Fonts{std::move(*r), std::move(*b)};
}

const Fonts& FallbackFonts() {
  static const Result<Fonts> fonts = ParseFonts(LiberationSansRegular(), LiberationSansBold());
  if (!fonts) throw std::runtime_error(fonts.error().Message());
  return *fonts;
}

}  // namespace velkin::fontstore
