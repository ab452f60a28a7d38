// Trust records of contacts: the pinned identity-log state, the changes seen since, and
// the verdict on an account.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "vova/client/state/json_codec.h"

namespace vova::client {

// Ordered by severity: credential_changed and warning block sending until the user acts.
enum class TrustState : uint8_t { kVerified, kUnverified, kCredentialChanged, kWarning };

template <>
struct EnumSpec<TrustState> {
  static constexpr std::array<std::string_view, 4> kTexts = {"verified", "unverified",
                                                             "credential_changed", "warning"};
};

// The accepted state of an account's identity log.
struct Pin {
  std::string aik_fp;  // 96 lowercase hexadecimal digits; not checked when read
  uint64_t log_len = 0;
  std::string head;  // 96 lowercase hexadecimal digits; not checked when read
  bool verified = false;
  bool operator==(const Pin&) const = default;
};

template <>
struct RecordSpec<Pin> {
  static constexpr std::string_view kName = "Pin";
  static constexpr size_t kArrayMinimum = 4;
  static constexpr auto kFields =
      std::tuple{required_field("aik_fp", &Pin::aik_fp), required_field("log_len", &Pin::log_len),
                 required_field("head", &Pin::head), required_field("verified", &Pin::verified)};
};

// One change a contact's identity log showed after it was pinned.
struct TrustEvent {
  struct DeviceAdded {
    std::string device_id;
    std::string name;
    bool operator==(const DeviceAdded&) const = default;
  };
  struct DeviceRevoked {
    std::string device_id;
    bool operator==(const DeviceRevoked&) const = default;
  };
  struct IdentityRotated {
    bool operator==(const IdentityRotated&) const = default;
  };
  std::variant<DeviceAdded, DeviceRevoked, IdentityRotated> value;
  bool operator==(const TrustEvent&) const = default;
};

template <>
struct TaggedSpec<TrustEvent> {
  static constexpr std::string_view kName = "TrustEvent";
};
template <>
struct RecordSpec<TrustEvent::DeviceAdded> {
  static constexpr std::string_view kName = "TrustEvent::DeviceAdded";
  static constexpr std::string_view kTag = "device_added";
  static constexpr auto kFields =
      std::tuple{required_field("device_id", &TrustEvent::DeviceAdded::device_id),
                 required_field("name", &TrustEvent::DeviceAdded::name)};
};
template <>
struct RecordSpec<TrustEvent::DeviceRevoked> {
  static constexpr std::string_view kName = "TrustEvent::DeviceRevoked";
  static constexpr std::string_view kTag = "device_revoked";
  static constexpr auto kFields =
      std::tuple{required_field("device_id", &TrustEvent::DeviceRevoked::device_id)};
};
template <>
struct RecordSpec<TrustEvent::IdentityRotated> {
  static constexpr std::string_view kName = "TrustEvent::IdentityRotated";
  static constexpr std::string_view kTag = "identity_rotated";
  static constexpr std::tuple<> kFields{};
};

}  // namespace vova::client
