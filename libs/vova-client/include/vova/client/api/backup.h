// The backup payload: the account's contacts and conversations, written as one JSON
// record and sealed as a backup envelope. Nothing in the system reads it back.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "vova/client/keystore/client.h"
#include "vova/client/keystore/client_error.h"
#include "vova/client/state/contact.h"
#include "vova/client/state/json_codec.h"
#include "vova/client/state/message.h"
#include "vova/client/state/vault.h"
#include "vova/crypto/kem.h"

namespace vova::client {

// Written with to_secret_json: the conversations carry message texts.
struct BackupPayload {
  uint8_t v = 1;
  int64_t created_at = 0;
  std::map<std::string, Contact> contacts;
  std::map<std::string, Conversation> conversations;
  // Always empty: the local vault's items are not part of a backup.
  std::map<std::string, VaultItem> vault_index;
  bool operator==(const BackupPayload&) const = default;
};

template <>
struct RecordSpec<BackupPayload> {
  static constexpr std::string_view kName = "BackupPayload";
  static constexpr size_t kArrayMinimum = 5;
  static constexpr auto kFields = std::tuple{
      required_field("v", &BackupPayload::v),
      required_field("created_at", &BackupPayload::created_at),
      required_field("contacts", &BackupPayload::contacts),
      required_field("conversations", &BackupPayload::conversations),
      required_field("vault_index", &BackupPayload::vault_index)};
};

// Version 1 made at `now`, with copies of the State's contacts and conversations.
BackupPayload make_backup_payload(const State& state, int64_t now);

inline constexpr std::string_view kBackupName = "vova-backup";

struct SealedBackup {
  Bytes envelope;
  uint64_t payload_size = 0;  // bytes of the payload's JSON text
};

// make_backup_payload at the current time, written out and sealed to the recipients as a
// backup envelope named kBackupName in 1 MiB chunks, signed by this device.
ClientResult<SealedBackup> seal_backup(const Client& client,
                                       const std::vector<HybridKemPublicKey>& recipients);

}  // namespace vova::client
