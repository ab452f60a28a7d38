// The commit-and-reveal digests of device enrollment and the manager device's check of
// one pending request.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vova/crypto/bytes.h"
#include "vova/crypto/hash.h"

namespace vova::client {

// What the new device commits to before any manager nonce exists.
Digest48 enrollment_commitment(ByteView sig_pk, ByteView kem_pk, ByteView extra_keys,
                               ByteView device_nonce);

struct EnrollmentCodeInput {
  ByteView account_fp;
  std::string_view enrollment_id;
  ByteView sig_pk;
  ByteView kem_pk;
  ByteView extra_keys;
  ByteView device_nonce;
  ByteView manager_nonce;
};

// Six digits shown as "ddd ddd", the same on both devices.
std::string enrollment_sas(const EnrollmentCodeInput& input);

// n modulo 1 000 000 as two groups of three digits.
std::string format_enrollment_code(uint32_t n);

// One pending request as the manager device holds it, every base64 field already decoded
// (a field that did not decode is none).
struct EnrollmentRow {
  std::string_view id;
  std::optional<Bytes> device_nonce;   // none until revealed
  std::optional<Bytes> manager_nonce;  // this device's own, none when it registered none
  // The commitment this device kept when it registered its nonce for this id.
  std::optional<Bytes> kept_commit;
  Bytes sig_pk;
  Bytes kem_pk;
  Bytes extra_keys;  // the single byte 0 when the request carries none
  Bytes commit;
};

struct EnrollmentVerdict {
  enum class Kind : uint8_t { kNoCodeYet, kCode, kIntegrityFailure };
  Kind kind = Kind::kNoCodeYet;
  std::string code;  // only for kCode
};

inline constexpr std::string_view kEnrollmentIntegrityText =
    "enrollment request failed its integrity check \u2014 do not approve";

// No code until both nonces exist. Then the request must still be the one this device saw
// when it registered its nonce (the same commitment), and the commitment must cover the
// keys and the revealed nonce; otherwise the row fails its integrity check. A server that
// swaps keys or grinds a device nonce after the manager nonce was posted gets no code.
EnrollmentVerdict evaluate_enrollment_row(const EnrollmentRow& row, ByteView account_fp);

}  // namespace vova::client
