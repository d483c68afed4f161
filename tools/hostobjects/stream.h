// IBStream over a byte vector, as a host hands state streams to a plug-in,
// with knobs that make it behave like the awkward streams real hosts give.
#pragma once

#include <cstdint>
#include <vector>

#include "hostobjects/object.h"
#include "vst3/base.h"

namespace velkin::host {

class MemoryStream final : public Object {
 public:
  enum class Op { kRead, kWrite, kSeek, kTell };

  static Ptr<MemoryStream> New(std::vector<uint8_t> bytes = {});

  // The interface pointer (no reference added); answers IBStream and FUnknown.
  Steinberg_IBStream* Stream() { return reinterpret_cast<Steinberg_IBStream*>(&face_); }

  // The whole content and the current position.
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  int64_t Position() const { return pos_; }
  // Replaces the content and rewinds.
  void Reset(std::vector<uint8_t> bytes);

  // Knobs.
  // At most n bytes per read call (0: no cap).
  void SetReadCap(int32_t n) { readCap_ = n; }
  // seek and tell answer kResultFalse and do nothing (a stream that cannot tell).
  void RefuseSeekTell(bool refuse) { refuseSeekTell_ = refuse; }
  // op answers code (not kResultOk) without doing anything; kResultOk clears it.
  void Fail(Op op, Steinberg_tresult code) { fail_[int(op)] = code; }
  // A write stores at most n bytes and reports that count (negative: no cap).
  void SetWriteCap(int32_t n) { writeCap_ = n; }
  // Seeking or telling reports this length instead of the real end (for
  // size-limit tests without allocating the size); -1 reports the real one.
  void SetReportedSize(int64_t n) { reportedSize_ = n; }

  // How often op was called, whatever it answered.
  int Calls(Op op) const { return calls_[int(op)]; }

 private:
  MemoryStream();
  int64_t size() const { return reportedSize_ >= 0 ? reportedSize_ : int64_t(bytes_.size()); }

  static Steinberg_tresult stream_queryInterface(void* self, const Steinberg_TUID iid, void** obj);
  static Steinberg_uint32 stream_addRef(void* self);
  static Steinberg_uint32 stream_release(void* self);
  static Steinberg_tresult stream_read(void* self, void* buffer, Steinberg_int32 n,
                                       Steinberg_int32* got);
  static Steinberg_tresult stream_write(void* self, void* buffer, Steinberg_int32 n,
                                        Steinberg_int32* put);
  static Steinberg_tresult stream_seek(void* self, Steinberg_int64 pos, Steinberg_int32 mode,
                                       Steinberg_int64* result);
  static Steinberg_tresult stream_tell(void* self, Steinberg_int64* pos);
  static const Steinberg_IBStreamVtbl kVtbl;

  Face face_;
  std::vector<uint8_t> bytes_;
  int64_t pos_ = 0;
  int32_t readCap_ = 0;
  int32_t writeCap_ = -1;
  int64_t reportedSize_ = -1;
  bool refuseSeekTell_ = false;
  Steinberg_tresult fail_[4] = {};
  int calls_[4] = {};
};

}  // namespace velkin::host
