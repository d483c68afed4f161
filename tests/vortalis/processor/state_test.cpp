/*
 * Checks the custom state bytes of the archive, retained and 2008 editions in both directions. The
 * save and load helpers run a processor against in-memory streams, and the tests compare the
 * resulting bytes with literals or with payloads built by vrt3. The first six bytes are shared: a
 * four-character marker, the edition and a mask of touched controls. VRT1 stops there, VRT2 adds a
 * four-byte rate, and VRT3 adds two frequency records for 30 bytes in total. A load either
 * replaces the state or returns an error and leaves the processor as it was, so the rejection
 * tests set up state first and compare it afterwards.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "base/io.h"
#include "support/expect_ok.h"
#include "vortalis/processor/processor.h"
#include "vortalis/processor/processor_2008.h"
#include "vortalis/processor/processor_released.h"

namespace vortalis {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes save(Processor& p) {
  velkin::io::BytesWriter w;
  EXPECT_OK(p.SaveCustomState(w));
  return w.Bytes();
}

// Hands the error back unchecked, because callers need both outcomes. An Error converts to true on
// failure, so ASSERT_FALSE(load(...)) means the load succeeded.
velkin::Error load(Processor& p, const Bytes& b) {
  velkin::io::BytesReader r(b);
  return p.LoadCustomState(r);
}

// Writes the bit pattern low byte first, whatever the machine's byte order: 0.25 is 0x3E800000 and
// becomes 00 00 80 3E. Going through the bits keeps -0 and NaN intact. The buffer must already
// reach offset + 4, as nothing here grows it.
void putF32(Bytes& b, size_t offset, float v) {
  const uint32_t bits = std::bit_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i)
    b[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(bits >> (8 * i));
}

void putU64(Bytes& b, size_t offset, uint64_t v) {
  for (int i = 0; i < 8; ++i)
    b[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Layout: marker at 0, edition at 4, mask at 5, then Minimum's history at 6 and value at 14, and
// Maximum's history at 18 and value at 26. The arguments are not validated, so tests can also
// build payloads that a load must refuse.
Bytes vrt3(uint64_t minHistory, float minValue, uint64_t maxHistory, float maxValue, uint8_t mask) {
  Bytes b(30, 0);
  std::memcpy(b.data(), "VRT3", 4);
  b[4] = kArchive2008;
  b[5] = mask;
  putU64(b, 6, minHistory);
  putF32(b, 14, minValue);
  putU64(b, 18, maxHistory);
  putF32(b, 26, maxValue);
  return b;
}

TEST(CustomStateSave, RetainedEditionsSaveSixBytes) {
  for (Edition e : {kRetainedGUI, kRetainedHost}) {
    auto pOwned = CreateProcessor(e);
    Processor& p = *pOwned;
    p.ControllerParameterChanged(kDepthId, 0.5);
    p.ControllerParameterChanged(kStagesId, 0.5);
    p.ControllerParameterChanged(kRateId, 0.5);
    // Depth is mask bit 0, Rate bit 4 and Stages bit 5, so 0x01 + 0x10 + 0x20 = 0x31. The order of
    // the changes does not matter, and their values are not stored.
    EXPECT_EQ(save(p), (Bytes{'V', 'R', 'T', '1', static_cast<uint8_t>(e), 0x31}));
  }
}

TEST(CustomStateSave, ArchiveWithAndWithoutArchivedRate) {
  ArchiveProcessor p;
  p.ControllerParameterChanged(kFeedbackId, 0.5);
  EXPECT_EQ(save(p), (Bytes{'V', 'R', 'T', '1', 0, 0x02}));
  p.SetArchiveRate(0.25);
  // Setting the archived rate also marks Rate as touched, taking the mask from 0x02 to 0x12. The
  // last four bytes are 0.25 as a little-endian float.
  EXPECT_EQ(save(p), (Bytes{'V', 'R', 'T', '2', 0, 0x12, 0x00, 0x00, 0x80, 0x3E}));
  // A host change of Rate archives 0, which saves as no rate at all, but the
  // mask remembers the touch.
  p.ControllerParameterChanged(kRateId, 0.9);
  EXPECT_EQ(save(p), (Bytes{'V', 'R', 'T', '1', 0, 0x12}));
}

TEST(CustomStateSave, Edition2008SavesBothRecords) {
  Processor2008 p;
  p.ControllerParameterChanged(kMinId, p.Control(kMinId).Normalize(450));
  p.EditFrequency2008(kMaxId, p.Control(kMaxId).Normalize(1500));
  const Bytes got = save(p);
  const uint64_t minHistory = p.FrequencyRecord(0).History();
  // The two controls take different routes. A host change goes into Minimum's history, and the
  // stored value is then that history's second half. An edit of Maximum leaves its history at 0
  // and stores 1500 itself. Bits 2 and 3 give the mask 0x0C.
  const Bytes want = vrt3(minHistory, HistorySecond(minHistory), 0, 1500, 0x0C);
  EXPECT_EQ(got, want);
  EXPECT_EQ(got.size(), 30u);
}

TEST(CustomStateLoad, RoundTripsEveryEdition) {
  for (Edition e : {kArchive, kRetainedGUI, kRetainedHost, kArchive2008}) {
    auto pOwned = CreateProcessor(e);
    Processor& p = *pOwned;
    p.ControllerParameterChanged(kDepthId, 0.4);
    p.ControllerParameterChanged(kMinId, 0.3);
    p.ControllerParameterChanged(kMaxId, 0.6);
    p.ControllerParameterChanged(kMaxId, 0.61);
    if (e == kArchive) p.SetArchiveRate(0.375);
    // Coming after the host change, this leaves Minimum with both a history and an edit, while
    // Maximum has only a history, so one round trip covers both kinds of record.
    if (e == kArchive2008) p.EditFrequency2008(kMinId, 0.2);

    auto qOwned = CreateProcessor(e);

    Processor& q = *qOwned;
    ASSERT_FALSE(load(q, save(p))) << static_cast<int>(e);
    EXPECT_EQ(q.Touched(), p.Touched());
    EXPECT_TRUE(std::bit_cast<uint32_t>(q.ArchiveRate()) ==
                std::bit_cast<uint32_t>(p.ArchiveRate()));
    // Only the 2008 payload carries frequency records. For the other editions q's records are
    // untouched by the load, so equality here also means that host changes left p's records as
    // they are in a new processor.
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(q.FrequencyRecord(i).History(), p.FrequencyRecord(i).History());
      EXPECT_EQ(q.FrequencyRecord(i).Snapshot().direct, p.FrequencyRecord(i).Snapshot().direct);
      EXPECT_EQ(q.FrequencyRecord(i).Plain(), p.FrequencyRecord(i).Plain());
    }
    EXPECT_EQ(save(q), save(p));
  }
}

TEST(CustomStateLoad, Vrt3WithStoredFrequencyEqualToSecondHasNoEdit) {
  Processor2008 p;
  p.EditFrequency2008(kMinId, 0.9);  // an edit that the load must clear
  const uint64_t h = PackHistory(300, 310);
  // Whether a record counts as edited is not stored but derived from the stored value. Minimum's
  // 310 equals the second half of its history, so there is no edit; Maximum's 999 differs from the
  // same 310, so it is one.
  ASSERT_FALSE(load(p, vrt3(h, 310, h, 999, 0x3F)));
  EXPECT_EQ(p.FrequencyRecord(0).History(), h);
  EXPECT_FALSE(p.FrequencyRecord(0).Snapshot().direct);
  EXPECT_EQ(p.FrequencyRecord(0).Plain(), 310.0f);
  EXPECT_EQ(p.FrequencyRecord(1).Plain(), 999.0f);  // published as an edit
  EXPECT_EQ(p.Touched(), 0x3Fu);
  EXPECT_EQ(p.ArchiveRate(), 0.0f);
}

// Payloads of sessions saved by earlier builds: each loads into its edition
// and saves again byte for byte, so reopening and resaving a project leaves
// its custom section as it was.
TEST(CustomStateLoad, StoredSessionsLoadAndSaveUnchanged) {
  const uint64_t smoothed = PackHistory(8800, 176000);
  const float big = std::numeric_limits<float>::max();
  struct Case {
    const char* name;
    Edition e;
    Bytes payload;
  };
  // The accepted edges matter most here. Bit 4 may be set in a VRT1 payload, meaning Rate was
  // touched but no rate is archived. VRT2 takes rates from the smallest positive float (01 00 00
  // 00) up to exactly 1 (00 00 80 3F). A -0 edit compares equal to 0 as a float, yet its sign bit
  // has to survive the resave.
  const Case cases[] = {
      {"archive, untouched", kArchive, {'V', 'R', 'T', '1', 0, 0x00}},
      {"archive, host stopped the sweep", kArchive, {'V', 'R', 'T', '1', 0, 0x12}},
      {"archive, knob at 0.25", kArchive, {'V', 'R', 'T', '2', 0, 0x12, 0x00, 0x00, 0x80, 0x3E}},
      {"archive, all touched, rate 1", kArchive, {'V', 'R', 'T', '2', 0, 0x3F, 0, 0, 0x80, 0x3F}},
      {"archive, smallest rate", kArchive, {'V', 'R', 'T', '2', 0, 0x10, 0x01, 0, 0, 0}},
      {"retained GUI", kRetainedGUI, {'V', 'R', 'T', '1', 1, 0x31}},
      {"retained headless", kRetainedHost, {'V', 'R', 'T', '1', 2, 0x3F}},
      {"2008 fresh", kArchive2008, vrt3(0, 0, 0, 0, 0)},
      {"2008 smoothed, no edit", kArchive2008, vrt3(smoothed, 176000, 0, 0, 0x04)},
      {"2008 edits on both", kArchive2008, vrt3(smoothed, 440, PackHistory(300, 310), 1500, 0x0C)},
      {"2008 negative zero edit", kArchive2008, vrt3(0, -0.0f, 0, 0, 0x04)},
      {"2008 range ends", kArchive2008,
       vrt3(PackHistory(-big, big), big, PackHistory(big, -big), -big, 0x3F)},
  };
  for (const Case& c : cases) {
    auto owned = CreateProcessor(c.e);
    ASSERT_OK(load(*owned, c.payload)) << c.name;
    EXPECT_EQ(owned->Touched(), c.payload[5]) << c.name;
    EXPECT_EQ(save(*owned), c.payload) << c.name;
  }
}

TEST(CustomStateLoad, RestoredMaskAndRateReplaceTheOldOnes) {
  ArchiveProcessor p;
  p.SetArchiveRate(0.5);
  p.ControllerParameterChanged(kDepthId, 0.5);
  // The loaded mask replaces the old one instead of being merged: Rate and Depth had made it 0x11,
  // and 0x04 alone remains. VRT1 carries no rate, so the 0.5 must go too.
  ASSERT_FALSE(load(p, Bytes{'V', 'R', 'T', '1', 0, 0x04}));
  EXPECT_EQ(p.Touched(), 0x04u);
  EXPECT_EQ(p.ArchiveRate(), 0.0f);
  // The float comparison above would also accept -0; this one insists on all bits being zero.
  EXPECT_EQ(std::bit_cast<uint32_t>(p.ArchiveRate()), 0u);
}

struct rejectCase {
  const char* name;
  Edition e;
  Bytes payload;
};

TEST(CustomStateLoad, Rejections) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The VRT2 rows sit just outside the accepted range: 01 00 80 3F is the next float above 1, and
  // a final 0x80 alone makes -0. A rate of 0 is refused because it is saved as VRT1, and a rate
  // without mask bit 4 contradicts the mask.
  std::vector<rejectCase> cases = {
      {"empty", kRetainedGUI, {}},
      {"five bytes", kRetainedGUI, {'V', 'R', 'T', '1', 1}},
      {"seven-byte VRT1", kRetainedGUI, {'V', 'R', 'T', '1', 1, 0, 0}},
      {"mask bit 6", kRetainedGUI, {'V', 'R', 'T', '1', 1, 0x40}},
      {"mask bit 7", kArchive, {'V', 'R', 'T', '1', 0, 0x80}},
      {"unknown marker", kRetainedGUI, {'V', 'R', 'T', '4', 1, 0}},
      {"lower-case marker", kRetainedGUI, {'v', 'r', 't', '1', 1, 0}},
      {"VRT1 for 2008", kArchive2008, {'V', 'R', 'T', '1', 3, 0}},
      {"VRT2 rate 0", kArchive, {'V', 'R', 'T', '2', 0, 0x10, 0, 0, 0, 0}},
      {"VRT2 rate -0", kArchive, {'V', 'R', 'T', '2', 0, 0x10, 0, 0, 0, 0x80}},
      {"VRT2 negative rate", kArchive, {'V', 'R', 'T', '2', 0, 0x10, 0, 0, 0x80, 0xBE}},
      {"VRT2 rate above 1", kArchive, {'V', 'R', 'T', '2', 0, 0x10, 0x01, 0, 0x80, 0x3F}},
      {"VRT2 NaN rate", kArchive, {'V', 'R', 'T', '2', 0, 0x10, 0, 0, 0xC0, 0x7F}},
      {"VRT2 without bit 4", kArchive, {'V', 'R', 'T', '2', 0, 0x00, 0, 0, 0x80, 0x3E}},
      {"VRT2 for retainedGUI", kRetainedGUI, {'V', 'R', 'T', '2', 1, 0x10, 0, 0, 0x80, 0x3E}},
      {"VRT2 with 11 bytes", kArchive, {'V', 'R', 'T', '2', 0, 0x10, 0, 0, 0x80, 0x3E, 0}},
      {"VRT1 marker with 10 bytes", kArchive, {'V', 'R', 'T', '1', 0, 0x10, 0, 0, 0x80, 0x3E}},
  };
  // Each history is two packed floats, so the 24 bytes after the mask hold six floats, at offsets
  // 6, 10, 14, 18, 22 and 26. Each is tried with both infinities and NaN, giving 18 cases.
  for (size_t slot = 0; slot < 6; ++slot) {
    for (float bad : {inf, -inf, nan}) {
      Bytes b = vrt3(0, 0, 0, 0, 0);
      putF32(b, 6 + 4 * slot, bad);
      cases.push_back({"VRT3 non-finite", kArchive2008, b});
    }
  }
  Bytes thirtyOne = vrt3(0, 0, 0, 0, 0);
  thirtyOne.push_back(0);
  cases.push_back({"31 bytes", kArchive2008, thirtyOne});
  Bytes huge = vrt3(0, 0, 0, 0, 0);
  huge.resize(4096);
  cases.push_back({"long stream", kArchive2008, huge});
  Bytes vrt3Released = vrt3(0, 0, 0, 0, 0);
  // With the edition byte matching the loader, the marker is what makes this payload unacceptable.
  vrt3Released[4] = kRetainedGUI;
  cases.push_back({"VRT3 for retainedGUI", kRetainedGUI, vrt3Released});

  for (const auto& c : cases) {
    auto pOwned = CreateProcessor(c.e);
    Processor& p = *pOwned;
    // Non-default state goes in before the load; on a fresh processor, a refused load that reset
    // something would go unnoticed.
    p.ControllerParameterChanged(kDepthId, 0.5);
    if (c.e == kArchive) p.SetArchiveRate(0.75);
    if (c.e == kArchive2008) p.EditFrequency2008(kMaxId, 0.25);
    const uint64_t history = p.FrequencyRecord(1).History();
    const float plainBefore = p.FrequencyRecord(1).Plain();
    const uint32_t touched = p.Touched();
    const velkin::Error err = load(p, c.payload);
    EXPECT_TRUE(velkin::Is(err, kErrBadState)) << c.name;
    EXPECT_EQ(err.Message(), "Vortalis: invalid custom state") << c.name;
    EXPECT_EQ(p.Touched(), touched) << c.name;
    EXPECT_EQ(p.ArchiveRate(), c.e == kArchive ? 0.75f : 0.0f) << c.name;
    EXPECT_EQ(p.FrequencyRecord(1).History(), history) << c.name;
    EXPECT_EQ(p.FrequencyRecord(1).Plain(), plainBefore) << c.name;
  }
}

TEST(CustomStateLoad, EveryOtherEditionRejectsAPayload) {
  const Edition all[] = {kArchive, kRetainedGUI, kRetainedHost, kArchive2008};
  for (Edition saver : all) {
    auto pOwned = CreateProcessor(saver);
    Processor& p = *pOwned;
    // Makes the archive edition save the ten-byte VRT2 form. The two retained editions' payloads
    // differ only in the edition byte, so that byte alone must keep them apart.
    if (saver == kArchive) p.SetArchiveRate(0.5);
    const Bytes b = save(p);
    for (Edition loader : all) {
      auto qOwned = CreateProcessor(loader);
      Processor& q = *qOwned;
      const velkin::Error err = load(q, b);
      if (loader == saver) {
        EXPECT_OK(err) << static_cast<int>(saver);
      } else {
        EXPECT_TRUE(velkin::Is(err, kErrBadState))
            << static_cast<int>(saver) << "->" << static_cast<int>(loader);
      }
    }
  }
}

// Delivers the three bytes "VRT" once, then fails on each later read. The error therefore arrives
// after some data, where a loader could mistake it for a short payload. An empty buffer gets the
// error without using up the three bytes.
class failingReader final : public velkin::io::Reader {
 public:
  explicit failingReader(velkin::Error err) : err_(std::move(err)) {}
  velkin::Result<size_t> Read(std::span<uint8_t> buf) override {
    if (!sent_ && !buf.empty()) {
      sent_ = true;
      const uint8_t head[] = {'V', 'R', 'T'};
      std::memcpy(buf.data(), head, std::min(buf.size(), sizeof head));
      return std::min(buf.size(), sizeof head);
    }
    return std::unexpected(err_);
  }

 private:
  velkin::Error err_;
  bool sent_ = false;
};

// Fails each write but records how many there were and the size of the last, which shows whether a
// payload was split.
class failingWriter final : public velkin::io::Writer {
 public:
  explicit failingWriter(velkin::Error err) : err_(std::move(err)) {}
  velkin::Error Write(std::span<const uint8_t> data) override {
    ++calls;
    size = data.size();
    return err_;
  }
  int calls = 0;
  size_t size = 0;

 private:
  velkin::Error err_;
};

TEST(CustomState, StreamErrorsAreReturnedUnchanged) {
  const velkin::Error broken = velkin::Error::New("stream broke");
  ReleasedProcessor p(kRetainedGUI);
  p.ControllerParameterChanged(kDepthId, 0.5);
  failingReader r(broken);
  const velkin::Error err = p.LoadCustomState(r);
  // The stream's own error must come through, not kErrBadState, even though three bytes are too
  // few for a valid payload.
  EXPECT_TRUE(err.SameAs(broken));
  EXPECT_EQ(p.Touched(), 1u);

  failingWriter w(velkin::io::ErrShortWrite);
  EXPECT_TRUE(p.SaveCustomState(w).SameAs(velkin::io::ErrShortWrite));
  EXPECT_EQ(w.calls, 1);  // one write of the whole payload
  EXPECT_EQ(w.size, 6u);
}

TEST(CustomState, ReadsAtMostThirtyOneBytes) {
  ReleasedProcessor p(kRetainedGUI);
  Bytes b{'V', 'R', 'T', '1', 1, 0x01};
  b.resize(100, 0xAA);
  velkin::io::BytesReader r(b);
  EXPECT_TRUE(velkin::Is(p.LoadCustomState(r), kErrBadState));
  // The first six bytes alone would be a valid payload, so the refusal comes from what follows.
  // Reading 31 bytes, one more than the longest form, is enough to detect excess length without
  // draining the stream; 69 bytes stay unread.
  EXPECT_EQ(r.Remaining(), 100u - 31u);
}

}  // namespace
}  // namespace vortalis
