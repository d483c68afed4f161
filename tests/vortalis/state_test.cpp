/*
 * Checks the byte format of a processor's custom state in both directions, and that a failed load
 * leaves the processor as it was. Tests build state through parameter changes, archived rates and
 * 2008 frequency edits, then pass it through in-memory streams with save and load. Payloads start
 * with a four-byte marker, an edition byte and a mask of touched parameters; VRT2 adds a rate and
 * VRT3 adds two frequency records. Malformed payloads must give errBadState, while errors from the
 * stream itself must come back unchanged.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "base/io.h"
#include "support/expect_ok.h"
#include "vortalis/processor.h"

namespace vortalis {
namespace {

using Bytes = std::vector<uint8_t>;

// EXPECT_OK does not stop the test, so after a failed save this still returns whatever reached the
// writer.
Bytes save(processor& p) {
  velkin::io::BytesWriter w;
  EXPECT_OK(p.SaveCustomState(w));
  return w.Bytes();
}

// The returned error tests false on success, which is why callers can wrap this in ASSERT_FALSE.
velkin::Error load(processor& p, const Bytes& b) {
  velkin::io::BytesReader r(b);
  return p.LoadCustomState(r);
}

// Writes the IEEE bits lowest byte first, whatever the host byte order: 0.25 is 0x3E800000 and
// becomes 00 00 80 3E. The buffer must already hold offset + 4 bytes, as nothing here grows it.
void putF32(Bytes& b, size_t offset, float v) {
  const uint32_t bits = std::bit_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i)
    b[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(bits >> (8 * i));
}

void putU64(Bytes& b, size_t offset, uint64_t v) {
  for (int i = 0; i < 8; ++i)
    b[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Builds the 30-byte layout independently of the processor: marker at 0, edition at 4, mask at 5,
// then for min and max an eight-byte history followed by a four-byte frequency, at 6 and 14 for
// min and at 18 and 26 for max.
Bytes vrt3(uint64_t minHistory, float minValue, uint64_t maxHistory, float maxValue, uint8_t mask) {
  Bytes b(30, 0);
  std::memcpy(b.data(), "VRT3", 4);
  b[4] = archive2008;
  b[5] = mask;
  putU64(b, 6, minHistory);
  putF32(b, 14, minValue);
  putU64(b, 18, maxHistory);
  putF32(b, 26, maxValue);
  return b;
}

// Only the touched mask records these changes, not the value 0.5: depth is bit 0, rate bit 4 and
// stages bit 5, giving 0x01 + 0x10 + 0x20 = 0x31.
TEST(CustomStateSave, RetainedEditionsSaveSixBytes) {
  for (edition e : {retainedGUI, retainedHost}) {
    processor p(e);
    p.ControllerParameterChanged(depthID, 0.5);
    p.ControllerParameterChanged(stagesID, 0.5);
    p.ControllerParameterChanged(rateID, 0.5);
    EXPECT_EQ(save(p), (Bytes{'V', 'R', 'T', '1', static_cast<uint8_t>(e), 0x31}));
  }
}

TEST(CustomStateSave, ArchiveWithAndWithoutArchivedRate) {
  processor p(archive);
  p.ControllerParameterChanged(feedbackID, 0.5);
  EXPECT_EQ(save(p), (Bytes{'V', 'R', 'T', '1', 0, 0x02}));
  // Archiving a rate also marks rate as touched, so the mask goes from 0x02 to 0x12, and the
  // nonzero rate switches the marker to VRT2 with 0.25 appended.
  p.setArchiveRate(0.25);
  EXPECT_EQ(save(p), (Bytes{'V', 'R', 'T', '2', 0, 0x12, 0x00, 0x00, 0x80, 0x3E}));
  // A host change of Rate archives 0, which saves as no rate at all, but the
  // mask remembers the touch.
  p.ControllerParameterChanged(rateID, 0.9);
  EXPECT_EQ(save(p), (Bytes{'V', 'R', 'T', '1', 0, 0x12}));
}

TEST(CustomStateSave, Edition2008SavesBothRecords) {
  processor p(archive2008);
  p.ControllerParameterChanged(minID, p.Control(minID).Normalize(440));
  // Unlike the host change to min, a direct edit leaves max's history at 0 and shows up only in
  // the stored frequency, 1500. Both routes set their mask bit, hence 0x0C.
  p.editFrequency2008(maxID, p.Control(maxID).Normalize(1500));
  const Bytes got = save(p);
  const uint64_t minHistory = p.Frequency2008(0).history();
  const Bytes want = vrt3(minHistory, historySecond(minHistory), 0, 1500, 0x0C);
  EXPECT_EQ(got, want);
  EXPECT_EQ(got.size(), 30u);
}

TEST(CustomStateLoad, RoundTripsEveryEdition) {
  for (edition e : {archive, retainedGUI, retainedHost, archive2008}) {
    processor p(e);
    p.ControllerParameterChanged(depthID, 0.4);
    p.ControllerParameterChanged(minID, 0.3);
    p.ControllerParameterChanged(maxID, 0.6);
    p.ControllerParameterChanged(maxID, 0.61);
    if (e == archive) p.setArchiveRate(0.375);
    // Editing min after its host change makes its frequency differ from its history, while max
    // stays unedited, so both kinds of record make the round trip.
    if (e == archive2008) p.editFrequency2008(minID, 0.2);

    processor q(e);
    ASSERT_FALSE(load(q, save(p))) << static_cast<int>(e);
    EXPECT_EQ(q.Touched(), p.Touched());
    // Comparing bits rather than floats also tells 0 from -0, which == would treat as equal.
    EXPECT_TRUE(std::bit_cast<uint32_t>(q.ArchiveRate()) ==
                std::bit_cast<uint32_t>(p.ArchiveRate()));
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(q.Frequency2008(i).history(), p.Frequency2008(i).history());
      EXPECT_EQ(q.Frequency2008(i).snapshot().direct, p.Frequency2008(i).snapshot().direct);
      EXPECT_EQ(q.Frequency2008(i).plain(), p.Frequency2008(i).plain());
    }
    EXPECT_EQ(save(q), save(p));
  }
}

// The format has no flag for an edit. Loading infers it by comparing the stored frequency with the
// second value packed in the history: 310 against 310 means no edit, 999 against 310 means an
// edit.
TEST(CustomStateLoad, Vrt3WithStoredFrequencyEqualToSecondHasNoEdit) {
  processor p(archive2008);
  p.editFrequency2008(minID, 0.9);  // an edit that the load must clear
  const uint64_t h = packHistory(300, 310);
  ASSERT_FALSE(load(p, vrt3(h, 310, h, 999, 0x3F)));
  EXPECT_EQ(p.Frequency2008(0).history(), h);
  EXPECT_FALSE(p.Frequency2008(0).snapshot().direct);
  EXPECT_EQ(p.Frequency2008(0).plain(), 310.0f);
  EXPECT_EQ(p.Frequency2008(1).plain(), 999.0f);  // published as an edit
  EXPECT_EQ(p.Touched(), 0x3Fu);
  EXPECT_EQ(p.ArchiveRate(), 0.0f);
}

// Loading must replace the mask, not merge it: 0x11 before the load becomes 0x04, not 0x15. VRT1
// carries no rate, so the archived 0.5 has to drop to positive zero.
TEST(CustomStateLoad, RestoredMaskAndRateReplaceTheOldOnes) {
  processor p(archive);
  p.setArchiveRate(0.5);
  p.ControllerParameterChanged(depthID, 0.5);
  ASSERT_FALSE(load(p, Bytes{'V', 'R', 'T', '1', 0, 0x04}));
  EXPECT_EQ(p.Touched(), 0x04u);
  EXPECT_EQ(p.ArchiveRate(), 0.0f);
  EXPECT_EQ(std::bit_cast<uint32_t>(p.ArchiveRate()), 0u);
}

struct rejectCase {
  const char* name;
  // Edition of the processor that loads the payload; the payload carries its own edition byte.
  edition e;
  Bytes payload;
};

TEST(CustomStateLoad, Rejections) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<rejectCase> cases = {
      {"empty", retainedGUI, {}},
      {"five bytes", retainedGUI, {'V', 'R', 'T', '1', 1}},
      {"seven-byte VRT1", retainedGUI, {'V', 'R', 'T', '1', 1, 0, 0}},
      {"mask bit 6", retainedGUI, {'V', 'R', 'T', '1', 1, 0x40}},
      {"mask bit 7", archive, {'V', 'R', 'T', '1', 0, 0x80}},
      {"unknown marker", retainedGUI, {'V', 'R', 'T', '4', 1, 0}},
      {"lower-case marker", retainedGUI, {'v', 'r', 't', '1', 1, 0}},
      {"VRT1 for 2008", archive2008, {'V', 'R', 'T', '1', 3, 0}},
      {"VRT2 rate 0", archive, {'V', 'R', 'T', '2', 0, 0x10, 0, 0, 0, 0}},
      {"VRT2 rate -0", archive, {'V', 'R', 'T', '2', 0, 0x10, 0, 0, 0, 0x80}},
      {"VRT2 negative rate", archive, {'V', 'R', 'T', '2', 0, 0x10, 0, 0, 0x80, 0xBE}},
      {"VRT2 rate above 1", archive, {'V', 'R', 'T', '2', 0, 0x10, 0x01, 0, 0x80, 0x3F}},
      {"VRT2 NaN rate", archive, {'V', 'R', 'T', '2', 0, 0x10, 0, 0, 0xC0, 0x7F}},
      {"VRT2 without bit 4", archive, {'V', 'R', 'T', '2', 0, 0x00, 0, 0, 0x80, 0x3E}},
      {"VRT2 for retainedGUI", retainedGUI, {'V', 'R', 'T', '2', 1, 0x10, 0, 0, 0x80, 0x3E}},
      {"VRT2 with 11 bytes", archive, {'V', 'R', 'T', '2', 0, 0x10, 0, 0, 0x80, 0x3E, 0}},
      {"VRT1 marker with 10 bytes", archive, {'V', 'R', 'T', '1', 0, 0x10, 0, 0, 0x80, 0x3E}},
  };
  // The six four-byte slots from offset 6 cover both halves of each history as well as the two
  // frequencies, so a non-finite float packed inside a history must be refused too.
  for (size_t slot = 0; slot < 6; ++slot) {
    for (float bad : {inf, -inf, nan}) {
      Bytes b = vrt3(0, 0, 0, 0, 0);
      putF32(b, 6 + 4 * slot, bad);
      cases.push_back({"VRT3 non-finite", archive2008, b});
    }
  }
  Bytes thirtyOne = vrt3(0, 0, 0, 0, 0);
  thirtyOne.push_back(0);
  cases.push_back({"31 bytes", archive2008, thirtyOne});
  Bytes huge = vrt3(0, 0, 0, 0, 0);
  huge.resize(4096);
  cases.push_back({"long stream", archive2008, huge});
  Bytes vrt3Released = vrt3(0, 0, 0, 0, 0);
  // Matching the edition byte to the loader means the rejection cannot rest on an edition
  // mismatch.
  vrt3Released[4] = retainedGUI;
  cases.push_back({"VRT3 for retainedGUI", retainedGUI, vrt3Released});

  for (const auto& c : cases) {
    processor p(c.e);
    // Gives the processor non-default state first, so a load that changed anything before finding
    // the payload invalid would be caught below.
    p.ControllerParameterChanged(depthID, 0.5);
    if (c.e == archive) p.setArchiveRate(0.75);
    if (c.e == archive2008) p.editFrequency2008(maxID, 0.25);
    const uint64_t history = p.Frequency2008(1).history();
    const float plainBefore = p.Frequency2008(1).plain();
    const uint32_t touched = p.Touched();
    const velkin::Error err = load(p, c.payload);
    EXPECT_TRUE(velkin::Is(err, errBadState)) << c.name;
    EXPECT_EQ(err.Message(), "Vortalis: invalid custom state") << c.name;
    EXPECT_EQ(p.Touched(), touched) << c.name;
    EXPECT_EQ(p.ArchiveRate(), c.e == archive ? 0.75f : 0.0f) << c.name;
    EXPECT_EQ(p.Frequency2008(1).history(), history) << c.name;
    EXPECT_EQ(p.Frequency2008(1).plain(), plainBefore) << c.name;
  }
}

TEST(CustomStateLoad, EveryOtherEditionRejectsAPayload) {
  const edition all[] = {archive, retainedGUI, retainedHost, archive2008};
  for (edition saver : all) {
    processor p(saver);
    // With a nonzero rate the archive payload is VRT2, so this marker is also tried against the
    // other editions.
    if (saver == archive) p.setArchiveRate(0.5);
    const Bytes b = save(p);
    for (edition loader : all) {
      processor q(loader);
      const velkin::Error err = load(q, b);
      if (loader == saver) {
        EXPECT_OK(err) << static_cast<int>(saver);
      } else {
        EXPECT_TRUE(velkin::Is(err, errBadState))
            << static_cast<int>(saver) << "->" << static_cast<int>(loader);
      }
    }
  }
}

// Delivers three bytes of a marker and then fails on every later read, so the error arrives
// partway through a payload.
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

// Fails every write but records the number of calls and the size of the last one.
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
  processor p(retainedGUI);
  p.ControllerParameterChanged(depthID, 0.5);
  failingReader r(broken);
  const velkin::Error err = p.LoadCustomState(r);
  // The interrupted read must surface the reader's own error, not errBadState for a payload that
  // is too short.
  EXPECT_TRUE(err.SameAs(broken));
  EXPECT_EQ(p.Touched(), 1u);

  failingWriter w(velkin::io::ErrShortWrite);
  EXPECT_TRUE(p.SaveCustomState(w).SameAs(velkin::io::ErrShortWrite));
  EXPECT_EQ(w.calls, 1);  // one write of the whole payload
  EXPECT_EQ(w.size, 6u);
}

// The longest valid payload is 30 bytes, so one extra byte is enough to detect an overlong stream.
// Here the first six bytes would be a valid payload alone, yet the load fails and leaves 69 of the
// 100 bytes unread.
TEST(CustomState, ReadsAtMostThirtyOneBytes) {
  processor p(retainedGUI);
  Bytes b{'V', 'R', 'T', '1', 1, 0x01};
  b.resize(100, 0xAA);
  velkin::io::BytesReader r(b);
  EXPECT_TRUE(velkin::Is(p.LoadCustomState(r), errBadState));
  EXPECT_EQ(r.Remaining(), 100u - 31u);
}

}  // namespace
}  // namespace vortalis
