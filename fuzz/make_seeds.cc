// Writes the seed corpus of the fuzz targets: valid encodings made by this system's own
// encoders, a few per target, into seeds/<target>/. Run it again after a format changes:
// make_fuzz_seeds <fuzz folder>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_keys.h"
#include "vova/client/api/server_records.h"
#include "vova/client/api/vault_object.h"
#include "vova/client/common/base64.h"
#include "vova/client/identity/device_cert.h"
#include "vova/client/identity/log_entry.h"
#include "vova/client/identity/revocation.h"
#include "vova/client/identity/signed_prekey.h"
#include "vova/client/identity/suite_key_set.h"
#include "vova/client/identity/verify_link.h"
#include "vova/client/keystore/device_keys.h"
#include "vova/client/keystore/keystore.h"
#include "vova/client/recovery/recovery.h"
#include "vova/client/state/message.h"
#include "vova/client/state/state.h"
#include "vova/envelope/seal.h"

namespace {

using namespace vova;
using namespace vova::client;

// Hands back `result` unchanged when it tests true; otherwise prints one line and exits with
// status 1, so a failing encoder stops the run instead of leaving a partial corpus. Callers
// dereference what it returns.
template <typename T>
T must(T result) {
  if (!result) {
    std::fprintf(stderr, "seed generation failed\n");
    std::exit(1);
  }
  return result;
}

// Each add writes one file, <root>/seeds/<target>/<name>, creating the folders as needed and
// truncating a file already there, so a rerun overwrites the seeds of the same names.
class SeedWriter {
 public:
  explicit SeedWriter(std::filesystem::path root) : root_(std::move(root)) {}

  // Writes `pick` (when given) and then `bytes` as the next seed of `target`.
  void add(const std::string& target, std::string_view name, ByteView bytes,
           std::optional<uint8_t> pick = std::nullopt) {
    const std::filesystem::path folder = root_ / "seeds" / target;
    std::filesystem::create_directories(folder);
    std::ofstream out(folder / std::string(name), std::ios::binary | std::ios::trunc);
    // The pick byte goes first because targets such as identity_records_fuzz take data[0] as their
    // selector and parse only the bytes after it.
    if (pick) out.put(static_cast<char>(*pick));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Checked once after both writes, so a failed put or write also ends the run with status 1.
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", (folder / std::string(name)).c_str());
      std::exit(1);
    }
  }
  void add_text(const std::string& target, std::string_view name, std::string_view text,
                std::optional<uint8_t> pick = std::nullopt) {
    add(target, name, as_bytes(text), pick);
  }

 private:
  std::filesystem::path root_;
};

// Used as the account and device ids in every record below; kDevice is also written as a UUID
// seed.
constexpr std::string_view kAccount = "0b8f5c2e-7a41-4d3b-9e6f-1c2d3e4f5a6b";
constexpr std::string_view kDevice = "5d4c3b2a-1f0e-4d9c-8b7a-695847362514";

// The device's suite-1 keys, then its further key sets below suite 3.
std::vector<SuiteKeySet> sets_below_ultra(const NewDeviceKeys& device) {
  std::vector<SuiteKeySet> sets{{device.signing.verifying_key(), device.kem.public_key()}};
  for (const SuiteKeySet& set : device.key_sets) {
    if (set.suite() != kSuiteUltra) sets.push_back(set);
  }
  return sets;
}

struct Identity {
  // Holds the genesis at index 0 and the device-added entry at index 1; identity_seeds encodes
  // those two by index.
  IdentityLog log;
  DeviceCert cert;
  Revocation revocation;
  SignedPrekey prekey;
  Bytes key_sets;
};

// A genesis, a device with its suite-1 keys, and that device's revocation and prekey; the
// further key sets below suite 3 as a list of their own.
Identity make_identity(const NewDeviceKeys& device) {
  const HybridSigningKey& aik = fuzz::signer_key();
  // Suite-3 key sets make records of 30 kB and more: too large for seeds.
  const std::vector<SuiteKeySet> sets = sets_below_ultra(device);
  // Times rise from genesis and cert (1000) to the appended entry (1001) and the revocation
  // (1002).
  IdentityLog log = *must(new_identity_log(aik, kAccount, 1000));
  DeviceCert cert = *must(issue_device_cert(
      aik,
      DeviceCert{.account_id = std::string(kAccount), .device_id = std::string(kDevice),
                 .name = "laptop", .kind = 1, .serial = 1, .manager = 1, .primary = sets.front()},
      1000));
  must(append_log_entry(log, aik, LogEvent{LogEvent::DeviceAdded{cert}}, 1001));
  Revocation revocation = *must(issue_revocation(aik, cert, kRevocationLost, 1002));
  SignedPrekey prekey =
      *must(SignedPrekey::create(device.signing, 1, kDevice, 7, 2000, device.kem.public_key()));
  // subspan(1) drops the suite-1 set, which the cert already carries as `primary`, so the list
  // holds only the further sets below suite 3 and is empty when the device has none.
  Bytes key_sets = *must(encode_suite_key_sets(std::span(sets).subspan(1)));
  return Identity{std::move(log), std::move(cert), std::move(revocation), std::move(prekey),
                  std::move(key_sets)};
}

void identity_seeds(SeedWriter& seeds, const Identity& id) {
  const std::string target = "identity_records_fuzz";
  // Picks 0 to 4 match data[0] % 5 in identity_records_fuzz: cert, revocation, prekey, log entry
  // (both entries use 3), key-set list.
  seeds.add(target, "device_cert", *must(id.cert.encode()), 0);
  seeds.add(target, "revocation", *must(id.revocation.encode()), 1);
  seeds.add(target, "signed_prekey", *must(id.prekey.encode()), 2);
  seeds.add(target, "log_entry_genesis", *must(id.log[0].encode()), 3);
  seeds.add(target, "log_entry_device", *must(id.log[1].encode()), 3);
  seeds.add(target, "key_sets", id.key_sets, 4);

  // put_bytes writes each entry in the length-prefixed form that identity_log_fuzz reads back with
  // read_bytes; that target has no pick byte, so none is added.
  CanonWriter log;
  for (const Bytes& entry : *must(encode_log_entries(id.log))) log.put_bytes(entry);
  seeds.add("identity_log_fuzz", "genesis_and_device", *must(log.into_bytes()));

  // Six operations (the op bytes pick reads), then a revocation to read them over.
  const Bytes ops = {6, 0, 1, 2, 3, 4, 5};
  Bytes record = ops;
  const Bytes revocation = *must(id.revocation.encode());
  record.insert(record.end(), revocation.begin(), revocation.end());
  seeds.add("canon_reader_fuzz", "revocation", record);
}

void key_seeds(SeedWriter& seeds, const NewDeviceKeys& device) {
  const std::string target = "hybrid_keys_fuzz";
  for (const SuiteKeySet& set : sets_below_ultra(device)) {
    // hybrid_keys_fuzz takes the suite as data[0] % 4 + 1, hence suite - 1; bits 2 and up pick the
    // kind through (data[0] >> 2) % 3. For example, a suite-2 ciphertext gets 1 | 8 = 9: 9 % 4 + 1
    // = 2 and (9 >> 2) % 3 = 2.
    const uint8_t suite_pick = static_cast<uint8_t>(set.suite() - 1);
    const std::string suffix = "_suite" + std::to_string(set.suite());
    seeds.add(target, "kem_public_key" + suffix, set.kem_public_key.to_bytes(), suite_pick);
    seeds.add(target, "verifying_key" + suffix, set.verifying_key.to_bytes(), suite_pick | (1 << 2));
    // Encapsulating gives a real ciphertext of this suite; only its ciphertext is written.
    auto sealed = must(kem_encapsulate(set.kem_public_key, as_bytes("seed")));
    seeds.add(target, "kem_ciphertext" + suffix, sealed->ciphertext.to_bytes(), suite_pick | (2 << 2));
  }
}

Bytes sealed_envelope(ByteView plaintext, uint32_t chunk_size) {
  // Sealed to fuzz::recipient_key and signed by fuzz::signer_key at kSuiteBase, the same key,
  // signer and accepted suite envelope_open_fuzz opens with, so these seeds open there.
  SealParams params{.recipients = {fuzz::recipient_key().public_key()},
                    .signer = fuzz::signer_key(),
                    .metadata = EnvelopeMetadata::make(ContentKind::File, std::string(kAccount),
                                                       std::string(kDevice)),
                    .chunk_size = chunk_size,
                    .suite = kSuiteBase};
  params.metadata.name = "notes.txt";
  params.metadata.size = plaintext.size();
  return *must(seal_envelope(params, plaintext));
}

void envelope_seeds(SeedWriter& seeds) {
  const Bytes two_chunks(1500, 0x61);
  // The empty plaintext gives an envelope with no content bytes, next to one of 1500 bytes in the
  // smallest chunk size.
  seeds.add("envelope_open_fuzz", "empty", sealed_envelope({}, kMinChunkSize));
  seeds.add("envelope_open_fuzz", "two_chunks", sealed_envelope(two_chunks, kMinChunkSize));
  seeds.add("envelope_header_fuzz", "one_chunk", sealed_envelope(as_bytes("hello"), kMinChunkSize));
}

void json_seeds(SeedWriter& seeds, const NewDeviceKeys& device) {
  MessageBody body;
  body.id = "m1";
  body.conv = "c1";
  body.members = {std::string(kAccount)};
  body.text = secret_text("hello");
  body.sent_at = 1000;
  // The same body is extended and written again, so the second seed adds a read-once policy and an
  // attachment on top of the first seed's fields.
  seeds.add_text("message_body_fuzz", "text", to_json(body));
  body.policy.read_once = true;
  body.attachments.push_back(Attachment{.blob_id = "b1", .key = secret_text("AAAA"),
                                        .name = "a.png", .size = 10, .mime = "image/png"});
  seeds.add_text("message_body_fuzz", "attachment_read_once", to_json(body));

  State state;
  state.account_id = std::string(kAccount);
  state.device_id = std::string(kDevice);
  seeds.add_text("state_document_fuzz", "fresh", write_state_document(state));

  const SecretText secrets = write_secrets_json(device.secrets);
  // keystore_fuzz reads an odd first byte as secrets JSON and an even one as a key store file,
  // hence 1 here and 0 below.
  seeds.add_text("keystore_fuzz", "secrets", std::string_view(secrets.data(), secrets.size()), 1);
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / "vova_fuzz_seed_keystore.json";
  PassphraseProtector protector{.passphrase = secret_text("pw"), .params = {8, 1, 1}};
  auto keystore = must(create_keystore(scratch, protector, device.secrets));
  std::filesystem::remove(scratch);
  seeds.add_text("keystore_fuzz", "keystore", keystore_file_text(keystore->file), 0);
}

void reply_seeds(SeedWriter& seeds, const Identity& id) {
  const std::string target = "server_replies_fuzz";
  const std::vector<InboxItem> inbox{{.message_id = "m1", .sender_account = std::string(kAccount),
                                      .sender_device = std::string(kDevice),
                                      .envelope = "AAAA", .created_at = 5}};
  // server_replies_fuzz reads pick % 5 as the list reader (0 inbox, 1 devices, 2 pending, 4 vault
  // objects) and a clear top bit as status 200; 5 sends challenge and session through the inbox
  // reader as well.
  seeds.add_text(target, "inbox", to_json(inbox), 0);
  const std::vector<DeviceInfo> devices{{.id = std::string(kDevice), .name = "laptop",
                                         .kind = "desktop", .status = "active", .serial = 1,
                                         .suite = 1, .sig_fp = "00", .enrolled_at = 1,
                                         .not_after = 2, .last_seen = std::nullopt,
                                         .revoked_at = std::nullopt, .current = true}};
  seeds.add_text(target, "devices", to_json(devices), 1);
  const std::vector<Pending> pending{{.id = "r1", .device_id = std::string(kDevice),
                                      .device_name = "phone", .kind = "mobile", .suite = 1,
                                      .sig_pk = "AAAA", .kem_pk = "AAAA", .commit = "AAAA",
                                      .device_nonce = "AAAA", .manager_nonce_set = true,
                                      .extra_keys = base64url_encode(id.key_sets), .created_at = 3}};
  seeds.add_text(target, "pending", to_json(pending), 2);
  const std::vector<VaultObject> objects{{.id = "o1", .blob_id = "b1", .enc_meta = "AAAA",
                                          .size = 9, .created_at = 1, .updated_at = 2}};
  seeds.add_text(target, "vault_objects", to_json(objects), 4);
  seeds.add_text(target, "challenge", R"({"nonce":"AAECAwQFBgc"})", 5);
  seeds.add_text(target, "session", R"({"token":"dG9rZW4tMQ=="})", 5);
  // 0x80 | 3 is 131: status 400 + 3 = 403, and 131 % 5 = 1 picks the device list reader.
  seeds.add_text(target, "error", R"({"error":"busy"})", 0x80 | 3);
}

void text_seeds(SeedWriter& seeds, const Identity& id) {
  const std::string target = "text_parsers_fuzz";
  // text_parsers_fuzz picks by data[0] % 4: 0 verify link, 1 UUID, 2 recovery code, 3 base64url.
  seeds.add_text(target, "verify_link", build_verify_link(kAccount, *must(id.cert.fingerprint()), "alice"), 0);
  seeds.add_text(target, "uuid", kDevice, 1);
  seeds.add_text(target, "uuid_braces", "{" + std::string(kAccount) + "}", 1);
  // The secret is built from the 32 bytes 9, 10, and so on up to 40, so the recovery code seed
  // holds fixed content.
  RecoverySecret secret(std::span<const uint8_t, 32>(fuzz::fixed_bytes(32, 9).data(), 32));
  const SecretText code = format_recovery_code(secret);
  seeds.add_text(target, "recovery_code", std::string_view(code.data(), code.size()), 2);
  // base64url_fuzz-style round trips require encode(decode(text)) == text, which encoder output
  // meets by construction.
  seeds.add_text(target, "base64url", base64url_encode(fuzz::fixed_bytes(20, 3)), 3);
}

}  // namespace

// Exits 2 on a wrong argument count, 1 from must or SeedWriter on any failed step, 0 when every
// seed is written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds <fuzz folder>\n");
    return 2;
  }
  SeedWriter seeds{std::filesystem::path(argv[1])};
  // The device secrets are generated anew on each run, so seeds holding its keys, cert, prekey or
  // signatures change between runs.
  const NewDeviceKeys device = *must(generate_device_secrets());
  const Identity id = make_identity(device);
  // Identity, key, JSON and reply seeds use the same device and identity, so the key sets, cert
  // and prekey in them agree with each other.
  identity_seeds(seeds, id);
  key_seeds(seeds, device);
  envelope_seeds(seeds);
  json_seeds(seeds, device);
  reply_seeds(seeds, id);
  text_seeds(seeds, id);
  return 0;
}
