// Semantic versions ("MAJOR.MINOR.PATCH", an optional "-pre.release" and "+build"), read
// strictly and ordered by precedence: the build part is ignored, a pre-release comes
// before its release.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vova::desktop {

struct SemanticVersion {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers, empty for a release

  std::strong_ordering operator<=>(const SemanticVersion& other) const;
  bool operator==(const SemanticVersion& other) const { return (*this <=> other) == 0; }
};

// None for any text that is not a semantic version (leading zeros, empty identifiers,
// characters outside [0-9A-Za-z-], numbers beyond 64 bits).
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace vova::desktop
