// Reads arbitrary bytes as a server reply body with the status the first byte picks, then
// as each list of server records and as the two login replies. The reply reader must
// never crash, and a session token it accepts must be fit for a header line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vova/client/api/device_login.h"
#include "vova/client/api/reply_rule.h"
#include "vova/client/api/server_records.h"
#include "vova/client/api/vault_object.h"

namespace {

using namespace vova::client;

void record_lists(std::string_view body, uint8_t pick) {
  switch (pick % 5) {
    case 0: (void)read_inbox_item_list(body); break;
    case 1: (void)read_device_info_list(body); break;
    case 2: (void)read_pending_list(body); break;
    case 3: (void)read_device_bundle_list(body); break;
    case 4: (void)read_vault_object_list(body); break;
  }
}

void login_replies(const nlohmann::json& reply) {
  (void)read_login_challenge(reply);
  auto token = read_session_token(reply);
  if (token && *token && !is_bearer_token(**token)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t pick = data[0];
  std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const uint16_t status = (pick & 0x80) ? 400 + (pick & 0x7f) : 200;
  auto reply = json_reply(HttpReply{status, body});
  record_lists(body, pick);
  if (reply) login_replies(*reply);
  return 0;
}
