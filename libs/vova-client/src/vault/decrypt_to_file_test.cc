/*
 * Tests decrypt_to_file end to end. SetUp seals a known 3000-byte plaintext to this device's own
 * key and writes the envelope to an input file; each test then decrypts it to a destination. On
 * success the destination is replaced, owner-only, with no temporary left beside it, and a bare
 * name lands in the current folder. Damage, a wrong key, an untrusted signer, a missing folder or
 * a missing input each fail with the expected error kind and leave the folder as it was.
 */
#include "vova/client/vault/decrypt_to_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "vault/test_files.h"
#include "vova/client/keystore/device_keys.h"
#include "vova/client/keystore/own_keys.h"

namespace vova::client {
namespace {

namespace fs = std::filesystem;
using testing::mode_of;
using testing::names_in;
using testing::read_file_text;
using testing::write_file;

const std::string kPlaintext = [] {
  std::string text(3000, '\0');
  // Byte i is i*7+1 cut to a char, so the bytes start 1, 8, 15 and no run of zeros appears.
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7 + 1);
  return text;
}();

class DecryptToFileTest : public testing::VaultTest {
 protected:
  void SetUp() override {
    auto keys = device_keys_for_suite(client_.secrets(), kSuiteBase);
    ASSERT_TRUE(keys);
    signer_ = keys->signing.verifying_key();
    // Three 1 KiB chunks, the last one short.
    auto sealed = seal_object(client_, ObjectSealing{.kind = ContentKind::File, .chunk_size = 1024},
                              {keys->kem.public_key()}, as_bytes(kPlaintext));
    ASSERT_TRUE(sealed);
    envelope_ = std::string(sealed->begin(), sealed->end());
    write_file(input(), envelope_);
  }

  fs::path input() const { return outside("package.vozero"); }
  // Re-derived from the client's secrets on every call; the optional is dereferenced unchecked,
  // relying on SetUp's ASSERT that the same lookup succeeded.
  HybridKemSecretKey own_key() const { return std::move(device_keys_for_suite(client_.secrets(), kSuiteBase)->kem); }
  SignerResolver trusting_self() const {
    // Resolves only the signing key captured in SetUp, matched by fingerprint; every other
    // fingerprint yields no key.
    return [key = signer_](const Digest48& fp) -> std::optional<HybridVerifyingKey> {
      if (key && key->fingerprint() == fp) return key;
      return std::nullopt;
    };
  }

  std::optional<HybridVerifyingKey> signer_;
  std::string envelope_;
};

TEST_F(DecryptToFileTest, ReplacesTheDestinationWithTheVerifiedPlaintext) {
  const fs::path output = outside("out") / "file.bin";
  fs::create_directory(output.parent_path());
  auto opened = decrypt_to_file(client_, input(), output, own_key(), trusting_self());
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(read_file_text(output), kPlaintext);
  EXPECT_EQ(opened->plaintext_len, kPlaintext.size());
  EXPECT_EQ(opened->signer_fingerprint, signer_->fingerprint());
  // The result must be owner-only, and no temporary may remain beside file.bin.
  EXPECT_EQ(mode_of(output), 0600u);
  EXPECT_EQ(names_in(output.parent_path()), std::vector<std::string>{"file.bin"});

  // A second run over existing contents checks that the destination is replaced, not refused or
  // appended to.
  write_file(output, "older contents");
  ASSERT_TRUE(decrypt_to_file(client_, input(), output, own_key(), trusting_self()));
  EXPECT_EQ(read_file_text(output), kPlaintext);
}

TEST_F(DecryptToFileTest, AnOutputWithoutAFolderGoesToTheCurrentFolder) {
  const fs::path previous = fs::current_path();
  fs::create_directory(outside("cwd"));
  // The working directory is process-wide, so it is restored before any assertion can return
  // early.
  fs::current_path(outside("cwd"));
  auto opened = decrypt_to_file(client_, input(), "plain.bin", own_key(), trusting_self());
  fs::current_path(previous);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(read_file_text(outside("cwd") / "plain.bin"), kPlaintext);
}

// Every refusal leaves the old destination as it was and nothing else in its folder.
TEST_F(DecryptToFileTest, AFailedOpenLeavesTheDestinationAndNoTemporary) {
  // The signature block takes the last bytes; a byte 4000 from the end lies in the last
  // chunk at suite 1 (ML-DSA-65 signatures are 3309 bytes).
  auto flip_at = [](size_t from_end) {
    // Flips the low bit of the byte that lies from_end positions before the end; a from_end of 1
    // hits the final byte.
    return [from_end](std::string& e) { e[e.size() - from_end] ^= 0x01; };
  };
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    bool wrong_key = false;
    bool trust_nobody = false;
    EnvelopeErrorKind error;
  };
  // flip_at(2000 + 4000) reaches 2000 bytes further back than the last-chunk case, into the first
  // chunk. Each case must fail with exactly the listed envelope error kind.
  const Case cases[] = {
      {"tampered_last_chunk", flip_at(4000), false, false, EnvelopeErrorKind::Crypto},
      {"tampered_first_chunk", flip_at(2000 + 4000), false, false, EnvelopeErrorKind::Crypto},
      {"tampered_signature", flip_at(1), false, false, EnvelopeErrorKind::Crypto},
      {"truncated", [](std::string& e) { e.resize(e.size() - 10); }, false, false,
       EnvelopeErrorKind::Truncated},
      {"cut_after_header", [](std::string& e) { e.resize(e.size() / 3); }, false, false,
       EnvelopeErrorKind::Truncated},
      {"wrong_key", [](std::string&) {}, true, false, EnvelopeErrorKind::NotRecipient},
      {"untrusted_signer", [](std::string&) {}, false, true, EnvelopeErrorKind::UnknownSigner},
  };
  const fs::path output = outside("dest") / "kept.txt";
  fs::create_directory(output.parent_path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an undamaged copy and rewrites both the input and the destination, so
    // no damage or output carries into the next case.
    std::string damaged = envelope_;
    c.damage(damaged);
    write_file(input(), damaged);
    write_file(output, "kept");
    const HybridKemSecretKey key =
        c.wrong_key ? *HybridKemSecretKey::generate(kSuiteBase) : own_key();
    const SignerResolver resolver =
        c.trust_nobody ? SignerResolver([](const Digest48&) { return std::nullopt; }) : trusting_self();

    auto opened = decrypt_to_file(client_, input(), output, key, resolver);
    ASSERT_FALSE(opened);
    ASSERT_EQ(opened.error().kind(), ClientErrorKind::Envelope) << opened.error().message();
    EXPECT_EQ(opened.error().envelope().kind(), c.error) << opened.error().message();
    EXPECT_EQ(read_file_text(output), "kept");
    EXPECT_EQ(names_in(output.parent_path()), std::vector<std::string>{"kept.txt"});
  }
}

// A name that carries folders (a peer's "../x" or ".config/autostart/x") must not have
// them made for it.
TEST_F(DecryptToFileTest, AMissingFolderIsAnIoErrorAndIsNotMade) {
  auto opened = decrypt_to_file(client_, input(), outside("new") / "sub" / "file.bin", own_key(),
                                trusting_self());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind(), ClientErrorKind::Io);
  // Not even the first missing folder may have been created.
  EXPECT_FALSE(fs::exists(outside("new")));
}

TEST_F(DecryptToFileTest, AMissingInputIsAnIoErrorAndLeavesNoTemporary) {
  fs::create_directory(outside("dest"));
  auto opened = decrypt_to_file(client_, outside("absent"), outside("dest") / "x", own_key(), trusting_self());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind(), ClientErrorKind::Io);
  // The input fails to open before any temporary is created, so the folder stays empty.
  EXPECT_TRUE(names_in(outside("dest")).empty());
}

}  // namespace
}  // namespace vova::client
