// One open enrollment request as GET /enrollments lists it, and the reader of that list.
// The reader checks only the JSON shape and the types: whether a text decodes as base64url
// is for the record's user to check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "vova/client/json_codec.h"

namespace vova::client {

struct Pending {
  std::string id;
  std::string device_id;
  std::string device_name;
  std::string kind;
  int32_t suite = 0;
  std::string sig_pk;  // base64url
  std::string kem_pk;  // base64url
  std::string commit;  // base64url
  std::optional<std::string> device_nonce;  // base64url, once the new device revealed it
  bool manager_nonce_set = false;
  std::optional<std::string> extra_keys;  // base64url key-set list
  int64_t created_at = 0;
  bool operator==(const Pending&) const = default;
};

template <>
struct RecordSpec<Pending> {
  static constexpr std::string_view kName = "Pending";
  static constexpr size_t kArrayMinimum = 12;
  static constexpr auto kFields = std::tuple{
      required_field("id", &Pending::id),
      required_field("device_id", &Pending::device_id),
      required_field("device_name", &Pending::device_name),
      required_field("kind", &Pending::kind),
      required_field("suite", &Pending::suite),
      required_field("sig_pk", &Pending::sig_pk),
      required_field("kem_pk", &Pending::kem_pk),
      required_field("commit", &Pending::commit),
      defaulted_field("device_nonce", &Pending::device_nonce),
      required_field("manager_nonce_set", &Pending::manager_nonce_set),
      defaulted_field("extra_keys", &Pending::extra_keys),
      required_field("created_at", &Pending::created_at)};
};

// The whole body must be one array of records; the first element that fails fails the list.
inline JsonResult<std::vector<Pending>> read_pending_list(std::string_view body) {
  return read_json_document<std::vector<Pending>>(body);
}

}  // namespace vova::client
