// The fonts the program carries for text no skin font covers (Liberation
// Sans Regular and Bold, compiled in), and the manifest of font files that
// the maker's build stages from an external store for other plug-ins.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "fontstore/truetype.h"

namespace velkin::fontstore {

// The bytes of the TrueType fonts, embedded at build time.
std::span<const uint8_t> LiberationSansRegular() noexcept;
std::span<const uint8_t> LiberationSansBold() noexcept;

struct Fonts {
  std::shared_ptr<const Font> regular;
  std::shared_ptr<const Font> bold;
};

// The two Liberation fonts, parsed once on first use and kept for the
// process ([any thread]: safe to call from several threads at once). The data is fixed at
// build time, so a parse failure is a programming fault: it throws
// std::runtime_error, on the first and on every later call.
const Fonts& FallbackFonts();

// Parses the regular and the bold font from bytes (what fallbackFonts does
// once with the embedded fonts).
[[nodiscard]] Result<Fonts> ParseFonts(std::span<const uint8_t> regular,
                                       std::span<const uint8_t> bold);

// One manifest line.
struct Entry {
  std::string shA256;  // hexadecimal digest of the file, 64 characters
  int64_t size = 0;    // bytes
  std::string store;   // path relative to the external store's directory
  std::string staged;  // where the build places it inside the source tree
  friend bool operator==(const Entry&, const Entry&) = default;
};

// The manifest as the build script reads it.
extern const std::string_view kManifestText;

// Parses a manifest: one entry per line of four fields separated by white
// space; blank lines and lines starting with "#" are skipped. Returns the
// first error, naming its line (counted from 1, every line included).
[[nodiscard]] Result<std::vector<Entry>> ParseManifest(std::string_view text);

// manifestText parsed once; a parse failure throws std::runtime_error.
const std::vector<Entry>& Manifest();

}  // namespace velkin::fontstore
