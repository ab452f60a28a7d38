#include <array>

#include "vova/client/json_codec.h"
#include "vova/client/keystore.h"

namespace vova::client {

// The Argon2id parameters: exactly three numbers.
template <typename T, size_t N>
struct Codec<std::array<T, N>> {
  static JsonStatus read(JsonReader& r, std::array<T, N>& out) {
    static const std::string kExpected = "an array of length " + std::to_string(N);
    return json_detail::read_compound(r, false, true, kExpected, [&](bool) -> JsonStatus {
      bool first = true;
      for (size_t index = 0;; ++index) {
        auto more = r.array_has_next(first);
        if (!more) return std::unexpected(more.error());
        if (!*more) {
          if (index == N) return {};
          return std::unexpected(json_detail::unplaced(invalid_length_message(index, kExpected)));
        }
        if (index == N) {
          return std::unexpected(json_detail::unplaced(invalid_length_message(N + 1, kExpected)));
        }
        if (auto ok = Codec<T>::read(r, out[index]); !ok) return ok;
      }
    });
  }
};

template <>
struct RecordSpec<KeystoreFile> {
  static constexpr std::string_view kName = "KeystoreFile";
  static constexpr size_t kArrayMinimum = 7;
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

void compact_value(std::string& out, const std::optional<std::string>& text) {
  JsonWriter w(out);
  if (text) w.string(*text);
  else w.null();
}

}  // namespace

std::string keystore_file_text(const KeystoreFile& file) {
  std::string out = "{\n";
  auto field = [&](std::string_view name) {
    out += "  ";
    JsonWriter(out).string(name);
    out += ": ";
  };
  field("version");
  out += std::to_string(file.version);
  out += ",\n";
  field("protector");
  compact_value(out, file.protector);
  out += ",\n";
  field("salt");
  compact_value(out, file.salt);
  out += ",\n";
  field("params");
  if (file.params) {
    out += "[\n";
    for (size_t i = 0; i < 3; ++i) {
      out += "    " + std::to_string((*file.params)[i]);
      out += i < 2 ? ",\n" : "\n";
    }
    out += "  ]";
  } else {
    out += "null";
  }
  out += ",\n";
  field("wrapped_dmk");
  compact_value(out, file.wrapped_dmk);
  out += ",\n";
  field("keychain_account");
  compact_value(out, file.keychain_account);
  out += ",\n";
  field("secrets");
  compact_value(out, file.secrets);
  out += "\n}";
  return out;
}

JsonResult<KeystoreFile> read_keystore_file(std::string_view text) {
  return read_json_document<KeystoreFile>(text);
}

}  // namespace vova::client
