// The records the server hands out in its list replies (inbox items, device rows, open
// enrollment requests, prekey bundles) and the recipient address of a posted envelope.
// The client never stores them. A single record reads with read_json<T> at the reader's
// position; a list reply reads with the list readers below; a DeviceInfo or DeviceAddress
// becomes a user-interface or request value with to_value, whose members are in byte order.
//
// The readers check only the JSON shape and the types: whether an id is a UUID or a text
// decodes as base64url is for the record's user to check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "vova/client/state/json_codec.h"

namespace vova::client {

// One queued message of GET /messages.
struct InboxItem {
  std::string message_id;
  std::string sender_account;
  std::string sender_device;
  std::string envelope;  // base64url
  int64_t created_at = 0;
  bool operator==(const InboxItem&) const = default;
};

// One row of GET /devices, relayed to the user interface unchanged.
struct DeviceInfo {
  std::string id;
  std::string name;
  std::string kind;
  std::string status;
  int64_t serial = 0;
  int32_t suite = 0;
  std::string sig_fp;
  int64_t enrolled_at = 0;
  int64_t not_after = 0;
  std::optional<int64_t> last_seen;
  std::optional<int64_t> revoked_at;
  bool current = false;
  bool operator==(const DeviceInfo&) const = default;
};

// One open enrollment request of GET /enrollments.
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

// One device of GET /accounts/{id}/bundle and its signed prekey, if the server holds one.
struct DeviceBundle {
  std::string device_id;
  std::optional<std::string> prekey;  // base64url
  bool operator==(const DeviceBundle&) const = default;
};

// One recipient device in the "to" list of POST /messages.
struct DeviceAddress {
  std::string account_id;
  std::string device_id;
  bool operator==(const DeviceAddress&) const = default;
};

// No field has a default: an optional one may be absent or null, every other key must be
// there, and the array form gives every value.
template <>
struct RecordSpec<InboxItem> {
  static constexpr std::string_view kName = "InboxItem";
  static constexpr size_t kArrayMinimum = 5;
  static constexpr auto kFields = std::tuple{
      required_field("message_id", &InboxItem::message_id),
      required_field("sender_account", &InboxItem::sender_account),
      required_field("sender_device", &InboxItem::sender_device),
      required_field("envelope", &InboxItem::envelope),
      required_field("created_at", &InboxItem::created_at)};
};

template <>
struct RecordSpec<DeviceInfo> {
  static constexpr std::string_view kName = "DeviceInfo";
  static constexpr size_t kArrayMinimum = 12;
  static constexpr auto kFields = std::tuple{
      required_field("id", &DeviceInfo::id),
      required_field("name", &DeviceInfo::name),
      required_field("kind", &DeviceInfo::kind),
      required_field("status", &DeviceInfo::status),
      required_field("serial", &DeviceInfo::serial),
      required_field("suite", &DeviceInfo::suite),
      required_field("sig_fp", &DeviceInfo::sig_fp),
      required_field("enrolled_at", &DeviceInfo::enrolled_at),
      required_field("not_after", &DeviceInfo::not_after),
      defaulted_field("last_seen", &DeviceInfo::last_seen),
      defaulted_field("revoked_at", &DeviceInfo::revoked_at),
      required_field("current", &DeviceInfo::current)};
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

template <>
struct RecordSpec<DeviceBundle> {
  static constexpr std::string_view kName = "DeviceBundle";
  static constexpr size_t kArrayMinimum = 2;
  static constexpr auto kFields = std::tuple{required_field("device_id", &DeviceBundle::device_id),
                                             defaulted_field("prekey", &DeviceBundle::prekey)};
};

template <>
struct RecordSpec<DeviceAddress> {
  static constexpr std::string_view kName = "DeviceAddress";
  static constexpr size_t kArrayMinimum = 2;
  static constexpr auto kFields = std::tuple{required_field("account_id", &DeviceAddress::account_id),
                                             required_field("device_id", &DeviceAddress::device_id)};
};

// A list reply: the whole body must be one array of records with nothing but blanks around
// it. The first element that fails fails the whole list, and nothing of it is returned.
template <typename T>
JsonResult<std::vector<T>> read_record_list(std::string_view body) {
  return read_json_document<std::vector<T>>(body);
}

JsonResult<std::vector<InboxItem>> read_inbox_item_list(std::string_view body);
JsonResult<std::vector<DeviceInfo>> read_device_info_list(std::string_view body);
JsonResult<std::vector<Pending>> read_pending_list(std::string_view body);
JsonResult<std::vector<DeviceBundle>> read_device_bundle_list(std::string_view body);

}  // namespace vova::client
