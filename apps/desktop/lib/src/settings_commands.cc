// The account settings and the server requests outside messaging: the default level, the
// suites in use, security events, the recovery key, storage usage and push registration.
#include <algorithm>
#include <array>
#include <string_view>

#include "command_groups.h"
#include "vova/client/keystore/device_keys.h"
#include "vova/client/recovery/recovery_flows.h"
#include "vova/client/vault/seal_file.h"
#include "vova/desktop/args.h"
#include "vova/desktop/user_error_text.h"

namespace vova::desktop {
namespace {

using client::Client;

// Display name and algorithm list of one suite.
struct SuiteDescription {
  std::string_view display_name;
  std::array<std::string_view, 10> components;  // unused slots are empty
};

// Indexed by suite id minus one everywhere below, so each id used must lie in 1 to 3.
constexpr std::array<SuiteDescription, 3> kSuites = {{
    {"VOVA-HYB1 / Base (X25519+ML-KEM-768 / Ed25519+ML-DSA-65 / AES-256-GCM / HKDF-SHA-384)",
     {"X25519", "ML-KEM-768", "Ed25519", "ML-DSA-65", "AES-256-GCM", "HKDF-SHA-384", "SHA-384"}},
    {"VOZERO-STRONG (X25519+ML-KEM-1024 / Ed25519+ML-DSA-87 / AES-256-GCM / HKDF-SHA-384)",
     {"X25519", "ML-KEM-1024", "Ed25519", "ML-DSA-87", "AES-256-GCM", "HKDF-SHA-384", "SHA-384"}},
    {"VOZERO-ULTRA (X25519+ML-KEM-1024+FrodoKEM-1344+HQC-256 / Ed25519+ML-DSA-87+"
     "SLH-DSA-SHAKE-256f / AES-256-GCM / HKDF-SHA-384)",
     {"X25519", "ML-KEM-1024", "FrodoKEM-1344-SHAKE", "HQC-256", "Ed25519", "ML-DSA-87",
      "SLH-DSA-SHAKE-256f", "AES-256-GCM", "HKDF-SHA-384", "SHA-384"}},
}};

constexpr std::string_view kFipsNote =
    "Algorithms align with FIPS 203/204 and SP 800-38D/56C; the implementation is not a FIPS "
    "140-3 validated module.";
// Upper bound on the number of events security_events returns.
constexpr size_t kSecurityEventsShown = 100;

Json components(SuiteId suite) {
  Json names = Json::array();
  // Empty slots are skipped, so the base suite's seven names come out as a seven-item list, not
  // ten.
  for (std::string_view name : kSuites[suite - 1].components) {
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

CommandResult set_default_level(Client& client, const Json& args) {
  auto level = arg_str(args, "level");
  // A missing level gives arg_str's own error; a present but unknown name gives "unknown level".
  if (!level) return command_error(level.error());
  auto suite = parse_security_level(*level);
  if (!suite) return command_error("unknown level");
  if (auto set = client::set_default_suite(client, *suite); !set) {
    return command_error(user_error_text(set.error()));
  }
  // The reply names the level from the parsed suite, not from the text as typed.
  return Json{{"level", suite_level_name(*suite)}};
}

CommandResult crypto_details(Client& client, const Json&) {
  // The reported suite is the account's default; device_levels separately lists the suites the
  // device's secrets hold.
  const SuiteId suite = client::default_file_suite(client.state());
  Json device_levels = Json::array();
  for (SuiteId held : client::held_suites(client.secrets())) {
    device_levels.push_back(suite_level_name(held));
  }
  Json levels = Json::array();
  // All three levels are listed every time, whatever the account uses.
  for (SuiteId level : {kSuiteBase, kSuiteStrong, kSuiteUltra}) {
    levels.push_back({{"level", suite_level_name(level)},
                      {"name", kSuites[level - 1].display_name},
                      {"components", components(level)}});
  }
  return Json{{"suite", kSuites[suite - 1].display_name},
              {"components", components(suite)},
              {"default_level", suite_level_name(suite)},
              {"device_levels", std::move(device_levels)},
              {"levels", std::move(levels)},
              {"envelope_version", 1},
              {"fips_note", kFipsNote}};
}

// The newest events, newest first; warnings are counted first, so that no run of routine
// events (which a sender or the server can cause at will) pushes a warning out of view.
CommandResult security_events(Client& client, const Json&) {
  const auto& events = client.state().security_events;
  const auto warnings = static_cast<size_t>(
      std::ranges::count_if(events, [](const client::SecurityEvent& event) {
        return client::security_event::is_warning_event(event.kind);
      }));
  // Warnings get room first, up to the cap, and routine events get the rest. For example, with 20
  // warnings among 500 events the reply has 20 warnings and 80 routine events; with 150 warnings
  // it has 100 warnings and no routine ones.
  size_t routine_room = kSecurityEventsShown - std::min(warnings, kSecurityEventsShown);
  size_t warning_room = kSecurityEventsShown - routine_room;
  Json newest_first = Json::array();
  // Iterating from the back yields the newest first. An event whose budget is spent is skipped,
  // but the walk goes on, so older events of the other kind can still fill their own room.
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    size_t& room = client::security_event::is_warning_event(it->kind) ? warning_room : routine_room;
    if (room == 0) continue;
    --room;
    newest_first.push_back({{"at", it->at}, {"kind", it->kind}, {"detail", it->detail}});
  }
  return newest_first;
}

CommandResult ack_recovery(Client& client, const Json&) {
  // A failed acknowledgement is passed on as user text; success answers an empty object.
  if (auto acknowledged = client::acknowledge_recovery(client); !acknowledged) {
    return command_error(user_error_text(acknowledged.error()));
  }
  return Json::object();
}

CommandResult rotate_recovery(Client& client, const Json&) {
  // The code of the newly uploaded kit is the reply's only field.
  auto code = client::upload_recovery_kit(client);
  if (!code) return command_error(user_error_text(code.error()));
  return Json{{"recovery_code", std::string_view(*code)}};
}

// The request after a login when the account holds no session yet.
template <typename Request>
client::ClientResult<Json> with_session(Client& client, Request request) {
  // ensure_session runs first, so the request is never made without a session; its failure is
  // returned unchanged.
  if (auto session = client.ensure_session(); !session) return std::unexpected(session.error());
  return request(client.api());
}

CommandResult storage_usage(Client& client, const Json&) {
  // The server's JSON is passed on to the page unchanged.
  auto usage = with_session(client, [](client::ApiClient& api) { return api.get_json("/storage/usage"); });
  if (!usage) return command_error(user_error_text(usage.error()));
  return std::move(*usage);
}

CommandResult register_push(Client& client, const Json& args) {
  auto provider = arg_str(args, "provider");
  if (!provider) return command_error(provider.error());
  auto token = arg_str(args, "token");
  if (!token) return command_error(token.error());
  std::optional<std::string> voip_token = arg_opt_str(args, "voip_token");
  const bool sandbox = arg_bool(args, "sandbox");
  // Token and provider presence are checked before the provider's value, so a missing token is
  // reported even when the provider is also wrong.
  if (*provider != "apns" && *provider != "fcm") {
    return command_error(user_error_text(client::ClientError::invalid_input("provider must be apns or fcm")));
  }
  Json body = {{"provider", *provider},
               {"token", *token},
               {"voip_token", voip_token ? Json(*voip_token) : Json(nullptr)},
               {"sandbox", sandbox}};
  auto reply = with_session(client, [&body](client::ApiClient& api) {
    return api.post_json("/push/register", body);
  });
  if (!reply) return command_error(user_error_text(reply.error()));
  // Anything but a boolean true under push_enabled, including a reply that is not an object, reads
  // as false.
  const bool enabled = reply->is_object() && reply->contains("push_enabled") &&
                       (*reply)["push_enabled"].is_boolean() && (*reply)["push_enabled"].get<bool>();
  return Json{{"push_enabled", enabled}};
}

CommandResult unregister_push(Client& client, const Json&) {
  // Any successful delete answers an empty object; the reply body is not read.
  auto reply = with_session(client, [](client::ApiClient& api) { return api.delete_json("/push/register"); });
  if (!reply) return command_error(user_error_text(reply.error()));
  return Json::object();
}

}  // namespace

void add_settings_commands(CommandSet& set) {
  set.account_commands["set_default_level"] = set_default_level;
  set.account_commands["crypto_details"] = crypto_details;
  set.account_commands["security_events"] = security_events;
  set.account_commands["ack_recovery"] = ack_recovery;
  set.account_commands["rotate_recovery"] = rotate_recovery;
  set.account_commands["storage_usage"] = storage_usage;
  set.account_commands["register_push"] = register_push;
  set.account_commands["unregister_push"] = unregister_push;
}

}  // namespace vova::desktop
