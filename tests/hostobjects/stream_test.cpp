/*
 * Drives an in-memory host stream through its C function table, as a plug-in would call it, and
 * checks the outcome on the C++ side through the stored bytes, the position, the call counts and
 * the reference count. Tests bend a stream with caps, refusals, failure codes or a made-up size
 * before making the calls. Reads, writes and seeks share one position, so the order of calls
 * within a test decides what later ones see.
 */
#include "hostobjects/stream.h"

#include <gtest/gtest.h>

#include <string>

namespace velkin::host {
namespace {

using Op = MemoryStream::Op;

std::vector<uint8_t> bytesOf(const std::string& s) {
  return {s.begin(), s.end()};
}

struct ReadResult {
  Steinberg_tresult result;
  std::string bytes;
};

// Makes a single read call and does not retry, so a capped or short read shows up as a shorter
// string next to its result code.
ReadResult readN(MemoryStream& s, int32_t n) {
  std::string buf(size_t(n), '\0');
  Steinberg_int32 got = -1;
  Steinberg_tresult r = s.Stream()->lpVtbl->read(s.Stream(), buf.data(), n, &got);
  // A count still at -1 means the call stored none. It must be caught before the conversion to
  // size_t, which would turn it into an enormous size.
  buf.resize(got < 0 ? 0 : size_t(got));
  return {r, buf};
}

TEST(MemoryStream, WriteSeekAndReadBack) {
  auto s = MemoryStream::New();
  auto* st = s->Stream();
  // A mutable array, because write takes a plain void* and a string literal does not convert to
  // one.
  char text[] = "hello world";
  Steinberg_int32 put = 0;
  ASSERT_EQ(st->lpVtbl->write(st, text, 11, &put), Steinberg_kResultOk);
  EXPECT_EQ(put, 11);
  Steinberg_int64 pos = -1;
  ASSERT_EQ(st->lpVtbl->tell(st, &pos), Steinberg_kResultOk);
  EXPECT_EQ(pos, 11);

  ASSERT_EQ(st->lpVtbl->seek(st, 6, Steinberg_IBStream_IStreamSeekMode_kIBSeekSet, &pos),
            Steinberg_kResultOk);
  EXPECT_EQ(pos, 6);
  EXPECT_EQ(readN(*s, 100).bytes, "world");  // a read past the end is short, not an error
  // The previous read left the position at 11, the end, so this one succeeds with zero bytes.
  // Callers must recognise the end by the count, not by the result.
  ReadResult atEnd = readN(*s, 4);
  EXPECT_EQ(atEnd.result, Steinberg_kResultOk);
  EXPECT_EQ(atEnd.bytes, "");

  // Overwriting in the middle keeps the rest.
  st->lpVtbl->seek(st, 0, Steinberg_IBStream_IStreamSeekMode_kIBSeekSet, nullptr);
  char j[] = "J";
  st->lpVtbl->write(st, j, 1, nullptr);
  EXPECT_EQ(s->Bytes(), bytesOf("Jello world"));
}

TEST(MemoryStream, SeekModes) {
  struct Case {
    const char* name;
    int64_t from;
    int64_t pos;
    int32_t mode;
    Steinberg_tresult result;
    // The position expected afterwards. For a refused seek it equals from, because the position
    // must not move.
    int64_t want;
  };
  const Case cases[] = {
      {"set", 7, 3, Steinberg_IBStream_IStreamSeekMode_kIBSeekSet, Steinberg_kResultOk, 3},
      {"current forward", 2, 3, Steinberg_IBStream_IStreamSeekMode_kIBSeekCur, 0, 5},
      {"current back", 8, -3, Steinberg_IBStream_IStreamSeekMode_kIBSeekCur, 0, 5},
      {"end", 0, 0, Steinberg_IBStream_IStreamSeekMode_kIBSeekEnd, 0, 10},
      {"end back", 0, -4, Steinberg_IBStream_IStreamSeekMode_kIBSeekEnd, 0, 6},
      {"before start", 4, -1, Steinberg_IBStream_IStreamSeekMode_kIBSeekSet,
       Steinberg_kInvalidArgument, 4},
      {"unknown mode", 4, 0, 3, Steinberg_kInvalidArgument, 4},
  };
  for (const Case& c : cases) {
    // Ten bytes, so "end back" lands on 10 - 4 = 6 and "current back" on 8 - 3 = 5.
    auto s = MemoryStream::New(std::vector<uint8_t>(10, 1));
    auto* st = s->Stream();
    st->lpVtbl->seek(st, c.from, Steinberg_IBStream_IStreamSeekMode_kIBSeekSet, nullptr);
    Steinberg_int64 out = -99;
    EXPECT_EQ(st->lpVtbl->seek(st, c.pos, c.mode, &out), c.result) << c.name;
    EXPECT_EQ(s->Position(), c.want) << c.name;
    if (c.result == Steinberg_kResultOk) {
      EXPECT_EQ(out, c.want) << c.name;
    }
  }
}

// A cap of 4 splits ten bytes into 4, 4 and 2. The fourth read returns nothing but still counts as
// a call.
TEST(MemoryStream, ReadCapSplitsReads) {
  auto s = MemoryStream::New(bytesOf("0123456789"));
  s->SetReadCap(4);
  EXPECT_EQ(readN(*s, 10).bytes, "0123");
  EXPECT_EQ(readN(*s, 10).bytes, "4567");
  EXPECT_EQ(readN(*s, 10).bytes, "89");
  EXPECT_EQ(readN(*s, 10).bytes, "");
  EXPECT_EQ(s->Calls(Op::kRead), 4);
}

TEST(MemoryStream, RefusedSeekAndTellLeaveThePositionAlone) {
  auto s = MemoryStream::New(bytesOf("abcdef"));
  s->RefuseSeekTell(true);
  auto* st = s->Stream();
  readN(*s, 2);
  Steinberg_int64 pos = -7;
  EXPECT_EQ(st->lpVtbl->tell(st, &pos), Steinberg_kResultFalse);
  EXPECT_EQ(st->lpVtbl->seek(st, 0, Steinberg_IBStream_IStreamSeekMode_kIBSeekEnd, &pos),
            Steinberg_kResultFalse);
  // A refused call must not write its out parameter, so the -7 set beforehand survives both tell
  // and seek.
  EXPECT_EQ(pos, -7);
  EXPECT_EQ(readN(*s, 10).bytes, "cdef");  // reading still works
}

TEST(MemoryStream, FailingOperationsAnswerTheirCodeAndChangeNothing) {
  auto s = MemoryStream::New(bytesOf("abc"));
  auto* st = s->Stream();
  s->Fail(Op::kRead, -1);
  s->Fail(Op::kWrite, Steinberg_kInternalError);
  s->Fail(Op::kSeek, Steinberg_kResultFalse);
  s->Fail(Op::kTell, Steinberg_kNotImplemented);

  EXPECT_EQ(readN(*s, 3).result, -1);
  char x[] = "x";
  // A recognisable start value: a failing write has to leave the caller's count untouched.
  Steinberg_int32 put = -5;
  EXPECT_EQ(st->lpVtbl->write(st, x, 1, &put), Steinberg_kInternalError);
  EXPECT_EQ(put, -5);
  EXPECT_EQ(st->lpVtbl->seek(st, 1, 0, nullptr), Steinberg_kResultFalse);
  Steinberg_int64 pos = 0;
  EXPECT_EQ(st->lpVtbl->tell(st, &pos), Steinberg_kNotImplemented);
  EXPECT_EQ(s->Bytes(), bytesOf("abc"));
  EXPECT_EQ(s->Position(), 0);
  // Failed calls are counted as well, one for each operation.
  for (Op op : {Op::kRead, Op::kWrite, Op::kSeek, Op::kTell}) EXPECT_EQ(s->Calls(op), 1);

  // Setting the code back to kResultOk lifts the failure. All three bytes arrive because the
  // failed read did not move the position.
  s->Fail(Op::kRead, Steinberg_kResultOk);
  EXPECT_EQ(readN(*s, 3).bytes, "abc");
}

TEST(MemoryStream, ShortWriteStoresAndReportsOnlyTheCap) {
  auto s = MemoryStream::New();
  s->SetWriteCap(60);
  std::vector<uint8_t> data(100, 7);
  Steinberg_int32 put = 0;
  // The short write still answers kResultOk, so the stored count is the caller's sign that 40 of
  // the 100 bytes were not taken.
  EXPECT_EQ(s->Stream()->lpVtbl->write(s->Stream(), data.data(), 100, &put), Steinberg_kResultOk);
  EXPECT_EQ(put, 60);
  EXPECT_EQ(s->Bytes().size(), 60u);
}

TEST(MemoryStream, ReportedSizeMovesTheEndWithoutStoringIt) {
  auto s = MemoryStream::New(bytesOf("abc"));
  s->SetReportedSize(int64_t(1) << 30);
  Steinberg_int64 end = 0;
  // The seek lands on the reported end, far beyond the three real bytes, so the read that follows
  // finds nothing to deliver.
  s->Stream()->lpVtbl->seek(s->Stream(), 0, Steinberg_IBStream_IStreamSeekMode_kIBSeekEnd, &end);
  EXPECT_EQ(end, int64_t(1) << 30);
  EXPECT_EQ(readN(*s, 4).bytes, "");
}

TEST(MemoryStream, InterfaceQueriesShareOneReferenceCount) {
  auto s = MemoryStream::New();
  auto* st = s->Stream();
  EXPECT_EQ(s->RefCount(), 1u);
  void* obj = nullptr;
  ASSERT_EQ(st->lpVtbl->queryInterface(st, Steinberg_IBStream_iid, &obj), Steinberg_kResultOk);
  EXPECT_EQ(obj, st);
  ASSERT_EQ(st->lpVtbl->queryInterface(st, Steinberg_FUnknown_iid, &obj), Steinberg_kResultOk);
  EXPECT_EQ(obj, st);
  EXPECT_EQ(s->RefCount(), 3u);
  // Preset to a non-null pointer so the check below proves that a failed query clears it. The
  // failed query also adds no reference: the count stays at 3 and the next release answers 2.
  obj = st;
  EXPECT_EQ(st->lpVtbl->queryInterface(st, Steinberg_IPluginBase_iid, &obj),
            Steinberg_kNoInterface);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(st->lpVtbl->release(st), 2u);
  EXPECT_EQ(st->lpVtbl->release(st), 1u);
  EXPECT_EQ(st->lpVtbl->addRef(st), 2u);
  st->lpVtbl->release(st);
}

TEST(MemoryStream, OutlivesItsCreatorWhileThePlugInHoldsIt) {
  auto s = MemoryStream::New(bytesOf("kept"));
  Steinberg_IBStream* st = s->Stream();
  st->lpVtbl->addRef(st);
  // Drops the creator's reference. The one taken by addRef keeps the object alive until the last
  // release answers 0, after which st must not be used.
  s.Reset();  // the host lets go first
  std::string buf(4, '\0');
  Steinberg_int32 got = 0;
  EXPECT_EQ(st->lpVtbl->read(st, buf.data(), 4, &got), Steinberg_kResultOk);
  EXPECT_EQ(buf, "kept");
  EXPECT_EQ(st->lpVtbl->release(st), 0u);
}

}  // namespace
}  // namespace velkin::host
