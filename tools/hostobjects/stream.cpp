/*
 * Implements a reference-counted IBStream whose content is a byte vector, reached through a
 * hand-built function table. Callers hold a pointer to the face; each static entry turns it back
 * into the owning MemoryStream and works on that object's state. Read, write, seek and tell first
 * count the call, then give any failure set for that operation, and only then look at their
 * arguments. The four share one position, which may lie past the end of the bytes.
 */
#include "hostobjects/stream.h"

#include <algorithm>

namespace velkin::host {

// The initialisers are positional, so their order must match the members of
// Steinberg_IBStreamVtbl.
const Steinberg_IBStreamVtbl MemoryStream::kVtbl = {
    &MemoryStream::stream_queryInterface, &MemoryStream::stream_addRef,
    &MemoryStream::stream_release,        &MemoryStream::stream_read,
    &MemoryStream::stream_write,          &MemoryStream::stream_seek,
    &MemoryStream::stream_tell,
};

MemoryStream::MemoryStream() : face_{&kVtbl, this} {}

Ptr<MemoryStream> MemoryStream::New(std::vector<uint8_t> bytes) {
  auto s = Ptr<MemoryStream>::Adopt(new MemoryStream);
  s->bytes_ = std::move(bytes);
  return s;
}

void MemoryStream::Reset(std::vector<uint8_t> bytes) {
  // Only content and position change here: caps, set failures and call counts survive a reset.
  bytes_ = std::move(bytes);
  pos_ = 0;
}

namespace {
MemoryStream* Self(void* face) {
  return OwnerOf<MemoryStream>(face);
}
}  // namespace

Steinberg_tresult MemoryStream::stream_queryInterface(void* face, const Steinberg_TUID iid,
                                                      void** obj) {
  if (!obj) return Steinberg_kInvalidArgument;
  // One face answers both interfaces, since the table begins with the three FUnknown functions.
  // The reference is added before the pointer is handed out, and the caller must release it.
  if (SameIID(iid, Steinberg_FUnknown_iid) || SameIID(iid, Steinberg_IBStream_iid)) {
    Self(face)->AddRef();
    *obj = face;
    return Steinberg_kResultOk;
  }
  *obj = nullptr;
  return Steinberg_kNoInterface;
}

Steinberg_uint32 MemoryStream::stream_addRef(void* face) {
  return Self(face)->AddRef();
}
Steinberg_uint32 MemoryStream::stream_release(void* face) {
  return Self(face)->Release();
}

Steinberg_tresult MemoryStream::stream_read(void* face, void* buffer, Steinberg_int32 n,
                                            Steinberg_int32* got) {
  MemoryStream* s = Self(face);
  s->calls_[int(Op::kRead)]++;
  if (s->fail_[int(Op::kRead)] != Steinberg_kResultOk) return s->fail_[int(Op::kRead)];
  if (n < 0 || (n > 0 && !buffer)) return Steinberg_kInvalidArgument;
  // After a seek past the end the difference is negative, so it is held at 0: with 10 bytes and
  // position 15 the read succeeds and reports 0 bytes.
  int64_t avail = std::max<int64_t>(0, int64_t(s->bytes_.size()) - s->pos_);
  int64_t count = std::min<int64_t>(n, avail);
  if (s->readCap_ > 0) count = std::min<int64_t>(count, s->readCap_);
  if (count > 0) std::copy_n(s->bytes_.data() + s->pos_, count, static_cast<uint8_t*>(buffer));
  s->pos_ += count;
  if (got) *got = Steinberg_int32(count);
  return Steinberg_kResultOk;
}

Steinberg_tresult MemoryStream::stream_write(void* face, void* buffer, Steinberg_int32 n,
                                             Steinberg_int32* put) {
  MemoryStream* s = Self(face);
  s->calls_[int(Op::kWrite)]++;
  if (s->fail_[int(Op::kWrite)] != Steinberg_kResultOk) return s->fail_[int(Op::kWrite)];
  if (n < 0 || (n > 0 && !buffer)) return Steinberg_kInvalidArgument;
  int32_t count = s->writeCap_ >= 0 ? std::min(n, s->writeCap_) : n;
  // With 4 bytes stored, position 6 and count 3, the vector grows to 9 and bytes 4 and 5 are zero.
  size_t end = size_t(s->pos_) + size_t(count);
  if (end > s->bytes_.size()) s->bytes_.resize(end);  // a position past the end leaves zeros
  std::copy_n(static_cast<const uint8_t*>(buffer), count, s->bytes_.data() + s->pos_);
  s->pos_ += count;
  if (put) *put = count;
  return Steinberg_kResultOk;
}

Steinberg_tresult MemoryStream::stream_seek(void* face, Steinberg_int64 pos, Steinberg_int32 mode,
                                            Steinberg_int64* result) {
  MemoryStream* s = Self(face);
  s->calls_[int(Op::kSeek)]++;
  if (s->fail_[int(Op::kSeek)] != Steinberg_kResultOk) return s->fail_[int(Op::kSeek)];
  if (s->refuseSeekTell_) return Steinberg_kResultFalse;
  int64_t base;
  switch (mode) {
    case Steinberg_IBStream_IStreamSeekMode_kIBSeekSet:
      base = 0;
      break;
    case Steinberg_IBStream_IStreamSeekMode_kIBSeekCur:
      base = s->pos_;
      break;
    case Steinberg_IBStream_IStreamSeekMode_kIBSeekEnd:
      // This is the reported size if one is set, while reads still go by the stored bytes.
      base = s->size();
      break;
    default:
      return Steinberg_kInvalidArgument;
  }
  int64_t to = base + pos;
  // Only a target before the start is refused, and the position then stays as it was.
  if (to < 0) return Steinberg_kInvalidArgument;
  s->pos_ = to;
  if (result) *result = to;
  return Steinberg_kResultOk;
}

Steinberg_tresult MemoryStream::stream_tell(void* face, Steinberg_int64* pos) {
  MemoryStream* s = Self(face);
  s->calls_[int(Op::kTell)]++;
  if (s->fail_[int(Op::kTell)] != Steinberg_kResultOk) return s->fail_[int(Op::kTell)];
  if (s->refuseSeekTell_) return Steinberg_kResultFalse;
  if (!pos) return Steinberg_kInvalidArgument;
  *pos = s->pos_;
  return Steinberg_kResultOk;
}

}  // namespace velkin::host
