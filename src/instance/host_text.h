// Text copy rules at the host boundary.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velkin::instance {

// Copies UTF-8 text into a fixed 8-bit field of `size` bytes: at most size-1
// bytes, never splitting a multi-byte character, and the rest of the field
// zero-filled, so the field is always terminated. A zero size writes nothing.
void CopyChar8(std::string_view text, char* field, size_t size);

template <size_t N>
void CopyChar8(std::string_view text, char (&field)[N]) {
  CopyChar8(text, field, N);
}

// The size of every 16-bit text field the bridge fills or reads.
inline constexpr size_t kString128Units = 128;

// Copies UTF-8 text into a fixed 16-bit field of `units` units as UTF-16: at
// most units-1 units, never splitting a surrogate pair, then one zero unit.
// Units after that zero are left as they were. A zero size writes nothing.
void CopyUtf16(std::string_view text, char16_t* field, size_t units = kString128Units);

// Reads a host's 16-bit text field: the units before the first zero, or all
// `units` when there is none, decoded as UTF-16 (an unpaired surrogate
// becomes U+FFFD) into UTF-8. A null field reads as the empty text.
std::string ReadUtf16(const char16_t* field, size_t units = kString128Units);

}  // namespace velkin::instance
