// A cloud vault object as the server describes it (GET /vault and GET /vault/{id}), and
// the row of the cloud list that joins it with the metadata opened from its enc_meta.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "vova/client/state/json_codec.h"
#include "vova/client/state/vault.h"

namespace vova::client {

// Read with read_json<VaultObject> or a whole list with read_vault_object_list; the client
// never writes one.
struct VaultObject {
  std::string id;
  std::string blob_id;
  std::string enc_meta;  // base64url of the envelope that seals the object's CloudMeta
  int64_t size = 0;      // as the server counts it
  int64_t created_at = 0;
  int64_t updated_at = 0;
  bool operator==(const VaultObject&) const = default;
};

template <>
struct RecordSpec<VaultObject> {
  static constexpr std::string_view kName = "VaultObject";
  static constexpr size_t kArrayMinimum = 6;
  static constexpr auto kFields = std::tuple{
      required_field("id", &VaultObject::id),           required_field("blob_id", &VaultObject::blob_id),
      required_field("enc_meta", &VaultObject::enc_meta), required_field("size", &VaultObject::size),
      required_field("created_at", &VaultObject::created_at),
      required_field("updated_at", &VaultObject::updated_at)};
};

// The list reply of GET /vault: one array, one bad row failing the whole list.
JsonResult<std::vector<VaultObject>> read_vault_object_list(std::string_view body);

// One row of the cloud list reply.
struct CloudListRow {
  std::string id;           // the object's
  std::string name;         // from here to size: the metadata's
  std::string folder;
  std::vector<std::string> tags;
  uint64_t size = 0;        // of the file before it was sealed
  int64_t stored_size = 0;  // the object's size
  int64_t updated_at = 0;   // the object's
  bool operator==(const CloudListRow&) const = default;

  // The row's value for the user interface, its members in byte order of their names.
  static nlohmann::json to_value(const VaultObject& object, const CloudMeta& meta);
};

template <>
struct RecordSpec<CloudListRow> {
  static constexpr std::string_view kName = "CloudListRow";
  static constexpr size_t kArrayMinimum = 7;
  static constexpr auto kFields = std::tuple{
      required_field("id", &CloudListRow::id),         required_field("name", &CloudListRow::name),
      required_field("folder", &CloudListRow::folder), required_field("tags", &CloudListRow::tags),
      required_field("size", &CloudListRow::size),     required_field("stored_size", &CloudListRow::stored_size),
      required_field("updated_at", &CloudListRow::updated_at)};
};

}  // namespace vova::client
