/*
 * Derives the commitment a new device posts for its keys and the short code both devices display,
 * and decides from one request row which of these outcomes applies. The commitment covers the keys
 * and the device nonce only, while the code additionally covers the account fingerprint, the
 * request id and the manager nonce. A code is produced only after the posted commitment matches
 * both the one kept earlier and the one recomputed from the row.
 */
#include "vova/client/identity/enrollment_code.h"

#include <cstdio>

#include "vova/crypto/secure.h"

namespace vova::client {

Digest48 enrollment_commitment(ByteView sig_pk, ByteView kem_pk, ByteView extra_keys,
                               ByteView device_nonce) {
  return labelled_hash("vova/v1/enroll-commit-v2", {sig_pk, kem_pk, extra_keys, device_nonce});
}

std::string format_enrollment_code(uint32_t n) {
  // Keeps six decimal digits: 4294967295 becomes 967295, which prints as "967 295"; 1000000
  // becomes 0.
  n %= 1'000'000;
  char text[8];
  // Each half is zero-padded to three digits; the seven characters plus the terminator fill the
  // eight-byte buffer.
  std::snprintf(text, sizeof text, "%03u %03u", n / 1000, n % 1000);
  return text;
}

std::string enrollment_sas(const EnrollmentCodeInput& in) {
  const Digest48 digest =
      labelled_hash("vova/v1/enroll-sas-v2",
                    {in.account_fp, as_bytes(in.enrollment_id), in.sig_pk, in.kem_pk,
                     in.extra_keys, in.device_nonce, in.manager_nonce});
  // The first four digest bytes are read as a big-endian number before reduction.
  const uint32_t n = uint32_t{digest[0]} << 24 | uint32_t{digest[1]} << 16 |
                     uint32_t{digest[2]} << 8 | uint32_t{digest[3]};
  return format_enrollment_code(n);
}

EnrollmentVerdict evaluate_enrollment_row(const EnrollmentRow& row, ByteView account_fp) {
  using Kind = EnrollmentVerdict::Kind;
  if (!row.device_nonce || !row.manager_nonce) return {Kind::kNoCodeYet, {}};
  const Digest48 expected =
      enrollment_commitment(row.sig_pk, row.kem_pk, row.extra_keys, *row.device_nonce);
  // The posted commitment must equal the one kept when the nonce was registered. Comparing against
  // the recomputed value alone would accept a request swapped together with its own matching
  // commitment.
  const bool bound = row.kept_commit && ct_equal(*row.kept_commit, row.commit);
  if (!bound || !ct_equal(row.commit, expected)) return {Kind::kIntegrityFailure, {}};
  return {Kind::kCode, enrollment_sas({.account_fp = account_fp,
                                       .enrollment_id = row.id,
                                       .sig_pk = row.sig_pk,
                                       .kem_pk = row.kem_pk,
                                       .extra_keys = row.extra_keys,
                                       .device_nonce = *row.device_nonce,
                                       .manager_nonce = *row.manager_nonce})};
}

}  // namespace vova::client
