// Suite numbers and the accepted-suites list.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "vova/crypto/error.h"

namespace vova {

using SuiteId = uint16_t;

inline constexpr SuiteId kSuiteBase = 1;
inline constexpr SuiteId kSuiteStrong = 2;
inline constexpr SuiteId kSuiteUltra = 3;

using AcceptedSuites = std::vector<SuiteId>;

// "base", "strong", "ultra", or "unknown" for any other number.
std::string_view suite_level_name(SuiteId suite);

// The suite's own name ("VOVA-HYB1", ...), or "unknown".
std::string_view suite_name(SuiteId suite);

// Matches a level name typed by the user, ASCII case-insensitively and nothing else.
CryptoResult<SuiteId> parse_security_level(std::string_view text);

CryptoResult<SuiteId> check_suite_allowed(const AcceptedSuites& accepted, uint16_t suite);

AcceptedSuites supported_suites();

}  // namespace vova
