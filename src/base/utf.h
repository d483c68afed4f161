// UTF-8 / UTF-16 conversion for the host boundary.
#pragma once

#include <string>
#include <string_view>

namespace velkin {

// Decodes UTF-8 (invalid sequences become U+FFFD) and encodes as UTF-16,
// characters above U+FFFF as surrogate pairs.
std::u16string Utf8ToUtf16(std::string_view text);

// Decodes UTF-16 (an unpaired surrogate becomes U+FFFD) and encodes as UTF-8.
std::string Utf16ToUtf8(std::u16string_view text);

// Appends code point cp as UTF-8.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace velkin
