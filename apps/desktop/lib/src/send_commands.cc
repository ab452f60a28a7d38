// The send command: a message with optional files and policy, to a contact list or into a
// conversation.
#include <limits>

#include "command_groups.h"
#include "send_request.h"
#include "vova/client/api/unix_time.h"
#include "vova/client/vault/seal_file.h"
#include "vova/crypto/suite.h"
#include "vova/desktop/args.h"
#include "vova/desktop/user_error_text.h"

namespace vova::desktop {
namespace {

// A JSON integer above 0; a fraction, a negative number or 0 is none.
std::optional<uint64_t> positive_integer(const Json& args, std::string_view key) {
  // Anything but an object, a missing key, or a value that is not a positive JSON integer gives
  // none; a fraction such as 2.5 or a string such as "30" is neither unsigned nor integer and
  // falls through to the end.
  if (!args.is_object()) return std::nullopt;
  auto found = args.find(key);
  if (found == args.end()) return std::nullopt;
  // A non-negative integer reads as unsigned, so 0 lands here and is turned into none.
  if (found->is_number_unsigned()) {
    const auto value = found->get<uint64_t>();
    return value > 0 ? std::optional(value) : std::nullopt;
  }
  // A value built from a signed type stays signed even when positive, as 30 does in the tests;
  // only those above 0 are kept, so -5 gives none.
  if (found->is_number_integer() && found->get<int64_t>() > 0) {
    return static_cast<uint64_t>(found->get<int64_t>());
  }
  return std::nullopt;
}

CommandResult send(client::Client& client, const Json& args) {
  // This one clock reading is the now that send_request adds expire_in to.
  auto request = send_request(args, client.state(), static_cast<int64_t>(client::unix_now()));
  // A bad argument is answered before anything is sent; its error is already a command result.
  if (!request) return request.error();
  auto sent = client::send_message(client, *request);
  if (!sent) return command_error(user_error_text(sent.error()));
  // The reply carries the conversation and the message id, both taken from the sent message's
  // body.
  return Json{{"conv", sent->body.conv}, {"id", sent->body.id}};
}

}  // namespace

std::expected<client::OutgoingMessage, CommandResult> send_request(const Json& args,
                                                                   const client::State& state,
                                                                   int64_t now) {
  client::OutgoingMessage message;
  // Each path string from files is moved into the message; the tests expect a files value that is
  // a lone string rather than a list to give no files.
  for (std::string& path : arg_list(args, "files")) message.files.emplace_back(std::move(path));
  message.to = arg_list(args, "to");
  message.text = arg_opt_str(args, "text");
  // Text that is all blank counts as no text; any other text is kept as typed, surrounding spaces
  // included.
  if (message.text && client::is_blank_text(*message.text)) message.text.reset();
  client::SendOptions& options = message.options;
  // The account's default suite is the level unless a level argument names another one; a name
  // that parses to no suite stops the request with "unknown level".
  options.level = client::default_file_suite(state);
  if (auto level = arg_opt_str(args, "level")) {
    auto suite = parse_security_level(*level);
    if (!suite) return std::unexpected(command_error("unknown level"));
    options.level = *suite;
  }
  // The tests expect 1 to read as false here, so only a JSON true sets this and the other flags
  // below.
  options.read_once = arg_bool(args, "read_once");
  // The sum is checked: a peer-sized delay must not wrap around into the past.
  if (auto expire_in = positive_integer(args, "expire_in");
      expire_in && *expire_in <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    // Worked case: now 1'700'000'000 plus 30 gives 1'700'000'030. A value above the int64 range
    // fails the check above and leaves no deletion time, while int64 max itself passes that check
    // and then overflows here into the refusal.
    int64_t at = 0;
    if (__builtin_add_overflow(now, static_cast<int64_t>(*expire_in), &at)) {
      return std::unexpected(command_error(user_error_text(
          client::ClientError::invalid_input(std::string(client::kDeletionTimeRefusal)))));
    }
    options.expires_at = at;
  }
  // As with expire_in, 0, a fraction or a non-number leaves this unset.
  options.expire_after_read_secs = positive_integer(args, "expire_after_read");
  options.no_forward = arg_bool(args, "no_forward");
  options.no_copy = arg_bool(args, "no_copy");
  options.screen_protect = arg_bool(args, "screen_protect");
  options.brinted = arg_bool(args, "brinted");
  message.conv = arg_opt_str(args, "conv");
  return message;
}

void add_send_commands(CommandSet& set) { set.account_commands["send"] = send; }

}  // namespace vova::desktop
