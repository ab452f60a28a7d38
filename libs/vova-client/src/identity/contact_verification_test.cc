/*
 * Tests verify-link building and parsing, safety-number matching in several layouts, link-based
 * verification with its renaming and blocking rules, own fingerprints, and display names. The
 * fingerprint counting() sets each byte to its own index, so the expected hex can be written out
 * directly.
 */
#include "vova/client/identity/contact_verification.h"

#include <gtest/gtest.h>

#include "identity/hex_text.h"
#include "vova/client/identity/verify_link.h"
#include "vova/crypto/safety_number.h"

namespace vova::client {
namespace {

Digest48 counting() {
  Digest48 fp;
  for (size_t i = 0; i < fp.size(); ++i) fp[i] = static_cast<uint8_t>(i);
  return fp;
}

// Lower-case hex of counting(), the form in which pins store aik_fp.
const std::string kFp = lower_hex(counting());

TEST(VerifyLink, Build) {
  // Account id and username go into the link as given, without escaping.
  EXPECT_EQ(build_verify_link("a&b", counting(), "zoe smith"),
            "vova://verify?v=1&acct=a&b&fp=" + kFp + "&u=zoe smith");
  EXPECT_TRUE(kFp.starts_with("000102") && kFp.ends_with("2d2e2f"));
}

TEST(VerifyLink, Parse) {
  std::string upper = kFp;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  const VerifyLink full{.account_id = "acct", .fingerprint = counting(), .username = "zoe"};
  const VerifyLink nameless{.account_id = "acct", .fingerprint = counting()};
  // Parameters may come in any order and unknown ones are ignored, fp may be upper case, u is
  // optional and acct may be empty. Of repeated fp values the last one counts. v must be exactly
  // "1", and v, acct and a full, valid hex fp are all required. Empty segments, a trailing '&', a
  // segment without '=' and a wrong-case scheme all fail.
  const struct {
    std::string text;
    std::optional<VerifyLink> link;
  } cases[] = {
      {"vova://verify?v=1&acct=acct&fp=" + kFp + "&u=zoe", full},
      {"vova://verify?u=zoe&fp=" + kFp + "&x=y&acct=acct&v=1", full},
      {"vova://verify?v=1&acct=acct&fp=" + upper + "&u=zoe", full},
      {"vova://verify?v=1&acct=acct&fp=" + kFp, nameless},
      {"vova://verify?v=1&acct=&fp=" + kFp, VerifyLink{.account_id = "", .fingerprint = counting()}},
      {"vova://verify?v=1&acct=acct&fp=00&fp=" + kFp, nameless},
      {"vova://verify?v=1&acct=acct&fp=" + kFp + "&fp=00", std::nullopt},
      {"vova://verify?v=01&acct=acct&fp=" + kFp, std::nullopt},
      {"vova://verify?v=2&acct=acct&fp=" + kFp, std::nullopt},
      {"vova://verify?acct=acct&fp=" + kFp, std::nullopt},
      {"vova://verify?v=1&fp=" + kFp, std::nullopt},
      {"vova://verify?v=1&acct=acct&fp=" + kFp.substr(2), std::nullopt},
      {"vova://verify?v=1&acct=acct&fp=" + kFp + "00", std::nullopt},
      {"vova://verify?v=1&acct=acct&fp=" + kFp.substr(1) + "g", std::nullopt},
      {"vova://verify?v=1&&acct=acct&fp=" + kFp, std::nullopt},
      {"vova://verify?v=1&acct=acct&fp=" + kFp + "&", std::nullopt},
      {"vova://verify?v=1&acct=acct&fp=" + kFp + "&u=a&b", std::nullopt},
      {"vova://verify?v=1&acct=acct&fp=" + kFp + "&u=a&b=c", VerifyLink{"acct", counting(), "a"}},
      {"vova://verify?", std::nullopt},
      {"VOVA://verify?v=1&acct=acct&fp=" + kFp, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(VerifyLink::parse(c.text), c.link) << c.text;
}

// Account ids, fingerprints and keys as two devices would hold them.
struct VerifyFixture {
  Digest48 own{};
  Digest48 theirs = counting();
  // The placeholder username lets the link tests show renaming; the pin holds theirs in lower-case
  // hex.
  Contact contact{.account_id = "bob",
                  .username = "unknown-bob1",
                  .display_name = std::nullopt,
                  .pin = Pin{.aik_fp = lower_hex(counting()), .log_len = 2, .head = kFp, .verified = false},
                  .state = TrustState::kUnverified,
                  .events = {},
                  .added_at = 0};
  // The reference number, in the layout compute_safety_number produces.
  std::string number() const { return compute_safety_number(own, theirs); }
  std::expected<VerificationOutcome, InputRefusal> verify(std::string_view code) const {
    return verify_contact_code(contact, "bob", code, own);
  }
};

TEST(ContactVerification, SafetyNumberInAnyLayout) {
  const VerifyFixture f;
  std::string digits, dashed, lines;
  // Each space becomes a dash in one copy and CRLF in another, and the digits copy drops it. All
  // four must match, since only digits are compared.
  for (char c : f.number()) {
    if (c == ' ') {
      dashed += '-';
      lines += "\r\n";
    } else {
      digits += c;
      dashed += c;
      lines += c;
    }
  }
  for (const std::string& code : {f.number(), digits, dashed, lines}) {
    auto r = f.verify(code);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->matched) << code;
    ASSERT_TRUE(r->updated);
    EXPECT_EQ(r->updated->state, TrustState::kVerified);
    EXPECT_TRUE(r->updated->pin->verified);
  }
  std::string wrong = digits;
  // Changing one digit (a 9 to 8, anything else to 9) must make the code fail.
  wrong[0] = wrong[0] == '9' ? '8' : '9';
  for (const std::string& code : {std::string(), wrong,
                                  "vova://verify?v=2&acct=bob&fp=" + kFp}) {
    auto r = f.verify(code);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->matched) << code;
    EXPECT_FALSE(r->updated);
  }
  EXPECT_EQ(*contact_safety_number(f.contact, f.own), f.number());
}

TEST(ContactVerification, Links) {
  VerifyFixture f;
  auto link = [&](std::string_view account, const Digest48& fp, std::string_view name) {
    return f.verify(build_verify_link(account, fp, name));
  };
  auto renamed = link("bob", f.theirs, "  bob  ");
  ASSERT_TRUE(renamed && renamed->matched && renamed->updated);
  EXPECT_EQ(renamed->updated->username, "bob");
  // The right fingerprint under another account, or another fingerprint under bob, does not match.
  EXPECT_FALSE(link("alice", f.theirs, "bob")->matched);
  EXPECT_FALSE(link("bob", Digest48{7}, "bob")->matched);
  // A blank name in the link leaves the placeholder in place.
  EXPECT_EQ(link("bob", f.theirs, "   ")->updated->username, "unknown-bob1");

  // A link matches without the own pin, which only the digits need.
  EXPECT_TRUE(verify_contact_code(f.contact, "bob", build_verify_link("bob", f.theirs, "b"),
                                  std::unexpected(InputRefusal("identity not loaded")))->matched);
  // Digit codes need own, so its refusal comes back as the error.
  EXPECT_EQ(verify_contact_code(f.contact, "bob", "123", std::unexpected(InputRefusal("pin"))).error(),
            "pin");

  f.contact.username = "bobby";
  // A real username is never replaced by the link's name.
  EXPECT_EQ(link("bob", f.theirs, "robert")->updated->username, "bobby");

  f.contact.state = TrustState::kCredentialChanged;
  auto held = link("bob", f.theirs, "robert");
  EXPECT_TRUE(held->matched);
  // A blocked contact still matches but gets no update.
  EXPECT_FALSE(held->updated);

  f.contact.pin.reset();
  // Without a pin, both the link and the safety number are refused.
  EXPECT_EQ(link("bob", f.theirs, "bob").error(), "no pin");
  EXPECT_EQ(contact_safety_number(f.contact, f.own).error(), "no pin");
}

TEST(ContactVerification, OwnFingerprints) {
  EXPECT_EQ(own_fingerprint(std::nullopt).error(), "identity not loaded");
  // "abc" is not a full fingerprint, so the pin is refused.
  EXPECT_EQ(own_fingerprint(Pin{.aik_fp = "abc", .log_len = 1, .head = kFp, .verified = false}).error(), "pin");
  EXPECT_EQ(*own_fingerprint(Pin{.aik_fp = kFp, .log_len = 1, .head = kFp, .verified = false}), counting());
  const auto [short_fp, link] = own_verification(counting(), "acct", "zoe");
  // The expected short form is the first 16 bytes in upper-case hex, in groups of four digits.
  EXPECT_EQ(short_fp, "0001 0203 0405 0607 0809 0A0B 0C0D 0E0F");
  EXPECT_EQ(link, build_verify_link("acct", counting(), "zoe"));
}

TEST(ContactVerification, DisplayNames) {
  // Trimming covers non-ASCII space, such as the trailing em space, not only ASCII blanks.
  EXPECT_EQ(contact_display_name("  Bo \xe2\x80\x83"), "Bo");  // ends in an em space
  EXPECT_EQ(contact_display_name(" \t "), std::nullopt);
  EXPECT_EQ(contact_display_name(""), std::nullopt);
  std::string seventy;
  for (int i = 0; i < 70; ++i) seventy += "\xc3\xa9";  // é, two bytes each
  // Seventy two-byte characters are cut to 64, leaving 128 bytes.
  EXPECT_EQ(*contact_display_name(seventy), seventy.substr(0, 128));
}

}  // namespace
}  // namespace vova::client
