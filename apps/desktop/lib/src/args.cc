/*
 * Reads typed members from the JSON arguments the page sends with a command. Required texts fail
 * with "missing field <key>" whether the member is absent or of another type; optional readers
 * give nullopt, an empty list or false instead. wipe_texts overwrites every string in a value in
 * place, whatever its nesting.
 */
#include "vova/desktop/args.h"

#include "vova/crypto/secure.h"

namespace vova::desktop {
namespace {

// Arguments that are not an object, such as an array or null, are treated as having no members.
const Json* member(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

}  // namespace

std::expected<std::string, std::string> arg_str(const Json& args, std::string_view key) {
  const Json* v = member(args, key);
  // A member of the wrong type, such as a number, null or an array, is reported just like an
  // absent one.
  if (v == nullptr || !v->is_string()) {
    return std::unexpected("missing field " + std::string(key));
  }
  return v->get<std::string>();
}

std::expected<std::string, std::string> arg_path(const Json& args, std::string_view key) {
  auto path = arg_str(args, key);
  // A path with an embedded NUL would be cut short by any call that takes a C string, so it is
  // refused; errors from arg_str pass through unchanged.
  if (path && path->find('\0') != std::string::npos) {
    return std::unexpected("invalid " + std::string(key) + ": it contains a NUL character");
  }
  return path;
}

std::expected<client::SecretText, std::string> arg_secret(const Json& args, std::string_view key) {
  const Json* v = member(args, key);
  if (v == nullptr || !v->is_string()) {
    return std::unexpected("missing field " + std::string(key));
  }
  // Reading by reference hands the text to secret_text without an extra std::string copy of the
  // secret.
  return client::secret_text(v->get_ref<const std::string&>());
}

// Walks with a stack of its own: the value comes from the page, and an array nested a
// million deep must not exhaust the thread's stack.
void wipe_texts(Json& value) {
  std::vector<Json*> pending{&value};
  while (!pending.empty()) {
    Json* next = pending.back();
    pending.pop_back();
    if (next->is_string()) {
      auto& text = next->get_ref<std::string&>();
      // The whole capacity is wiped, not just the current size, so bytes left past the end by
      // earlier edits are cleared too.
      secure_wipe(text.data(), text.capacity());
      text.clear();
    } else if (next->is_structured()) {
      // Children of objects and arrays are queued; numbers, booleans and null are left as they
      // are.
      for (Json& inner : *next) pending.push_back(&inner);
    }
  }
}

std::vector<std::string> arg_list(const Json& args, std::string_view key) {
  std::vector<std::string> out;
  const Json* v = member(args, key);
  // An absent or non-array member gives an empty list, and non-string elements are skipped: ["a",
  // 1, "b", null] gives ["a", "b"].
  if (v == nullptr || !v->is_array()) return out;
  for (const Json& element : *v) {
    if (element.is_string()) out.push_back(element.get<std::string>());
  }
  return out;
}

std::optional<std::string> arg_opt_str(const Json& args, std::string_view key) {
  const Json* v = member(args, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

bool arg_bool(const Json& args, std::string_view key) {
  const Json* v = member(args, key);
  // Only a JSON true counts: the string "true", the number 1 and an absent member all give false.
  return v != nullptr && v->is_boolean() && v->get<bool>();
}

}  // namespace vova::desktop
