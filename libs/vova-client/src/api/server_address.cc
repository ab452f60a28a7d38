#include "vova/client/api/server_address.h"

#include <array>

namespace vova::client {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A ":port" is allowed after the host, but only digits: "localhost:x@remote" would make
// "localhost:x" the user part and "remote" the host.
bool is_port_then_end(std::string_view rest) {
  size_t digits = 0;
  while (digits < rest.size() && is_digit(rest[digits])) ++digits;
  if (digits == 0 || digits > 5) return false;
  return digits == rest.size() || rest[digits] == '/';
}

}  // namespace

bool is_loopback_http(std::string_view address) {
  constexpr std::string_view kScheme = "http://";
  if (!address.starts_with(kScheme)) return false;
  address.remove_prefix(kScheme.size());
  for (std::string_view host : std::array<std::string_view, 2>{"127.0.0.1", "localhost"}) {
    if (!address.starts_with(host)) continue;
    std::string_view rest = address.substr(host.size());
    if (rest.empty() || rest.front() == '/') return true;
    if (rest.front() == ':') return is_port_then_end(rest.substr(1));
    return false;
  }
  return false;
}

std::string_view without_trailing_slashes(std::string_view address) {
  while (!address.empty() && address.back() == '/') address.remove_suffix(1);
  return address;
}

}  // namespace vova::client
