// The payload of the app command `vova`: reads `cmd` and `args` and words the argument
// failures the way the page sees them for every app command.
#pragma once

#include <string>
#include <string_view>

#include "vova/desktop/command_result.h"

namespace vova::desktop {

struct VovaCall {
  std::string cmd;
  Json args;  // any JSON value, null included, handed on unchanged
};

// `payload` is the JSON text the page sent. Keys beside "cmd" and "args" are ignored.
std::expected<VovaCall, std::string> read_vova_call(std::string_view payload);

// Error text for an app command argument that is present but of the wrong type.
std::string invalid_type_text(std::string_view command, std::string_view key, const Json& value,
                              std::string_view expected);

// Error text for an app command argument that is absent.
std::string missing_key_text(std::string_view command, std::string_view key);

}  // namespace vova::desktop
