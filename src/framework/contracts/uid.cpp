#include <md5.h>

#include "framework/contracts/plugin.h"

namespace velkin::framework {

namespace {
const Error ErrEmptyID = Error::New("plugin ID cannot be empty");
}  // namespace

Error ValidateUID(const Info& info) {
  if (info.id.empty()) return ErrEmptyID;
  return {};
}

UID GenerateDeterministicUID(const std::string& id) {
  MD5_CTX ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, reinterpret_cast<const uint8_t*>(id.data()), id.size());
  UID uid{};
  MD5Final(uid.data(), &ctx);
  // Mark the digest as a version-4, RFC 4122 variant UUID so hosts that
  // inspect class IDs see a well-formed one; the same ID always gives the same UID.
  uid[6] = static_cast<uint8_t>((uid[6] & kUuidVersionMask) | kUuidVersion4);
  uid[8] = static_cast<uint8_t>((uid[8] & kUuidVariantMask) | kUuidVariant);
  return uid;
}

}  // namespace velkin::framework
