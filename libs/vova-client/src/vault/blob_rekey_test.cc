// Re-keying one blob file: the signer decides between readdressing and sealing again, and
// nothing that fails its checks, or whose worker never ran, comes back as a result.
#include <gtest/gtest.h>

#include <fstream>

#include "identity/hex_text.h"
#include "vault/test_files.h"
#include "vova/client/keystore/device_keys.h"
#include "vova/client/vault/blob_rekey.h"
#include "vova/envelope/header.h"
#include "vova/envelope/open.h"
#include "vova/envelope/seal.h"

namespace vova::client {
namespace {

namespace fs = std::filesystem;

// Header reads here accept suites 1, 2 and 3, so `id_of` and the final open do not reject an
// envelope over its suite.
const AcceptedSuites kAllSuites = {1, 2, 3};

// Each test seals a new "old" envelope from `departed_` to this device and passes it to
// `rekey_vault_blob`. Whether that signer is also in the `active` directory decides between
// readdressing and sealing again.
class BlobRekeyTest : public testing::VaultTest {
 protected:
  // An envelope from `signer` to this device, in 1 KiB chunks, written to "old".
  fs::path old_envelope(const HybridSigningKey& signer) {
    // The sender fields name another account and device, so the re-sealed envelope can show that
    // they were replaced by this client's own.
    EnvelopeMetadata metadata = EnvelopeMetadata::make(ContentKind::File, "other account", "other device");
    metadata.name = "notes.txt";
    const SealParams params{.recipients = {own_.kem.public_key()},
                            .signer = signer,
                            .metadata = metadata,
                            .chunk_size = kMinChunkSize,
                            .suite = kSuiteBase};
    // EXPECT rather than ASSERT, since gtest's ASSERT macros can only return from void functions.
    auto sealed = seal_envelope(params, ByteView(plaintext_));
    EXPECT_TRUE(sealed);
    const fs::path path = outside("old");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(sealed->data()),
                                                static_cast<std::streamsize>(sealed->size()));
    return path;
  }

  // A header that does not parse yields an empty id, so a missing or broken "new" file fails the
  // comparison instead of ending the test.
  std::string id_of(const fs::path& path) {
    auto header = read_envelope_header(bytes_of(path), kAllSuites);
    return header ? lower_hex(header->prefix.envelope_id) : "";
  }

  static Bytes bytes_of(const fs::path& path) {
    const std::string text = testing::read_file_text(path);
    return Bytes(text.begin(), text.end());
  }

  // A one-entry directory keyed by the signer's fingerprint, passed as `signers` and, in the first
  // test, also as `active`.
  SignerDirectory directory_of(const HybridSigningKey& signer) {
    return {{signer.verifying_key().fingerprint(), TrustedSigner{signer.verifying_key(), "a", "d"}}};
  }

  // This device's base-suite keys. Every envelope is addressed to its KEM key, so
  // `own_kem_key_for` can find it, and a re-sealed envelope must verify against its signing key.
  SuiteKeys own_ = *device_keys_for_suite(client_.secrets(), kSuiteBase);
  // A freshly generated signer that the client holds no keys for. It signs every old envelope.
  HybridSigningKey departed_ = *HybridSigningKey::generate(kSuiteBase);
  // Five full chunks and a 17-byte last one, so re-sealing crosses several chunk boundaries and
  // ends on a short chunk.
  Bytes plaintext_ = Bytes(5 * kMinChunkSize + 17, 0x5a);
};

// The same directory serves as `signers` and `active`, so the rewrap path runs: the result is
// nullopt, and the envelope id is kept.
TEST_F(BlobRekeyTest, AnActiveSignersEnvelopeIsReaddressedUnchanged) {
  const fs::path old = old_envelope(departed_);
  const SignerDirectory signers = directory_of(departed_);
  auto rekeyed = rekey_vault_blob(client_, old, outside("new"), id_of(old), signers, signers,
                                  {own_.kem.public_key()});
  ASSERT_TRUE(rekeyed) << rekeyed.error().message();
  EXPECT_FALSE(*rekeyed);
  EXPECT_EQ(id_of(outside("new")), id_of(old));
}

TEST_F(BlobRekeyTest, ADepartedSignersEnvelopeIsSealedAgainByThisDevice) {
  const fs::path old = old_envelope(departed_);
  // An empty `active` directory forces the re-encrypt path. The returned id must be the new file's
  // and differ from the old one.
  auto rekeyed = rekey_vault_blob(client_, old, outside("new"), id_of(old), directory_of(departed_), {},
                                  {own_.kem.public_key()});
  ASSERT_TRUE(rekeyed) << rekeyed.error().message();
  ASSERT_TRUE(*rekeyed);
  EXPECT_EQ(**rekeyed, id_of(outside("new")));
  EXPECT_NE(**rekeyed, id_of(old));
  // Opening with only this device's verifying key proves the new envelope is signed here. The
  // chunk size and name carry over, while the sender fields change.
  auto opened = open_envelope(bytes_of(outside("new")), own_.kem, kAllSuites,
                              resolve_single_signer(own_.signing.verifying_key()));
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(Bytes(opened->plaintext.begin(), opened->plaintext.end()), plaintext_);
  EXPECT_EQ(opened->header.chunk_size, kMinChunkSize);
  EXPECT_EQ(opened->metadata.name, "notes.txt");
  EXPECT_EQ(opened->metadata.sender_account, client_.state().account_id);
  EXPECT_EQ(opened->metadata.sender_device, client_.state().device_id);
}

TEST_F(BlobRekeyTest, NothingComesBackFromABlobThatFailsOrAWorkerThatNeverRan) {
  // Fails the way thread creation does when the system has no resources left. The error code
  // becomes an Io error, and no worker ever runs.
  const WorkerStarter refused = [](std::move_only_function<void()>) -> ClientResult<std::jthread> {
    return std::unexpected(ClientError(std::make_error_code(std::errc::resource_unavailable_try_again)));
  };
  struct Case {
    const char* name;
    bool tamper_last_byte;
    std::string expected_id;  // empty: the envelope's own
    WorkerStarter start;
    ClientErrorKind error;
  };
  // One case per point of failure: the id check before verification, the chunk and signature
  // check, and the worker start after verification.
  const Case cases[] = {
      {"another id in the metadata", false, std::string(32, '0'), start_worker_thread,
       ClientErrorKind::InvalidInput},
      {"tampered chunk", true, "", start_worker_thread, ClientErrorKind::Envelope},
      {"worker refused by the system", false, "", refused, ClientErrorKind::Io},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path old = old_envelope(departed_);
    // An empty `expected_id` means the envelope's own id, so only the check a case targets can
    // fail.
    const std::string id = c.expected_id.empty() ? id_of(old) : c.expected_id;
    if (c.tamper_last_byte) {
      Bytes bytes = bytes_of(old);
      // A byte of the body, ahead of the signature block (about 3.4 KiB at suite 1).
      bytes[bytes.size() - 4000] ^= 1;
      std::ofstream(old, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The departed signer with an empty active set, so a blob that passes its checks would reach
    // the worker.
    auto rekeyed = rekey_vault_blob(client_, old, outside("new"), id, directory_of(departed_), {},
                                    {own_.kem.public_key()}, c.start);
    ASSERT_FALSE(rekeyed);
    EXPECT_EQ(rekeyed.error().kind(), c.error) << rekeyed.error().message();
  }
}

}  // namespace
}  // namespace vova::client
