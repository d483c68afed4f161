// The phaser's custom section of the component state, read and written as a
// sequence of fields (integers and floats little-endian):
//
//   header   "VRT" and a version letter (4 bytes), edition of the saving
//            instance (1), touched mask, bits 0-5 (1)
//   "VRT1"   nothing more: the retained editions, and the archive edition
//            without an archived rate
//   "VRT2"   the archive edition's archived Rate, normalized single
//            precision, 0 < r <= 1 (4); the mask always has bit 4 set
//   "VRT3"   the 2008 edition: for Minimum then Maximum, the record's
//            history word (8) and its current frequency (4)
//   "VRT4"   the Studio edition: its LFO phase in cycles, a double in 0..1
//            (8); read and written in processor_studio.cpp
//
// The payload is 6, 10, 14 or 30 bytes; anything else is refused.
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "base/io.h"
#include "vortalis/processor/processor.h"
#include "vortalis/processor/processor_2008.h"
#include "vortalis/processor/processor_released.h"

namespace vortalis {

const velkin::Error kErrBadState = velkin::Error::New("Vortalis: invalid custom state");

namespace {

constexpr std::array<uint8_t, 3> kMarker = {'V', 'R', 'T'};
// One byte more than the largest payload, so an overlong one is noticed.
constexpr size_t kReadLimit = 31;

bool AtEnd(const velkin::io::BytesReader& r) {
  return r.Remaining() == 0;
}

[[nodiscard]] velkin::Result<float> ReadF32(velkin::io::Reader& r) {
  auto bits = velkin::io::ReadU32(r);
  if (!bits) return std::unexpected(bits.error());
  return std::bit_cast<float>(*bits);
}

}  // namespace

velkin::Error Processor::WriteStateHeader(velkin::io::Writer& w, const StateHeader& h) {
  const std::array<uint8_t, 6> bytes = {
      kMarker[0], kMarker[1], kMarker[2], static_cast<uint8_t>(h.version), h.edition, h.touched};
  return w.Write(bytes);
}

velkin::Error Processor::SaveCustomState(velkin::io::Writer& w) {
  // Gathered first, so the section reaches the stream in one write.
  velkin::io::BytesWriter payload;
  if (auto err = WriteState(payload)) return err;
  return w.Write(payload.Bytes());
}

velkin::Error Processor::LoadCustomState(velkin::io::Reader& r) {
  velkin::io::LimitedReader limited(r, kReadLimit);
  auto read = velkin::io::ReadAll(limited);
  if (!read) return read.error();
  velkin::io::BytesReader in(*read);
  std::array<uint8_t, 6> head;
  if (velkin::io::ReadFull(in, head)) return kErrBadState;
  if (!std::equal(kMarker.begin(), kMarker.end(), head.begin())) return kErrBadState;
  const StateHeader h{
      .version = static_cast<char>(head[3]), .edition = head[4], .touched = head[5]};
  if (h.edition != Mode() || h.touched > kValidMask) return kErrBadState;
  if (auto err = ReadState(h, in)) return err;
  shared_->touched.store(h.touched, std::memory_order_release);
  return {};
}

// ---- the released editions: the header alone ----

velkin::Error ReleasedProcessor::WriteState(velkin::io::Writer& w) const {
  return WriteStateHeader(
      w, {.version = '1', .edition = Mode(), .touched = static_cast<uint8_t>(Touched())});
}

velkin::Error ReleasedProcessor::ReadState(const StateHeader& h, velkin::io::BytesReader& body) {
  if (h.version != '1' || !AtEnd(body)) return kErrBadState;
  return {};
}

// ---- the archive edition: an archived rate, when there is one ----

velkin::Error ArchiveProcessor::WriteState(velkin::io::Writer& w) const {
  const uint32_t rate = Shared()->archiveRate.load(std::memory_order_acquire);
  if (rate == 0) return ReleasedProcessor::WriteState(w);
  const StateHeader h{.version = '2',
                      .edition = Mode(),
                      .touched = static_cast<uint8_t>(Touched() | 1u << kRateId)};
  if (auto err = WriteStateHeader(w, h)) return err;
  return velkin::io::WriteU32(w, rate);
}

velkin::Error ArchiveProcessor::ReadState(const StateHeader& h, velkin::io::BytesReader& body) {
  float rate = 0;
  if (h.version == '2') {
    auto read = ReadF32(body);
    if (!read || !AtEnd(body)) return kErrBadState;
    rate = *read;
    if ((h.touched & (1u << kRateId)) == 0 || !(rate > 0 && rate <= 1)) return kErrBadState;
  } else if (auto err = ReleasedProcessor::ReadState(h, body)) {
    return err;
  }
  Shared()->archiveRate.store(std::bit_cast<uint32_t>(rate), std::memory_order_release);
  return {};
}

// ---- the 2008 edition: both frequency records ----

velkin::Error Processor2008::WriteState(velkin::io::Writer& w) const {
  const StateHeader h{
      .version = '3', .edition = Mode(), .touched = static_cast<uint8_t>(Touched())};
  if (auto err = WriteStateHeader(w, h)) return err;
  for (const Frequency2008& record : Shared()->frequency) {
    const auto v = record.Snapshot();
    const float current = v.direct ? *v.direct : HistorySecond(v.history);
    if (auto err = velkin::io::WriteU64(w, v.history)) return err;
    if (auto err = velkin::io::WriteU32(w, std::bit_cast<uint32_t>(current))) return err;
  }
  return {};
}

velkin::Error Processor2008::ReadState(const StateHeader& h, velkin::io::BytesReader& body) {
  if (h.version != '3') return kErrBadState;
  struct Saved {
    uint64_t history = 0;
    float current = 0;
  };
  std::array<Saved, 2> saved;
  for (Saved& s : saved) {
    auto history = velkin::io::ReadU64(body);
    if (!history) return kErrBadState;
    auto current = ReadF32(body);
    if (!current) return kErrBadState;
    s = {.history = *history, .current = *current};
  }
  if (!AtEnd(body)) return kErrBadState;
  // Check all six values before changing anything.
  for (const Saved& s : saved) {
    if (!std::isfinite(HistoryFirst(s.history)) || !std::isfinite(HistorySecond(s.history)) ||
        !std::isfinite(s.current)) {
      return kErrBadState;
    }
  }
  for (size_t i = 0; i < saved.size(); ++i) {
    Shared()->frequency[i].Restore(saved[i].history, saved[i].current);
  }
  return {};
}

}  // namespace vortalis
