// The commands of adding a device to the account. On the new device: begin_enrollment
// (the profile and the request), enrollment_code and complete_enrollment (polled by the
// page). On a manager device: pending_enrollments, approve_enrollment and
// reject_enrollment.
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "command_groups.h"
#include "vova/client/api/path_segment.h"
#include "vova/client/api/provisioning.h"
#include "vova/client/api/unix_time.h"
#include "vova/client/common/base64.h"
#include "vova/client/identity/device_cert.h"
#include "vova/client/identity/enrollment_code.h"
#include "vova/client/identity/log_entry.h"
#include "vova/client/identity/new_device_enrollment.h"
#include "vova/client/identity/suite_key_set.h"
#include "vova/client/keystore/device_keys.h"
#include "vova/client/state/security_event.h"
#include "vova/desktop/args.h"
#include "vova/desktop/status_view.h"
#include "vova/desktop/user_error_text.h"

namespace vova::desktop {
namespace {

namespace fs = std::filesystem;
using client::Client;
using client::ClientError;
using client::ClientResult;

std::expected<OpenedAccount, std::string> begin_enrollment(const ProfileHold& profile,
                                                           const Json& args,
                                                           const CommandOptions& options) {
  auto inputs = new_account_inputs(profile, args, options);
  if (!inputs) return std::unexpected(inputs.error());
  auto client = client::begin_enrollment(*inputs, options.transport);
  if (!client) return std::unexpected(user_error_text(client.error()));
  return OpenedAccount{std::make_unique<Client>(std::move(*client)), Json::object()};
}

// The page polls the two commands below and ignores their errors. A failure that no
// later poll can mend (the server ended the request, or what it handed over failed a
// check) comes back as a reply instead, with a stable code in "ended" beside the text in
// "error", so that the page stops waiting without reading texts. The network's and the
// server's failures stay errors: the next poll may pass.
std::optional<std::string_view> final_enrollment_failure(const ClientError& error) {
  using Kind = client::ClientErrorKind;
  switch (error.kind()) {
    case Kind::NeedsReverification: return "identity_mismatch";
    case Kind::InvalidInput:
    case Kind::Envelope:
    case Kind::Crypto:
    case Kind::Identity: return "refused";
    default: return std::nullopt;
  }
}

CommandResult enrollment_poll_failure(const ClientError& error, Json reply) {
  auto ended = final_enrollment_failure(error);
  if (!ended) return failed(error);
  reply["ended"] = *ended;
  // The generic text of this kind speaks of a contact; here it is the own account.
  reply["error"] = error.kind() == client::ClientErrorKind::NeedsReverification
                       ? std::string(client::security_event::kEnrollmentIdentityMismatchDetail)
                       : user_error_text(error);
  return reply;
}

CommandResult enrollment_code(Client& client, const Json&) {
  auto code = client::enrollment_code(client);
  if (!code) return enrollment_poll_failure(code.error(), Json{{"code", nullptr}});
  return Json{{"code", *code ? Json(**code) : Json(nullptr)}};
}

CommandResult complete_enrollment(Client& client, const Json&) {
  auto done = client::complete_enrollment(client);
  if (!done) {
    // A step after the saved completion failed: the device is in the account, and the
    // next poll answers done.
    if (!client.state().pending_enrollment) return failed(done.error());
    return enrollment_poll_failure(done.error(),
                                   Json{{"done", false}, {"account", status_view(client)}});
  }
  return Json{{"done", *done}, {"account", status_view(client)}};
}

// A row that failed its integrity check shows no code and says why; approving it is
// refused with the same text.
Json pending_row(const client::PendingEnrollment& row) {
  return Json{{"id", row.request.id},
              {"device_name", row.request.device_name},
              {"kind", row.request.kind},
              {"code", row.code ? Json(*row.code) : Json(nullptr)},
              {"created_at", row.request.created_at},
              {"warning", row.integrity_failed ? Json(client::kEnrollmentIntegrityText)
                                               : Json(nullptr)}};
}

CommandResult pending_enrollments(Client& client, const Json&) {
  auto rows = client.pending_enrollments();
  if (!rows) return failed(rows.error());
  Json reply = Json::array();
  for (const auto& row : *rows) reply.push_back(pending_row(row));
  return reply;
}

// The new device's keys as the request names them, in the request's suite.
struct RequestKeys {
  client::SuiteKeySet primary;
  std::vector<client::SuiteKeySet> extra;
};

ClientResult<RequestKeys> request_keys(const client::Pending& request) {
  if (request.suite < 1 || request.suite > 3) {
    return std::unexpected(
        ClientError(CryptoError::unsupported_suite(static_cast<uint16_t>(request.suite))));
  }
  const auto suite = static_cast<SuiteId>(request.suite);
  auto sig_pk = client::base64url_decode(request.sig_pk);
  if (!sig_pk) return std::unexpected(ClientError::invalid_input("sig_pk"));
  auto kem_pk = client::base64url_decode(request.kem_pk);
  if (!kem_pk) return std::unexpected(ClientError::invalid_input("kem_pk"));
  auto verifying = HybridVerifyingKey::from_bytes(suite, *sig_pk);
  if (!verifying) return std::unexpected(verifying.error());
  auto kem = HybridKemPublicKey::from_bytes(suite, *kem_pk);
  if (!kem) return std::unexpected(kem.error());
  RequestKeys keys{{std::move(*verifying), std::move(*kem)}, {}};
  if (request.extra_keys) {
    auto bytes = client::base64url_decode(*request.extra_keys);
    if (!bytes) return std::unexpected(ClientError::invalid_input("extra_keys"));
    auto sets = client::decode_suite_key_sets(*bytes);
    if (!sets) return std::unexpected(sets.error());
    keys.extra = std::move(*sets);
  }
  return keys;
}

// The provisioning goes to the strongest key the new device has.
const HybridKemPublicKey& provisioning_recipient(const RequestKeys& keys) {
  const client::SuiteKeySet* best = &keys.primary;
  for (const auto& set : keys.extra) {
    if (best == &keys.primary || set.suite() > best->suite()) best = &set;
  }
  return best->kem_public_key;
}

// Certifies the device and appends it to the own log; from here on it belongs to the
// account whatever happens next.
ClientResult<void> add_to_identity_log(Client& client, const client::Pending& request,
                                       const RequestKeys& keys, bool manager,
                                       const HybridSigningKey& aik) {
  auto kind = client::device_kind_from_name(request.kind);
  if (!kind) return std::unexpected(ClientError::invalid_input("device kind " + request.kind));
  const uint64_t now = client::unix_now();
  client::DeviceCert draft{.account_id = client.state().account_id,
                           .device_id = request.device_id,
                           .name = request.device_name,
                           .kind = *kind,
                           .serial = 1,
                           .manager = manager ? 1U : 0U,
                           .primary = keys.primary,
                           .extra_keys = keys.extra};
  auto cert = client::issue_device_cert(aik, std::move(draft), static_cast<int64_t>(now));
  if (!cert) return std::unexpected(cert.error());
  auto own = own_log_under(client, aik);
  if (!own) return std::unexpected(own.error());
  if (own->account.devices.contains(request.device_id) ||
      own->account.revoked.contains(request.device_id)) {
    return std::unexpected(ClientError::invalid_input("device id already used in this account"));
  }
  return append_own_log(client, own->log, aik,
                        client::LogEvent{client::LogEvent::DeviceAdded{std::move(*cert)}}, now);
}

CommandResult approve_enrollment(Client& client, const Json& args) {
  auto id = arg_str(args, "id");
  if (!id) return std::unexpected(id.error());
  const bool manager = arg_bool(args, "manager");
  auto aik = client::aik_signing_key(client.secrets());
  if (!aik) return failed(aik.error());
  auto rows = client.pending_enrollments();
  if (!rows) return failed(rows.error());
  auto row = std::ranges::find_if(*rows, [&](const auto& r) { return r.request.id == *id; });
  if (row == rows->end()) return failed(ClientError::not_found(*id));
  auto code = client::approval_code(*row);
  if (!code) return failed(code.error());
  if (!*code) return failed(ClientError::invalid_input("the new device has not shown its code yet"));

  auto keys = request_keys(row->request);
  if (!keys) return failed(keys.error());
  if (auto added = add_to_identity_log(client, row->request, *keys, manager, *aik); !added) {
    return failed(added.error());
  }
  auto sealed = client::seal_provisioning(client, provisioning_recipient(*keys), manager);
  if (!sealed) return failed(sealed.error());
  auto approved = client.api().post_json(
      "/enrollments/" + client::path_segment(*id) + "/approve",
      {{"provisioning", client::base64url_encode(*sealed)}});
  if (!approved) return failed(approved.error());
  client.state().manager_nonces.erase(*id);
  client.state().manager_commits.erase(*id);
  if (auto saved = client::save_state(client); !saved) return failed(saved.error());
  if (auto rekeyed = rewrap_cloud_vault(client, std::nullopt); !rekeyed) {
    return failed(rekeyed.error());
  }
  return Json::object();
}

CommandResult reject_enrollment(Client& client, const Json& args) {
  auto id = arg_str(args, "id");
  if (!id) return std::unexpected(id.error());
  auto rejected = client.api().post_json("/enrollments/" + client::path_segment(*id) + "/reject",
                                         Json::object());
  if (!rejected) return failed(rejected.error());
  return Json::object();
}

}  // namespace

void add_enrollment_commands(CommandSet& set, const CommandOptions& options) {
  set.openers["begin_enrollment"] = [options](const ProfileHold& profile, const Json& args) {
    return begin_enrollment(profile, args, options);
  };
  set.account_commands["enrollment_code"] = enrollment_code;
  set.account_commands["complete_enrollment"] = complete_enrollment;
  set.account_commands["pending_enrollments"] = pending_enrollments;
  set.account_commands["approve_enrollment"] = approve_enrollment;
  set.account_commands["reject_enrollment"] = reject_enrollment;
}

}  // namespace vova::desktop
