/*
 * Builds the Content-Security-Policy for the desktop shell and puts it into an HTML page as a meta
 * element. The policy lets scripts run from the page's own origin and from each given digest, and
 * allows connections only to that origin and server_origin. The meta goes right after the first
 * opening head tag, or at the very start of the page when there is none.
 */
#include "vova/desktop/content_policy.h"

namespace vova::desktop {
namespace {

// Attribute values of the meta element: the policy holds single quotes and never a
// double quote, but it is escaped all the same.
std::string attribute_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string shell_content_policy(std::string_view server_origin,
                                 std::span<const std::string_view> script_digests) {
  // Digests are added as given, with one space before each; with no digests the value is just
  // 'self'.
  std::string scripts = "'self'";
  for (std::string_view d : script_digests) {
    scripts += ' ';
    scripts += d;
  }
  return "default-src 'self'; script-src " + scripts +
         "; worker-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
         "media-src 'self' mediastream: blob:; connect-src 'self' " +
         std::string(server_origin);
}

std::string with_policy_meta(std::string_view html, std::string_view policy) {
  std::string meta = R"(<meta http-equiv="Content-Security-Policy" content=")" +
                     attribute_escape(policy) + "\">";
  // at stays 0 when no head tag or no closing '>' is found, so the meta is put first in the page.
  size_t at = 0;
  size_t head = html.find("<head");
  if (head != std::string_view::npos) {
    size_t close = html.find('>', head);
    if (close != std::string_view::npos) at = close + 1;
  }
  std::string out;
  out.reserve(html.size() + meta.size());
  out.append(html.substr(0, at));
  out.append(meta);
  out.append(html.substr(at));
  return out;
}

}  // namespace vova::desktop
