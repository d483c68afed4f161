// Host streams: the adapter through which state calls read and write a host
// IBStream, and the framework's fixed error values.
//
// A StreamWrapper is made for one host call on one thread and never retains
// the stream (no reference is added or released).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"
#include "framework/contracts/errors.h"
#include "vst3/base.h"

namespace velkin::hoststream {

// The framework's own error values. They are not tresult codes and never
// reach the host. The first two are the framework contracts' own values.
using framework::ErrInvalidArgument;  // -2 "invalid argument"
using framework::ErrNotImplemented;   // -1 "not implemented"
extern const Error ErrNilStream;      // -3 "nil stream"
extern const Error ErrShortRead;      // -4 "short read"
extern const Error ErrInvalidLength;  // -5 "invalid length"
extern const Error ErrStreamFailure;  // -6 "stream failure"
extern const Error ErrShortWrite;     // -7 "short write"

// The error value for a numeric code; any other code gives a value whose
// text is "unknown error".
[[nodiscard]] Error ErrorFromCode(int32_t code);

// A failed host stream call: "vst3: stream <op> failed with tresult 0x%08X".
// It matches ErrStreamFailure.
[[nodiscard]] Error StreamError(const char* op, int32_t code);

enum SeekMode : int32_t {
  kSeekSet = Steinberg_IBStream_IStreamSeekMode_kIBSeekSet,
  kSeekCur = Steinberg_IBStream_IStreamSeekMode_kIBSeekCur,
  kSeekEnd = Steinberg_IBStream_IStreamSeekMode_kIBSeekEnd,
};

inline constexpr int64_t kMaxStreamSize = 256 << 20;
inline constexpr size_t kReadChunkSize = 4096;

// [main thread] like every state call that uses it.
class StreamWrapper {
 public:
  explicit StreamWrapper(Steinberg_IBStream* stream) : stream_(stream) {}

  // The number of bytes read (0 at the end of the stream).
  [[nodiscard]] Result<int32_t> Read(std::span<uint8_t> buf);
  // All of buf, or an error: a host that takes fewer bytes gives
  // ErrShortWrite.
  [[nodiscard]] Error Write(std::span<const uint8_t> buf);
  // The new position.
  [[nodiscard]] Result<int64_t> Seek(int64_t pos, SeekMode mode);
  [[nodiscard]] Result<int64_t> Tell();
  // Everything from the current position to the end, at most kMaxStreamSize.
  [[nodiscard]] Result<std::vector<uint8_t>> ReadAll();

 private:
  [[nodiscard]] Result<std::vector<uint8_t>> ReadChunked();

  Steinberg_IBStream* stream_;
};

}  // namespace velkin::hoststream
