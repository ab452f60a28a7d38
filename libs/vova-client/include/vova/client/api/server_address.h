// The rules for the server address an account keeps: its base form and when plain HTTP is
// allowed.
#pragma once

#include <string_view>

namespace vova::client {

// True when the address names this machine over plain HTTP: the scheme is exactly "http"
// in lower case and the host is exactly "127.0.0.1" or "localhost", followed by the end, a
// "/", or a ":" with a port of 1 to 5 digits and then the end or a "/". Anything else,
// "http://localhost.example", "HTTP://127.0.0.1", "http://localhost:1@remote/" or a host
// written another way, is not, so the session token never travels in clear elsewhere.
bool is_loopback_http(std::string_view address);

// The address without any trailing "/"; an address of slashes only becomes empty.
std::string_view without_trailing_slashes(std::string_view address);

}  // namespace vova::client
