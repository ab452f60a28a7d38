/*
 * Reads a JSON list of vault objects through the shared list reader, and builds a cloud listing
 * row whose id, stored size and update time come from the vault object and whose name, folder,
 * tags and size come from the CloudMeta.
 */
#include "vova/client/api/vault_object.h"

#include "vova/client/api/server_records.h"

namespace vova::client {

JsonResult<std::vector<VaultObject>> read_vault_object_list(std::string_view body) {
  return read_record_list<VaultObject>(body);
}

nlohmann::json CloudListRow::to_value(const VaultObject& object, const CloudMeta& meta) {
  const CloudListRow row{.id = object.id,
                         .name = meta.name,
                         .folder = meta.folder,
                         .tags = meta.tags,
                         .size = meta.size,
                         .stored_size = object.size,
                         .updated_at = object.updated_at};
  return vova::client::to_value(row);
}

}  // namespace vova::client
