// Files assembled straight into read-only data: no multi-megabyte generated
// source, and the same bytes in a static library and in the plug-in module.
//
//   VELKIN_EMBED(my_art, "/absolute/path/art.png");  // at global scope
//   std::span<const uint8_t> bytes = VELKIN_EMBEDDED(my_art);
//
// The symbols NAME_start and NAME_end are hidden, so they never leave the
// module that embeds them. Each file is 16-byte aligned and followed by one
// NUL byte that the span does not count. The compiler does not see the file
// as an input: list it with velkin_embed_files() in CMake so that an edited
// file rebuilds the object.
#pragma once

#include <cstdint>
#include <span>

// clang-format off
#define VELKIN_EMBED(name, path)                                                       \
  __asm__(".pushsection .rodata." #name ",\"a\",@progbits\n"                           \
          ".balign 16\n"                                                               \
          ".globl " #name "_start\n"                                                   \
          ".hidden " #name "_start\n"                                                  \
          #name "_start:\n"                                                            \
          ".incbin \"" path "\"\n"                                                     \
          ".globl " #name "_end\n"                                                     \
          ".hidden " #name "_end\n"                                                    \
          #name "_end:\n"                                                              \
          ".byte 0\n"                                                                  \
          ".popsection\n");                                                            \
  extern "C" const unsigned char name##_start[] __attribute__((visibility("hidden"))); \
  extern "C" const unsigned char name##_end[] __attribute__((visibility("hidden")))
// clang-format on

#define VELKIN_EMBEDDED(name) (std::span<const std::uint8_t>(name##_start, name##_end))
