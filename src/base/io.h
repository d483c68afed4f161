// Byte streams in the manner of readers and writers: the state format, the
// custom state and the host stream wrapper all speak these two interfaces.
//
// [any thread] A stream belongs to the thread that uses it (the host's state
// calls come on its main thread); none is shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"

namespace velkin::io {

extern const Error ErrEOF;            // "EOF": no more data
extern const Error ErrUnexpectedEOF;  // "unexpected EOF": data ended inside a read
extern const Error ErrShortWrite;     // "short write"

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to buf.size() bytes. At the end of the data it returns 0 with
  // ErrEOF (a read that returns bytes never reports ErrEOF at the same time).
  virtual Result<size_t> Read(std::span<uint8_t> buf) = 0;
};

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of data or returns an error (a short write is an error).
  virtual Error Write(std::span<const uint8_t> data) = 0;
};

// Reads exactly buf.size() bytes: ErrEOF when none could be read,
// ErrUnexpectedEOF when the data ended part way, or the reader's error.
Error ReadFull(Reader& r, std::span<uint8_t> buf);

// Reads and discards n bytes. Returns the count discarded and ErrEOF /
// ErrUnexpectedEOF when the data ended early, like ReadFull.
Error Discard(Reader& r, uint64_t n);

// Reads everything to the end.
Result<std::vector<uint8_t>> ReadAll(Reader& r);

// A reader over memory.
class BytesReader final : public Reader {
 public:
  explicit BytesReader(std::span<const uint8_t> data) : data_(data) {}
  Result<size_t> Read(std::span<uint8_t> buf) override;
  size_t Remaining() const { return data_.size() - pos_; }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

// A writer appending to a byte vector it owns.
class BytesWriter final : public Writer {
 public:
  Error Write(std::span<const uint8_t> data) override;
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// A reader that returns at most limit bytes of an underlying reader.
class LimitedReader final : public Reader {
 public:
  LimitedReader(Reader& r, uint64_t limit) : r_(r), left_(limit) {}
  Result<size_t> Read(std::span<uint8_t> buf) override;
  uint64_t Left() const { return left_; }

 private:
  Reader& r_;
  uint64_t left_;
};

// Little-endian helpers.
Error WriteU32(Writer& w, uint32_t v);
Error WriteU64(Writer& w, uint64_t v);
Result<uint32_t> ReadU32(Reader& r);
Result<uint64_t> ReadU64(Reader& r);

}  // namespace velkin::io
