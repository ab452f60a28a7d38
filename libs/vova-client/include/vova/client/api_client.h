// ApiClient: the unlocked account's way to the server. It owns the transport (the API
// client with the session token, and the client for blob addresses) built for the
// server address the account keeps; requests are added on top of it.
#pragma once

#include <string_view>

#include "vova/client/api_transport.h"
#include "vova/client/client_error.h"

namespace vova::client {

class ApiClient {
 public:
  // No request is made and no token is held. Network with the HTTP client's text when a
  // client cannot be set up; an unusable address shows only at the first request.
  static ClientResult<ApiClient> create(std::string_view server_address,
                                        const TransportOptions& options = {});

  ApiTransport& transport() { return transport_; }
  const ApiTransport& transport() const { return transport_; }

 private:
  explicit ApiClient(ApiTransport transport) : transport_(std::move(transport)) {}

  ApiTransport transport_;
};

}  // namespace vova::client
