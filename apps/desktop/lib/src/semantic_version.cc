/*
 * Parses and orders semantic version strings. parse_semantic_version checks and drops build
 * metadata after '+', splits pre-release identifiers after the first '-', and needs a core of
 * exactly three numbers without leading zeros; "1.2.3-rc.1+build.5" gives 1, 2, 3 and pre-release
 * {"rc", "1"}. operator<=> compares the three numbers, then ranks a version without pre-release
 * above one with it, then compares pre-release identifiers in turn with compare_identifier.
 */
#include "vova/desktop/semantic_version.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace vova::desktop {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::optional<uint64_t> read_number(std::string_view s) {
  // "0" passes, "01" and empty or non-digit text do not.
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  uint64_t value = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  // from_chars reports result_out_of_range for a number above uint64_t's maximum, so such a value
  // fails instead of wrapping.
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// There is always at least one part: "" gives {""} and "a..b" an empty middle part, both of which
// the identifier checks refuse.
std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t end = s.find(separator, start);
    parts.push_back(s.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Numeric identifiers sort numerically and before alphanumeric ones, which sort as text.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_number = is_digits(a);
  const bool b_number = is_digits(b);
  if (a_number && b_number) {
    // Numbers without leading zeros compare by length, then digit by digit: "9" is below "10"
    // because it is shorter.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (a_number != b_number) return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
  // Byte-wise text comparison, so "Beta" sorts before "alpha".
  return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion& other) const {
  if (auto c = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch); c != 0) {
    return c;
  }
  // 1.0.0-alpha is below 1.0.0; with both lists empty the versions are equal.
  if (pre_release.empty() || other.pre_release.empty()) {
    return other.pre_release.size() == pre_release.size() ? std::strong_ordering::equal
           : pre_release.empty()                          ? std::strong_ordering::greater
                                                          : std::strong_ordering::less;
  }
  const size_t common = std::min(pre_release.size(), other.pre_release.size());
  for (size_t i = 0; i < common; ++i) {
    if (auto c = compare_identifier(pre_release[i], other.pre_release[i]); c != 0) return c;
  }
  // When all shared identifiers are equal, the shorter list comes first: "alpha" is below
  // "alpha.1".
  return pre_release.size() <=> other.pre_release.size();
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  // Build metadata is checked but not kept, so "1.0.0+a" and "1.0.0+b" parse to equal versions.
  if (const size_t plus = text.find('+'); plus != std::string_view::npos) {
    for (std::string_view part : split(text.substr(plus + 1), '.')) {
      if (!is_identifier(part)) return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  SemanticVersion version;
  // Only the first '-' separates; later ones stay in identifiers, so "1.0.0-x-y" has pre-release
  // {"x-y"}.
  if (const size_t dash = text.find('-'); dash != std::string_view::npos) {
    for (std::string_view part : split(text.substr(dash + 1), '.')) {
      // An all-digit identifier must have no leading zero: "01" is refused, while "0a" passes as
      // alphanumeric.
      if (!is_identifier(part) || (is_digits(part) && !read_number(part))) return std::nullopt;
      version.pre_release.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  const std::vector<std::string_view> core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = read_number(core[0]);
  auto minor = read_number(core[1]);
  auto patch = read_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

}  // namespace vova::desktop
