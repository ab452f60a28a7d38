/*
 * Decodes UTF-8 by hand for two purposes: replacing ill-formed sequences with U+FFFD, and full
 * lower-casing with the final-sigma rule. decode_at is the one validity check both paths share.
 * unicode_lower first turns the whole text into scalars so the sigma test can look in both
 * directions, then maps each scalar through kLowerMappings by binary search. The cased and
 * case-ignorable sets come from the included table as ranges, which must be sorted and must not
 * overlap for in_ranges to work.
 */
#include "common/unicode_text.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vova::client {
namespace {

// One row of the lower-case table. Rows must be sorted by from, because unicode_lower searches
// them with lower_bound.
struct LowerMapping {
  uint32_t from;
  uint32_t to;
  uint32_t second;  // 0 when the lower-case form is one scalar
};

// An inclusive range of scalars, from first to last.
struct ScalarRange {
  uint32_t first;
  uint32_t last;
};

#include "common/lower_case_table.inc"

constexpr uint32_t kCapitalSigma = 0x03A3;
constexpr uint32_t kFinalSigma = 0x03C2;

struct Scalar {
  uint32_t value;
  size_t length;  // bytes taken from the text
};

// The scalar that starts at `pos`, or nothing for an ill-formed sequence (Unicode's table
// of well-formed UTF-8: no overlong forms, surrogates or values above U+10FFFF).
std::optional<Scalar> decode_at(std::string_view text, size_t pos) {
  // Reads byte i of the sequence at pos. Bytes after the first are read only once the length check
  // has passed.
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[pos + i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) return Scalar{lead, 1};
  size_t length;
  uint32_t value;
  uint8_t low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F;
    // Under E0, a second byte below A0 would be an overlong three-byte form, such as E0 80 80 for
    // U+0000.
    if (lead == 0xE0) low = 0xA0;
    // Under ED, second bytes A0 to BF would encode the surrogates U+D800 to U+DFFF.
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07;
    // Under F0, a second byte below 90 would be an overlong four-byte form.
    if (lead == 0xF0) low = 0x90;
    // Under F4, a second byte above 8F would give a value past U+10FFFF.
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Bytes 80 to C1 and F5 to FF never start a sequence: they are continuation bytes, overlong
    // two-byte leads, or leads for values that are too high.
    return std::nullopt;
  }
  // A sequence cut off by the end of the text is ill-formed.
  if (pos + length > text.size()) return std::nullopt;
  for (size_t i = 1; i < length; ++i) {
    const uint8_t b = byte(i);
    // Only the second byte has the tighter bounds; the later bytes only need to be continuation
    // bytes.
    if (i == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80) return std::nullopt;
    // For C3 A9, value starts at 0x03 and becomes 0x03 << 6 | 0x29 = 0xE9.
    value = value << 6 | (b & 0x3F);
  }
  return Scalar{value, length};
}

// Encodes a scalar in its shortest form. U+FFFD becomes EF BF BD.
void append_utf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | c >> 6));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | c >> 12));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | c >> 18));
    out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool in_ranges(std::span<const ScalarRange> ranges, uint32_t c) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                             [](uint32_t value, const ScalarRange& r) { return value < r.first; });
  // upper_bound finds the first range that starts after c, so c is inside only if the range before
  // it reaches c. With ranges 10-20 and 30-40, c = 25 lands before 30-40, and 25 > 20, so the
  // answer is false.
  return it != ranges.begin() && c <= std::prev(it)->last;
}

bool is_cased(uint32_t c) { return in_ranges(kCasedRanges, c); }
bool is_case_ignorable(uint32_t c) { return in_ranges(kCaseIgnorableRanges, c); }

// The scalars of the text, ill-formed bytes as values past U+10FFFF (neither cased nor
// case-ignorable).
std::vector<Scalar> scalars_of(std::string_view text) {
  std::vector<Scalar> out;
  for (size_t pos = 0; pos < text.size();) {
    auto scalar = decode_at(text, pos);
    out.push_back(scalar.value_or(Scalar{0x110000u + static_cast<uint8_t>(text[pos]), 1}));
    // An ill-formed byte takes one position, so a later valid sequence is still found and decoded.
    pos += out.back().length;
  }
  return out;
}

// A capital sigma ends a word when a cased letter comes before it and none after it,
// case-ignorable characters skipped both ways.
bool ends_word(const std::vector<Scalar>& scalars, size_t i) {
  size_t j = i;
  while (j > 0 && is_case_ignorable(scalars[j - 1].value)) --j;
  if (j == 0 || !is_cased(scalars[j - 1].value)) return false;
  for (size_t k = i + 1; k < scalars.size(); ++k) {
    // The first scalar after the sigma that is not case-ignorable decides. A cased one means the
    // word goes on.
    if (!is_case_ignorable(scalars[k].value)) return !is_cased(scalars[k].value);
  }
  // Reaching the end of the text with only case-ignorables after the sigma counts as the end of
  // the word.
  return true;
}

}  // namespace

// Each byte that starts no well-formed sequence becomes its own U+FFFD, so the cut sequence E2 82
// yields two replacements.
std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t pos = 0; pos < bytes.size();) {
    if (auto scalar = decode_at(bytes, pos)) {
      out.append(bytes.substr(pos, scalar->length));
      pos += scalar->length;
    } else {
      append_utf8(out, 0xFFFD);
      ++pos;
    }
  }
  return out;
}

std::string unicode_lower(std::string_view text) {
  const std::vector<Scalar> scalars = scalars_of(text);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  // pos tracks the byte offset of scalar i, so ill-formed bytes can be copied straight from the
  // text.
  for (size_t i = 0; i < scalars.size(); pos += scalars[i].length, ++i) {
    const uint32_t c = scalars[i].value;
    if (c > 0x10FFFF) {
      out.push_back(text[pos]);
      continue;
    }
    // This check must come before the table lookup, which would give the ordinary small sigma.
    if (c == kCapitalSigma && ends_word(scalars, i)) {
      append_utf8(out, kFinalSigma);
      continue;
    }
    const auto* mapping = std::lower_bound(
        std::begin(kLowerMappings), std::end(kLowerMappings), c,
        [](const LowerMapping& m, uint32_t value) { return m.from < value; });
    // A scalar with no row in the table is copied as it is.
    if (mapping == std::end(kLowerMappings) || mapping->from != c) {
      append_utf8(out, c);
      continue;
    }
    append_utf8(out, mapping->to);
    // second is set only for two-scalar mappings; U+0130 becomes i followed by U+0307.
    if (mapping->second != 0) append_utf8(out, mapping->second);
  }
  return out;
}

}  // namespace vova::client
