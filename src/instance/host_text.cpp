#include "instance/host_text.h"

#include <cstring>

#include "base/utf.h"

namespace velkin::instance {

namespace {
bool IsContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
bool IsHighSurrogate(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
}  // namespace

void CopyChar8(std::string_view text, char* field, size_t size) {
  if (size == 0) return;
  size_t cut = text.size();
  if (cut > size - 1) {
    cut = size - 1;
    // Back off to a character boundary: the first byte that would be dropped
    // must not continue a character whose lead byte is kept.
    while (cut > 0 && IsContinuation(text[cut])) --cut;
  }
  std::memcpy(field, text.data(), cut);
  std::memset(field + cut, 0, size - cut);
}

void CopyUtf16(std::string_view text, char16_t* field, size_t units) {
  if (units == 0) return;
  const std::u16string wide = Utf8ToUtf16(text);
  size_t kept = wide.size();
  if (kept > units - 1) {
    kept = units - 1;
    // Half a pair would decode as a replacement character on the host side.
    if (kept > 0 && IsHighSurrogate(wide[kept - 1])) --kept;
  }
  std::memcpy(field, wide.data(), kept * sizeof(char16_t));
  field[kept] = 0;
}

std::string ReadUtf16(const char16_t* field, size_t units) {
  if (!field) return {};
  size_t n = 0;
  while (n < units && field[n] != 0) ++n;
  return Utf16ToUtf8(std::u16string_view(field, n));
}

}  // namespace velkin::instance
