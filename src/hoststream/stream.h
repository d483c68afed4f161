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
#include "vst3/base.h"

namespace velkin::vst3 {

// The framework's own error values. They are not tresult codes and never
// reach the host.
extern const Error ErrNotImplemented;   // -1 "not implemented"
extern const Error ErrInvalidArgument;  // -2 "invalid argument"
extern const Error ErrNilStream;        // -3 "nil stream"
extern const Error ErrShortRead;        // -4 "short read"
extern const Error ErrInvalidLength;    // -5 "invalid length"
extern const Error ErrStreamFailure;    // -6 "stream failure"
extern const Error ErrShortWrite;       // -7 "short write"

// The error value for a numeric code; any other code gives a value whose
// text is "unknown error".
Error ErrorFromCode(int32_t code);

// A failed host stream call: "vst3: stream <op> failed with tresult 0x%08X".
// It matches ErrStreamFailure.
Error StreamError(const char* op, int32_t code);

enum SeekMode : int32_t { SeekSet = 0, SeekCur = 1, SeekEnd = 2 };

inline constexpr int64_t MaxStreamSize = 256 << 20;
inline constexpr size_t readChunkSize = 4096;

template <typename T>
struct Counted {
  T n{};
  Error err;
};

class StreamWrapper {
 public:
  explicit StreamWrapper(Steinberg_IBStream* stream) : stream_(stream) {}

  Counted<int32_t> Read(std::span<uint8_t> buf);
  // A count different from the request comes with ErrShortWrite.
  Counted<int32_t> Write(std::span<const uint8_t> buf);
  Counted<int64_t> Seek(int64_t pos, SeekMode mode);
  Counted<int64_t> Tell();
  // Everything from the current position to the end, at most MaxStreamSize.
  Result<std::vector<uint8_t>> ReadAll();

 private:
  Result<std::vector<uint8_t>> readChunked();

  Steinberg_IBStream* stream_;
};

}  // namespace velkin::vst3
