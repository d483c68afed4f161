// The component state stream: a fixed header, every parameter's normalized
// value, and an optional custom section that belongs to the processor.
//
//   "VELKIN" | u32 version | i32 count N | N x (u32 id, f64 value) |
//   u32 marker | (version >= 2, marker != 0) u64 length L | L payload bytes
//
// Integers and doubles are little-endian. The writer produces version 2; the
// reader takes versions 1 (payload = rest of stream) and 2.
//
// Threads: a Manager is made per state call on the [main thread].
#pragma once

#include <cstdint>
#include <functional>

#include "base/error.h"
#include "base/io.h"

namespace velkin::param {
class Registry;
}

namespace velkin::state {

inline constexpr size_t kMagicHeaderSize = 6;
inline constexpr uint32_t kFormatVersion = 2;
inline constexpr uint32_t kCustomStateFramedVersion = 2;
inline constexpr uint64_t kMaxCustomStateSize = 67108864;  // 64 MiB

extern const Error ErrNilRegistry;         // "state manager requires a parameter registry"
extern const Error ErrInvalidFormat;       // "invalid state format"
extern const Error ErrUnsupportedVersion;  // "unsupported state version"
// "state contains custom data but no custom load function is registered"
extern const Error ErrNoCustomLoader;

using CustomSaveFunc = std::function<Error(io::Writer& w)>;
using CustomLoadFunc = std::function<Error(io::Reader& r)>;

class Manager {
 public:
  explicit Manager(param::Registry* registry) : registry_(registry) {}

  void SetCustomSaveFunc(CustomSaveFunc f) { customSave_ = std::move(f); }
  void SetCustomLoadFunc(CustomLoadFunc f) { customLoad_ = std::move(f); }

  // A failed save may leave a partial stream in w; the caller discards it.
  [[nodiscard]] Error Save(io::Writer& w) const;
  // Parameter values are applied only once the whole stream has been read:
  // a failed load changes none of them (except with ErrNoCustomLoader, which
  // reports custom data nobody could read after applying the values).
  [[nodiscard]] Error Load(io::Reader& r) const;

 private:
  [[nodiscard]] Error LoadCustom(io::Reader& r, uint32_t version) const;

  param::Registry* registry_;
  CustomSaveFunc customSave_;
  CustomLoadFunc customLoad_;
};

inline Manager NewManager(param::Registry* registry) {
  return Manager(registry);
}

}  // namespace velkin::state
