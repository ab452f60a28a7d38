#include "identity/unicode_trim.h"


#include <cstdint>

namespace vova::client {
namespace {

bool is_white_space(uint32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
         c == 0x205f || c == 0x3000;
}

// Length of the UTF-8 sequence a lead byte starts; 1 for a stray byte.
size_t sequence_length(uint8_t lead) {
  if (lead < 0xc0) return 1;
  if (lead < 0xe0) return 2;
  if (lead < 0xf0) return 3;
  return 4;
}

// The scalar at `pos`, or a value that is no white space when the bytes are not a whole
// sequence.
uint32_t scalar_at(std::string_view text, size_t pos, size_t len) {
  if (pos + len > text.size()) return 0xffffffff;
  uint32_t c = static_cast<uint8_t>(text[pos]);
  if (len == 1) return c;
  c &= 0xff >> (len + 1);
  for (size_t i = 1; i < len; ++i) c = c << 6 | (static_cast<uint8_t>(text[pos + i]) & 0x3f);
  return c;
}


}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    const size_t len = sequence_length(static_cast<uint8_t>(text[begin]));
    if (!is_white_space(scalar_at(text, begin, len))) break;
    begin += len;
  }
  return trim_unicode_space_end(text.substr(begin));
}

std::string_view trim_unicode_space_end(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    size_t start = end - 1;
    while (start > 0 && (static_cast<uint8_t>(text[start]) & 0xc0) == 0x80) --start;
    if (!is_white_space(scalar_at(text, start, end - start))) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view first_scalars(std::string_view text, size_t limit) {
  size_t pos = 0;
  for (size_t n = 0; n < limit && pos < text.size(); ++n) {
    pos += sequence_length(static_cast<uint8_t>(text[pos]));
  }
  return text.substr(0, std::min(pos, text.size()));
}

}  // namespace vova::client
