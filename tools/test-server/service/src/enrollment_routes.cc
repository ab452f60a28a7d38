// Enrollment requests. A new device files one with the account's user name and password
// and polls it with the token it got back; a device of the account lists the open
// requests, hands in a manager nonce once per request, which the new device fetches
// before it reveals its own, and approves or rejects the request.
#include "service_state.h"
#include "vova/client/common/base64.h"
#include "vova/client/common/uuid.h"
#include "vova/client/identity/pin_check.h"
#include "vova/crypto/secure.h"

namespace vova::test_server {
namespace {

// Decoded length the manager-nonce route demands; any other length is answered 400.
constexpr size_t kManagerNonceSize = 32;

}  // namespace

// One open request as a managing device lists it; the manager nonce itself is never sent here,
// only whether it is set.
nlohmann::json pending_row(const ServiceEnrollment& enrollment) {
  const EnrollmentRequest& r = enrollment.request;
  return {{"id", r.id},
          {"device_id", r.device_id},
          {"device_name", r.device_name},
          {"kind", r.kind},
          {"suite", r.suite},
          {"sig_pk", r.sig_pk},
          {"kem_pk", r.kem_pk},
          {"commit", r.commit},
          {"device_nonce", nullable_text(r.device_nonce)},
          {"manager_nonce_set", enrollment.manager_nonce.has_value()},
          {"extra_keys", nullable_text(r.extra_keys)},
          {"created_at", enrollment.created_at}};
}

namespace {

// Length handed to random_text for the token the new device polls with.
constexpr size_t kPollTokenSize = 32;
constexpr std::string_view kPending = "pending";

// Stored user names are compared in their username_key form, so the typed name is normalised
// first; the first name match decides, and a wrong password there returns nullptr without
// searching further.
ServiceAccount* account_by_password(ServiceState& state, const std::string& username,
                                    const std::string& password) {
  const std::string key = username_key(username);
  for (auto& [id, account] : state.accounts) {
    if (account.username != key) continue;
    // Salt first, then the password bytes, under a fixed label; the result is compared in constant
    // time with the stored digest.
    const Digest48 digest =
        labelled_hash("vova-test-server/password", {account.password_salt, as_bytes(password)});
    return ct_equal(digest, account.password_digest) ? &account : nullptr;
  }
  return nullptr;
}

// The request the new device polls: its token must match, compared in constant time.
ServiceEnrollment* polled_enrollment(ServiceState& state, const std::string& id,
                                     const std::string& token, httplib::Response& res) {
  ServiceEnrollment* enrollment = state.enrollment(id);
  // Lengths are compared before ct_equal runs; an unknown id and a wrong token get the same 404,
  // so the answer does not tell them apart.
  if (enrollment == nullptr || token.size() != enrollment->poll_token.size() ||
      !ct_equal(as_bytes(token), as_bytes(enrollment->poll_token))) {
    reply_error(res, 404, "enrollment not found");
    return nullptr;
  }
  return enrollment;
}

// An open request of the account whose device sent the request; nullptr with the reply
// given otherwise.
ServiceEnrollment* managed_enrollment(ServiceState& state, const httplib::Request& req,
                                      httplib::Response& res) {
  ServiceAccount* account = state.authorized_account(req, res);
  if (account == nullptr) return nullptr;
  ServiceEnrollment* enrollment = state.enrollment(req.matches[1].str());
  // A request that belongs to another account is answered exactly as a missing one, 404.
  if (enrollment == nullptr || enrollment->account_id != account->id) {
    reply_error(res, 404, "enrollment not found");
    return nullptr;
  }
  // A request that is no longer pending answers 409 naming its status, for example "enrollment
  // approved".
  if (enrollment->status != kPending) {
    reply_error(res, 409, "enrollment " + enrollment->status);
    return nullptr;
  }
  return enrollment;
}

void add_new_device_routes(ServiceState& state) {
  state.server.route("POST", "/api/v1/enrollments", [&state](const auto& req, auto& res) {
    // The body is read before the lock is taken; every field but extra_keys must be a string, and
    // suite must be a JSON integer.
    auto body = json_body(req, res);
    if (!body) return;
    EnrollmentRequest request;
    auto username = string_member(*body, "username");
    auto password = string_member(*body, "password");
    auto device_id = string_member(*body, "device_id");
    auto device_name = string_member(*body, "device_name");
    auto kind = string_member(*body, "kind");
    auto sig_pk = string_member(*body, "sig_pk");
    auto kem_pk = string_member(*body, "kem_pk");
    auto commit = string_member(*body, "commit");
    auto suite = body->find("suite");
    if (!username || !password || !device_id || !device_name || !kind || !sig_pk || !kem_pk ||
        !commit || suite == body->end() || !suite->is_number_integer()) {
      return reply_error(res, 400, "enrollment fields required");
    }
    // The lock covers the password check and the push into enrollments, since both touch shared
    // state.
    std::lock_guard lock(state.mutex);
    ServiceAccount* account = account_by_password(state, *username, *password);
    if (account == nullptr) return reply_error(res, 401, "wrong user name or password");
    auto id = client::new_random_uuid();
    // new_random_uuid yields nothing when no random source is available, which is answered 500
    // with nothing filed.
    if (!id) return reply_error(res, 500, "no random source");
    ServiceEnrollment enrollment{.account_id = account->id,
                                 .request = {.id = *id,
                                             .device_id = *device_id,
                                             .device_name = *device_name,
                                             .kind = *kind,
                                             .suite = suite->template get<int32_t>(),
                                             .sig_pk = *sig_pk,
                                             .kem_pk = *kem_pk,
                                             .commit = *commit,
                                             .extra_keys = string_member(*body, "extra_keys"),
                                             .device_nonce = std::nullopt},
                                 .manager_nonce = std::nullopt,
                                 .created_at = state.now(),
                                 .poll_token = random_text(kPollTokenSize)};
    nlohmann::json reply = {{"account_id", account->id},
                            {"enrollment_id", *id},
                            {"poll_token", enrollment.poll_token},
                            {"aik_fp", nullptr}};
    // aik_fp stays null for an account without a verified identity log; otherwise it comes from
    // pin_for over that log.
    if (account->verified) reply["aik_fp"] = client::pin_for(*account->verified, false).aik_fp;
    // The token was copied into the reply above, because the enrollment is moved into the list
    // here.
    state.enrollments.push_back(std::move(enrollment));
    // Marks the enrollments part as changed under kEnrollmentsKey, so the kept state gets the new
    // request.
    state.changed(StatePart::kEnrollments, kEnrollmentsKey);
    reply_json(res, 200, reply);
  });

  // Polling needs no session, only the token from the query; provisioning stays null until a
  // manager approves.
  state.server.route("GET", R"(/api/v1/enrollments/([^/]+))", [&state](const auto& req, auto& res) {
    std::lock_guard lock(state.mutex);
    ServiceEnrollment* enrollment =
        polled_enrollment(state, req.matches[1].str(), req.get_param_value("token"), res);
    if (enrollment == nullptr) return;
    auto optional_text = [](const std::optional<std::string>& text) {
      return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
    };
    reply_json(res, 200,
               {{"status", enrollment->status},
                {"manager_nonce", optional_text(enrollment->manager_nonce)},
                {"provisioning", optional_text(enrollment->provisioning)}});
  });

  // The new device reveals its nonce only after the manager's nonce is set, and only once; the
  // nonce is stored as sent, without decoding.
  state.server.route("POST", R"(/api/v1/enrollments/([^/]+)/reveal)",
                     [&state](const auto& req, auto& res) {
    auto body = json_body(req, res);
    if (!body) return;
    auto token = string_member(*body, "token");
    auto nonce = string_member(*body, "nonce");
    if (!token || !nonce) return reply_error(res, 400, "token and nonce required");
    std::lock_guard lock(state.mutex);
    ServiceEnrollment* enrollment = polled_enrollment(state, req.matches[1].str(), *token, res);
    if (enrollment == nullptr) return;
    // The missing manager nonce is checked first, so a reveal that comes too early gets that 409
    // rather than the repeat one.
    if (!enrollment->manager_nonce) return reply_error(res, 409, "no manager nonce yet");
    if (enrollment->request.device_nonce) return reply_error(res, 409, "nonce already revealed");
    enrollment->request.device_nonce = std::move(*nonce);
    state.changed(StatePart::kEnrollments, kEnrollmentsKey);
    reply_json(res, 200, nlohmann::json::object());
  });
}

}  // namespace

void add_enrollment_routes(ServiceState& state) {
  add_new_device_routes(state);

  // Lists only the pending requests of the caller's account, in the order they were filed.
  state.server.route("GET", "/api/v1/enrollments", [&state](const auto& req, auto& res) {
    std::lock_guard lock(state.mutex);
    ServiceAccount* account = state.authorized_account(req, res);
    if (account == nullptr) return;
    nlohmann::json rows = nlohmann::json::array();
    for (const ServiceEnrollment& enrollment : state.enrollments) {
      if (enrollment.account_id == account->id && enrollment.status == kPending) {
        rows.push_back(pending_row(enrollment));
      }
    }
    reply_json(res, 200, rows);
  });

  state.server.route("POST", R"(/api/v1/enrollments/([^/]+)/manager-nonce)",
                     [&state](const auto& req, auto& res) {
    // The lock and the account checks come before the body is parsed, so a missing or closed
    // request answers 404 or 409 even when the body is malformed.
    std::lock_guard lock(state.mutex);
    ServiceEnrollment* enrollment = managed_enrollment(state, req, res);
    if (enrollment == nullptr) return;
    auto body = json_body(req, res);
    if (!body) return;
    auto nonce = string_member(*body, "nonce");
    if (!nonce) return reply_error(res, 400, "nonce required");
    // The nonce must decode from base64url to exactly 32 bytes, which is 43 characters without
    // padding.
    auto bytes = client::base64url_decode(*nonce);
    if (!bytes || bytes->size() != kManagerNonceSize) {
      return reply_error(res, 400, "nonce must be 32 bytes of base64url");
    }
    // Set once only: a second post answers 409 even when it carries the same nonce.
    if (enrollment->manager_nonce) return reply_error(res, 409, "manager nonce already set");
    // Kept as the base64url text that was sent, which is what the poll route hands to the new
    // device.
    enrollment->manager_nonce = std::move(*nonce);
    state.changed(StatePart::kEnrollments, kEnrollmentsKey);
    reply_json(res, 200, nlohmann::json::object());
  });

  // Approval carries the provisioning the new device fetches with its next poll; the
  // device itself joins the account through the identity log, not here.
  state.server.route("POST", R"(/api/v1/enrollments/([^/]+)/approve)",
                     [&state](const auto& req, auto& res) {
    // Unlike manager-nonce, this route parses the body before it locks and checks the request, so
    // a missing provisioning answers 400 first.
    auto body = json_body(req, res);
    if (!body) return;
    auto provisioning = string_member(*body, "provisioning");
    if (!provisioning) return reply_error(res, 400, "provisioning required");
    std::lock_guard lock(state.mutex);
    ServiceEnrollment* enrollment = managed_enrollment(state, req, res);
    if (enrollment == nullptr) return;
    // The status leaves pending, so any later manager-nonce, approve or reject call on this
    // request answers 409.
    enrollment->status = "approved";
    enrollment->provisioning = std::move(*provisioning);
    state.changed(StatePart::kEnrollments, kEnrollmentsKey);
    reply_json(res, 200, nlohmann::json::object());
  });

  state.server.route("POST", R"(/api/v1/enrollments/([^/]+)/reject)",
                     [&state](const auto& req, auto& res) {
    // Rejection needs no body; provisioning stays unset, so polls keep returning null for it.
    std::lock_guard lock(state.mutex);
    ServiceEnrollment* enrollment = managed_enrollment(state, req, res);
    if (enrollment == nullptr) return;
    enrollment->status = "rejected";
    state.changed(StatePart::kEnrollments, kEnrollmentsKey);
    reply_json(res, 200, nlohmann::json::object());
  });
}

}  // namespace vova::test_server
