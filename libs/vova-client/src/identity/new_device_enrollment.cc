#include "vova/client/identity/new_device_enrollment.h"

#include <algorithm>

#include "identity/hex_text.h"
#include "vova/client/api/path_segment.h"
#include "vova/client/api/provisioning.h"
#include "vova/client/common/base64.h"
#include "vova/client/common/username.h"
#include "vova/client/common/uuid.h"
#include "vova/client/identity/enrollment_code.h"
#include "vova/client/identity/signer_directory.h"
#include "vova/client/identity/signer_filters.h"
#include "vova/client/identity/suite_key_set.h"
#include "vova/client/keystore/device_keys.h"
#include "vova/client/keystore/profile_creation.h"
#include "vova/client/keystore/state_file.h"
#include "vova/client/api/unix_time.h"
#include "vova/crypto/random.h"
#include "vova/crypto/secure.h"

namespace vova::client {
namespace {

constexpr std::string_view kEnrollingDeviceKind = "desktop";
constexpr size_t kDeviceNonceSize = 32;

// The public forms the request carries and both codes are computed over.
struct EnrollmentKeys {
  Bytes sig_pk;
  Bytes kem_pk;
  Bytes extra_keys;
};

ClientResult<EnrollmentKeys> own_enrollment_keys(const Secrets& secrets) {
  auto signing = device_signing_key(secrets);
  if (!signing) return std::unexpected(signing.error());
  auto kem = device_kem_secret(secrets);
  if (!kem) return std::unexpected(kem.error());
  auto extra = own_key_sets(secrets);
  if (!extra) return std::unexpected(extra.error());
  return EnrollmentKeys{signing->verifying_key().to_bytes(), kem->public_key().to_bytes(),
                        std::move(*extra)};
}

// What the server answered to the request: the three ids must be texts before anything
// is written, for a profile without them could never be polled or started again.
struct FiledRequest {
  std::string account_id;
  std::string enrollment_id;
  std::string poll_token;
  std::optional<std::string> aik_fp;
};

ClientResult<FiledRequest> filed_request(const nlohmann::json& reply) {
  auto text = [&reply](const char* name) -> std::optional<std::string> {
    if (!reply.is_object()) return std::nullopt;
    auto it = reply.find(name);
    if (it == reply.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  FiledRequest filed{text("account_id").value_or(""), text("enrollment_id").value_or(""),
                     text("poll_token").value_or(""), text("aik_fp")};
  if (filed.account_id.empty() || filed.enrollment_id.empty() || filed.poll_token.empty()) {
    return std::unexpected(
        ClientError::network("enrollment reply lacks account_id, enrollment_id or poll_token"));
  }
  return filed;
}

ClientResult<FiledRequest> file_request(ApiClient& api, const NewAccountInputs& inputs,
                                        const std::string& device_id, const EnrollmentKeys& keys,
                                        ByteView device_nonce) {
  const Digest48 commit =
      enrollment_commitment(keys.sig_pk, keys.kem_pk, keys.extra_keys, device_nonce);
  nlohmann::json body = {{"username", inputs.username},
                         {"password", std::string_view(inputs.password)},
                         {"device_id", device_id},
                         {"device_name", inputs.device_name},
                         {"kind", kEnrollingDeviceKind},
                         {"suite", 1},
                         {"sig_pk", base64url_encode(keys.sig_pk)},
                         {"kem_pk", base64url_encode(keys.kem_pk)},
                         {"extra_keys", base64url_encode(keys.extra_keys)},
                         {"commit", base64url_encode(commit)}};
  auto reply = api.post_json("/enrollments", body);
  auto& password = body["password"].get_ref<std::string&>();
  secure_wipe(password.data(), password.capacity());
  if (!reply) return std::unexpected(reply.error());
  return filed_request(*reply);
}

struct PolledRequest {
  std::string id;
  nlohmann::json reply;
};

// The poll token sits in the query: it never goes into an error text or a log.
ClientResult<PolledRequest> poll_request(Client& client) {
  if (!client.state().pending_enrollment) {
    return std::unexpected(ClientError::invalid_input("no pending enrollment"));
  }
  const auto& [id, token] = *client.state().pending_enrollment;
  auto reply = client.api().get_json("/enrollments/" + path_segment(id) +
                                     "?token=" + path_segment(token));
  if (!reply) return std::unexpected(reply.error());
  return PolledRequest{id, std::move(*reply)};
}

std::optional<std::string> text_member(const nlohmann::json& reply, const char* name) {
  if (!reply.is_object()) return std::nullopt;
  auto it = reply.find(name);
  if (it == reply.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The certificate the manager issued must carry exactly this device's keys.
ClientResult<void> check_own_certificate(const Client& client, const AccountState& identity) {
  auto cert = identity.devices.find(client.state().device_id);
  if (cert == identity.devices.end()) {
    return std::unexpected(ClientError::invalid_input("device not in identity log"));
  }
  auto keys = own_enrollment_keys(client.secrets());
  if (!keys) return std::unexpected(keys.error());
  auto extra = encode_suite_key_sets(cert->second.extra_keys);
  if (!extra || cert->second.primary.verifying_key.to_bytes() != keys->sig_pk ||
      cert->second.primary.kem_public_key.to_bytes() != keys->kem_pk || *extra != keys->extra_keys) {
    return std::unexpected(
        ClientError::invalid_input("certificate does not match this device's keys"));
  }
  return {};
}

// A mismatch is final for this profile (it can never enroll again), so however often the
// page polls, the event is recorded once and cannot push older events out of the list.
// The pin is cleared on every poll: the identity lookup above pins what it found.
ClientResult<void> confirm_account_identity(Client& client, const AccountState& identity) {
  const std::string fp = lower_hex(identity.aik.fingerprint());
  State& state = client.state();
  if (state.enroll_aik_fp == fp) return {};
  state.own_pin.reset();
  const bool recorded = std::ranges::any_of(state.security_events, [](const SecurityEvent& event) {
    return event.kind == security_event::kEnrollmentIdentityMismatch;
  });
  if (!recorded) {
    push_security_event(state, std::string(security_event::kEnrollmentIdentityMismatch),
                        std::string(security_event::kEnrollmentIdentityMismatchDetail));
  }
  if (auto saved = save_state(client); !saved) return std::unexpected(saved.error());
  return std::unexpected(
      ClientError::needs_reverification("account identity does not match the confirmed code"));
}

ClientResult<void> install_provisioning(Client& client, const AccountState& identity,
                                        const std::string& text) {
  auto envelope = base64url_decode(text);
  if (!envelope) return std::unexpected(ClientError::invalid_input("provisioning"));
  // Only another trusted device of the account may have sealed it, never this one.
  const SignerDirectory directory = trusted_signers(std::span(&identity, 1), false,
                                                    static_cast<int64_t>(unix_now()));
  return apply_provisioning(client, *envelope, identity.aik,
                            signer_except_device(directory, client.state().device_id));
}

// The completion is saved before anything after it: from then on the device is in the
// account, and the pending request is gone from the state. The nonce is revealed before any
// approval can be, and only the completion clears the request after that.
bool enrollment_completed(const State& state) {
  return !state.pending_enrollment && state.enroll_revealed;
}

// The steps after the completion: the state saved (again, when a save failed before) and
// the prekeys published.
ClientResult<void> finish_enrolled(Client& client) {
  if (auto saved = save_state(client); !saved) return saved;
  return client.replenish_prekeys();
}

}  // namespace

ClientResult<Client> begin_enrollment(const NewAccountInputs& inputs,
                                      const TransportOptions& options) {
  // Held across the request to the server until the profile is complete (see
  // ProfileCreation): an overlapping creation is refused before it files anything.
  auto creation = ProfileCreation::begin(inputs.profile_dir, inputs.profile_lock);
  if (!creation) return std::unexpected(creation.error());
  auto device = generate_device_secrets();
  if (!device) return std::unexpected(device.error());
  auto device_id = new_random_uuid();
  if (!device_id) return std::unexpected(device_id.error());
  SecretBytes device_nonce(kDeviceNonceSize);
  if (auto drawn = fill_random(device_nonce); !drawn) return std::unexpected(drawn.error());
  auto extra = encode_suite_key_sets(device->key_sets);
  if (!extra) return std::unexpected(extra.error());
  const EnrollmentKeys keys{device->signing.verifying_key().to_bytes(),
                            device->kem.public_key().to_bytes(), std::move(*extra)};
  auto api = ApiClient::create(inputs.server, options);
  if (!api) return std::unexpected(api.error());
  auto filed = file_request(*api, inputs, *device_id, keys, ByteView(device_nonce));
  if (!filed) return std::unexpected(filed.error());

  State state;
  state.server = inputs.server;
  state.account_id = std::move(filed->account_id);
  state.username = normalized_username(inputs.username);
  state.device_id = std::move(*device_id);
  state.device_name = inputs.device_name;
  state.device_kind = std::string(kEnrollingDeviceKind);
  state.pending_enrollment =
      std::make_pair(std::move(filed->enrollment_id), std::move(filed->poll_token));
  state.enroll_nonce = base64url_encode(ByteView(device_nonce));
  state.enroll_revealed = false;
  state.enroll_aik_fp = std::move(filed->aik_fp);
  auto keystore = creation->new_keystore(inputs.protector, std::move(device->secrets));
  if (!keystore) return std::unexpected(keystore.error());
  Client client(inputs.profile_dir, std::move(*keystore), std::move(state), std::move(*api));
  if (auto committed = creation->commit(client); !committed) return std::unexpected(committed.error());
  return client;
}

ClientResult<std::optional<std::string>> enrollment_code(Client& client) {
  auto polled = poll_request(client);
  if (!polled) return std::unexpected(polled.error());
  auto manager_text = text_member(polled->reply, "manager_nonce");
  std::optional<Bytes> manager_nonce;
  if (manager_text) manager_nonce = base64url_decode(*manager_text);
  if (!manager_nonce) return std::optional<std::string>{};

  State& state = client.state();
  std::optional<Bytes> device_nonce;
  if (state.enroll_nonce) device_nonce = base64url_decode(*state.enroll_nonce);
  if (!device_nonce) return std::unexpected(ClientError::invalid_input("enrollment nonce"));
  if (!state.enroll_revealed) {
    const std::string& token = state.pending_enrollment->second;
    auto revealed = client.api().post_json("/enrollments/" + path_segment(polled->id) + "/reveal",
                                           {{"token", token}, {"nonce", *state.enroll_nonce}});
    if (!revealed) return std::unexpected(revealed.error());
    state.enroll_revealed = true;
    if (auto saved = save_state(client); !saved) return std::unexpected(saved.error());
  }
  std::optional<Digest48> account_fp;
  if (state.enroll_aik_fp) account_fp = parse_hex48(*state.enroll_aik_fp);
  if (!account_fp) return std::unexpected(ClientError::invalid_input("account fingerprint"));
  auto keys = own_enrollment_keys(client.secrets());
  if (!keys) return std::unexpected(keys.error());
  return enrollment_sas({.account_fp = *account_fp,
                         .enrollment_id = polled->id,
                         .sig_pk = keys->sig_pk,
                         .kem_pk = keys->kem_pk,
                         .extra_keys = keys->extra_keys,
                         .device_nonce = *device_nonce,
                         .manager_nonce = *manager_nonce});
}

ClientResult<bool> complete_enrollment(Client& client) {
  // A poll that queued up behind the completing one, or one after a later step failed, finds
  // the device enrolled: it answers done and tries those steps again; what fails now is left
  // to the next sync, which publishes prekeys too.
  if (enrollment_completed(client.state())) {
    (void)finish_enrolled(client);
    return true;
  }
  auto polled = poll_request(client);
  if (!polled) return std::unexpected(polled.error());
  auto status = text_member(polled->reply, "status");
  if (!status) return std::unexpected(ClientError::invalid_input("enrollment failed"));
  if (*status == "pending") return false;
  if (*status != "approved") return std::unexpected(ClientError::invalid_input("enrollment " + *status));
  if (!client.state().enroll_revealed) {
    return std::unexpected(ClientError::invalid_input("approved without code comparison"));
  }
  if (auto login = client.authenticate(); !login) return std::unexpected(login.error());
  auto identity = client.own_identity();
  if (!identity) return std::unexpected(identity.error());
  if (auto confirmed = confirm_account_identity(client, *identity); !confirmed) {
    return std::unexpected(confirmed.error());
  }
  if (auto checked = check_own_certificate(client, *identity); !checked) {
    return std::unexpected(checked.error());
  }
  if (auto provisioning = text_member(polled->reply, "provisioning")) {
    if (auto installed = install_provisioning(client, *identity, *provisioning); !installed) {
      return std::unexpected(installed.error());
    }
  }
  client.state().pending_enrollment.reset();
  client.state().enroll_nonce.reset();
  if (auto finished = finish_enrolled(client); !finished) return std::unexpected(finished.error());
  return true;
}

}  // namespace vova::client
