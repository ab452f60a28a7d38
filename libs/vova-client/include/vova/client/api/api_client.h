// ApiClient: the unlocked account's way to the server. It owns the transport (the API
// client with the session token, and the client for blob addresses) built for the
// server address the account keeps, and gives its replies as client errors.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "vova/client/api/api_transport.h"
#include "vova/client/keystore/client_error.h"
#include "vova/client/state/json_error.h"
#include "vova/client/identity/log_entry.h"
#include "vova/client/api/vault_object.h"

namespace vova::client {

// The signed entries of an identity-log reply, base64url-decoded but not decoded as
// entries: Network "bad log" or "bad entry" as for ApiClient::fetch_identity_log.
ClientResult<std::vector<Bytes>> identity_log_reply_entries(const nlohmann::json& reply);

class ApiClient {
 public:
  // No request is made and no token is held. Network with the HTTP client's text when a
  // client cannot be set up; an unusable address shows only at the first request.
  static ClientResult<ApiClient> create(std::string_view server_address,
                                        const TransportOptions& options = {});

  ApiTransport& transport() { return transport_; }
  const ApiTransport& transport() const { return transport_; }

  std::string url(std::string_view path) const { return transport_.url(path); }
  void set_token(std::optional<std::string_view> token) { transport_.set_token(token); }
  bool has_token() const { return transport_.has_token(); }

  // One request each, never repeated and never preceded by a login: operations that need
  // a session run Client::ensure_session first. A 401 comes back as a server error.
  ClientResult<nlohmann::json> get_json(std::string_view path);
  ClientResult<nlohmann::json> post_json(std::string_view path, const nlohmann::json& body);
  ClientResult<nlohmann::json> put_json(std::string_view path, const nlohmann::json& body);
  ClientResult<nlohmann::json> delete_json(std::string_view path);

  // GET of the cloud vault's object list ("/vault"), decoded straight from the reply.
  ClientResult<std::vector<VaultObject>> get_typed(std::string_view path) {
    return get_list(path, read_vault_object_list);
  }

  // GET of a reply that a record reader decodes straight from the body. A non-2xx reply
  // is a server error as for get_json; a body the reader refuses is a network error
  // naming the address (the reader's own text stays inside).
  template <typename Reader>
  auto get_list(std::string_view path, Reader read)
      -> ClientResult<typename std::invoke_result_t<Reader, std::string_view>::value_type> {
    auto body = get_body(path);
    if (!body) return std::unexpected(body.error());
    auto list = read(*body);
    if (!list) return std::unexpected(undecodable_reply(path));
    return std::move(*list);
  }

  // Identity logs. The fetched log is decoded but not verified: every reader replays it
  // itself. A reply without an "entries" array is Network "bad log", an element that is
  // no base64url text Network "bad entry", an entry that does not decode Identity.
  ClientResult<IdentityLog> fetch_identity_log(std::string_view account_id);
  // The same reply with its entries left undecoded, for a reader that decodes only the
  // entries it has not verified before.
  ClientResult<std::vector<Bytes>> fetch_identity_log_entries(std::string_view account_id);
  // Appends signed entries to the log of the account whose session this is.
  ClientResult<void> post_identity_log(std::span<const Bytes> entries);

 private:
  explicit ApiClient(ApiTransport transport) : transport_(std::move(transport)) {}

  // The body of a 2xx reply to GET, unjudged.
  ClientResult<std::string> get_body(std::string_view path);
  ClientError undecodable_reply(std::string_view path) const;

  ApiTransport transport_;
};

}  // namespace vova::client
