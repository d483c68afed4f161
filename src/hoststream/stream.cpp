/*
 * Reads, writes and positions a host stream through its C function table, turning host failures
 * into Error values. The public methods refuse a null stream before anything else, and a host
 * result other than Steinberg_kResultOk goes through StreamError. ReadAll builds on the others: it
 * measures the remaining length with Tell and Seek, returns to the starting position and fills one
 * buffer, or falls back to ReadChunked when the length cannot be measured.
 */
#include "hoststream/stream.h"

#include <algorithm>
#include <climits>

#include "base/format.h"

namespace velkin::hoststream {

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
  // The cast prints a negative code as its bit pattern: -1 becomes 0xFFFFFFFF.
  return Error::Wrap(
      Sprintf("vst3: stream %s failed with tresult 0x%08X", op, static_cast<uint32_t>(code)),
      {ErrStreamFailure});
}

namespace {

// Host counts are signed 32-bit: without the cap, 3,000,000,000 would turn into a negative number.
int32_t ClampCount(size_t n) {
  return static_cast<int32_t>(std::min<size_t>(n, INT32_MAX));
}

}  // namespace

Result<int32_t> StreamWrapper::Read(std::span<uint8_t> buf) {
  if (!stream_) return std::unexpected(ErrNilStream);
  // Answers 0 without a host call, the same value as at the end of the stream.
  if (buf.empty()) return 0;
  Steinberg_int32 got = 0;
  const Steinberg_tresult r =
      stream_->lpVtbl->read(stream_, buf.data(), ClampCount(buf.size()), &got);
  if (r != Steinberg_kResultOk) return std::unexpected(StreamError("read", r));
  // A negative count would become a huge size_t in the loops of ReadAll and ReadChunked.
  if (got < 0) return std::unexpected(ErrInvalidLength);
  return got;
}

Error StreamWrapper::Write(std::span<const uint8_t> buf) {
  if (!stream_) return ErrNilStream;
  if (buf.empty()) return {};
  const int32_t want = ClampCount(buf.size());
  Steinberg_int32 put = 0;
  // The host's table takes a non-const buffer; it only reads from it.
  const Steinberg_tresult r =
      stream_->lpVtbl->write(stream_, const_cast<uint8_t*>(buf.data()), want, &put);
  if (r != Steinberg_kResultOk) return StreamError("write", r);
  // Bytes the host did take stay written; nothing is retried or rolled back.
  if (put != want) return ErrShortWrite;
  return {};
}

Result<int64_t> StreamWrapper::Seek(int64_t pos, SeekMode mode) {
  if (!stream_) return std::unexpected(ErrNilStream);
  Steinberg_int64 at = 0;
  const Steinberg_tresult r = stream_->lpVtbl->seek(stream_, pos, mode, &at);
  if (r != Steinberg_kResultOk) return std::unexpected(StreamError("seek", r));
  return at;
}

Result<int64_t> StreamWrapper::Tell() {
  if (!stream_) return std::unexpected(ErrNilStream);
  Steinberg_int64 at = 0;
  const Steinberg_tresult r = stream_->lpVtbl->tell(stream_, &at);
  if (r != Steinberg_kResultOk) return std::unexpected(StreamError("tell", r));
  return at;
}

Result<std::vector<uint8_t>> StreamWrapper::ReadAll() {
  if (!stream_) return std::unexpected(ErrNilStream);
  const Result<int64_t> current = Tell();
  if (!current) return ReadChunked();
  const Result<int64_t> end = Seek(0, kSeekEnd);
  if (!end) return ReadChunked();

  const int64_t remaining = *end - *current;
  if (remaining <= 0) {
    // Measuring moved the stream to its end, so the starting position is restored even when there
    // is nothing to read.
    if (Result<int64_t> back = Seek(*current, kSeekSet); !back) {
      return std::unexpected(back.error());
    }
    return std::vector<uint8_t>{};
  }
  // Checked before the buffer is allocated, so a huge reported length costs no memory.
  if (remaining > kMaxStreamSize) return std::unexpected(ErrInvalidLength);
  if (!Seek(*current, kSeekSet)) return ReadChunked();

  std::vector<uint8_t> out(static_cast<size_t>(remaining));
  size_t filled = 0;
  while (filled < out.size()) {
    const Result<int32_t> got = Read(std::span(out).subspan(filled));
    if (!got) return std::unexpected(got.error());
    // The host may deliver less than it reported: with 1000 bytes expected, reads of 600 and then
    // 0 give 600 bytes and no error.
    if (*got == 0) break;
    filled += static_cast<size_t>(*got);
  }
  out.resize(filled);
  return out;
}

// For streams that cannot tell or seek: grow in 4096-byte reads until a short one.
Result<std::vector<uint8_t>> StreamWrapper::ReadChunked() {
  std::vector<uint8_t> out;
  uint8_t chunk[kReadChunkSize];
  for (;;) {
    const Result<int32_t> got = Read(chunk);
    if (!got) return std::unexpected(got.error());
    // Ends a stream whose length is a multiple of 4096: 8192 bytes arrive as two full chunks, then
    // 0.
    if (*got == 0) break;
    if (out.size() + static_cast<size_t>(*got) > static_cast<size_t>(kMaxStreamSize)) {
      return std::unexpected(ErrInvalidLength);
    }
    out.insert(out.end(), chunk, chunk + *got);
    if (static_cast<size_t>(*got) < kReadChunkSize) break;
  }
  return out;
}

}  // namespace velkin::hoststream
