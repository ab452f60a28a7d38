// Prekeys: a device uploads signed prekeys of the suites its certificate holds, each one
// verified against that certificate's key of the prekey's suite, and asks how many it
// still has per suite.
#include "service_state.h"
#include "vova/client/common/base64.h"

namespace vova::test_server {
namespace {

// The limits the client batches by; one longer text may still come alone.
constexpr size_t kMaxTexts = 100;
// The limit counts the characters of the base64url texts, not the decoded bytes, and it is checked
// only after every text has been decoded and verified.
constexpr size_t kMaxChars = 1'000'000;

// Every text decoded and verified, or the refusal's text.
std::expected<std::vector<client::SignedPrekey>, std::string> verified_prekeys(
    const nlohmann::json& body, const client::DeviceCert& cert, int64_t now) {
  // A body that is not an object, or that lacks "prekeys", gets the same refusal as an empty list.
  auto list = body.is_object() ? body.find("prekeys") : body.end();
  if (list == body.end() || !list->is_array() || list->empty()) {
    return std::unexpected("prekeys must be a non-empty list");
  }
  // A list of 100 texts passes and 101 is refused before any text is decoded.
  if (list->size() > kMaxTexts) return std::unexpected("too many prekeys");
  size_t chars = 0;
  std::vector<client::SignedPrekey> prekeys;
  for (const auto& text : *list) {
    if (!text.is_string()) return std::unexpected("prekeys must be texts");
    chars += text.get_ref<const std::string&>().size();
    auto bytes = client::base64url_decode(text.get_ref<const std::string&>());
    if (!bytes) return std::unexpected("prekey is not base64url");
    auto prekey = client::SignedPrekey::decode(*bytes);
    if (!prekey) return std::unexpected("prekey refused: " + prekey.error().message());
    // The key set is chosen by the suite written inside each prekey, so one upload may mix suites.
    // A suite the certificate lacks refuses the whole upload.
    const client::SuiteKeySet* keys = cert.keys_for_suite(prekey->public_key.suite());
    if (keys == nullptr) return std::unexpected("no device key of the prekey's suite");
    // verify is given the certificate's device id and now(), which a test may have fixed through
    // fixed_now.
    if (auto valid = prekey->verify(keys->verifying_key, cert.device_id, now); !valid) {
      return std::unexpected("prekey refused: " + valid.error().message());
    }
    prekeys.push_back(std::move(*prekey));
  }
  // A single text may exceed kMaxChars. With two or more, two texts of 600,000 characters sum to
  // 1,200,000 and are refused. Since the caller stores nothing until this returns a list, a
  // refusal stores none of the texts.
  if (list->size() > 1 && chars > kMaxChars) return std::unexpected("prekey upload too large");
  return prekeys;
}

// A null map, for a suite the device never uploaded, gives zeros. A prekey whose expires equals
// now still counts, because only expires < now is skipped.
nlohmann::json counts_of(const std::map<uint64_t, client::SignedPrekey>* held, int64_t now) {
  int64_t one_time = 0;
  int64_t signed_prekeys = 0;
  if (held != nullptr) {
    for (const auto& [id, prekey] : *held) {
      if (prekey.expires < now) continue;
      (prekey.kind == client::kSignedPrekey ? signed_prekeys : one_time) += 1;
    }
  }
  return {{"one_time", one_time}, {"signed", signed_prekeys}};
}

}  // namespace

void add_prekey_routes(ServiceState& state) {
  // The reply is keyed by suite number as text, for example
  // {"suites":{"1":{"one_time":3,"signed":1}}}. When a test sets forced_prekey_counts, that JSON
  // is sent in its place unchanged.
  state.server.route("GET", "/api/v1/prekeys/count", [&state](const auto& req, auto& res) {
    std::lock_guard lock(state.mutex);
    const client::DeviceCert* cert = nullptr;
    if (state.authorized_account(req, res, &cert) == nullptr) return;
    if (state.forced_prekey_counts) return reply_json(res, 200, *state.forced_prekey_counts);
    // operator[] creates an empty per-suite map for a device that has none. prekeys_doc writes no
    // row for an empty map.
    const auto& by_suite = state.prekeys[cert->device_id];
    nlohmann::json suites = nlohmann::json::object();
    // Only suites in the current certificate are reported, so prekeys held under any other suite
    // are left out.
    for (const client::SuiteKeySet* keys : cert->key_sets()) {
      auto held = by_suite.find(keys->suite());
      suites[std::to_string(keys->suite())] =
          counts_of(held == by_suite.end() ? nullptr : &held->second, state.now());
    }
    reply_json(res, 200, {{"suites", suites}});
  });

  state.server.route("POST", "/api/v1/prekeys", [&state](const auto& req, auto& res) {
    std::lock_guard lock(state.mutex);
    const client::DeviceCert* cert = nullptr;
    if (state.authorized_account(req, res, &cert) == nullptr) return;
    auto body = json_body(req, res);
    if (!body) return;
    auto prekeys = verified_prekeys(*body, *cert, state.now());
    if (!prekeys) return reply_error(res, 400, prekeys.error());
    auto& by_suite = state.prekeys[cert->device_id];
    for (client::SignedPrekey& prekey : *prekeys) {
      // insert_or_assign means that uploading a prekey id again in the same suite replaces the
      // earlier prekey instead of adding a second one.
      by_suite[prekey.public_key.suite()].insert_or_assign(prekey.prekey_id, std::move(prekey));
    }
    // The change is noted per device, so the next save rewrites the device's whole prekeys row.
    state.changed(StatePart::kPrekeys, cert->device_id);
    reply_json(res, 200, nlohmann::json::object());
  });
}

}  // namespace vova::test_server
