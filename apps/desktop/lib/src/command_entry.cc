/*
 * Reads the payload of the "vova" IPC command into a command name and its arguments, and words
 * argument errors the way the page's errors are worded. Every text starts with a prefix naming the
 * key and the command, followed by either a missing-key phrase or an invalid-type phrase that
 * describes the offending JSON value. read_vova_call checks, in order, that the payload parses,
 * that it is an object with cmd, that cmd is a string and that args is present.
 */
#include "vova/desktop/command_entry.h"

#include <cstdio>
#include <cstdlib>

namespace vova::desktop {
namespace {

// Shortest text that reads back as the same number, with ".0" on whole numbers.
std::string float_text(double d) {
  char buf[32];
  // The loop tries 1 to 17 significant digits; 17 round-trips any finite double. For 1.5,
  // precision 1 gives "2", which does not read back, and precision 2 gives "1.5", which does.
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, d);
    if (std::strtod(buf, nullptr) == d) break;
  }
  std::string s = buf;
  // 5.0 prints as "5" and becomes "5.0". The letter e covers exponent forms, and i and n cover inf
  // and nan.
  if (s.find_first_of(".ein") == std::string::npos) s += ".0";
  return s;
}

std::string backticked(std::string_view s) {
  std::string out(1, '`');
  out.append(s);
  out.push_back('`');
  return out;
}

// Names the JSON value the way the page's argument errors do.
std::string describe(const Json& v) {
  // nlohmann stores 5 as unsigned and -2 as signed; both are described as "integer".
  switch (v.type()) {
    case Json::value_t::null: return "unit value";
    case Json::value_t::boolean: return "boolean " + backticked(v.get<bool>() ? "true" : "false");
    case Json::value_t::number_integer: return "integer " + backticked(std::to_string(v.get<int64_t>()));
    case Json::value_t::number_unsigned: return "integer " + backticked(std::to_string(v.get<uint64_t>()));
    case Json::value_t::number_float: return "floating point " + backticked(float_text(v.get<double>()));
    // dump() quotes and escapes the string, for example string "yes".
    case Json::value_t::string: return "string " + v.dump();
    case Json::value_t::array: return "sequence";
    // Objects, along with any remaining types, are described as "map".
    default: return "map";
  }
}

// For example, the key cmd and the command vova give "invalid args `cmd` for command `vova`: ".
std::string prefix(std::string_view command, std::string_view key) {
  return "invalid args " + backticked(key) + " for command " + backticked(command) + ": ";
}

}  // namespace

std::string missing_key_text(std::string_view command, std::string_view key) {
  return prefix(command, key) + "command " + std::string(command) + " missing required key " +
         std::string(key);
}

std::string invalid_type_text(std::string_view command, std::string_view key, const Json& value,
                              std::string_view expected) {
  return prefix(command, key) + "invalid type: " + describe(value) + ", expected " +
         std::string(expected);
}

std::expected<VovaCall, std::string> read_vova_call(std::string_view payload) {
  // The non-throwing parse returns a discarded value for text that is not JSON.
  Json doc = Json::parse(payload, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) {
    return std::unexpected(
        "invalid args `cmd` for command `vova`: command vova expected a value for key cmd but "
        "the IPC call used a bytes payload");
  }
  // An array, or an object without cmd, is reported as a missing cmd.
  if (!doc.is_object() || !doc.contains("cmd")) return std::unexpected(missing_key_text("vova", "cmd"));
  Json& cmd = doc["cmd"];
  if (!cmd.is_string()) return std::unexpected(invalid_type_text("vova", "cmd", cmd, "a string"));
  // args of any type, null included, is accepted; only its absence is refused. Extra keys are
  // ignored.
  if (!doc.contains("args")) return std::unexpected(missing_key_text("vova", "args"));
  return VovaCall{cmd.get<std::string>(), std::move(doc["args"])};
}

}  // namespace vova::desktop
