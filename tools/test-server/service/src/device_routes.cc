// The account's devices as the server knows them from the account's identity log: every
// certified device, revoked ones included, with the requesting device marked current.
#include "service_state.h"

namespace vova::test_server {
namespace {

// Lower-case hex, high nibble first, so byte 0x3c becomes "3c" and the text has twice as many
// characters as there are bytes.
std::string hex_text(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0xf];
  }
  return text;
}

}  // namespace

void add_device_routes(ServiceState& state) {
  state.server.route("GET", "/api/v1/devices", [&state](const auto& req, auto& res) {
    std::lock_guard lock(state.mutex);
    auto current = state.server.authorize(req, res);
    if (!current) return;
    ServiceAccount* account = state.account_of_active_device(*current);
    // authorize checks only the session; a device that account_of_active_device does not match to
    // an account is refused here with 401, not given a list.
    if (account == nullptr) return reply_error(res, 401, "device is not active");
    nlohmann::json rows = nlohmann::json::array();
    const int64_t now = state.now();
    // Every certified device is listed, revoked ones too; the status below puts revoked ahead of
    // expired.
    for (const auto& [id, cert] : account->verified->devices) {
      auto revocation = account->verified->revoked.find(id);
      const bool revoked = revocation != account->verified->revoked.end();
      // A cert is current from not_before through not_after, both inclusive, by the service clock;
      // a cert that is not yet valid also shows as expired.
      const bool expired = now < cert.not_before || now > cert.not_after;
      auto fp = cert.primary.verifying_key.fingerprint();
      rows.push_back({{"id", id},
                      {"name", cert.name},
                      {"kind", client::device_kind_name(cert.kind)},
                      {"status", revoked ? "revoked" : (expired ? "expired" : "active")},
                      {"serial", cert.serial},
                      {"suite", cert.primary.verifying_key.suite()},
                      {"sig_fp", hex_text(fp)},
                      {"enrolled_at", cert.not_before},
                      {"not_after", cert.not_after},
                      {"last_seen", nullptr},
                      {"revoked_at", revoked ? nlohmann::json(revocation->second.time) : nlohmann::json(nullptr)},
                      {"current", id == *current}});
    }
    reply_json(res, 200, rows);
  });
}

}  // namespace vova::test_server
