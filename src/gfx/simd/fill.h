// Bulk fill of RGBA runs. Written as a plain loop over 32-bit words that the
// compiler vectorises for the baseline target; the bytes written are exactly
// the colour's, so no CPU-specific path can change a result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace gfx::simd {

// Writes n copies of the 4-byte pixel px starting at dst.
inline void FillPixels(uint8_t* dst, size_t n, const uint8_t px[4]) {
  uint32_t word;
  std::memcpy(&word, px, 4);
  for (size_t i = 0; i < n; ++i) std::memcpy(dst + 4 * i, &word, 4);
}

}  // namespace gfx::simd
