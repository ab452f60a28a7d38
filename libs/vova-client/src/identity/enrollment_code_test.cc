#include "vova/client/identity/enrollment_code.h"

#include <gtest/gtest.h>

namespace vova::client {
namespace {

TEST(EnrollmentCode, Formatting) {
  const struct {
    uint32_t n;
    const char* code;
  } cases[] = {{7, "000 007"},          {4294967295u, "967 295"}, {999999, "999 999"},
               {1000, "001 000"},       {0, "000 000"},          {1000000, "000 000"}};
  for (const auto& c : cases) EXPECT_EQ(format_enrollment_code(c.n), c.code) << c.n;
}

// A request as the new device makes it and the manager device then holds it.
struct RequestFixture {
  Bytes account_fp = Bytes(48, 0xaf);
  Bytes sig_pk = Bytes(100, 1);
  Bytes kem_pk = Bytes(90, 2);
  Bytes extra_keys = {0};
  Bytes device_nonce = Bytes(32, 3);
  Bytes manager_nonce = Bytes(32, 4);

  Bytes commit() const {
    Digest48 d = enrollment_commitment(sig_pk, kem_pk, extra_keys, device_nonce);
    return Bytes(d.begin(), d.end());
  }
  EnrollmentCodeInput input() const {
    return {account_fp, "enr-1", sig_pk, kem_pk, extra_keys, device_nonce, manager_nonce};
  }
  EnrollmentRow row() const {
    return {.id = "enr-1",
            .device_nonce = device_nonce,
            .manager_nonce = manager_nonce,
            .kept_commit = commit(),
            .sig_pk = sig_pk,
            .kem_pk = kem_pk,
            .extra_keys = extra_keys,
            .commit = commit()};
  }
};

TEST(EnrollmentCode, EveryPartCounts) {
  const RequestFixture f;
  const std::string code = enrollment_sas(f.input());
  EXPECT_EQ(code.size(), 7u);
  EXPECT_EQ(code[3], ' ');
  Bytes flipped = f.device_nonce;
  flipped[31] ^= 1;
  Bytes other_fp = f.account_fp;
  other_fp[0] ^= 1;
  EnrollmentCodeInput changes[] = {f.input(), f.input(), f.input(), f.input()};
  changes[0].device_nonce = flipped;
  changes[1].manager_nonce = flipped;
  changes[2].enrollment_id = "enr-2";
  changes[3].account_fp = other_fp;
  // Six digits collide by chance once in a million; these inputs are fixed and do not.
  for (const auto& changed : changes) EXPECT_NE(enrollment_sas(changed), code);
}

TEST(EnrollmentCode, RowEvaluation) {
  using Kind = EnrollmentVerdict::Kind;
  const RequestFixture f;
  RequestFixture swapped = f;  // keys replaced by the server after the nonce was posted
  swapped.sig_pk[0] ^= 1;

  auto change = [&](auto edit) {
    EnrollmentRow row = f.row();
    edit(row);
    return row;
  };
  const struct {
    const char* name;
    EnrollmentRow row;
    Kind kind;
  } cases[] = {
      {"sound", f.row(), Kind::kCode},
      {"not revealed", change([](EnrollmentRow& r) { r.device_nonce.reset(); }), Kind::kNoCodeYet},
      {"nonce of another manager", change([](EnrollmentRow& r) { r.manager_nonce.reset(); }),
       Kind::kNoCodeYet},
      {"commit of 47 bytes", change([](EnrollmentRow& r) { r.commit.pop_back(); }),
       Kind::kIntegrityFailure},
      {"commit not covering the keys", change([](EnrollmentRow& r) { r.sig_pk[5] ^= 1; }),
       Kind::kIntegrityFailure},
      // The whole request swapped for one with its own sound commitment: it would pass the
      // commitment check, but it is not the request this device registered its nonce for.
      {"swapped request", change([&](EnrollmentRow& r) {
         r.sig_pk = swapped.sig_pk;
         r.commit = swapped.commit();
       }),
       Kind::kIntegrityFailure},
      {"no kept commitment", change([](EnrollmentRow& r) { r.kept_commit.reset(); }),
       Kind::kIntegrityFailure},
  };
  for (const auto& c : cases) {
    const EnrollmentVerdict v = evaluate_enrollment_row(c.row, f.account_fp);
    EXPECT_EQ(v.kind, c.kind) << c.name;
    EXPECT_EQ(v.code.empty(), c.kind != Kind::kCode) << c.name;
  }
  // The manager shows the code the new device computes.
  EXPECT_EQ(evaluate_enrollment_row(f.row(), f.account_fp).code, enrollment_sas(f.input()));
}

}  // namespace
}  // namespace vova::client
