// The local vault's index entries and the sealed metadata of cloud vault objects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "vova/client/state/json_codec.h"

namespace vova::client {

// One State.vault record for a sealed file in the vault folder; defaulted equality compares every
// field.
struct VaultItem {
  std::string id;
  std::string name;
  // Stored as vault_add gives it, with leading and trailing "/" removed.
  std::string folder;
  std::vector<std::string> tags;
  bool favorite = false;
  uint64_t size = 0;
  std::optional<std::string> mime;
  int64_t added = 0;
  // vault_export marks the item accessed when it decrypts it.
  int64_t accessed = 0;
  std::string file;
  bool operator==(const VaultItem&) const = default;
};

template <>
struct RecordSpec<VaultItem> {
  static constexpr std::string_view kName = "VaultItem";
  // Equals the number of entries in kFields, ten.
  static constexpr size_t kArrayMinimum = 10;
  // Listed in declaration order; mime alone uses defaulted_field, every other field
  // required_field.
  static constexpr auto kFields = std::tuple{
      required_field("id", &VaultItem::id),         required_field("name", &VaultItem::name),
      required_field("folder", &VaultItem::folder), required_field("tags", &VaultItem::tags),
      required_field("favorite", &VaultItem::favorite), required_field("size", &VaultItem::size),
      defaulted_field("mime", &VaultItem::mime),    required_field("added", &VaultItem::added),
      required_field("accessed", &VaultItem::accessed), required_field("file", &VaultItem::file)};
};

// What open_cloud_meta yields from an entry's sealed metadata; the server's list carries it, and
// the State keeps no copy.
struct CloudMeta {
  std::string name;
  std::string folder;
  std::vector<std::string> tags;
  uint64_t size = 0;
  std::optional<std::string> mime;
  std::string object_id;  // envelope id of the object's content, 32 lowercase hex digits
  bool operator==(const CloudMeta&) const = default;
};

template <>
struct RecordSpec<CloudMeta> {
  static constexpr std::string_view kName = "CloudMeta";
  // As for VaultItem, equal to the count of kFields, six.
  static constexpr size_t kArrayMinimum = 6;
  static constexpr auto kFields = std::tuple{
      required_field("name", &CloudMeta::name), required_field("folder", &CloudMeta::folder),
      required_field("tags", &CloudMeta::tags), required_field("size", &CloudMeta::size),
      defaulted_field("mime", &CloudMeta::mime), required_field("object_id", &CloudMeta::object_id)};
};

}  // namespace vova::client
