// Stand-alone file encryption: sealing any file into a package for this account's devices
// and chosen contacts, and opening a package addressed to this device.
#include <map>
#include <string>
#include <vector>

#include "command_groups.h"
#include "vova/client/api/unix_time.h"
#include "vova/client/identity/signer_directory.h"
#include "vova/client/keystore/device_keys.h"
#include "vova/client/keystore/own_keys.h"
#include "vova/client/vault/account_files.h"
#include "vova/client/vault/decrypt_to_file.h"
#include "vova/client/vault/seal_file.h"
#include "vova/desktop/args.h"
#include "vova/desktop/user_error_text.h"

namespace vova::desktop {
namespace {

using client::Client;
using client::ClientResult;

// Turns an empty optional into JSON null, so the reply keeps the key even when the package
// metadata has no value for it.
template <typename T>
Json optional_json(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Checks in a fixed order and stops at the first failure: an input inside the account folder, an
// output inside it, the session, then the recipient devices for the default file suite; only then
// is the file sealed.
ClientResult<Json> seal_package(Client& client, const std::string& input, const std::string& output,
                                const std::vector<std::string>& accounts) {
  // The suite comes from the account's state, and the same suite is used both to pick recipient
  // devices and to seal.
  const SuiteId suite = client::default_file_suite(client.state());
  // A path inside the account folder, such as the keystore, is refused before any session or
  // network step.
  if (client::is_inside_account_dir(client, input)) {
    return std::unexpected(client::ClientError::invalid_input("this file was shared with saving disabled"));
  }
  if (auto refused = client::refuse_output_in_account_dir(client, output); !refused) {
    return std::unexpected(refused.error());
  }
  if (auto session = client.ensure_session(); !session) return std::unexpected(session.error());
  // In the test, an empty list and a list naming only this account both give a package for exactly
  // this one device.
  auto recipients = client.recipient_devices(accounts, suite);
  if (!recipients) return std::unexpected(recipients.error());
  auto sealed = client::seal_file(client, input, output, *recipients, suite);
  if (!sealed) return std::unexpected(sealed.error());
  // plaintext_len is the input's size, for example 20 for the test's report; ciphertext_len is the
  // size of the written package.
  return Json{{"ciphertext_len", sealed->ciphertext_len}, {"plaintext_len", sealed->plaintext_len}};
}

// The devices whose signatures a package may carry: this account's and those of every
// contact that is verified or unverified after a fresh look at its log, plus this device's
// own keys of every suite it holds.
ClientResult<client::SignerDirectory> accepted_signers(Client& client) {
  auto own = client.own_identity();
  if (!own) return std::unexpected(own.error());
  std::vector<client::AccountState> accounts{std::move(*own)};
  std::vector<std::string> contact_ids;
  // The ids are copied before refreshing, so the loop does not walk client.state().contacts while
  // refresh_contact runs against the same client.
  for (const auto& [id, contact] : client.state().contacts) contact_ids.push_back(id);
  for (const std::string& id : contact_ids) {
    // A failed refresh, or one with no account, is skipped: that contact's devices stay out of the
    // directory but the open still goes on.
    auto refreshed = client.refresh_contact(id);
    if (refreshed && refreshed->account) accounts.push_back(*refreshed->account);
  }
  client::SignerDirectory directory =
      client::trusted_signers(accounts, false, static_cast<int64_t>(client::unix_now()));
  // try_emplace leaves an entry already present for the same fingerprint, so an entry
  // trusted_signers made for this device is kept as it was.
  for (SuiteId suite : client::held_suites(client.secrets())) {
    auto keys = client::device_keys_for_suite(client.secrets(), suite);
    // If the keys of any held suite cannot be loaded, the whole lookup fails.
    if (!keys) return std::unexpected(keys.error());
    HybridVerifyingKey verifying = keys->signing.verifying_key();
    const Digest48 fingerprint = verifying.fingerprint();
    directory.try_emplace(fingerprint, client::TrustedSigner{std::move(verifying), client.state().account_id,
                                                             client.state().device_id});
  }
  return directory;
}

// "you" for this account, a contact's username, or else the account id.
std::string signer_name(const Client& client, const std::string& account_id) {
  if (account_id == client.state().account_id) return "you";
  auto contact = client.state().contacts.find(account_id);
  return contact == client.state().contacts.end() ? account_id : contact->second.username;
}

// The output path and this device's key for the envelope are checked before any session, so a
// package addressed to other devices fails without a network step and without writing anything.
ClientResult<Json> open_package(Client& client, const std::string& input, const std::string& output) {
  if (auto refused = client::refuse_output_in_account_dir(client, output); !refused) {
    return std::unexpected(refused.error());
  }
  auto recipients = client::envelope_recipients(client, input);
  if (!recipients) return std::unexpected(recipients.error());
  auto key = client::own_kem_key_for(client, *recipients);
  if (!key) return std::unexpected(key.error());
  if (auto session = client.ensure_session(); !session) return std::unexpected(session.error());
  auto directory = accepted_signers(client);
  if (!directory) return std::unexpected(directory.error());
  // Signatures are checked against the directory built just above, so the signer set reflects the
  // contacts' logs as refreshed for this open.
  auto opened = client::decrypt_to_file(client, input, output, key->key,
                                        client::directory_lookup(*directory));
  if (!opened) return std::unexpected(opened.error());
  const client::TrustedSigner& signer = directory->at(opened->signer_fingerprint);
  // signed_by gives the signer's account through signer_name: "you", a contact's username, or the
  // raw account id.
  return Json{{"filename", optional_json(opened->metadata.name)},
              {"signed_by", signer_name(client, signer.account_id)},
              {"size", optional_json(opened->metadata.size)}};
}

// Errors from reading arguments are returned as their own text, such as "missing field input";
// errors from sealing go through user_error_text. A missing "for" field does not stop the command.
CommandResult encrypt_file(Client& client, const Json& args) {
  auto input = arg_path(args, "input");
  if (!input) return command_error(input.error());
  auto output = arg_path(args, "output");
  if (!output) return command_error(output.error());
  auto reply = seal_package(client, *input, *output, arg_list(args, "for"));
  if (!reply) return command_error(user_error_text(reply.error()));
  return std::move(*reply);
}

// Argument errors are returned as written, while open errors go through user_error_text, which
// produces the refusal texts the tests expect.
CommandResult decrypt_file(Client& client, const Json& args) {
  auto input = arg_path(args, "input");
  if (!input) return command_error(input.error());
  auto output = arg_path(args, "output");
  if (!output) return command_error(output.error());
  auto reply = open_package(client, *input, *output);
  if (!reply) return command_error(user_error_text(reply.error()));
  return std::move(*reply);
}

}  // namespace

// Both are account commands, reached by these names from the desktop command table.
void add_file_commands(CommandSet& set) {
  set.account_commands["encrypt_file"] = encrypt_file;
  set.account_commands["decrypt_file"] = decrypt_file;
}

}  // namespace vova::desktop
