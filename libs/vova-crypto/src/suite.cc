/*
 * Maps suite numbers to their short level names and display names, parses a level name typed by a
 * user into a suite, and checks a received suite number against an accepted list. Only suites 1 to
 * 3 are known; everything else names as "unknown" and is refused.
 */
#include "vova/crypto/suite.h"

#include <string>

namespace vova {

std::string_view suite_level_name(SuiteId suite) {
  switch (suite) {
    case kSuiteBase: return "base";
    case kSuiteStrong: return "strong";
    case kSuiteUltra: return "ultra";
    default: return "unknown";
  }
}

std::string_view suite_name(SuiteId suite) {
  switch (suite) {
    case kSuiteBase: return "VOVA-HYB1";
    case kSuiteStrong: return "VOZERO-STRONG";
    case kSuiteUltra: return "VOZERO-ULTRA";
    default: return "unknown";
  }
}

CryptoResult<SuiteId> parse_security_level(std::string_view text) {
  // Only ASCII capitals are folded; any other byte (white space, non-ASCII letters) must
  // match exactly, so " base" or "ultra strong" are refused.
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // After folding, "Ultra_Strong" becomes "ultra_strong" and maps to suite 3.
  if (lowered == "base" || lowered == "standard") return kSuiteBase;
  if (lowered == "strong") return kSuiteStrong;
  if (lowered == "ultra" || lowered == "ultra-strong" || lowered == "ultra_strong") {
    return kSuiteUltra;
  }
  // Text names no suite number, so the error reports suite 0.
  return std::unexpected(CryptoError::unsupported_suite(0));
}

CryptoResult<SuiteId> check_suite_allowed(const AcceptedSuites& accepted, uint16_t suite) {
  // Numbers outside 1 to 3 are refused even when the accepted list contains them, so a list
  // holding 0 or 4 cannot enable those suites.
  if (suite < kSuiteBase || suite > kSuiteUltra) {
    return std::unexpected(CryptoError::unsupported_suite(suite));
  }
  // Duplicates in the list are harmless, and an empty list refuses every suite.
  for (SuiteId s : accepted) {
    if (s == suite) return suite;
  }
  return std::unexpected(CryptoError::unsupported_suite(suite));
}

AcceptedSuites supported_suites() { return {kSuiteBase, kSuiteStrong, kSuiteUltra}; }

}  // namespace vova
