// printf-style formatting with the verbs the system's messages use:
//   %v  value in its natural form (numbers: FormatShortest; errors: their message)
//   %d  integer        %s  text or error message     %q  quoted text with escapes
//   %g  shortest float (as %v)  %f %e  with optional precision ("%.2f")
//   %x %X  hexadecimal (integers; texts byte-wise)      %w  error, kept as cause
//   %%  a percent sign
// Flags '-', '0', '+', ' ', a width and a precision are accepted before the verb.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velkin {

class FormatArg {
 public:
  enum class Kind { kSigned, kUnsigned, kDouble, kFloat, kText, kError, kBool };

  FormatArg(bool v) : kind_(Kind::kBool), u_(v) {}
  FormatArg(char v) : kind_(Kind::kSigned), i_(v) {}
  FormatArg(signed char v) : kind_(Kind::kSigned), i_(v) {}
  FormatArg(short v) : kind_(Kind::kSigned), i_(v) {}
  FormatArg(int v) : kind_(Kind::kSigned), i_(v) {}
  FormatArg(long v) : kind_(Kind::kSigned), i_(v) {}
  FormatArg(long long v) : kind_(Kind::kSigned), i_(v) {}
  FormatArg(unsigned char v) : kind_(Kind::kUnsigned), u_(v) {}
  FormatArg(unsigned short v) : kind_(Kind::kUnsigned), u_(v) {}
  FormatArg(unsigned v) : kind_(Kind::kUnsigned), u_(v) {}
  FormatArg(unsigned long v) : kind_(Kind::kUnsigned), u_(v) {}
  FormatArg(unsigned long long v) : kind_(Kind::kUnsigned), u_(v) {}
  FormatArg(double v) : kind_(Kind::kDouble), d_(v) {}
  FormatArg(float v) : kind_(Kind::kFloat), d_(v) {}
  FormatArg(const char* v) : kind_(Kind::kText), text_(v ? v : "") {}
  FormatArg(std::string_view v) : kind_(Kind::kText), text_(v) {}
  FormatArg(const std::string& v) : kind_(Kind::kText), text_(v) {}
  FormatArg(const Error& v) : kind_(Kind::kError), error_(&v) {}

  Kind ArgKind() const { return kind_; }
  int64_t AsSigned() const { return i_; }
  uint64_t AsUnsigned() const { return u_; }
  double AsDouble() const { return d_; }
  std::string_view AsText() const { return text_; }
  const Error& AsError() const { return *error_; }

 private:
  Kind kind_;
  int64_t i_ = 0;
  uint64_t u_ = 0;
  double d_ = 0;
  std::string_view text_;
  const Error* error_ = nullptr;
};

// Formats args into fmt. Mismatched verbs print "%!v(...)"-style markers
// rather than failing; a missing argument prints "%!v(MISSING)".
std::string Format(std::string_view fmt, std::initializer_list<FormatArg> args);

template <typename... A>
std::string Sprintf(std::string_view fmt, const A&... a) {
  return Format(fmt, {FormatArg(a)...});
}

// Formats like Sprintf; every %w argument becomes a cause of the result.
Error ErrorfArgs(std::string_view fmt, std::initializer_list<FormatArg> args);

template <typename... A>
Error Errorf(std::string_view fmt, const A&... a) {
  return ErrorfArgs(fmt, {FormatArg(a)...});
}

// Shortest decimal that reads back as exactly v (64-bit), in the %v/%g form:
// "5", "0.1", "1e+06", "1.5e-05", "NaN", "+Inf", "-Inf".
std::string FormatShortest(double v);
// The same for a 32-bit float.
std::string FormatShortest32(float v);

// Quoted with double quotes; \a \b \f \n \r \t \v \\ \" escaped, other
// control characters and invalid UTF-8 bytes as \xNN, printable Unicode kept.
std::string Quote(std::string_view text);

}  // namespace velkin
