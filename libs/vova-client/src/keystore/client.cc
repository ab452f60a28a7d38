/*
 * Ties an account directory to a Client holding its unlocked keystore, loaded state and API
 * client, and saves state and keystore back. open_account must open the keystore first because
 * loading state needs it. The loaded state then supplies the server address that the API client is
 * created for.
 */
#include "vova/client/keystore/client.h"

#include "vova/client/keystore/state_file.h"
#include "vova/client/keystore/write_atomic.h"

namespace vova::client {

Client::Client(std::filesystem::path account_dir, UnlockedKeystore keystore, State state,
               ApiClient api)
    : account_dir_(std::move(account_dir)),
      keystore_(std::move(keystore)),
      state_(std::move(state)),
      api_(std::move(api)),
      accepted_suites_(supported_suites()) {}

ClientResult<Client> open_account(const std::filesystem::path& account_dir,
                                  const KeystoreProtector& protector) {
  const AccountFilePaths paths = account_file_paths(account_dir);
  auto keystore = open_keystore(paths.keystore, protector);
  if (!keystore) return std::unexpected(keystore.error());
  auto state = load_state(paths.state, *keystore);
  if (!state) return std::unexpected(state.error());
  auto api = ApiClient::create(state->server);
  if (!api) return std::unexpected(api.error());
  // What saves cut short by a crash left behind; live saves keep theirs locked.
  remove_stale_temp_files(account_dir);
  return Client(account_dir, std::move(*keystore), std::move(*state), std::move(*api));
}

ClientResult<void> save_state(Client& client) {
  // The state file path is derived again from the account directory on each save.
  return store_state(account_file_paths(client.account_dir()).state, client.state(),
                     client.keystore());
}

ClientResult<void> save_keystore(Client& client) { return write_keystore(client.keystore()); }

void upsert_group_conversation(Client& client, const GroupMeta& group) {
  // operator[] creates an empty conversation for a new group id; fields other than id and members
  // keep their values.
  Conversation& conversation = client.state().conversations[group.id];
  conversation.id = group.id;
  conversation.members = group.members;
}

}  // namespace vova::client
