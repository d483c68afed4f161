// Text-to-double parsing with the grammar and error texts of Go's
// strconv.ParseFloat, which the saved texts and typed values of this system
// were always read with: hosts and users rely on "+Inf", "1_000", "0x1p-2".
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "base/format.h"
#include "framework/param/param.h"

namespace velkin::param {

namespace {

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
  return IsDigit(c) || (Lower(c) >= 'a' && Lower(c) <= 'f');
}

// Underscores may only separate digits (or follow the base prefix).
bool UnderscoreOK(std::string_view s) {
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = Lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    if (IsDigit(s[i]) || (hex && IsHexDigit(s[i]))) {
      saw = '0';
      continue;
    }
    if (s[i] == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

Error SyntaxError(std::string_view text) {
  return Errorf("strconv.ParseFloat: parsing %q: %w", text, ErrSyntax);
}

Error RangeError(std::string_view text) {
  return Errorf("strconv.ParseFloat: parsing %q: %w", text, ErrRange);
}

}  // namespace

Result<double> ParseFloat(std::string_view text) {
  std::string_view s = text;
  if (s.empty()) return std::unexpected(SyntaxError(text));

  bool neg = false;
  bool hasSign = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    hasSign = true;
    s.remove_prefix(1);
  }
  const double sign = neg ? -1.0 : 1.0;
  if (EqualFoldASCII(s, "inf") || EqualFoldASCII(s, "infinity")) {
    return sign * std::numeric_limits<double>::infinity();
  }
  if (!hasSign && EqualFoldASCII(s, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // Scan the literal, collecting a cleaned copy (no sign, prefix or
  // underscores) for the converter and the decimal exponent of its leading
  // digit for telling overflow from underflow.
  bool hex = s.size() >= 2 && s[0] == '0' && Lower(s[1]) == 'x';
  size_t i = hex ? 2 : 0;
  std::string mantissa;
  bool sawDot = false, sawDigits = false, sawNonZero = false, underscores = false;
  int64_t leadExp = 0;  // position of the first non-zero digit (digit units)
  int64_t intDigits = 0, zerosAfterDot = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '_') {
      underscores = true;
      continue;
    }
    if (c == '.') {
      if (sawDot) break;
      sawDot = true;
      mantissa.push_back('.');
      continue;
    }
    if (hex ? IsHexDigit(c) : IsDigit(c)) {
      sawDigits = true;
      mantissa.push_back(c);
      if (c != '0') sawNonZero = true;
      if (!sawNonZero && sawDot) ++zerosAfterDot;
      if (sawNonZero && !sawDot) ++intDigits;
      continue;
    }
    break;
  }
  if (!sawDigits) return std::unexpected(SyntaxError(text));
  leadExp = intDigits > 0 ? intDigits - 1 : -(zerosAfterDot + 1);

  std::string exponent;
  int64_t expValue = 0;
  const char expChar = hex ? 'p' : 'e';
  if (i < s.size() && Lower(s[i]) == expChar) {
    ++i;
    if (i >= s.size()) return std::unexpected(SyntaxError(text));
    bool expNeg = false;
    if (s[i] == '+' || s[i] == '-') {
      expNeg = s[i] == '-';
      exponent.push_back(s[i]);
      ++i;
    }
    if (i >= s.size() || !IsDigit(s[i])) return std::unexpected(SyntaxError(text));
    for (; i < s.size() && (IsDigit(s[i]) || s[i] == '_'); ++i) {
      if (s[i] == '_') {
        underscores = true;
        continue;
      }
      exponent.push_back(s[i]);
      if (expValue < 1000000000) expValue = expValue * 10 + (s[i] - '0');
    }
    if (expNeg) expValue = -expValue;
  } else if (hex) {
    return std::unexpected(SyntaxError(text));  // a hexadecimal mantissa needs a 'p' exponent
  }
  if (i != s.size()) return std::unexpected(SyntaxError(text));
  if (underscores && !UnderscoreOK(text)) return std::unexpected(SyntaxError(text));

  std::string literal = mantissa;
  if (!exponent.empty()) {
    literal.push_back(expChar);
    literal += exponent;
  }
  double value = 0;
  auto fmt = hex ? std::chars_format::hex : std::chars_format::general;
  auto [ptr, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value, fmt);
  if (ec == std::errc::result_out_of_range) {
    // Hexadecimal digits count four binary places each; the sign of the
    // estimate is all that matters, the limits being far from zero.
    int64_t magnitude = hex ? leadExp * 4 + expValue : leadExp + expValue;
    if (magnitude >= 0) return std::unexpected(RangeError(text));
    return sign * 0.0;  // underflow rounds to zero, as it always did
  }
  if (ec != std::errc() || ptr != literal.data() + literal.size()) {
    return std::unexpected(SyntaxError(text));
  }
  return sign * value;
}

}  // namespace velkin::param
