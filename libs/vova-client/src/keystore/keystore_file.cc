/*
 * Reads and writes a KeystoreFile as JSON. Reading goes through the generic record reader with the
 * field table below; writing builds the text by hand in one fixed layout, which the golden-file
 * test compares byte for byte.
 */
#include <array>

#include "vova/client/state/json_codec.h"
#include "vova/client/keystore/keystore.h"

namespace vova::client {

template <>
struct RecordSpec<KeystoreFile> {
  static constexpr std::string_view kName = "KeystoreFile";
  static constexpr size_t kArrayMinimum = 7;
  // A missing version, protector or secrets makes reading fail, reported by open_keystore as a
  // format error; defaulted fields may be absent or null and come back empty, so a missing salt or
  // params reaches the unlock checks and gives locked instead.
  static constexpr auto kFields = std::tuple{
      required_field("version", &KeystoreFile::version),
      required_field("protector", &KeystoreFile::protector),
      defaulted_field("salt", &KeystoreFile::salt),
      defaulted_field("params", &KeystoreFile::params),
      defaulted_field("wrapped_dmk", &KeystoreFile::wrapped_dmk),
      defaulted_field("keychain_account", &KeystoreFile::keychain_account),
      required_field("secrets", &KeystoreFile::secrets)};
};

namespace {

// Writes the string with JSON quoting and escaping, or null when there is none.
std::string json_text(const std::optional<std::string>& text) {
  std::string out;
  JsonWriter w(out);
  if (text) w.string(*text);
  else w.null();
  return out;
}

// Params go one number per line, four spaces in, with the closing bracket two spaces in: {8, 1, 1}
// becomes "[\n    8,\n    1,\n    1\n  ]", and absent params become null.
std::string params_text(const std::optional<std::array<uint32_t, 3>>& params) {
  if (!params) return "null";
  std::string out = "[\n";
  for (size_t i = 0; i < params->size(); ++i) {
    out += "    " + std::to_string((*params)[i]) + (i + 1 < params->size() ? ",\n" : "\n");
  }
  return out + "  ]";
}

}  // namespace

std::string keystore_file_text(const KeystoreFile& file) {
  // The fields are written in this fixed order, the order of the reader's table.
  const std::pair<std::string_view, std::string> fields[] = {
      {"version", std::to_string(file.version)},
      {"protector", json_text(file.protector)},
      {"salt", json_text(file.salt)},
      {"params", params_text(file.params)},
      {"wrapped_dmk", json_text(file.wrapped_dmk)},
      {"keychain_account", json_text(file.keychain_account)},
      {"secrets", json_text(file.secrets)},
  };
  std::string out = "{";
  for (const auto& [name, value] : fields) {
    // Only the first field follows the brace with no comma; out is then exactly "{", so size 1
    // marks it.
    out += out.size() == 1 ? "\n  " : ",\n  ";
    JsonWriter(out).string(name);
    out += ": " + value;
  }
  // The text ends at the closing brace, with no newline after it.
  return out + "\n}";
}

JsonResult<KeystoreFile> read_keystore_file(std::string_view text) {
  return read_json_document<KeystoreFile>(text);
}

}  // namespace vova::client
