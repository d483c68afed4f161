/*
 * Formats text by printf-like directives from a list of typed arguments and, for errors, collects
 * the causes they name. FormatImpl parses each directive into a Directive; FormatOne renders one
 * argument for its verb, adds the sign and pads it. Mistakes such as a wrong verb or a missing
 * argument do not stop the formatting but show up in the text as %! marks. FormatShortest,
 * FormatShortest32 and Quote also serve callers directly.
 */
#include "base/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/utf.h"

namespace velkin {
namespace {

struct Directive {
  bool minus = false, plus = false, space = false, zero = false;
  // -1 means not given, which differs from 0: a precision of 0 cuts a text to nothing, no
  // precision leaves it whole.
  int width = -1;
  int prec = -1;
  char verb = 0;
};

// Builds the %v/%g form from a shortest scientific rendering "d.ddde±XX".
std::string ShortestFromScientific(const char* first, const char* last) {
  // The digits are taken without sign and point and laid out again by the exponent: 1.5e+02 gives
  // digits 15 and exponent 2, so 150; 1.5e-04 gives 0.00015.
  std::string s(first, last);
  bool neg = false;
  if (!s.empty() && s[0] == '-') {
    neg = true;
    s.erase(0, 1);
  }
  const size_t e = s.find('e');
  std::string digits;
  for (size_t i = 0; i < e; ++i) {
    if (s[i] != '.') digits += s[i];
  }
  const int exp = std::atoi(s.c_str() + e + 1);
  std::string out = neg ? "-" : "";
  // Exponent form outside 1e-4 <= |v| < 1e6, as the shortest %g form does.
  if (exp < -4 || exp >= 6) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
    out += buf;
    return out;
  }
  if (exp >= 0) {
    // Digits before the point: 1.2345e+02 has three and gives 123.45, while 1.5e+02 needs one zero
    // added.
    const size_t intDigits = static_cast<size_t>(exp) + 1;
    if (digits.size() <= intDigits) {
      out += digits;
      out.append(intDigits - digits.size(), '0');
    } else {
      out += digits.substr(0, intDigits);
      out += '.';
      out += digits.substr(intDigits);
    }
  } else {
    out += "0.";
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += digits;
  }
  return out;
}

std::string NonFinite(double v) {
  if (std::isnan(v)) return "NaN";
  return v > 0 ? "+Inf" : "-Inf";
}

std::string FixedOrExp(double v, char verb, int prec) {
  if (!std::isfinite(v)) return NonFinite(v);
  char fmt[8];
  // Builds a format such as %.*f, whose precision is then passed as an argument.
  std::snprintf(fmt, sizeof fmt, "%%.*%c", verb);
  char buf[512];
  const int n = std::snprintf(buf, sizeof buf, fmt, prec < 0 ? 6 : prec, v);
  if (n >= 0 && static_cast<size_t>(n) < sizeof buf)
    return std::string(buf, static_cast<size_t>(n));
  // snprintf reports the full length even when it cuts the text, so the second try gets room for
  // all of it, as for 1e300 with 300 decimals.
  std::vector<char> big(static_cast<size_t>(n) + 1);
  std::snprintf(big.data(), big.size(), fmt, prec < 0 ? 6 : prec, v);
  return std::string(big.data(), static_cast<size_t>(n));
}

std::string FormatFloat(double v, bool is32, const Directive& dir) {
  switch (dir.verb) {
    case 'f':
    case 'F':
      return FixedOrExp(v, 'f', dir.prec);
    case 'e':
    case 'E': {
      std::string s = FixedOrExp(v, dir.verb, dir.prec);
      return s;
    }
    default:  // v, g
      if (dir.prec >= 0) {
        if (!std::isfinite(v)) return NonFinite(v);
        // Here the precision counts significant digits, and 0 is treated as 1.
        return FixedOrExp(v, 'g', dir.prec == 0 ? 1 : dir.prec);
      }
      // A float is narrowed back first, so 0.1f gives 0.1 and not 0.10000000149011612.
      return is32 ? FormatShortest32(static_cast<float>(v)) : FormatShortest(v);
  }
}

std::string Hex(uint64_t v, bool upper) {
  char buf[32];
  std::snprintf(buf, sizeof buf, upper ? "%llX" : "%llx", static_cast<unsigned long long>(v));
  return buf;
}

std::string HexText(std::string_view t, bool upper) {
  std::string out;
  // Unsigned, so that a byte from 0x80 up is not sign-extended and gives two digits: C3 A9 becomes
  // c3a9.
  for (unsigned char c : t) {
    char buf[4];
    std::snprintf(buf, sizeof buf, upper ? "%02X" : "%02x", c);
    out += buf;
  }
  return out;
}

// The plain %v rendering of an argument.
std::string PlainValue(const FormatArg& a) {
  switch (a.ArgKind()) {
    case FormatArg::Kind::kSigned:
      return std::to_string(a.AsSigned());
    case FormatArg::Kind::kUnsigned:
      return std::to_string(a.AsUnsigned());
    case FormatArg::Kind::kBool:
      return a.AsUnsigned() ? "true" : "false";
    case FormatArg::Kind::kDouble:
      return FormatShortest(a.AsDouble());
    case FormatArg::Kind::kFloat:
      return FormatShortest32(static_cast<float>(a.AsDouble()));
    case FormatArg::Kind::kText:
      return std::string(a.AsText());
    case FormatArg::Kind::kError:
      return a.AsError() ? a.AsError().Message() : "<nil>";
  }
  return {};
}

// Names the verb and shows the value: %d with the text abc gives %!d(abc). FormatOne returns it
// directly, so no width applies.
std::string BadVerb(char verb, const FormatArg& a) {
  return std::string("%!") + verb + "(" + PlainValue(a) + ")";
}

bool IsNumeric(const FormatArg& a) {
  return a.ArgKind() == FormatArg::Kind::kSigned || a.ArgKind() == FormatArg::Kind::kUnsigned ||
         a.ArgKind() == FormatArg::Kind::kDouble || a.ArgKind() == FormatArg::Kind::kFloat;
}

std::string Pad(std::string body, const Directive& dir, bool numeric) {
  // Width counts bytes and never shortens the body.
  if (dir.width < 0 || body.size() >= static_cast<size_t>(dir.width)) return body;
  const size_t fill = static_cast<size_t>(dir.width) - body.size();
  // Left alignment wins over zero fill, since zeros after the digits would change the number.
  if (dir.minus) return body + std::string(fill, ' ');
  if (dir.zero && numeric) {
    // Zeros go between sign and digits: -42 at width 6 becomes -00042.
    size_t at = (!body.empty() && (body[0] == '-' || body[0] == '+')) ? 1 : 0;
    body.insert(at, fill, '0');
    return body;
  }
  return std::string(fill, ' ') + body;
}

std::string FormatOne(const Directive& dir, const FormatArg& a, std::vector<Error>* causes) {
  using K = FormatArg::Kind;
  std::string body;
  bool numeric = IsNumeric(a);
  switch (dir.verb) {
    case 'v':
      if (a.ArgKind() == K::kDouble || a.ArgKind() == K::kFloat) {
        body = FormatFloat(a.AsDouble(), a.ArgKind() == K::kFloat, dir);
      } else {
        body = PlainValue(a);
      }
      break;
    case 'd':
      if (a.ArgKind() == K::kSigned || a.ArgKind() == K::kUnsigned) {
        body = PlainValue(a);
      } else {
        return BadVerb('d', a);
      }
      break;
    case 's':
      if (a.ArgKind() == K::kText || a.ArgKind() == K::kError) {
        body = PlainValue(a);
        if (dir.prec >= 0 && body.size() > static_cast<size_t>(dir.prec))
          body.resize(static_cast<size_t>(dir.prec));
      } else {
        return BadVerb('s', a);
      }
      break;
    case 'q':
      if (a.ArgKind() == K::kText || a.ArgKind() == K::kError) {
        body = Quote(PlainValue(a));
      } else if (a.ArgKind() == K::kSigned || a.ArgKind() == K::kUnsigned) {
        std::string ch;
        // A number is quoted as the character with that code, so 65 gives 'A'.
        AppendUtf8(ch, static_cast<char32_t>(a.ArgKind() == K::kSigned
                                                 ? static_cast<uint64_t>(a.AsSigned())
                                                 : a.AsUnsigned()));
        body = "'" + ch + "'";
      } else {
        return BadVerb('q', a);
      }
      break;
    case 'g':
    case 'G':
    case 'e':
    case 'E':
    case 'f':
    case 'F':
      if (a.ArgKind() == K::kDouble || a.ArgKind() == K::kFloat) {
        body = FormatFloat(a.AsDouble(), a.ArgKind() == K::kFloat, dir);
      } else {
        return BadVerb(dir.verb, a);
      }
      break;
    case 'x':
    case 'X': {
      const bool upper = dir.verb == 'X';
      if (a.ArgKind() == K::kUnsigned) {
        body = Hex(a.AsUnsigned(), upper);
      } else if (a.ArgKind() == K::kSigned) {
        // The magnitude of INT64_MIN does not fit an int64_t; take it as unsigned.
        const uint64_t magnitude = a.AsSigned() < 0 ? static_cast<uint64_t>(-(a.AsSigned() + 1)) + 1
                                                    : static_cast<uint64_t>(a.AsSigned());
        body = Hex(magnitude, upper);
        // The sign stands before the magnitude's digits, so -255 gives -ff.
        if (a.AsSigned() < 0) body.insert(body.begin(), '-');
      } else if (a.ArgKind() == K::kText) {
        body = HexText(a.AsText(), upper);
        numeric = false;
      } else {
        return BadVerb(dir.verb, a);
      }
      break;
    }
    case 'w':
      if (a.ArgKind() != K::kError) return BadVerb('w', a);
      body = PlainValue(a);
      // An empty error still prints as <nil> but is not a cause. Format passes no list, so there
      // %w only prints.
      if (causes && a.AsError()) causes->push_back(a.AsError());
      break;
    default:
      return BadVerb(dir.verb, a);
  }
  // '+' signs every number; ' ' leaves room for the sign of a non-negative one.
  if (numeric && (dir.plus || dir.space) && !body.empty() && body[0] != '-' && body[0] != '+')
    body.insert(0, 1, dir.plus ? '+' : ' ');
  // Padding comes after the sign, so %+05d with 42 gives +0042.
  return Pad(std::move(body), dir, numeric);
}

std::string FormatImpl(std::string_view fmt, std::initializer_list<FormatArg> args,
                       std::vector<Error>* causes) {
  std::string out;
  out.reserve(fmt.size() + 16);
  auto next = args.begin();
  for (size_t i = 0; i < fmt.size(); ++i) {
    const char c = fmt[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (++i >= fmt.size()) {
      out += "%!(NOVERB)";
      break;
    }
    Directive dir;
    // Flags come in any order. A leading 0 is taken here, so %05d means zero fill and width 5,
    // while the 0 in %10d belongs to the width.
    for (; i < fmt.size(); ++i) {
      const char f = fmt[i];
      if (f == '-')
        dir.minus = true;
      else if (f == '+')
        dir.plus = true;
      else if (f == ' ')
        dir.space = true;
      else if (f == '0')
        dir.zero = true;
      else
        break;
    }
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
      dir.width = (dir.width < 0 ? 0 : dir.width) * 10 + (fmt[i] - '0');
      ++i;
    }
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      // A point without digits means precision 0.
      dir.prec = 0;
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
        dir.prec = dir.prec * 10 + (fmt[i] - '0');
        ++i;
      }
    }
    // The format ended inside the directive and no argument was used, so %5 with the argument 1
    // gives %!(NOVERB)%!(EXTRA 1).
    if (i >= fmt.size()) {
      out += "%!(NOVERB)";
      break;
    }
    dir.verb = fmt[i];
    // Tested before the arguments are, since %% uses none up.
    if (dir.verb == '%') {
      out += '%';
      continue;
    }
    if (next == args.end()) {
      out += std::string("%!") + dir.verb + "(MISSING)";
      continue;
    }
    out += FormatOne(dir, *next++, causes);
  }
  if (next != args.end()) {
    // Arguments left over are listed in plain form: the format a with 1 and 2 gives a%!(EXTRA 1,
    // 2).
    out += "%!(EXTRA ";
    for (bool first = true; next != args.end(); ++next, first = false) {
      if (!first) out += ", ";
      out += PlainValue(*next);
    }
    out += ")";
  }
  return out;
}

}  // namespace

std::string FormatShortest(double v) {
  if (!std::isfinite(v)) return NonFinite(v);
  // The sign of a negative zero is kept.
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  char buf[64];
  // Without a precision, to_chars writes the fewest digits that read back as the same value.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  return ShortestFromScientific(buf, r.ptr);
}

std::string FormatShortest32(float v) {
  if (!std::isfinite(v)) return NonFinite(v);
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  char buf[64];
  // This picks the float overload, so the digits need only tell v from other floats, which often
  // takes fewer than for a double.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  return ShortestFromScientific(buf, r.ptr);
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  // No step in the loop head: each path moves i past what it has handled, one byte or one whole
  // character.
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      ++i;
      switch (b) {
        case '\a':
          out += "\\a";
          continue;
        case '\b':
          out += "\\b";
          continue;
        case '\f':
          out += "\\f";
          continue;
        case '\n':
          out += "\\n";
          continue;
        case '\r':
          out += "\\r";
          continue;
        case '\t':
          out += "\\t";
          continue;
        case '\v':
          out += "\\v";
          continue;
        case '\\':
          out += "\\\\";
          continue;
        case '"':
          out += "\\\"";
          continue;
        default:
          break;
      }
      if (b < 0x20 || b == 0x7F) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02x", b);
        out += buf;
      } else {
        out += static_cast<char>(b);
      }
      continue;
    }
    // Multi-byte: validate by round-tripping one character.
    const size_t start = i;
    // The lead byte gives the length; 0 marks a byte that cannot begin a multi-byte character.
    size_t len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    bool valid = len != 0 && start + len <= text.size();
    char32_t cp = 0;
    if (valid) {
      // The lead byte's payload bits come first, then six bits from each following byte: C3 A9
      // gives 3 * 64 + 41 = 233, which is U+00E9.
      cp = len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
      for (size_t k = 1; k < len && valid; ++k) {
        const auto c = static_cast<unsigned char>(text[start + k]);
        valid = (c & 0xC0) == 0x80;
        cp = (cp << 6) | (c & 0x3F);
      }
      // The least code point that needs this length. It refuses longer spellings than needed, such
      // as C0 80 for 0; surrogates are refused too.
      const char32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
      valid = valid && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (!valid) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", b);
      out += buf;
      // Only one byte is escaped, so a character that starts right after it is still read whole.
      ++i;
      continue;
    }
    // These are valid but invisible or control characters; none is above FFFF, so four hex digits
    // are enough.
    if (cp < 0xA0 || cp == 0xAD || (cp >= 0x2028 && cp <= 0x2029) || cp == 0xFEFF) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
      out += buf;
    } else {
      out.append(text.substr(start, len));
    }
    i += len;
  }
  out += '"';
  return out;
}

std::string Format(std::string_view fmt, std::initializer_list<FormatArg> args) {
  return FormatImpl(fmt, args, nullptr);
}

Error ErrorfArgs(std::string_view fmt, std::initializer_list<FormatArg> args) {
  // Filled by the %w directives, so Is finds these errors in the result.
  std::vector<Error> causes;
  std::string text = FormatImpl(fmt, args, &causes);
  return Error::Wrap(std::move(text), std::move(causes));
}

}  // namespace velkin
