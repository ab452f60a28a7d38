#include "vova/client/api/path_segment.h"

namespace vova::client {
namespace {

bool is_unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == '_' || c == '~';
}

void append_escaped(std::string& out, unsigned char byte) {
  constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 0xf];
}

}  // namespace

std::string path_segment(std::string_view id) {
  std::string out;
  bool dots_only = id == "." || id == "..";
  for (char c : id) {
    if (is_unreserved(c) && !dots_only) {
      out += c;
    } else {
      append_escaped(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

}  // namespace vova::client
