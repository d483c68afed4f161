/*
 * Checks how a registry's normalized values and optional custom data are saved to a byte stream
 * and loaded back. Expected and damaged streams are built by hand, so the layout is pinned apart
 * from the code that writes it: magic, version, record count, ID and value records, a marker, then
 * in version 2 a length and the custom payload. Load reads and checks the stream and runs the
 * custom loader before it touches a parameter, so the failures tested leave the registry as it
 * was. The exception is custom data without a loader, which applies the values and still returns
 * an error.
 */
#include "framework/state/state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "framework/param/param.h"
#include "support/expect_ok.h"

namespace velkin::state {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes the lowest byte first whatever the host's byte order: 2 becomes 02 00 00 00.
void putU32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void putU64(Bytes& b, uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Stores the exact bit pattern of the double, so expected streams can be compared byte for byte
// without rounding.
void putF64(Bytes& b, double v) {
  putU64(b, std::bit_cast<uint64_t>(v));
}

// A stream header with the given version and records.
Bytes header(uint32_t version, std::initializer_list<std::pair<uint32_t, double>> records) {
  Bytes b = {'V', 'E', 'L', 'K', 'I', 'N'};
  putU32(b, version);
  // The count comes from the list, so it matches the records; tests that need a false count build
  // their bytes by hand.
  putU32(b, static_cast<uint32_t>(records.size()));
  for (const auto& [id, value] : records) {
    putU32(b, id);
    putF64(b, value);
  }
  // The stream stops short of the custom state marker, which callers append themselves when the
  // test reaches that far.
  return b;
}

// Three registered parameters with IDs 1 to 3, set to known values that the tests can tell apart
// from loaded ones such as 0.9.
struct Fixture {
  param::Registry registry;
  std::shared_ptr<param::Parameter> a = param::New(1, "A").Build();
  std::shared_ptr<param::Parameter> b =
      param::New(2, "B").Range(20, 20000).Logarithmic(1000).Build();
  std::shared_ptr<param::Parameter> c = param::New(3, "C").Range(1, 5).Steps(4).Build();
  Fixture() {
    EXPECT_OK(registry.Add({a, b, c}));
    a->SetNormalized(0.1);
    b->SetNormalized(0.2);
    c->SetNormalized(0.25);
  }
  // Called after a failed load to show that nothing was applied, not even records that were read
  // correctly before the failure.
  void expectUnchanged() const {
    EXPECT_EQ(a->GetNormalized(), 0.1);
    EXPECT_EQ(b->GetNormalized(), 0.2);
    EXPECT_EQ(c->GetNormalized(), 0.25);
  }
};

// Reads a prefix from memory followed by `zeros` virtual zero bytes, and
// remembers how far it was read.
class PrefixZeroReader : public io::Reader {
 public:
  PrefixZeroReader(Bytes prefix, uint64_t zeros) : prefix_(std::move(prefix)), zeros_(zeros) {}
  Result<size_t> Read(std::span<uint8_t> buf) override {
    // An empty buffer yields 0 bytes rather than EOF, even at the end of the data.
    if (buf.empty()) return size_t{0};
    if (pos_ < prefix_.size()) {
      // A read stops at the end of the prefix, so it may return fewer bytes than asked for; the
      // zeros start with the next call.
      size_t n = std::min(buf.size(), prefix_.size() - pos_);
      std::memcpy(buf.data(), prefix_.data() + pos_, n);
      pos_ += n;
      return n;
    }
    // pos_ counts through prefix and zeros alike, so this is what remains of both together.
    uint64_t left = prefix_.size() + zeros_ - pos_;
    if (left == 0) return std::unexpected(io::ErrEOF);
    // The minimum is taken in 64 bits before narrowing, so a large remainder cannot be cut off by
    // the cast.
    size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), left));
    std::memset(buf.data(), 0, n);
    pos_ += n;
    return n;
  }
  uint64_t Position() const { return pos_; }

 private:
  Bytes prefix_;
  uint64_t zeros_;
  uint64_t pos_ = 0;
};

// Fails every write after the first `okWrites`.
class FailingWriter : public io::Writer {
 public:
  explicit FailingWriter(int okWrites) : left_(okWrites) {}
  Error Write(std::span<const uint8_t> data) override {
    // The counter is tested before it drops: with okWrites 2 it reads 2 and 1, which pass, then 0,
    // which fails, as do later writes.
    if (left_-- <= 0) return failure;
    bytes.insert(bytes.end(), data.begin(), data.end());
    return {};
  }
  // Public so that tests can check with Is that the returned error still wraps this one.
  const Error failure = Error::New("disk full");
  Bytes bytes;

 private:
  int left_;
};

// With no custom save function the stream ends in a zero marker and carries no length: 6 + 4 + 4 +
// 36 + 4 = 54 bytes.
TEST(Save, LayoutWithoutCustomState) {
  Fixture f;
  io::BytesWriter w;
  ASSERT_FALSE(Manager(&f.registry).Save(w));
  Bytes want = header(2, {{1, 0.1}, {2, 0.2}, {3, 0.25}});
  putU32(want, 0);
  EXPECT_EQ(w.Bytes(), want);
  EXPECT_EQ(w.Bytes().size(), 6u + 4 + 4 + 12 * 3 + 4);
}

// Custom data adds marker 1 and a 64-bit byte count ahead of the payload, which lets a reader
// bound or skip it.
TEST(Save, LayoutWithCustomState) {
  Fixture f;
  Manager m(&f.registry);
  m.SetCustomSaveFunc([](io::Writer& w) {
    const uint8_t payload[] = {0xAA, 0xBB, 0xCC};
    return w.Write(payload);
  });
  io::BytesWriter w;
  ASSERT_OK(m.Save(w));
  Bytes want = header(2, {{1, 0.1}, {2, 0.2}, {3, 0.25}});
  putU32(want, 1);
  putU64(want, 3);
  want.insert(want.end(), {0xAA, 0xBB, 0xCC});
  EXPECT_EQ(w.Bytes(), want);
}

// Each field is one Write call, so okWrites picks the field that fails: 0 to 2 are magic, version
// and count, 3 to 8 the three ID and value pairs, then marker, length and payload. The custom
// function's own writes are not counted, since it writes to a buffer and not to the target.
TEST(Save, WriteErrorsNameTheField) {
  struct Case {
    int okWrites;
    bool custom;
    const char* message;
  };
  const Case cases[] = {
      {0, false, "write state header: disk full"},
      {1, false, "write state version: disk full"},
      {2, false, "write parameter count: disk full"},
      {3, false, "write parameter 1 id: disk full"},
      {4, false, "write parameter 1 value: disk full"},
      {6, false, "write parameter 2 value: disk full"},
      {9, false, "write custom state marker: disk full"},
      {9, true, "write custom state marker: disk full"},
      {10, true, "write custom state length: disk full"},
      {11, true, "write custom state: disk full"},
  };
  for (const auto& c : cases) {
    Fixture f;
    Manager m(&f.registry);
    if (c.custom) m.SetCustomSaveFunc([](io::Writer& w) { return io::WriteU32(w, 7); });
    FailingWriter w(c.okWrites);
    Error err = m.Save(w);
    EXPECT_EQ(err.Message(), c.message) << c.okWrites;
    EXPECT_TRUE(Is(err, w.failure)) << c.okWrites;
  }
}

// The function writes four bytes before failing, and none of them reach the target. The 50 bytes
// of header and records are already out, so a failed Save leaves a partial stream in the writer.
TEST(Save, CustomSaveErrorStopsBeforeMarker) {
  Fixture f;
  Manager m(&f.registry);
  const Error broken = Error::New("broken");
  m.SetCustomSaveFunc([&](io::Writer& w) {
    (void)io::WriteU32(w, 1);
    return broken;
  });
  io::BytesWriter w;
  Error err = m.Save(w);
  EXPECT_EQ(err.Message(), "save custom state: broken");
  EXPECT_TRUE(Is(err, broken));
  EXPECT_EQ(w.Bytes().size(), 6u + 4 + 4 + 12 * 3);  // no marker, nothing of the payload
}

// Save applies the same 64 MiB limit as Load, with the same message, so an oversized payload is
// refused when saving and not discovered when loading.
TEST(Save, RefusesCustomStateTheReaderWouldReject) {
  Fixture f;
  Manager m(&f.registry);
  m.SetCustomSaveFunc([](io::Writer& w) {
    Bytes big(kMaxCustomStateSize + 1);
    return w.Write(big);
  });
  io::BytesWriter w;
  Error err = m.Save(w);
  EXPECT_TRUE(Is(err, ErrInvalidFormat));
  EXPECT_EQ(err.Message(),
            "invalid state format: custom state length 67108865 exceeds limit 67108864");
}

// The constructor accepts a null registry; the error appears on Save, before a byte is written,
// and on Load.
TEST(Manager, NilRegistry) {
  Manager m(nullptr);
  io::BytesWriter w;
  EXPECT_TRUE(Is(m.Save(w), ErrNilRegistry));
  EXPECT_EQ(m.Save(w).Message(), "state manager requires a parameter registry");
  EXPECT_TRUE(w.Bytes().empty());
  Bytes s = header(2, {});
  io::BytesReader r(s);
  EXPECT_TRUE(Is(m.Load(r), ErrNilRegistry));
}

TEST(Load, RoundTripRestoresBitForBit) {
  Fixture src;
  src.a->SetNormalized(0.123456789012345);
  src.b->SetNormalized(std::nextafter(0.5, 1.0));
  src.c->SetNormalized(1);
  Manager saver(&src.registry);
  saver.SetCustomSaveFunc([](io::Writer& w) { return io::WriteU64(w, 0x0102030405060708); });
  io::BytesWriter w;
  ASSERT_OK(saver.Save(w));

  Fixture dst;
  uint64_t custom = 0;
  Manager loader(&dst.registry);
  loader.SetCustomLoadFunc([&](io::Reader& r) {
    auto v = io::ReadU64(r);
    if (!v) return v.error();
    custom = *v;
    return Error();
  });
  io::BytesReader r(w.Bytes());
  ASSERT_OK(loader.Load(r));
  for (uint32_t id : {1u, 2u, 3u}) {
    EXPECT_EQ(std::bit_cast<uint64_t>(dst.registry.Get(id)->GetNormalized()),
              std::bit_cast<uint64_t>(src.registry.Get(id)->GetNormalized()))
        << id;
  }
  EXPECT_EQ(custom, 0x0102030405060708u);
}

TEST(Load, BadMagicInAnyByte) {
  for (size_t i = 0; i < kMagicHeaderSize; ++i) {
    Fixture f;
    Bytes s = header(2, {{1, 0.9}});
    putU32(s, 0);
    // Flipping bit 0x20 changes only the letter's case ('V' becomes 'v'), so the comparison has to
    // be case-sensitive in each position. The rest of the stream is valid, leaving the magic as
    // the sole cause of failure.
    s[i] ^= 0x20;
    io::BytesReader r(s);
    Error err = Manager(&f.registry).Load(r);
    EXPECT_EQ(err.Message(), "invalid state format: bad magic header") << i;
    EXPECT_TRUE(Is(err, ErrInvalidFormat));
    f.expectUnchanged();
  }
}

// Versions 1 and 2 load, and the numbers just outside are refused. The version is unsigned, so
// 0xFFFFFFFF is reported as 4294967295 and not as -1.
TEST(Load, Versions) {
  struct Case {
    uint32_t version;
    const char* message;  // empty: accepted
  };
  const Case cases[] = {
      {0, "unsupported state version: 0 (supported: 1..2)"},
      {1, ""},
      {2, ""},
      {3, "unsupported state version: 3 (supported: 1..2)"},
      {0xFFFFFFFF, "unsupported state version: 4294967295 (supported: 1..2)"},
  };
  for (const auto& c : cases) {
    Fixture f;
    Bytes s = header(c.version, {{1, 0.9}});
    putU32(s, 0);
    io::BytesReader r(s);
    Error err = Manager(&f.registry).Load(r);
    EXPECT_EQ(err.Message(), c.message) << c.version;
    if (err) {
      EXPECT_TRUE(Is(err, ErrUnsupportedVersion));
      f.expectUnchanged();
    } else {
      EXPECT_EQ(f.a->GetNormalized(), 0.9);
    }
  }
}

TEST(Load, TruncatedStreamsFailAndChangeNothing) {
  // Fields start at byte 0 (magic), 6 (version), 10 (count), 14 and 26 (records, each a 4-byte ID
  // and 8-byte value), 38 (marker), 42 (length) and 50 (payload).
  Bytes full = header(2, {{1, 0.9}, {3, 0.75}});
  putU32(full, 1);
  putU64(full, 4);
  putU32(full, 0xDEADBEEF);
  struct Case {
    size_t length;
    const char* message;
  };
  // A cut on a field boundary gives "EOF", one inside a field "unexpected EOF": at 18 the first
  // value is missing entirely, at 20 two of its eight bytes are there. Value errors name the ID,
  // which has been read by then.
  const Case cases[] = {
      {0, "read state header: EOF"},
      {3, "read state header: unexpected EOF"},
      {6, "read state version: EOF"},
      {8, "read state version: unexpected EOF"},
      {10, "read parameter count: EOF"},
      {14, "read parameter id: EOF"},
      {16, "read parameter id: unexpected EOF"},
      {18, "read parameter 1 value: EOF"},
      {20, "read parameter 1 value: unexpected EOF"},
      {30, "read parameter 3 value: EOF"},
      {38, "read custom state marker: EOF"},
      {42, "read custom state length: EOF"},
      {45, "read custom state length: unexpected EOF"},
  };
  for (const auto& c : cases) {
    Fixture f;
    Bytes s(full.begin(), full.begin() + static_cast<ptrdiff_t>(c.length));
    io::BytesReader r(s);
    Manager m(&f.registry);
    // With a loader present, ErrNoCustomLoader cannot be the reason for the failure.
    m.SetCustomLoadFunc([](io::Reader&) { return Error(); });
    Error err = m.Load(r);
    EXPECT_EQ(err.Message(), c.message) << c.length;
    f.expectUnchanged();
  }
}

// The count is read as a signed 32-bit number, so 0xFFFFFFFF becomes -1 and is refused before any
// record is read.
TEST(Load, NegativeCount) {
  Fixture f;
  Bytes s = {'V', 'E', 'L', 'K', 'I', 'N'};
  putU32(s, 2);
  putU32(s, 0xFFFFFFFF);
  io::BytesReader r(s);
  Error err = Manager(&f.registry).Load(r);
  EXPECT_EQ(err.Message(), "invalid state format: negative parameter count -1");
  EXPECT_TRUE(Is(err, ErrInvalidFormat));
}

// The claimed 2147483647 records would take about 25 GB at 12 bytes each, so memory must not be
// set aside on the count's word. Loading instead fails where the second ID is missing, and the
// valid first record is not applied.
TEST(Load, HugeCountWithFewRecordsFailsCleanly) {
  Fixture f;
  Bytes s = {'V', 'E', 'L', 'K', 'I', 'N'};
  putU32(s, 2);
  putU32(s, 0x7FFFFFFF);
  putU32(s, 1);
  putF64(s, 0.5);
  io::BytesReader r(s);
  EXPECT_EQ(Manager(&f.registry).Load(r).Message(), "read parameter id: EOF");
  f.expectUnchanged();
}

TEST(Load, RecordsAppliedInStreamOrder) {
  Fixture f;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Unknown ID 9 is skipped; ID 1 twice ends with the later value; out of
  // range values are clamped and NaN ignored; C is not listed and stays.
  Bytes s = header(2, {{9, 0.5}, {1, 0.3}, {2, 1.5}, {1, 0.6}, {3, nan}});
  putU32(s, 0);
  io::BytesReader r(s);
  ASSERT_FALSE(Manager(&f.registry).Load(r));
  EXPECT_EQ(f.a->GetNormalized(), 0.6);
  EXPECT_EQ(f.b->GetNormalized(), 1);
  // The record for ID 3 holds NaN, so C keeps the fixture's value.
  EXPECT_EQ(f.c->GetNormalized(), 0.25);
}

// Parameters absent from the stream keep their current values; loading does not reset them to
// defaults.
TEST(Load, FewerRecordsLeaveOthersUnchanged) {
  Fixture f;
  Bytes s = header(2, {{2, 0.7}});
  putU32(s, 0);
  io::BytesReader r(s);
  ASSERT_FALSE(Manager(&f.registry).Load(r));
  EXPECT_EQ(f.a->GetNormalized(), 0.1);
  EXPECT_EQ(f.b->GetNormalized(), 0.7);
  EXPECT_EQ(f.c->GetNormalized(), 0.25);
}

// The limit is inclusive: 67108864 bytes pass and one more is refused. The reader makes up the
// payload as zeros, so the test needs no 64 MiB buffer of its own.
TEST(Load, CustomLengthLimit) {
  struct Case {
    uint64_t length;
    bool ok;
  };
  const Case cases[] = {{kMaxCustomStateSize, true}, {kMaxCustomStateSize + 1, false}};
  for (const auto& c : cases) {
    Fixture f;
    Bytes prefix = header(2, {{1, 0.9}});
    putU32(prefix, 1);
    putU64(prefix, c.length);
    const size_t headerSize = prefix.size();
    PrefixZeroReader r(prefix, c.length);
    bool called = false;
    Manager m(&f.registry);
    m.SetCustomLoadFunc([&](io::Reader&) {
      called = true;
      return Error();
    });
    Error err = m.Load(r);
    if (c.ok) {
      EXPECT_OK(err);
      EXPECT_TRUE(called);
      EXPECT_EQ(r.Position(), headerSize + c.length);  // the untouched payload was skipped
      EXPECT_EQ(f.a->GetNormalized(), 0.9);
    } else {
      EXPECT_EQ(err.Message(),
                "invalid state format: custom state length 67108865 exceeds limit 67108864");
      EXPECT_TRUE(Is(err, ErrInvalidFormat));
      EXPECT_FALSE(called);
      EXPECT_EQ(r.Position(), headerSize);  // not a byte of the payload was read
      f.expectUnchanged();
    }
  }
}

// The loader takes two of six bytes and Load skips the other four, leaving the stream at the first
// byte after the section, with 0xEE and 0xFF unread.
TEST(Load, PartialCustomReadSkipsRestOfSectionOnly) {
  Fixture f;
  Bytes s = header(2, {{1, 0.9}});
  putU32(s, 1);
  putU64(s, 6);
  s.insert(s.end(), {1, 2, 3, 4, 5, 6, 0xEE, 0xFF});  // two bytes after the section
  io::BytesReader r(s);
  Manager m(&f.registry);
  Bytes seen;
  m.SetCustomLoadFunc([&](io::Reader& cr) {
    uint8_t two[2];
    if (Error err = io::ReadFull(cr, two)) return err;
    seen.assign(two, two + 2);
    return Error();
  });
  ASSERT_OK(m.Load(r));
  EXPECT_EQ(seen, (Bytes{1, 2}));
  EXPECT_EQ(r.Remaining(), 2u);
  EXPECT_EQ(f.a->GetNormalized(), 0.9);
}

// The loader gets a reader bounded by the stored length, so ReadAll stops after 9 although 10 and
// 11 follow in the stream.
TEST(Load, CustomLoaderSeesOnlyItsSection) {
  Fixture f;
  Bytes s = header(2, {});
  putU32(s, 1);
  putU64(s, 3);
  s.insert(s.end(), {7, 8, 9, 10, 11});
  io::BytesReader r(s);
  Manager m(&f.registry);
  Bytes seen;
  m.SetCustomLoadFunc([&](io::Reader& cr) -> Error {
    auto all = io::ReadAll(cr);
    if (!all) return all.error();
    seen = *all;
    return {};
  });
  ASSERT_OK(m.Load(r));
  EXPECT_EQ(seen, (Bytes{7, 8, 9}));
}

// The section claims 100 bytes but holds 3. The loader is content with one, and running out of
// data while skipping the rest is then tolerated.
TEST(Load, ShortCustomSectionIsNotAnErrorForALoader) {
  Fixture f;
  Bytes s = header(2, {{1, 0.9}});
  putU32(s, 1);
  putU64(s, 100);
  s.insert(s.end(), {1, 2, 3});
  io::BytesReader r(s);
  Manager m(&f.registry);
  m.SetCustomLoadFunc([](io::Reader& cr) {
    uint8_t one;
    return io::ReadFull(cr, std::span(&one, 1));
  });
  EXPECT_OK(m.Load(r));
  EXPECT_EQ(f.a->GetNormalized(), 0.9);
}

// The custom loader runs before the values are applied, so its failure can still call off the
// whole load.
TEST(Load, FailingCustomLoaderChangesNoParameter) {
  Fixture f;
  Bytes s = header(2, {{1, 0.9}});
  putU32(s, 1);
  putU64(s, 2);
  s.insert(s.end(), {1, 2});
  io::BytesReader r(s);
  Manager m(&f.registry);
  const Error bad = Error::New("bad custom data");
  m.SetCustomLoadFunc([&](io::Reader&) { return bad; });
  Error err = m.Load(r);
  EXPECT_EQ(err.Message(), "load custom state: bad custom data");
  EXPECT_TRUE(Is(err, bad));
  f.expectUnchanged();
}

// Version 1 has no length field, so once the marker is non-zero the loader receives everything up
// to the end of the stream.
TEST(Load, VersionOneHandsRestOfStreamToLoader) {
  Fixture f;
  Bytes s = header(1, {{1, 0.9}});
  putU32(s, 5);  // any non-zero marker
  s.insert(s.end(), {10, 20, 30, 40});
  io::BytesReader r(s);
  Manager m(&f.registry);
  Bytes seen;
  m.SetCustomLoadFunc([&](io::Reader& cr) -> Error {
    auto all = io::ReadAll(cr);
    if (!all) return all.error();
    seen = *all;
    return {};
  });
  ASSERT_OK(m.Load(r));
  EXPECT_EQ(seen, (Bytes{10, 20, 30, 40}));
  EXPECT_EQ(f.a->GetNormalized(), 0.9);
}

// Here an error does not mean that nothing changed: the values are applied and the custom data is
// read past. Callers can test for ErrNoCustomLoader to tell this partial success from a real
// failure.
TEST(Load, CustomDataWithoutLoaderAppliesValuesAndReports) {
  struct Case {
    const char* name;
    uint32_t version;
    bool framed;
  };
  const Case cases[] = {{"version 2", 2, true}, {"version 1", 1, false}};
  for (const auto& c : cases) {
    Fixture f;
    Bytes s = header(c.version, {{1, 0.9}, {3, 1}});
    putU32(s, 1);
    if (c.framed) putU64(s, 3);
    s.insert(s.end(), {1, 2, 3});
    io::BytesReader r(s);
    Error err = Manager(&f.registry).Load(r);
    EXPECT_TRUE(Is(err, ErrNoCustomLoader)) << c.name;
    EXPECT_EQ(err.Message(),
              "state contains custom data but no custom load function is registered");
    EXPECT_EQ(f.a->GetNormalized(), 0.9) << c.name;
    EXPECT_EQ(f.c->GetNormalized(), 1) << c.name;
    EXPECT_EQ(r.Remaining(), 0u) << c.name;
  }
}

// Without a loader the skip must find all 10 bytes, unlike the short section that a loader
// accepts. It comes before the values are applied, so the registry stays unchanged.
TEST(Load, ShortSkippedSectionWithoutLoaderFails) {
  Fixture f;
  Bytes s = header(2, {{1, 0.9}});
  putU32(s, 1);
  putU64(s, 10);
  s.insert(s.end(), {1, 2, 3});
  io::BytesReader r(s);
  Error err = Manager(&f.registry).Load(r);
  EXPECT_EQ(err.Message(), "skip custom state: unexpected EOF");
  EXPECT_FALSE(Is(err, ErrNoCustomLoader));
  f.expectUnchanged();
}

// A reader's own error keeps its identity under the added field name, so callers can still match
// it with Is.
TEST(Load, ReaderErrorsAreWrapped) {
  class BrokenReader : public io::Reader {
   public:
    Result<size_t> Read(std::span<uint8_t>) override { return std::unexpected(failure); }
    const Error failure = Error::New("device gone");
  };
  Fixture f;
  BrokenReader r;
  Error err = Manager(&f.registry).Load(r);
  EXPECT_EQ(err.Message(), "read state header: device gone");
  EXPECT_TRUE(Is(err, r.failure));
}

}  // namespace
}  // namespace velkin::state
