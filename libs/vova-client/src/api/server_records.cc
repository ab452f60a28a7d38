/*
 * Reads a server reply body that holds a JSON list into a vector of InboxItem, DeviceInfo, Pending
 * or DeviceBundle records, each by handing it to the shared read_record_list template.
 */
#include "vova/client/api/server_records.h"

namespace vova::client {

JsonResult<std::vector<InboxItem>> read_inbox_item_list(std::string_view body) {
  return read_record_list<InboxItem>(body);
}

JsonResult<std::vector<DeviceInfo>> read_device_info_list(std::string_view body) {
  return read_record_list<DeviceInfo>(body);
}

JsonResult<std::vector<Pending>> read_pending_list(std::string_view body) {
  return read_record_list<Pending>(body);
}

JsonResult<std::vector<DeviceBundle>> read_device_bundle_list(std::string_view body) {
  return read_record_list<DeviceBundle>(body);
}

}  // namespace vova::client
