/*
 * Tests StreamWrapper against FakeStream, a stack object with its own function table whose public
 * fields set how the host side behaves. A test sets the fields, wraps the pointer from stream(),
 * calls the wrapper and then inspects both the returned value or error and the fake's data,
 * position and call counters. The last test checks the mapping from numeric codes to errors on its
 * own, without a stream.
 */
#include "hoststream/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "support/expect_ok.h"

namespace velkin::hoststream {
namespace {

// A host stream over memory whose behaviour a test can bend: how much one
// read returns, whether seek/tell work, what a call answers, how much a
// write takes, and what size the end reports.
struct FakeStream {
  // Must stay the first member: self() casts the interface pointer straight back to FakeStream,
  // which works only at offset zero.
  Steinberg_IBStream iface{&kVtbl};
  std::vector<uint8_t> data;
  int64_t pos = 0;
  int32_t readChunk = INT32_MAX;
  bool canSeek = true;
  // Any value other than 0 makes read return it before it touches the buffer or the count.
  Steinberg_tresult readResult = 0;
  int32_t writeTakes = -1;   // -1: everything
  int64_t reportedEnd = -1;  // -1: the real size
  int reads = 0;
  int seeks = 0;

  static FakeStream* self(void* p) { return reinterpret_cast<FakeStream*>(p); }
  static Steinberg_tresult query(void*, const Steinberg_TUID, void** obj) {
    *obj = nullptr;
    return -1;
  }
  // Fills both the addRef and release slots. Nothing is counted, since the test's stack frame owns
  // the object.
  static Steinberg_uint32 ref(void*) { return 1; }
  static Steinberg_tresult read(void* p, void* buf, Steinberg_int32 n, Steinberg_int32* got) {
    auto* s = self(p);
    ++s->reads;
    if (s->readResult != 0) return s->readResult;
    // Clamped at zero because seek can put pos beyond the data when reportedEnd is larger than the
    // real size.
    const int64_t left = std::max<int64_t>(0, static_cast<int64_t>(s->data.size()) - s->pos);
    // The smallest of the request, the chunk limit and the rest wins: with 10 bytes, readChunk 4
    // and pos 8, a large request yields 2.
    const int32_t k = static_cast<int32_t>(std::min<int64_t>({n, s->readChunk, left}));
    if (k > 0) std::memcpy(buf, s->data.data() + s->pos, static_cast<size_t>(k));
    s->pos += k;
    *got = k;
    return 0;
  }
  static Steinberg_tresult write(void* p, void* buf, Steinberg_int32 n, Steinberg_int32* put) {
    auto* s = self(p);
    const int32_t k = s->writeTakes < 0 ? n : std::min(n, s->writeTakes);
    const auto* b = static_cast<const uint8_t*>(buf);
    // Appends at the end whatever pos is and leaves pos alone, which suffices for tests that write
    // into an empty stream.
    s->data.insert(s->data.end(), b, b + k);
    *put = k;
    return 0;
  }
  static Steinberg_tresult seek(void* p, Steinberg_int64 pos, Steinberg_int32 mode,
                                Steinberg_int64* out) {
    auto* s = self(p);
    ++s->seeks;
    if (!s->canSeek) return 1;
    const int64_t end = s->reportedEnd >= 0 ? s->reportedEnd : static_cast<int64_t>(s->data.size());
    // Any mode other than set and current counts from the end, and the result is not
    // range-checked.
    s->pos = mode == kSeekSet ? pos : mode == kSeekCur ? s->pos + pos : end + pos;
    if (out) *out = s->pos;
    return 0;
  }
  static Steinberg_tresult tell(void* p, Steinberg_int64* out) {
    auto* s = self(p);
    if (!s->canSeek) return 1;
    *out = s->pos;
    return 0;
  }
  // The entries are positional, so their order has to match the table's declaration.
  static constexpr Steinberg_IBStreamVtbl kVtbl{query, ref, ref, read, write, seek, tell};

  Steinberg_IBStream* stream() { return &iface; }
};

std::vector<uint8_t> bytes(size_t n) {
  std::vector<uint8_t> v(n);
  // Gives 1, 8, 15 and so on, wrapping at 256, so neighbouring bytes differ and lost or reordered
  // bytes show up in small buffers.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 1);
  return v;
}

TEST(StreamWrapper, ReadAllCollectsShortReads) {
  FakeStream s;
  s.data = bytes(10);
  s.readChunk = 4;
  auto all = StreamWrapper(s.stream()).ReadAll();
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, s.data);
  // The reads return 4, 4 and 2 bytes. There is no fourth, so ReadAll stops once it has the size
  // it measured.
  EXPECT_EQ(s.reads, 3);
}

TEST(StreamWrapper, ReadAllAtEndIsEmptyAndRestoresPosition) {
  FakeStream s;
  s.data = bytes(10);
  s.pos = 10;
  auto all = StreamWrapper(s.stream()).ReadAll();
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->empty());
  // ReadAll finds the size by seeking to the end and has to seek back, even when nothing is left
  // to read.
  EXPECT_EQ(s.pos, 10);
}

TEST(StreamWrapper, ReadAllStartsAtCurrentPosition) {
  FakeStream s;
  s.data = bytes(10);
  s.pos = 6;
  auto all = StreamWrapper(s.stream()).ReadAll();
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, std::vector<uint8_t>(s.data.begin() + 6, s.data.end()));
}

// Without seek the size is unknown, so ReadAll reads chunk by chunk until one comes back short.
// With a chunk of 4096, 9000 bytes would take three reads.
TEST(StreamWrapper, UnseekableStreamFallsBackToChunks) {
  for (size_t size : {0u, 10u, 4095u, 4096u, 9000u}) {
    FakeStream s;
    s.data = bytes(size);
    s.canSeek = false;
    auto all = StreamWrapper(s.stream()).ReadAll();
    ASSERT_TRUE(all) << size;
    EXPECT_EQ(*all, s.data) << size;
    // A multiple of the chunk size needs one more read that returns nothing.
    EXPECT_EQ(s.reads, static_cast<int>(size / kReadChunkSize) + 1) << size;
  }
}

TEST(StreamWrapper, OversizedStreamRefusedWithoutReading) {
  FakeStream s;
  // The data stays empty, so the refusal can rest only on the reported end. The limit itself is
  // still accepted, as the second stream shows.
  s.reportedEnd = kMaxStreamSize + 1;
  auto all = StreamWrapper(s.stream()).ReadAll();
  ASSERT_FALSE(all);
  EXPECT_TRUE(Is(all.error(), ErrInvalidLength));
  EXPECT_EQ(s.reads, 0);

  FakeStream exact;
  exact.data = bytes(8);
  exact.reportedEnd = kMaxStreamSize;  // allowed; the host then delivers fewer bytes
  auto got = StreamWrapper(exact.stream()).ReadAll();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, exact.data);
}

TEST(StreamWrapper, HostFailureBecomesStreamError) {
  FakeStream s;
  s.data = bytes(4);
  s.readResult = -1;
  uint8_t buf[4];
  auto r = StreamWrapper(s.stream()).Read(buf);
  ASSERT_FALSE(r);
  // The result code -1 is printed as its unsigned 32-bit pattern.
  EXPECT_EQ(r.error().Message(), "vst3: stream read failed with tresult 0xFFFFFFFF");
  EXPECT_TRUE(Is(r.error(), ErrStreamFailure));
  auto all = StreamWrapper(s.stream()).ReadAll();
  ASSERT_FALSE(all);
  EXPECT_TRUE(Is(all.error(), ErrStreamFailure));
}

TEST(StreamWrapper, ShortWriteIsAnError) {
  FakeStream s;
  s.writeTakes = 60;
  const auto data = bytes(100);
  // The host call itself succeeds, so the wrapper has to compare the 60 bytes taken with the 100
  // offered to detect the failure.
  Error err = StreamWrapper(s.stream()).Write(data);
  EXPECT_TRUE(Is(err, ErrShortWrite));
  EXPECT_EQ(err.Message(), "short write");
  EXPECT_EQ(s.data.size(), 60u);  // what the host took
  FakeStream whole;
  EXPECT_OK(StreamWrapper(whole.stream()).Write(data));
  EXPECT_EQ(whole.data, data);
}

TEST(StreamWrapper, NilStreamAndEmptyBuffers) {
  StreamWrapper none(nullptr);
  uint8_t buf[1];
  EXPECT_TRUE(Is(none.Read(buf).error(), ErrNilStream));
  EXPECT_TRUE(Is(none.Write(buf), ErrNilStream));
  EXPECT_TRUE(Is(none.Tell().error(), ErrNilStream));
  EXPECT_TRUE(Is(none.Seek(0, kSeekSet).error(), ErrNilStream));
  EXPECT_TRUE(Is(none.ReadAll().error(), ErrNilStream));
  FakeStream s;
  s.readResult = 1;  // would fail if called
  // An empty buffer is answered with 0 before the host is reached, so the failing readResult has
  // no effect.
  auto r = StreamWrapper(s.stream()).Read({});
  ASSERT_OK(r);
  EXPECT_EQ(*r, 0);
  EXPECT_EQ(s.reads, 0);
}

TEST(ErrorCodes, Texts) {
  const std::pair<int32_t, const char*> cases[] = {
      {-1, "not implemented"}, {-2, "invalid argument"}, {-3, "nil stream"},
      {-4, "short read"},      {-5, "invalid length"},   {-6, "stream failure"},
      {-7, "short write"},     {-9, "unknown error"},    {0, "unknown error"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(ErrorFromCode(code).Message(), text) << code;
  // Equal text would not prove that the code maps to ErrNilStream, so the error is also compared
  // with the constant.
  EXPECT_TRUE(ErrorFromCode(-3).SameAs(ErrNilStream));
}

}  // namespace
}  // namespace velkin::hoststream
