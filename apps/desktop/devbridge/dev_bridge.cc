/*
 * Turns a parsed HTTP request into a command call and turns the reply back into an HTTP answer.
 * handle() checks the request in a fixed order: host, origin, path, preflight, method, token, then
 * the cost of the body. Only after these pass does it parse the body, wipe it, pass the arguments
 * to dispatch_command and wait on a promise for the reply. Every answer goes through for_origin,
 * including refusal() for requests turned away before their body is read. Errors are JSON objects
 * with one "error" string.
 */
#include "dev_bridge.h"

#include <future>

#include "json_cost.h"
#include "vova/crypto/secure.h"
#include "vova/desktop/dispatcher.h"

namespace vova::desktop {
namespace {

constexpr std::string_view kRpcPrefix = "/rpc/";

// Far above what any command takes: its arguments are an object of a few fields, lists of
// names and texts.
constexpr JsonCostLimits kArgumentLimits{.values = 65'536, .depth = 64};

std::string header(const HttpRequest& r, const std::string& name) {
  auto it = r.headers.find(name);
  // A missing header gives an empty string. No host matches it, and the origin check treats it as
  // no origin at all.
  return it == r.headers.end() ? std::string() : it->second;
}

HttpResponse json_reply(int status, const Json& body) {
  HttpResponse out;
  out.status = status;
  out.headers["content-type"] = "application/json";
  // The output is compact, and invalid UTF-8 in the body is replaced instead of making dump throw.
  out.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  return out;
}

HttpResponse error_reply(int status, const std::string& text) {
  return json_reply(status, Json{{"error", text}});
}

}  // namespace

DevBridge::DevBridge(AppState& state, std::string token, std::string page_origin, int port)
    : state_(state),
      token_(std::move(token)),
      page_origin_(std::move(page_origin)),
      loopback_host_("127.0.0.1:" + std::to_string(port)),
      localhost_host_("localhost:" + std::to_string(port)) {}

bool DevBridge::host_allowed(const HttpRequest& request) const {
  const std::string host = header(request, "host");
  return host == loopback_host_ || host == localhost_host_;
}

bool DevBridge::token_matches(const HttpRequest& request) const {
  const std::string auth = header(request, "authorization");
  const std::string_view prefix = "Bearer ";
  // Only the exact "Bearer " prefix passes, with that case and one space; a bare token is refused.
  if (!auth.starts_with(prefix)) return false;
  std::string_view given = std::string_view(auth).substr(prefix.size());
  // Compares the given text with token_ through ct_equal. The tests' longer and shorter tokens
  // differ in length and must fail as well.
  return ct_equal(std::span(reinterpret_cast<const uint8_t*>(given.data()), given.size()),
                  std::span(reinterpret_cast<const uint8_t*>(token_.data()), token_.size()));
}

HttpResponse DevBridge::handle(HttpRequest& request) {
  // The body holds what the command's arguments hold (a passphrase, a recovery code), which
  // the dispatcher wipes from the arguments once the command has read them.
  const auto wipe_body = [&request] { secure_wipe(request.body.data(), request.body.size()); };
  const std::string origin = header(request, "origin");
  // Every branch returns from this lambda, so the wipe and for_origin below run whatever the
  // outcome.
  HttpResponse out = [&] {
    if (!host_allowed(request)) return error_reply(421, "wrong host");
    // An absent Origin passes; the tests' request without one gets 200. Any present value other
    // than page_origin_ is refused, "null" included.
    if (!origin.empty() && origin != page_origin_) return error_reply(403, "origin not allowed");
    if (!request.path.starts_with(kRpcPrefix)) return error_reply(404, "not found");
    // Answered before the method and token checks, because a preflight carries no Authorization
    // header. Requiring the token here would block every cross-origin POST.
    if (request.method == "OPTIONS") {
      HttpResponse preflight;
      preflight.status = 204;
      preflight.headers["access-control-allow-methods"] = "POST";
      preflight.headers["access-control-allow-headers"] = "content-type, authorization";
      preflight.headers["access-control-max-age"] = "600";
      return preflight;
    }
    if (request.method != "POST") return error_reply(405, "method not allowed");
    if (!token_matches(request)) return error_reply(401, "unauthorized");
    // Measures the body against the limits before parsing, so a deeply nested or very large body
    // is never built into a Json tree.
    switch (json_cost(request.body, kArgumentLimits)) {
      case JsonCost::kWithin:
        break;
      case JsonCost::kNotJson:
        return error_reply(400, "the body is not JSON");
      case JsonCost::kTooCostly:
        return error_reply(413, "the arguments are too many or too deep");
    }
    // With exceptions off, a parse failure yields a discarded value instead of throwing.
    Json args = Json::parse(request.body, nullptr, /*allow_exceptions=*/false);
    wipe_body();
    if (args.is_discarded()) return error_reply(400, "the body is not JSON");

    // get() blocks until the callback calls set_value, so handle returns only with the command's
    // result; done lives in this frame, which the callback captures by reference.
    std::promise<CommandResult> done;
    auto reply = done.get_future();
    dispatch_command(state_, request.path.substr(kRpcPrefix.size()), std::move(args),
                     [&done](CommandResult r) { done.set_value(std::move(r)); });
    CommandResult result = reply.get();
    // A failed command still answers, as a 500 whose text is the command's error.
    return result ? json_reply(200, *result) : error_reply(500, result.error());
  }();
  // Covers every early return above, including refusals before the body was parsed; zeroing an
  // already wiped body changes nothing.
  wipe_body();
  return for_origin(request, std::move(out));
}

HttpResponse DevBridge::refusal(const HttpRequest& request, int status,
                                const std::string& text) const {
  return for_origin(request, error_reply(status, text));
}

HttpResponse DevBridge::for_origin(const HttpRequest& request, HttpResponse out) const {
  const std::string origin = header(request, "origin");
  // Only an exact match gets the allow-origin header, and Vary: Origin keeps a cache from reusing
  // this answer for another origin.
  if (!origin.empty() && origin == page_origin_) {
    out.headers["access-control-allow-origin"] = page_origin_;
    out.headers["vary"] = "Origin";
  }
  return out;
}

}  // namespace vova::desktop
