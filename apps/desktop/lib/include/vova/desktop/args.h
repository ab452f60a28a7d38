// Readers for the members of a command's argument value. When the value is not a JSON
// object every member counts as absent.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vova/client/state/secret_text.h"
#include "vova/desktop/command_result.h"

namespace vova::desktop {

// A required text: the member's text, or "missing field {key}" when it is absent or not a
// JSON string.
std::expected<std::string, std::string> arg_str(const Json& args, std::string_view key);

// arg_str for a file path: a text holding a NUL is refused ("invalid {key}: it contains a
// NUL character"), since the file system would cut the path there and write elsewhere.
std::expected<std::string, std::string> arg_path(const Json& args, std::string_view key);

// arg_str for a passphrase, a password or a recovery code: the copy is wiped when dropped.
std::expected<client::SecretText, std::string> arg_secret(const Json& args, std::string_view key);

// Overwrites every text inside `value` (members and elements at any depth) with zeros, for
// arguments that carried secrets once the command is done with them.
void wipe_texts(Json& value);

// A list of texts: the string elements of a JSON array in order, others skipped; empty
// when the member is absent or not an array.
std::vector<std::string> arg_list(const Json& args, std::string_view key);

// An optional text: present only when the member is a JSON string.
std::optional<std::string> arg_opt_str(const Json& args, std::string_view key);

// True only for the JSON value true.
bool arg_bool(const Json& args, std::string_view key);

}  // namespace vova::desktop
