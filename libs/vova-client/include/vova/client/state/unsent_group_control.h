// A control message of a group that this device owns and has not yet got to every member:
// a member that misses a channel's key for its new epoch would refuse every post sealed to
// it. It is kept in the State and sent again until each account has it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "vova/client/state/control.h"
#include "vova/client/state/json_codec.h"

namespace vova::client {

struct UnsentGroupControl {
  std::string group;  // the group's id
  Control control;
  uint16_t suite = 1;
  // The accounts whose devices have not got it yet, in the order they are sent to.
  std::vector<std::string> recipients;
  bool operator==(const UnsentGroupControl&) const = default;
};

template <>
struct RecordSpec<UnsentGroupControl> {
  static constexpr std::string_view kName = "UnsentGroupControl";
  static constexpr size_t kArrayMinimum = 4;
  static constexpr auto kFields = std::tuple{
      required_field("group", &UnsentGroupControl::group),
      required_field("control", &UnsentGroupControl::control),
      required_field("suite", &UnsentGroupControl::suite),
      required_field("recipients", &UnsentGroupControl::recipients)};
};

}  // namespace vova::client
