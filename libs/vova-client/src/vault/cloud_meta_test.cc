// Opening a cloud vault entry's sealed metadata: what the server stores in "enc_meta" is
// the server's to choose, so everything but a CloudMeta sealed to this device as vault
// metadata by a signer the caller vouches for is refused.
#include "vova/client/vault/cloud_meta.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "keystore/test_support.h"
#include "vova/client/common/base64.h"
#include "vova/client/keystore/own_keys.h"

namespace vova::client {
namespace {

using testing::device;
using testing::ScratchDir;

const NewDeviceKeys& meta_stranger() {
  static const NewDeviceKeys keys = *generate_device_secrets();
  return keys;
}

const char kCloudMetaText[] =
    R"({"name":"a.txt","folder":"","tags":[],"size":3,"mime":null,"object_id":"00112233445566778899aabbccddeeff"})";

struct CloudMetaCase {
  const char* name;
  // The enc_meta text the server hands over, made by this device's client.
  std::function<std::string(const Client&)> enc_meta;
  bool vouched;  // whether the lookup answers for this device's key
  std::optional<ClientErrorKind> refused;  // none when the entry must open
  const char* error = nullptr;             // the refusal's text, where it is ours
};

std::string sealed_meta(const Client& client, ContentKind kind, std::string_view text,
                   const HybridKemPublicKey& recipient) {
  auto envelope = seal_object(client, kind, {recipient}, as_bytes(text));
  EXPECT_TRUE(envelope) << envelope.error().message();
  return envelope ? base64url_encode(*envelope) : std::string();
}

std::string meta_to_self(const Client& client, ContentKind kind, std::string_view text) {
  return sealed_meta(client, kind, text, device().kem.public_key());
}

class CloudMetaRefusal : public ::testing::TestWithParam<CloudMetaCase> {
 protected:
  ScratchDir dir_;
  Client client_ = testing::make_client(dir_.path(), device().secrets);
};

TEST_P(CloudMetaRefusal, OpensOnlyVaultMetadataFromAVouchedSigner) {
  const CloudMetaCase& c = GetParam();
  const SignerLookup signers = c.vouched
                                   ? resolve_single_signer(device().signing.verifying_key())
                                   : resolve_single_signer(meta_stranger().signing.verifying_key());
  auto opened = open_cloud_meta(client_, c.enc_meta(client_), signers);
  if (!c.refused) {
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(opened->meta.name, "a.txt");
    EXPECT_EQ(opened->signer, device().signing.verifying_key().fingerprint());
    return;
  }
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind(), *c.refused) << opened.error().message();
  if (c.error != nullptr) {
    EXPECT_EQ(opened.error().message(), c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, CloudMetaRefusal,
    ::testing::Values(
        CloudMetaCase{"Valid", [](const Client& c) { return meta_to_self(c, ContentKind::VaultMeta, kCloudMetaText); },
                      true, std::nullopt},
        CloudMetaCase{"NotBase64url", [](const Client&) { return std::string("not base64url!"); }, true,
                      ClientErrorKind::InvalidInput, "invalid input: meta"},
        CloudMetaCase{"NotAnEnvelope", [](const Client&) { return base64url_encode(as_bytes("meta")); },
                      true, ClientErrorKind::Envelope},
        // A message sealed by this device opens and verifies, but is no vault metadata.
        CloudMetaCase{"MessageKind", [](const Client& c) { return meta_to_self(c, ContentKind::Message, kCloudMetaText); },
                      true,
                      ClientErrorKind::InvalidInput, "invalid input: vault metadata kind"},
        CloudMetaCase{"ProvisioningKind",
                      [](const Client& c) { return meta_to_self(c, ContentKind::Provisioning, kCloudMetaText); }, true,
                      ClientErrorKind::InvalidInput, "invalid input: vault metadata kind"},
        CloudMetaCase{"UndecodableRecord",
                      [](const Client& c) { return meta_to_self(c, ContentKind::VaultMeta, R"({"name":"a.txt"})"); },
                      true,
                      ClientErrorKind::InvalidInput, "invalid input: vault metadata"},
        CloudMetaCase{"NotJson", [](const Client& c) { return meta_to_self(c, ContentKind::VaultMeta, "a.txt"); },
                      true,
                      ClientErrorKind::InvalidInput, "invalid input: vault metadata"},
        CloudMetaCase{"UnvouchedSigner",
                      [](const Client& c) { return meta_to_self(c, ContentKind::VaultMeta, kCloudMetaText); }, false,
                      ClientErrorKind::Envelope},
        CloudMetaCase{"SealedToAnotherDevice",
                      [](const Client& c) {
                        return sealed_meta(c, ContentKind::VaultMeta, kCloudMetaText, meta_stranger().kem.public_key());
                      },
                      true, ClientErrorKind::Envelope}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace vova::client
