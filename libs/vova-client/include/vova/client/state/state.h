// State: everything an account keeps on one device apart from the key store's secrets,
// and the document form in which the key store seals it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "vova/client/state/contact.h"
#include "vova/client/state/group.h"
#include "vova/client/state/json_codec.h"
#include "vova/client/state/message.h"
#include "vova/client/state/security_event.h"
#include "vova/client/state/trust.h"
#include "vova/client/state/unsent_group_control.h"
#include "vova/client/state/vault.h"

namespace vova::client {

struct State {
  std::string server;
  std::string account_id;
  std::string username;
  std::string device_id;
  std::string device_name;
  std::string device_kind;
  std::optional<Pin> own_pin;
  std::map<std::string, Contact> contacts;
  std::map<std::string, Conversation> conversations;
  std::map<std::string, VaultItem> vault;
  uint64_t next_prekey_id = 0;
  int64_t spk_created = 0;
  std::vector<SecurityEvent> security_events;
  // (enrollment id, poll token) of this device's own open enrollment request.
  std::optional<std::pair<std::string, std::string>> pending_enrollment;
  bool recovery_acknowledged = false;
  std::optional<std::string> recovery_backup_pk;
  std::optional<std::string> enroll_nonce;
  bool enroll_revealed = false;
  std::optional<std::string> enroll_aik_fp;
  std::map<std::string, std::string> manager_nonces;
  std::map<std::string, std::string> pending_uploads;
  // Users of the field read anything but 2 and 3 as suite 1.
  uint16_t default_suite = 1;
  std::map<uint16_t, int64_t> spk_created_by_suite;
  std::map<std::string, GroupMeta> groups;
  // (path, UNIX second from which the expiry sweep deletes the copy).
  std::vector<std::pair<std::string, int64_t>> protected_views;
  // On a manager device: enrollment id to the base64url commitment the request carried
  // when this device registered its nonce for it.
  std::map<std::string, std::string> manager_commits;
  // The ids of the latest incoming call offers, oldest first, as written in the offer: a
  // relay can deliver an offer again long after its call ended, and a repeat must not ring.
  std::vector<std::string> handled_calls;
  // Group controls not yet sent to every member, oldest first.
  std::vector<UnsentGroupControl> unsent_group_controls;
  // Relay message id to the UNIX second of its first failure, for the inbox items that the
  // last run left on the server after a failure that says nothing about them: how long
  // each has been failing outlives the run, so that none is kept for ever.
  std::map<std::string, int64_t> failing_items;
  bool operator==(const State&) const = default;
};

// Every key may be absent, and an array may end after any value.
template <>
struct RecordSpec<State> {
  static constexpr std::string_view kName = "State";
  static constexpr size_t kArrayMinimum = 0;
  static constexpr auto kFields = std::tuple{
      defaulted_field("server", &State::server),
      defaulted_field("account_id", &State::account_id),
      defaulted_field("username", &State::username),
      defaulted_field("device_id", &State::device_id),
      defaulted_field("device_name", &State::device_name),
      defaulted_field("device_kind", &State::device_kind),
      defaulted_field("own_pin", &State::own_pin),
      defaulted_field("contacts", &State::contacts),
      defaulted_field("conversations", &State::conversations),
      defaulted_field("vault", &State::vault),
      defaulted_field("next_prekey_id", &State::next_prekey_id),
      defaulted_field("spk_created", &State::spk_created),
      defaulted_field("security_events", &State::security_events),
      defaulted_field("pending_enrollment", &State::pending_enrollment),
      defaulted_field("recovery_acknowledged", &State::recovery_acknowledged),
      defaulted_field("recovery_backup_pk", &State::recovery_backup_pk),
      defaulted_field("enroll_nonce", &State::enroll_nonce),
      defaulted_field("enroll_revealed", &State::enroll_revealed),
      defaulted_field("enroll_aik_fp", &State::enroll_aik_fp),
      defaulted_field("manager_nonces", &State::manager_nonces),
      defaulted_field("pending_uploads", &State::pending_uploads),
      defaulted_field("default_suite", &State::default_suite),
      defaulted_field("spk_created_by_suite", &State::spk_created_by_suite),
      defaulted_field("groups", &State::groups),
      defaulted_field("protected_views", &State::protected_views),
      defaulted_field("manager_commits", &State::manager_commits),
      defaulted_field("handled_calls", &State::handled_calls),
      defaulted_field("unsent_group_controls", &State::unsent_group_controls),
      defaulted_field("failing_items", &State::failing_items)};
};

// Reads the state document (the plaintext of the state file). The error's message may
// echo stored text, key material included: callers hand it to the user and never log it.
inline JsonResult<State> read_state_document(std::string_view text) {
  return read_json_document<State>(text);
}

// Built in wiping memory: the document holds message texts and key seeds.
inline SecretText write_state_document(const State& state) { return to_secret_json(state); }

// The list keeps at most this many events; older documents may hold more and still load.
inline constexpr size_t kMaxSecurityEvents = 500;

// Appends an event stamped with `at`, first dropping the oldest events until there is
// room, so that the list never ends above the limit even when it was loaded above it.
void push_security_event(State& state, std::string kind, std::string detail, int64_t at);
// The same, stamped with the current time in whole UNIX seconds (0 before 1970).
void push_security_event(State& state, std::string kind, std::string detail);

}  // namespace vova::client
