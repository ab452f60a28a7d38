// Contact: another account this account knows, with its trust history.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vova/client/state/json_codec.h"
#include "vova/client/state/trust.h"

namespace vova::client {

struct Contact {
  std::string account_id;
  std::string username;
  std::optional<std::string> display_name;
  std::optional<Pin> pin;
  // A record built without a state starts as verified; reading always needs the "state" key, so
  // this default only matters for records made in code.
  TrustState state = TrustState::kVerified;
  // (UNIX seconds when recorded, event), oldest first.
  std::vector<std::pair<int64_t, TrustEvent>> events;
  // Stays 0 in a default-constructed record; the reader requires the key, so a record that was
  // read always carries its own value.
  int64_t added_at = 0;
  bool operator==(const Contact&) const = default;
};

template <>
struct RecordSpec<Contact> {
  static constexpr std::string_view kName = "Contact";
  // Equal to the seven fields, so the array form must give every value: display_name and pin may
  // be left out only in the object form.
  static constexpr size_t kArrayMinimum = 7;
  static constexpr auto kFields = std::tuple{
      required_field("account_id", &Contact::account_id),
      required_field("username", &Contact::username),
      defaulted_field("display_name", &Contact::display_name),
      defaulted_field("pin", &Contact::pin),
      required_field("state", &Contact::state),
      required_field("events", &Contact::events),
      required_field("added_at", &Contact::added_at)};
};

}  // namespace vova::client
