/*
 * Builds an ApiClient by first creating its ApiTransport for the server address and options,
 * passing any transport error through unchanged.
 */
#include "vova/client/api_client.h"

namespace vova::client {

ClientResult<ApiClient> ApiClient::create(std::string_view server_address,
                                          const TransportOptions& options) {
  auto transport = ApiTransport::create(server_address, options);
  if (!transport) return std::unexpected(transport.error());
  return ApiClient(std::move(*transport));
}

}  // namespace vova::client
