/*
 * Writes and restores the plugin state as one sequential byte stream, so Save and Load must handle
 * the fields in exactly the same order. Load resolves each record against the registry but parks
 * the value in a local list, lets LoadCustom consume the custom section, and only then sets the
 * parameters. Failures return at once with the failing step wrapped around the cause.
 * ErrNoCustomLoader is the exception: it travels back to the caller after the parameters have been
 * set.
 */
#include "framework/state/state.h"

#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/format.h"
#include "framework/param/param.h"

namespace velkin::state {

const Error ErrNilRegistry = Error::New("state manager requires a parameter registry");
const Error ErrInvalidFormat = Error::New("invalid state format");
const Error ErrUnsupportedVersion = Error::New("unsupported state version");
const Error ErrNoCustomLoader =
    Error::New("state contains custom data but no custom load function is registered");

namespace {

constexpr std::array<uint8_t, kMagicHeaderSize> kMagic = {'V', 'E', 'L', 'K', 'I', 'N'};

// A value read from the stream and waiting to be applied; the pointer is not owned.
struct PendingValue {
  param::Parameter* param;
  double value;
};

// Reads and discards everything left; the end of the data is success.
Error DiscardRest(io::Reader& r) {
  std::array<uint8_t, 4096> scratch;
  for (;;) {
    auto got = r.Read(scratch);
    if (!got) return Is(got.error(), io::ErrEOF) ? Error() : got.error();
    // A read of zero bytes without an error also counts as the end, otherwise the loop could spin
    // forever.
    if (*got == 0) return {};
  }
}

}  // namespace

Error Manager::Save(io::Writer& w) const {
  if (!registry_) return ErrNilRegistry;
  const auto params = registry_->All();

  if (Error err = w.Write(kMagic)) return Errorf("write state header: %w", err);
  if (Error err = io::WriteU32(w, kFormatVersion)) return Errorf("write state version: %w", err);
  // Load reads the count as a signed 32-bit number, so 2^31 or more would come back negative and
  // be refused. By this point the header and version are already in w.
  if (params.size() >= (uint64_t{1} << 31)) {
    return Errorf("%w: %d parameters exceed the format limit", ErrInvalidFormat, params.size());
  }
  if (Error err = io::WriteU32(w, static_cast<uint32_t>(params.size()))) {
    return Errorf("write parameter count: %w", err);
  }
  for (const auto& p : params) {
    if (Error err = io::WriteU32(w, p->id)) return Errorf("write parameter %d id: %w", p->id, err);
    // The raw bit pattern is stored, so the double comes back without rounding; 1.0 is written as
    // 0x3FF0000000000000.
    if (Error err = io::WriteU64(w, std::bit_cast<uint64_t>(p->GetNormalized()))) {
      return Errorf("write parameter %d value: %w", p->id, err);
    }
  }

  if (!customSave_) {
    if (Error err = io::WriteU32(w, 0)) return Errorf("write custom state marker: %w", err);
    return {};
  }
  // The section is built in memory first because its length precedes the payload in the stream. An
  // empty result still gets marker 1 and length 0, so a registered loader is called for it on
  // Load.
  io::BytesWriter buf;
  if (Error err = customSave_(buf)) return Errorf("save custom state: %w", err);
  const uint64_t length = buf.Bytes().size();
  // A section the reader would refuse must not be written: the host would
  // keep a state that can never be restored.
  if (length > kMaxCustomStateSize) {
    return Errorf("%w: custom state length %d exceeds limit %d", ErrInvalidFormat, length,
                  kMaxCustomStateSize);
  }
  if (Error err = io::WriteU32(w, 1)) return Errorf("write custom state marker: %w", err);
  if (Error err = io::WriteU64(w, length)) return Errorf("write custom state length: %w", err);
  if (Error err = w.Write(buf.Bytes())) return Errorf("write custom state: %w", err);
  return {};
}

Error Manager::Load(io::Reader& r) const {
  if (!registry_) return ErrNilRegistry;

  std::array<uint8_t, kMagicHeaderSize> magic{};
  if (Error err = io::ReadFull(r, magic)) return Errorf("read state header: %w", err);
  if (magic != kMagic) return Errorf("%w: bad magic header", ErrInvalidFormat);

  auto version = io::ReadU32(r);
  if (!version) return Errorf("read state version: %w", version.error());
  if (*version == 0 || *version > kFormatVersion) {
    return Errorf("%w: %d (supported: 1..%d)", ErrUnsupportedVersion, *version, kFormatVersion);
  }

  auto rawCount = io::ReadU32(r);
  if (!rawCount) return Errorf("read parameter count: %w", rawCount.error());
  // A stored count of 0xFFFFFFFF turns into -1 here and is refused below.
  const auto count = static_cast<int32_t>(*rawCount);
  if (count < 0) return Errorf("%w: negative parameter count %d", ErrInvalidFormat, count);

  // Grows with the records actually read, never with the claimed count, so
  // a corrupt count cannot make us reserve gigabytes.
  std::vector<PendingValue> pending;
  for (int32_t i = 0; i < count; ++i) {
    auto id = io::ReadU32(r);
    if (!id) return Errorf("read parameter id: %w", id.error());
    auto bits = io::ReadU64(r);
    if (!bits) return Errorf("read parameter %d value: %w", *id, bits.error());
    // Records with an unknown id are read in full and then ignored, which keeps the stream aligned
    // on the next record. A repeated id is queued twice and applied in stream order, so the later
    // value is set last.
    if (param::Parameter* p = registry_->Find(*id)) {
      pending.push_back({p, std::bit_cast<double>(*bits)});
    }
  }

  // This must come before the values are applied, since an error here may still reject the stream.
  // The custom loader therefore runs while the parameters hold their old values.
  Error customErr = LoadCustom(r, *version);
  if (customErr && !Is(customErr, ErrNoCustomLoader)) return customErr;
  for (const auto& pv : pending) pv.param->SetNormalized(pv.value);
  return customErr;
}

Error Manager::LoadCustom(io::Reader& r, uint32_t version) const {
  auto marker = io::ReadU32(r);
  if (!marker) return Errorf("read custom state marker: %w", marker.error());
  if (*marker == 0) return {};

  if (version >= kCustomStateFramedVersion) {
    auto length = io::ReadU64(r);
    if (!length) return Errorf("read custom state length: %w", length.error());
    // Checked before looking for a loader, so an oversized length is refused either way.
    if (*length > kMaxCustomStateSize) {
      return Errorf("%w: custom state length %d exceeds limit %d", ErrInvalidFormat, *length,
                    kMaxCustomStateSize);
    }
    if (!customLoad_) {
      // If skipping fails, that error replaces ErrNoCustomLoader, and Load then applies no
      // parameter values.
      if (Error err = io::Discard(r, *length)) return Errorf("skip custom state: %w", err);
      return ErrNoCustomLoader;
    }
    io::LimitedReader section(r, *length);
    if (Error err = customLoad_(section)) return Errorf("load custom state: %w", err);
    // What the loader left of its section is skipped; a stream that ends
    // early here has already given the loader everything it had.
    if (Error err = io::Discard(section, section.Left())) {
      if (!Is(err, io::ErrEOF) && !Is(err, io::ErrUnexpectedEOF)) {
        return Errorf("skip trailing custom state: %w", err);
      }
    }
    return {};
  }

  // A version 1 section carries no length, so its payload is whatever remains in the stream.
  if (!customLoad_) {
    if (Error err = DiscardRest(r)) return Errorf("skip custom state: %w", err);
    return ErrNoCustomLoader;
  }
  if (Error err = customLoad_(r)) return Errorf("load custom state: %w", err);
  return {};
}

}  // namespace velkin::state
