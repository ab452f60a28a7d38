// The commands that open an account on this device: unlock, recover and create_account.
// Each does its work (Argon2id, files, requests) beside the account lock on a client of
// its own, which replaces the open one only when everything succeeded.
#include <memory>
#include <utility>

#include "command_groups.h"
#include "vova/client/keystore/new_account.h"
#include "vova/client/recovery/recovery_flows.h"
#include "vova/desktop/args.h"
#include "vova/desktop/status_view.h"
#include "vova/desktop/user_error_text.h"

namespace vova::desktop {
namespace {

namespace fs = std::filesystem;
using Opened = std::expected<OpenedAccount, std::string>;

// Registers the account-opening commands unlock, create_account and recover into a CommandSet as
// openers that each get the caller's hold on the profile folder. Each opener reads its arguments,
// builds a new client in the held profile folder and returns it with a reply whose "account"
// member is the new account's summary. A missing argument's text or the user text of a client core
// error comes back instead, and nothing is returned for the slot then. The openers never touch the
// slot; whoever runs them does the swap. new_account_inputs is also reachable outside this file
// for the same argument reading.
client::KeystoreProtector protector_of(client::SecretText passphrase, const CommandOptions& options) {
  return client::PassphraseProtector{std::move(passphrase), options.new_keystore_argon2};
}

// The reply {account, ...extra} and the client that goes into the slot.
Opened opened(client::Client client, Json extra = Json::object()) {
  // The client moves to the heap so that the slot can take it over; the summary is read from this
  // owned copy, and any "account" member already in `extra` is overwritten.
  auto owned = std::make_unique<client::Client>(std::move(client));
  extra["account"] = status_view(*owned);
  return OpenedAccount{std::move(owned), std::move(extra)};
}

// The passphrase is the only argument; the stored account in the profile folder is decrypted with
// it before any request is made.
Opened unlock(const ProfileHold& profile, const Json& args, const CommandOptions& options) {
  auto passphrase = arg_secret(args, "passphrase");
  if (!passphrase) return std::unexpected(passphrase.error());
  auto client =
      client::open_account(profile->profile_dir(), protector_of(std::move(*passphrase), options));
  if (!client) return std::unexpected(user_error_text(client.error()));
  // The account's connections follow the command layer's settings.
  auto api = client::ApiClient::create(client->state().server, options.transport);
  if (!api) return std::unexpected(user_error_text(api.error()));
  // The replaced API client is in place before opened() wraps the client, so the client that
  // reaches the slot already uses options.transport.
  client->api() = std::move(*api);
  return opened(std::move(*client));
}

// What recover and create_account read, in this order; `secret_key` names the fourth,
// the recovery code or the password.
struct ProfileArgs {
  client::SecretText passphrase;
  std::string server;
  std::string username;
  client::SecretText secret;
  std::string device_name;
};

// Stops at the first failure, so the error names the earliest bad field: with both passphrase and
// server missing the text is "missing field passphrase", and a non-object `args` always fails on
// the passphrase.
std::expected<ProfileArgs, std::string> profile_args(const Json& args, std::string_view secret_key) {
  auto passphrase = arg_secret(args, "passphrase");
  if (!passphrase) return std::unexpected(passphrase.error());
  auto server = arg_str(args, "server");
  if (!server) return std::unexpected(server.error());
  auto username = arg_str(args, "username");
  if (!username) return std::unexpected(username.error());
  auto secret = arg_secret(args, secret_key);
  if (!secret) return std::unexpected(secret.error());
  auto device_name = arg_str(args, "device_name");
  if (!device_name) return std::unexpected(device_name.error());
  return ProfileArgs{std::move(*passphrase), std::move(*server), std::move(*username),
                     std::move(*secret), std::move(*device_name)};
}

Opened recover(const ProfileHold& profile, const Json& args, const CommandOptions& options) {
  auto read = profile_args(args, "recovery_code");
  if (!read) return std::unexpected(read.error());
  // Only an explicit false keeps the other devices.
  const bool keep_others = args.is_object() && args.contains("revoke_others") &&
                           args["revoke_others"].is_boolean() && !args["revoke_others"].get<bool>();

  // revoke_others is derived above: absent, a string such as "no", or true all give true, so the
  // other devices are revoked. The hold itself is passed on so that the recovery runs under this
  // program's hold on the profile folder.
  client::RecoveryInputs inputs{.profile_dir = profile->profile_dir(),
                                .server = std::move(read->server),
                                .username = std::move(read->username),
                                .recovery_code = std::move(read->secret),
                                .device_name = std::move(read->device_name),
                                .device_kind = "desktop",
                                .protector = protector_of(std::move(read->passphrase), options),
                                .revoke_others = !keep_others,
                                .profile_lock = profile};
  // The connections of the recovered account are built from options.transport.
  auto client = client::recover_account(inputs, options.transport);
  if (!client) return std::unexpected(user_error_text(client.error()));
  return opened(std::move(*client));
}

Opened create_account(const ProfileHold& profile, const Json& args, const CommandOptions& options) {
  auto inputs = new_account_inputs(profile, args, options);
  if (!inputs) return std::unexpected(inputs.error());
  auto created = client::create_account(*inputs, options.transport);
  if (!created) return std::unexpected(user_error_text(created.error()));
  // The reply becomes {"recovery_code": …, "account": …}; the code is copied into the JSON as a
  // text.
  return opened(std::move(created->client),
                Json{{"recovery_code", std::string_view(created->recovery_code)}});
}

}  // namespace

std::expected<client::NewAccountInputs, std::string> new_account_inputs(
    const ProfileHold& profile, const Json& args, const CommandOptions& options) {
  // Same reading as recover, with "password" as the fourth field; unlike recover, no device kind
  // is set here.
  auto read = profile_args(args, "password");
  if (!read) return std::unexpected(read.error());
  return client::NewAccountInputs{.profile_dir = profile->profile_dir(),
                                  .server = std::move(read->server),
                                  .username = std::move(read->username),
                                  .password = std::move(read->secret),
                                  .device_name = std::move(read->device_name),
                                  .protector = protector_of(std::move(read->passphrase), options),
                                  .profile_lock = profile};
}

void add_account_commands(CommandSet& set, const CommandOptions& options) {
  // Each opener captures a copy of `options`, so the set keeps working after the caller's options
  // are gone; assigning by name replaces any opener already registered under it.
  set.openers["unlock"] = [options](const ProfileHold& profile, const Json& args) {
    return unlock(profile, args, options);
  };
  set.openers["create_account"] = [options](const ProfileHold& profile, const Json& args) {
    return create_account(profile, args, options);
  };
  set.openers["recover"] = [options](const ProfileHold& profile, const Json& args) {
    return recover(profile, args, options);
  };
}

}  // namespace vova::desktop
