// Enrollment requests on the manager device's side: a device lists its account's open
// requests, and hands in a manager nonce once per request, which the new device fetches
// before it reveals its own.
#include "service_state.h"
#include "vova/client/common/base64.h"

namespace vova::test_server {
namespace {

constexpr size_t kManagerNonceSize = 32;

}  // namespace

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

void add_enrollment_routes(ServiceState& state) {
  state.server.route("GET", "/api/v1/enrollments", [&state](const auto& req, auto& res) {
    std::lock_guard lock(state.mutex);
    ServiceAccount* account = state.authorized_account(req, res);
    if (account == nullptr) return;
    nlohmann::json rows = nlohmann::json::array();
    for (const ServiceEnrollment& enrollment : state.enrollments) {
      if (enrollment.account_id == account->id) rows.push_back(pending_row(enrollment));
    }
    reply_json(res, 200, rows);
  });

  state.server.route("POST", R"(/api/v1/enrollments/([^/]+)/manager-nonce)",
                     [&state](const auto& req, auto& res) {
    std::lock_guard lock(state.mutex);
    ServiceAccount* account = state.authorized_account(req, res);
    if (account == nullptr) return;
    ServiceEnrollment* enrollment = state.enrollment(req.matches[1].str());
    if (enrollment == nullptr || enrollment->account_id != account->id) {
      return reply_error(res, 404, "enrollment not found");
    }
    auto body = json_body(req, res);
    if (!body) return;
    auto nonce = string_member(*body, "nonce");
    if (!nonce) return reply_error(res, 400, "nonce required");
    auto bytes = client::base64url_decode(*nonce);
    if (!bytes || bytes->size() != kManagerNonceSize) {
      return reply_error(res, 400, "nonce must be 32 bytes of base64url");
    }
    if (enrollment->manager_nonce) return reply_error(res, 409, "manager nonce already set");
    enrollment->manager_nonce = std::move(*nonce);
    reply_json(res, 200, nlohmann::json::object());
  });
}

}  // namespace vova::test_server
