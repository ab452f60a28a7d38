/*
 * Fetches and posts an account's identity log over the JSON API, with each entry carried as
 * base64url text in an "entries" array. Fetching runs in two stages. identity_log_reply_entries
 * checks the reply's shape and turns the texts into raw bytes. fetch_identity_log then hands those
 * bytes to decode_log_entries, so a caller can take either raw entries or a parsed log. Posting
 * does the reverse, encoding each entry to text and ignoring the reply body.
 */
#include "vova/client/api/api_client.h"
#include "vova/client/common/base64.h"
#include "vova/client/api/path_segment.h"

namespace vova::client {

ClientResult<std::vector<Bytes>> identity_log_reply_entries(const nlohmann::json& reply) {
  // A reply that is not an object becomes a network error with the undecodable fault, not an
  // identity error; the tests expect the text "network: bad log".
  if (!reply.is_object()) return std::unexpected(ClientError::network("bad log", ReplyFault::kUndecodable));
  auto list = reply.find("entries");
  if (list == reply.end() || !list->is_array()) {
    return std::unexpected(ClientError::network("bad log", ReplyFault::kUndecodable));
  }
  std::vector<Bytes> entries;
  entries.reserve(list->size());
  for (const nlohmann::json& element : *list) {
    // One non-string or undecodable element fails the whole reply, so no partial list is returned.
    // An empty array gives an empty vector.
    if (!element.is_string()) return std::unexpected(ClientError::network("bad entry", ReplyFault::kUndecodable));
    auto entry = base64url_decode(element.get_ref<const std::string&>());
    if (!entry) return std::unexpected(ClientError::network("bad entry", ReplyFault::kUndecodable));
    entries.push_back(std::move(*entry));
  }
  return entries;
}

ClientResult<std::vector<Bytes>> ApiClient::fetch_identity_log_entries(std::string_view account_id) {
  // path_segment keeps the id as one encoded segment, so "a/../b?c" is sent as a%2F..%2Fb%3Fc and
  // can neither climb the path nor start a query.
  auto reply = get_json("/accounts/" + path_segment(account_id) + "/identity-log");
  if (!reply) return std::unexpected(reply.error());
  return identity_log_reply_entries(*reply);
}

ClientResult<IdentityLog> ApiClient::fetch_identity_log(std::string_view account_id) {
  auto entries = fetch_identity_log_entries(account_id);
  if (!entries) return std::unexpected(entries.error());
  // Errors from here are identity errors, which tells a well-formed reply holding a bad entry
  // apart from a malformed reply.
  auto log = decode_log_entries(*entries);
  if (!log) return std::unexpected(log.error());
  return std::move(*log);
}

ClientResult<void> ApiClient::post_identity_log(std::span<const Bytes> entries) {
  nlohmann::json texts = nlohmann::json::array();
  for (const Bytes& entry : entries) texts.push_back(base64url_encode(entry));
  auto reply = post_json("/identity-log", nlohmann::json{{"entries", std::move(texts)}});
  if (!reply) return std::unexpected(reply.error());
  return {};
}

}  // namespace vova::client
