// Text copy rules at the host boundary.
#pragma once

#include <cstddef>
#include <string_view>

namespace velkin::plugin {

// Copies UTF-8 text into a fixed 8-bit field of `size` bytes: at most size-1
// bytes, never splitting a multi-byte character, and the rest of the field
// zero-filled, so the field is always terminated. A zero size writes nothing.
void CopyChar8(std::string_view text, char* field, size_t size);

template <size_t N>
void CopyChar8(std::string_view text, char (&field)[N]) {
  CopyChar8(text, field, N);
}

}  // namespace velkin::plugin
