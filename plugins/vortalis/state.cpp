// The phaser's custom section of the component state:
//
//   0  4  "VRT1" | "VRT2" | "VRT3"
//   4  1  edition of the saving instance
//   5  1  touched mask (bits 0-5)
//   6  4  VRT2: archived Rate, normalized single precision, 0 < r <= 1
//   6 24  VRT3: for Minimum then Maximum: history word (8), current frequency (4)
//
// Integers and floats little-endian.
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "base/io.h"
#include "vortalis/processor.h"

namespace vortalis {

const velkin::Error errBadState = velkin::Error::New("Vortalis: invalid custom state");

namespace {

// Six header bytes, then four for the rate, or two records of twelve.
constexpr size_t sizeVRT1 = 6, sizeVRT2 = 10, sizeVRT3 = 30;
// One byte more than the largest form, so an overlong payload is noticed.
constexpr size_t readLimit = 31;

// Shifting the value, rather than copying its memory, keeps the file little-endian on every host.
void putU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void putU64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t getU32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
// The low word comes first, matching putU64.
uint64_t getU64(const uint8_t* p) {
  return static_cast<uint64_t>(getU32(p + 4)) << 32 | getU32(p);
}
float getF32(const uint8_t* p) {
  return std::bit_cast<float>(getU32(p));
}

bool hasMarker(const uint8_t* p, const char* marker) {
  return std::memcmp(p, marker, 4) == 0;
}

}  // namespace

// Starts as the six-byte VRT1 form and upgrades the marker digit and length when the edition has
// more to store. The array has room for the largest form, but only the first length bytes are
// written.
velkin::Error processor::SaveCustomState(velkin::io::Writer& w) {
  std::array<uint8_t, sizeVRT3> b{'V', 'R', 'T', '1'};
  b[4] = mode_;
  b[5] = static_cast<uint8_t>(shared_->touched.load(std::memory_order_acquire));
  size_t length = sizeVRT1;
  if (mode_ == archive) {
    const uint32_t rate = shared_->archiveRate.load(std::memory_order_acquire);
    // Zero bits mean no archived rate; LoadCustomState stores exactly that when the payload
    // carries none.
    if (rate != 0) {
      b[3] = '2';
      // The loader refuses a VRT2 payload without this bit, so it is set whatever the touched mask
      // held.
      b[5] |= 1u << rateID;
      putU32(&b[6], rate);
      length = sizeVRT2;
    }
  } else if (mode_ == archive2008) {
    b[3] = '3';
    for (size_t i = 0; i < 2; ++i) {
      const auto v = shared_->frequency[i].snapshot();
      putU64(&b[6 + 12 * i], v.history);
      const float current = v.direct ? *v.direct : historySecond(v.history);
      // For i = 1 the history fills bytes 18-25 and this float bytes 26-29, the last of the 30.
      putU32(&b[14 + 12 * i], std::bit_cast<uint32_t>(current));
    }
    length = sizeVRT3;
  }
  return w.Write(std::span<const uint8_t>(b.data(), length));
}

velkin::Error processor::LoadCustomState(velkin::io::Reader& r) {
  velkin::io::LimitedReader limited(r, readLimit);
  auto read = velkin::io::ReadAll(limited);
  if (!read) return read.error();
  const std::vector<uint8_t>& b = *read;
  const size_t n = b.size();
  // The size test must stay first: it guarantees that bytes 4 and 5 exist before they are read. A
  // state saved by another edition is refused.
  if (n < sizeVRT1 || b[4] != mode_ || b[5] > validMask) return errBadState;
  const uint8_t mask = b[5];

  float rate = 0;
  if (n == sizeVRT1 && hasMarker(b.data(), "VRT1") && mode_ != archive2008) {
    rate = 0;
  } else if (n == sizeVRT2 && hasMarker(b.data(), "VRT2") && mode_ == archive &&
             (mask & (1u << rateID)) != 0) {
    rate = getF32(&b[6]);
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(rate > 0 && rate <= 1)) return errBadState;
  } else if (n == sizeVRT3 && hasMarker(b.data(), "VRT3") && mode_ == archive2008) {
    // Check all six values before changing anything.
    for (size_t offset = 6; offset < sizeVRT3; offset += 4) {
      // Each history word is checked as two floats, so the offsets run 6, 10, 14 for Minimum and
      // 18, 22, 26 for Maximum.
      if (!std::isfinite(getF32(&b[offset]))) return errBadState;
    }
    for (size_t i = 0; i < 2; ++i) {
      shared_->frequency[i].restore(getU64(&b[6 + 12 * i]), getF32(&b[14 + 12 * i]));
    }
  } else {
    return errBadState;
  }
  // Reached only after every check, so a refused payload leaves the shared state as it was. VRT1
  // and VRT3 arrive with rate 0 and clear an earlier archived rate.
  shared_->archiveRate.store(std::bit_cast<uint32_t>(rate), std::memory_order_release);
  // Stored last: a thread that acquires this mask also sees the rate stored before it.
  // SaveCustomState reads in that order, mask then rate.
  shared_->touched.store(mask, std::memory_order_release);
  return {};
}

}  // namespace vortalis
