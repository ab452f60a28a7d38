// The shell's content security policy for the page. The web view's scheme handler cannot
// send response headers, so the policy travels in the served HTML as a meta element,
// beside the page's own policy; the browser enforces both.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vova::desktop {

// `script_digests` are appended to script-src; `server_origin` is the one remote origin
// the page may connect to.
std::string shell_content_policy(std::string_view server_origin,
                                 std::span<const std::string_view> script_digests);

// `html` with a Content-Security-Policy meta element carrying `policy` as the first
// element of its head, so that it governs everything the document loads. A document
// without a head element gets the element in front of everything.
std::string with_policy_meta(std::string_view html, std::string_view policy);

}  // namespace vova::desktop
