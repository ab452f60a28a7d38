// Control: the signal a message body may carry instead of content for the user.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <variant>

#include "vova/client/state/json_codec.h"
#include "vova/client/state/secret_text.h"

namespace vova::client {

// The variants are declared outside Control so that their member initialisers are
// complete before the variant that holds them is.
// A channel's key for one epoch; `seed` is the key itself.
struct ControlChannelKey {
  std::string group;
  uint64_t epoch = 0;
  uint16_t suite = 0;
  // SecretText uses the codec of WipingString; records holding it go to text through
  // to_secret_json, and reading assigns the seed into the SecretText's own storage.
  SecretText seed;
  bool operator==(const ControlChannelKey&) const = default;
};
struct ControlGroupUpdate {
  std::string summary;
  bool operator==(const ControlGroupUpdate&) const = default;
};
struct ControlCallOffer {
  std::string call_id;
  std::string sdp;
  bool video = false;
  SecretText secret;
  bool operator==(const ControlCallOffer&) const = default;
};
struct ControlCallAnswer {
  std::string call_id;
  std::string sdp;
  SecretText secret;
  bool operator==(const ControlCallAnswer&) const = default;
};
struct ControlCallEnd {
  std::string call_id;
  std::string reason;
  bool operator==(const ControlCallEnd&) const = default;
};

struct Control {
  using ChannelKey = ControlChannelKey;
  using GroupUpdate = ControlGroupUpdate;
  using CallOffer = ControlCallOffer;
  using CallAnswer = ControlCallAnswer;
  using CallEnd = ControlCallEnd;
  // The order of alternatives fixes each tag's index: the tagged codec builds its tag table from
  // this list, and a read emplaces the alternative whose position matches the tag found. Each
  // alternative needs a RecordSpec with kTag.
  std::variant<ChannelKey, GroupUpdate, CallOffer, CallAnswer, CallEnd> value;
  bool operator==(const Control&) const = default;
};

// Makes Control a tagged record: it is written as one object whose "type" member names the
// alternative, for example {"type":"call_end","call_id":"c1","reason":"busy"}, and may also be
// read from an array whose first value is the tag.
template <>
struct TaggedSpec<Control> {
  static constexpr std::string_view kName = "Control";
};
// No kArrayMinimum: in the array form every field of an alternative must be given, and a value
// beyond the last field is refused.
template <>
struct RecordSpec<Control::ChannelKey> {
  static constexpr std::string_view kName = "Control::ChannelKey";
  // Tags are matched in list order and the first equal one wins, so each tag must differ from the
  // others.
  static constexpr std::string_view kTag = "channel_key";
  static constexpr auto kFields = std::tuple{
      required_field("group", &Control::ChannelKey::group),
      required_field("epoch", &Control::ChannelKey::epoch),
      required_field("suite", &Control::ChannelKey::suite),
      required_field("seed", &Control::ChannelKey::seed)};
};
template <>
struct RecordSpec<Control::GroupUpdate> {
  static constexpr std::string_view kName = "Control::GroupUpdate";
  static constexpr std::string_view kTag = "group_update";
  static constexpr auto kFields = std::tuple{required_field("summary", &Control::GroupUpdate::summary)};
};
template <>
struct RecordSpec<Control::CallOffer> {
  static constexpr std::string_view kName = "Control::CallOffer";
  static constexpr std::string_view kTag = "call_offer";
  // All four keys are required in the object form; a missing secret fails the whole Control, not
  // just this field.
  static constexpr auto kFields = std::tuple{
      required_field("call_id", &Control::CallOffer::call_id),
      required_field("sdp", &Control::CallOffer::sdp),
      required_field("video", &Control::CallOffer::video),
      required_field("secret", &Control::CallOffer::secret)};
};
template <>
struct RecordSpec<Control::CallAnswer> {
  static constexpr std::string_view kName = "Control::CallAnswer";
  static constexpr std::string_view kTag = "call_answer";
  static constexpr auto kFields = std::tuple{
      required_field("call_id", &Control::CallAnswer::call_id),
      required_field("sdp", &Control::CallAnswer::sdp),
      required_field("secret", &Control::CallAnswer::secret)};
};
template <>
struct RecordSpec<Control::CallEnd> {
  static constexpr std::string_view kName = "Control::CallEnd";
  static constexpr std::string_view kTag = "call_end";
  static constexpr auto kFields = std::tuple{required_field("call_id", &Control::CallEnd::call_id),
                                             required_field("reason", &Control::CallEnd::reason)};
};

}  // namespace vova::client
