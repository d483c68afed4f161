/*
 * Turns the single-step Read and Write calls into whole-buffer, skipping and little-endian integer
 * operations, and supplies memory-backed and length-limited streams. ReadU32 and ReadU64 go
 * through ReadFull, which loops until the buffer is full, so a reader may deliver its data in
 * pieces of any size. Errors travel back as return values, and bytes consumed before a failure are
 * not put back.
 */
#include "base/io.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace velkin::io {

const Error ErrEOF = Error::New("EOF");
const Error ErrUnexpectedEOF = Error::New("unexpected EOF");
const Error ErrShortWrite = Error::New("short write");

// An empty buf succeeds without calling the reader.
Error ReadFull(Reader& r, std::span<uint8_t> buf) {
  size_t got = 0;
  while (got < buf.size()) {
    auto n = r.Read(buf.subspan(got));
    if (!n) {
      // With got at 0 the data ended on a boundary, which callers can treat as a normal end; after
      // 3 of 4 bytes it is a truncated item.
      if (Is(n.error(), ErrEOF)) return got == 0 ? ErrEOF : ErrUnexpectedEOF;
      return n.error();
    }
    // Without this exit, a reader returning 0 without an error would keep the loop running
    // forever.
    if (*n == 0) return got == 0 ? ErrEOF : ErrUnexpectedEOF;  // a reader that makes no progress
    got += *n;
  }
  return {};
}

Error Discard(Reader& r, uint64_t n) {
  std::array<uint8_t, 4096> scratch;
  uint64_t done = 0;
  while (done < n) {
    // The minimum is taken in 64 bits, so the narrowing cast sees at most 4096. For n = 5000 the
    // requests are 4096 and then 904, if each is filled.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(scratch.size(), n - done));
    auto got = r.Read(std::span(scratch.data(), want));
    if (!got) {
      if (Is(got.error(), ErrEOF)) return done == 0 ? ErrEOF : ErrUnexpectedEOF;
      return got.error();
    }
    if (*got == 0) return done == 0 ? ErrEOF : ErrUnexpectedEOF;
    done += *got;
  }
  return {};
}

Result<std::vector<uint8_t>> ReadAll(Reader& r) {
  std::vector<uint8_t> out;
  std::array<uint8_t, 4096> scratch;
  for (;;) {
    auto got = r.Read(scratch);
    if (!got) {
      if (Is(got.error(), ErrEOF)) return out;
      // The bytes gathered so far are dropped; the caller gets just the error.
      return std::unexpected(got.error());
    }
    if (*got == 0) return out;
    out.insert(out.end(), scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(*got));
  }
}

Result<size_t> BytesReader::Read(std::span<uint8_t> buf) {
  // Tested before the end check, so an empty read at the end gives 0 and not ErrEOF.
  if (buf.empty()) return 0;
  if (pos_ >= data_.size()) return std::unexpected(ErrEOF);
  const size_t n = std::min(buf.size(), data_.size() - pos_);
  std::memcpy(buf.data(), data_.data() + pos_, n);
  pos_ += n;
  return n;
}

Error BytesWriter::Write(std::span<const uint8_t> data) {
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  return {};
}

Result<size_t> LimitedReader::Read(std::span<uint8_t> buf) {
  if (buf.empty()) return 0;
  if (left_ == 0) return std::unexpected(ErrEOF);
  // The cast cannot lose bits, since left_ is smaller than a size_t value here.
  if (buf.size() > left_) buf = buf.first(static_cast<size_t>(left_));
  auto n = r_.Read(buf);
  // A failed read leaves the allowance as it was.
  if (n) left_ -= *n;
  return n;
}

Error WriteU32(Writer& w, uint32_t v) {
  uint8_t b[4];
  // Shifting makes the byte order independent of the machine: 0x01020304 is written as 04 03 02
  // 01.
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  return w.Write(b);
}

Error WriteU64(Writer& w, uint64_t v) {
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  return w.Write(b);
}

Result<uint32_t> ReadU32(Reader& r) {
  uint8_t b[4];
  if (Error e = ReadFull(r, b)) return std::unexpected(e);
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[i]) << (8 * i);
  return v;
}

Result<uint64_t> ReadU64(Reader& r) {
  uint8_t b[8];
  if (Error e = ReadFull(r, b)) return std::unexpected(e);
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(b[i]) << (8 * i);
  return v;
}

}  // namespace velkin::io
