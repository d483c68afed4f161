#include "plugin/helpers.h"

#include <cstring>

namespace velkin::plugin {

namespace {
bool isContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
}  // namespace

void CopyChar8(std::string_view text, char* field, size_t size) {
  if (size == 0) return;
  size_t cut = text.size();
  if (cut > size - 1) {
    cut = size - 1;
    // Back off to a character boundary: the first byte that would be dropped
    // must not continue a character whose lead byte is kept.
    while (cut > 0 && isContinuation(text[cut])) --cut;
  }
  std::memcpy(field, text.data(), cut);
  std::memset(field + cut, 0, size - cut);
}

}  // namespace velkin::plugin
