// The outcome of one inner command: a JSON value for the page, or the text it shows.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace vova::desktop {

using Json = nlohmann::json;
using CommandResult = std::expected<Json, std::string>;

// Receives the outcome of a command exactly once, on whichever thread finished it.
using ReplyFn = std::move_only_function<void(CommandResult)>;

inline CommandResult command_error(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace vova::desktop
