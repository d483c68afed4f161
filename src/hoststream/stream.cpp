#include "hoststream/stream.h"

#include <algorithm>
#include <climits>

#include "base/format.h"

namespace velkin::vst3 {

const Error ErrNotImplemented = Error::New("not implemented");
const Error ErrInvalidArgument = Error::New("invalid argument");
const Error ErrNilStream = Error::New("nil stream");
const Error ErrShortRead = Error::New("short read");
const Error ErrInvalidLength = Error::New("invalid length");
const Error ErrStreamFailure = Error::New("stream failure");
const Error ErrShortWrite = Error::New("short write");

Error ErrorFromCode(int32_t code) {
  switch (code) {
    case -1:
      return ErrNotImplemented;
    case -2:
      return ErrInvalidArgument;
    case -3:
      return ErrNilStream;
    case -4:
      return ErrShortRead;
    case -5:
      return ErrInvalidLength;
    case -6:
      return ErrStreamFailure;
    case -7:
      return ErrShortWrite;
    default:
      return Error::New("unknown error");
  }
}

Error StreamError(const char* op, int32_t code) {
  return Error::Wrap(
      Sprintf("vst3: stream %s failed with tresult 0x%08X", op, static_cast<uint32_t>(code)),
      {ErrStreamFailure});
}

namespace {

int32_t clampCount(size_t n) {
  return static_cast<int32_t>(std::min<size_t>(n, INT32_MAX));
}

}  // namespace

Counted<int32_t> StreamWrapper::Read(std::span<uint8_t> buf) {
  if (!stream_) return {0, ErrNilStream};
  if (buf.empty()) return {};
  Steinberg_int32 got = 0;
  const Steinberg_tresult r =
      stream_->lpVtbl->read(stream_, buf.data(), clampCount(buf.size()), &got);
  if (r != 0) return {0, StreamError("read", r)};
  if (got < 0) return {0, ErrInvalidLength};
  return {got, {}};
}

Counted<int32_t> StreamWrapper::Write(std::span<const uint8_t> buf) {
  if (!stream_) return {0, ErrNilStream};
  if (buf.empty()) return {};
  const int32_t want = clampCount(buf.size());
  Steinberg_int32 put = 0;
  // The host's table takes a non-const buffer; it only reads from it.
  const Steinberg_tresult r =
      stream_->lpVtbl->write(stream_, const_cast<uint8_t*>(buf.data()), want, &put);
  if (r != 0) return {0, StreamError("write", r)};
  if (put != want) return {put, ErrShortWrite};
  return {put, {}};
}

Counted<int64_t> StreamWrapper::Seek(int64_t pos, SeekMode mode) {
  if (!stream_) return {0, ErrNilStream};
  Steinberg_int64 at = 0;
  const Steinberg_tresult r = stream_->lpVtbl->seek(stream_, pos, mode, &at);
  if (r != 0) return {0, StreamError("seek", r)};
  return {at, {}};
}

Counted<int64_t> StreamWrapper::Tell() {
  if (!stream_) return {0, ErrNilStream};
  Steinberg_int64 at = 0;
  const Steinberg_tresult r = stream_->lpVtbl->tell(stream_, &at);
  if (r != 0) return {0, StreamError("tell", r)};
  return {at, {}};
}

Result<std::vector<uint8_t>> StreamWrapper::ReadAll() {
  if (!stream_) return std::unexpected(ErrNilStream);
  const auto current = Tell();
  if (current.err) return readChunked();
  const auto end = Seek(0, SeekEnd);
  if (end.err) return readChunked();

  const int64_t remaining = end.n - current.n;
  if (remaining <= 0) {
    if (auto back = Seek(current.n, SeekSet); back.err) return std::unexpected(back.err);
    return std::vector<uint8_t>{};
  }
  if (remaining > MaxStreamSize) return std::unexpected(ErrInvalidLength);
  if (auto back = Seek(current.n, SeekSet); back.err) return readChunked();

  std::vector<uint8_t> out(static_cast<size_t>(remaining));
  size_t filled = 0;
  while (filled < out.size()) {
    const auto got = Read(std::span(out).subspan(filled));
    if (got.err) return std::unexpected(got.err);
    if (got.n == 0) break;
    filled += static_cast<size_t>(got.n);
  }
  out.resize(filled);
  return out;
}

// For streams that cannot tell or seek: grow in 4096-byte reads until a short one.
Result<std::vector<uint8_t>> StreamWrapper::readChunked() {
  std::vector<uint8_t> out;
  uint8_t chunk[readChunkSize];
  for (;;) {
    const auto got = Read(chunk);
    if (got.err) return std::unexpected(got.err);
    if (got.n == 0) break;
    if (out.size() + static_cast<size_t>(got.n) > static_cast<size_t>(MaxStreamSize)) {
      return std::unexpected(ErrInvalidLength);
    }
    out.insert(out.end(), chunk, chunk + got.n);
    if (static_cast<size_t>(got.n) < readChunkSize) break;
  }
  return out;
}

}  // namespace velkin::vst3
