// The commands on the account's contacts: list them, add one from the server's directory,
// re-check, accept or verify a contact's identity, show the safety number, name it.
#include <algorithm>
#include <vector>

#include "command_groups.h"

#include "vova/client/api/path_segment.h"
#include "vova/client/api/unix_time.h"
#include "vova/client/common/username.h"
#include "vova/client/common/uuid.h"
#include "vova/client/identity/pin_check.h"
#include "vova/desktop/args.h"
#include "vova/desktop/user_error_text.h"

namespace vova::desktop {
namespace {

using client::Client;
using client::ClientError;
using client::Contact;

// How many of a contact's identity events its row shows, newest first.
constexpr size_t kShownEvents = 5;
// A row shows this much of the pinned fingerprint's hexadecimal text.
constexpr size_t kShownFingerprintDigits = 32;
// Contacts known only from an incoming message carry a made-up user name with this prefix.
constexpr std::string_view kPlaceholderPrefix = "unknown-";

int64_t now_seconds() { return static_cast<int64_t>(client::unix_now()); }

Json contact_row(const Contact& contact) {
  Json events = Json::array();
  for (auto it = contact.events.rbegin(); it != contact.events.rend() && events.size() < kShownEvents;
       ++it) {
    events.push_back(Json{{"at", it->first}, {"event", client::to_value(it->second)}});
  }
  return Json{
      {"account_id", contact.account_id},
      {"username", contact.username},
      {"display_name", contact.display_name ? Json(*contact.display_name) : Json(nullptr)},
      {"state", client::to_value(contact.state)},
      {"events", std::move(events)},
      {"fingerprint",
       contact.pin ? Json(contact.pin->aik_fp.substr(0, kShownFingerprintDigits)) : Json(nullptr)},
      {"added_at", contact.added_at}};
}

// Rows in account-id order, then stably by user name in byte order.
CommandResult list_contacts(Client& client, const Json&) {
  std::vector<const Contact*> contacts;
  for (const auto& [id, contact] : client.state().contacts) contacts.push_back(&contact);
  std::ranges::stable_sort(contacts, {}, [](const Contact* c) -> const std::string& {
    return c->username;
  });
  Json rows = Json::array();
  for (const Contact* contact : contacts) rows.push_back(contact_row(*contact));
  return rows;
}

// The account id the directory gave, in the one form ids are compared in: a braced or
// upper-case id stored as sent would never match the sender of a message.
client::ClientResult<std::string> directory_account_id(Client& client, const std::string& name) {
  auto reply = client.api().get_json("/directory/" + client::path_segment(name));
  if (!reply) {
    if (reply.error().kind() == client::ClientErrorKind::Server && reply.error().status() == 404) {
      return std::unexpected(ClientError::not_found(name));
    }
    return std::unexpected(reply.error());
  }
  auto id = reply->find("account_id");  // end() for a reply that is no object
  if (id == reply->end() || !id->is_string()) return std::unexpected(ClientError::not_found(name));
  auto bytes = client::parse_uuid(id->get_ref<const std::string&>());
  if (!bytes) return std::unexpected(ClientError::invalid_input("account id"));
  return client::canonical_uuid_text(*bytes);
}

CommandResult add_contact(Client& client, const Json& args) {
  auto typed = arg_str(args, "username");
  if (!typed) return std::unexpected(typed.error());
  const std::string name = client::normalized_username(*typed);
  if (name.empty()) return failed(ClientError::invalid_input("empty username"));
  if (auto session = client.ensure_session(); !session) return failed(session.error());
  auto account_id = directory_account_id(client, name);
  if (!account_id) return failed(account_id.error());
  if (*account_id == client.state().account_id) {
    return failed(ClientError::invalid_input("cannot add yourself"));
  }

  auto& contacts = client.state().contacts;
  if (auto held = contacts.find(*account_id); held != contacts.end()) {
    Contact& contact = held->second;
    if (!contact.username.starts_with(kPlaceholderPrefix) || contact.username == name) {
      return client::to_value(contact);
    }
    contact.username = name;
    if (auto saved = client::save_state(client); !saved) return failed(saved.error());
    return client::to_value(contact);
  }

  auto log = client.api().fetch_identity_log(*account_id);
  if (!log) return failed(log.error());
  client::PinCheck check = client::check_contact_log(*log, std::nullopt, *account_id);
  Contact contact{.account_id = *account_id,
                  .username = name,
                  .display_name = std::nullopt,
                  .pin = std::move(check.pin),
                  .state = check.state,
                  .events = {},
                  .added_at = now_seconds()};
  Json reply = client::to_value(contact);
  contacts.insert_or_assign(*account_id, std::move(contact));
  // A failed save keeps the contact in memory; the next save that works writes it.
  if (auto saved = client::save_state(client); !saved) return failed(saved.error());
  return reply;
}

CommandResult refresh_contact(Client& client, const Json& args) {
  auto account_id = arg_str(args, "account_id");
  if (!account_id) return std::unexpected(account_id.error());
  auto refreshed = client.refresh_contact(*account_id);
  if (!refreshed) return failed(refreshed.error());
  return Json{{"state", client::to_value(refreshed->state)}};
}

// Pins the identity the contact's log shows now, as on first contact: the user has seen
// the change and takes the new identity, unverified until compared again. Sent with the
// session held, without a login of its own.
CommandResult accept_identity(Client& client, const Json& args) {
  auto account_id = arg_str(args, "account_id");
  if (!account_id) return std::unexpected(account_id.error());
  auto log = client.api().fetch_identity_log(*account_id);
  if (!log) return failed(log.error());
  client::PinCheck check = client::check_contact_log(*log, std::nullopt, *account_id);
  auto held = client.state().contacts.find(*account_id);
  if (held == client.state().contacts.end()) return failed(ClientError::not_found(*account_id));
  Contact& contact = held->second;
  contact.pin = std::move(check.pin);
  contact.state = check.state;
  contact.events.emplace_back(now_seconds(),
                              client::TrustEvent{client::TrustEvent::IdentityRotated{}});
  if (auto saved = client::save_state(client); !saved) return failed(saved.error());
  return Json::object();
}

// Comparing identities needs a pinned one: a contact that is not held has none.
ClientError without_pin(const ClientError& error) {
  if (error.kind() == client::ClientErrorKind::NotFound) return ClientError::invalid_input("no pin");
  return error;
}

CommandResult safety_number(Client& client, const Json& args) {
  auto account_id = arg_str(args, "account_id");
  if (!account_id) return std::unexpected(account_id.error());
  auto number = client.contact_safety_number(*account_id);
  if (!number) return failed(without_pin(number.error()));
  return Json{{"safety_number", std::move(*number)}};
}

CommandResult verify_contact(Client& client, const Json& args) {
  auto account_id = arg_str(args, "account_id");
  if (!account_id) return std::unexpected(account_id.error());
  auto code = arg_str(args, "code");
  if (!code) return std::unexpected(code.error());
  auto matched = client.verify_contact(*account_id, *code);
  if (!matched) return failed(without_pin(matched.error()));
  return Json{{"verified", *matched}};
}

CommandResult rename_contact(Client& client, const Json& args) {
  auto account_id = arg_str(args, "account_id");
  if (!account_id) return std::unexpected(account_id.error());
  const std::string name = arg_opt_str(args, "name").value_or("");
  if (auto renamed = client.rename_contact(*account_id, name); !renamed) {
    return failed(renamed.error());
  }
  return Json::object();
}

}  // namespace

void add_contact_commands(CommandSet& set) {
  set.account_commands["contacts"] = list_contacts;
  set.account_commands["add_contact"] = add_contact;
  set.account_commands["refresh_contact"] = refresh_contact;
  set.account_commands["accept_identity"] = accept_identity;
  set.account_commands["safety_number"] = safety_number;
  set.account_commands["verify_contact"] = verify_contact;
  set.account_commands["rename_contact"] = rename_contact;
}

}  // namespace vova::desktop
