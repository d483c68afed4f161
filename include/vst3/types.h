/* VST 3 C binary interface: scalar types, result codes and interface IDs.
 *
 * The project's own declarations of the interface the host talks through.
 * Usable from C (C11 or later: anonymous unions) and C++. Layouts follow natural alignment on
 * x86-64 Linux; no packing pragmas. */
#ifndef VST3_TYPES_H
#define VST3_TYPES_H

#include <stdint.h>

/* Only types and constants live in these headers, so no extern "C" block is
 * needed; the few function declarations carry their own. */

typedef char Steinberg_int8;
typedef uint8_t Steinberg_uint8;
typedef unsigned char Steinberg_uchar;
typedef int16_t Steinberg_int16;
typedef uint16_t Steinberg_uint16;
typedef int32_t Steinberg_int32;
typedef uint32_t Steinberg_uint32;
typedef int64_t Steinberg_int64;
typedef uint64_t Steinberg_uint64;
typedef Steinberg_int64 Steinberg_TSize;
typedef Steinberg_int32 Steinberg_tresult;
typedef Steinberg_uint64 Steinberg_TPtrInt;
typedef Steinberg_uint8 Steinberg_TBool;
typedef char Steinberg_char8;
#ifdef __cplusplus
typedef char16_t Steinberg_char16;
#else
typedef uint16_t Steinberg_char16;
#endif
typedef Steinberg_char16 Steinberg_tchar;
typedef const Steinberg_char8* Steinberg_CStringA;
typedef const Steinberg_char16* Steinberg_CStringW;
typedef const Steinberg_tchar* Steinberg_CString;
typedef const Steinberg_char8* Steinberg_FIDString;
typedef Steinberg_int32 Steinberg_UCoord;
typedef Steinberg_int64 Steinberg_LARGE_INT;
typedef char Steinberg_TUID[16];

/* Result codes (Linux values: not COM-compatible). */
enum {
  Steinberg_kNoInterface = -1,
  Steinberg_kResultOk = 0,
  Steinberg_kResultTrue = 0,
  Steinberg_kResultFalse = 1,
  Steinberg_kInvalidArgument = 2,
  Steinberg_kNotImplemented = 3,
  Steinberg_kInternalError = 4,
  Steinberg_kNotInitialized = 5,
  Steinberg_kOutOfMemory = 6
};

/* The 16 bytes of an interface or class ID given as four 32-bit words: on
 * Linux each word is laid out most significant byte first, word 1 to 4. */
#define STEINBERG_UID_BYTE(w, shift) ((char)(((w) >> (shift)) & 0xFFu))
#define STEINBERG_UID_WORD(w)                                                     \
  STEINBERG_UID_BYTE(w, 24), STEINBERG_UID_BYTE(w, 16), STEINBERG_UID_BYTE(w, 8), \
      STEINBERG_UID_BYTE(w, 0)
#define STEINBERG_UID(l1, l2, l3, l4) \
  { STEINBERG_UID_WORD(l1), STEINBERG_UID_WORD(l2), STEINBERG_UID_WORD(l3), STEINBERG_UID_WORD(l4) }

/* Declares the interface ID constant `name`. C++ gets one inline definition
 * shared by every translation unit; C gets a file-local copy. */
#ifdef __cplusplus
#define STEINBERG_DECLARE_IID(name, l1, l2, l3, l4) \
  inline constexpr Steinberg_TUID name = STEINBERG_UID(l1, l2, l3, l4)
#elif defined(__GNUC__)
#define STEINBERG_DECLARE_IID(name, l1, l2, l3, l4) \
  static const Steinberg_TUID name __attribute__((unused)) = STEINBERG_UID(l1, l2, l3, l4)
#else
#define STEINBERG_DECLARE_IID(name, l1, l2, l3, l4) \
  static const Steinberg_TUID name = STEINBERG_UID(l1, l2, l3, l4)
#endif

#endif /* VST3_TYPES_H */
