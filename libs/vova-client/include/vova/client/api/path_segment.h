// Ids placed into request paths.
#pragma once

#include <string>
#include <string_view>

namespace vova::client {

// `id` as one path segment: the unreserved characters (letters, digits, "-", ".", "_",
// "~") stay as they are, so a canonical UUID passes unchanged, and every other byte
// becomes "%XX" with capital hex digits, so an id can neither add segments nor a query.
// The segments "." and ".." are written as "%2E" and "%2E%2E": taken as they are they would
// step through the path to another endpoint.
std::string path_segment(std::string_view id);

}  // namespace vova::client
