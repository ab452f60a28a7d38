// The two kinds of prekey, shared by the signed public record and the kept secret half.
#pragma once

#include <cstdint>

namespace vova::client {

inline constexpr uint8_t kOneTimePrekey = 1;
inline constexpr uint8_t kSignedPrekey = 2;

}  // namespace vova::client
