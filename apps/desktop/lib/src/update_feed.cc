/*
 * Reads an update feed, which is a JSON body, and decides whether it offers something newer than
 * the running version. The result is an error text, an empty optional when nothing newer is
 * offered, or an UpdateOffer. The version comes from "version", or from "name" when there is no
 * "version" key, and is compared by semantic version precedence. The url and signature come from
 * the platform's entry under "platforms" when that member exists, and from the top level
 * otherwise. Notes and date always come from the top level. to_json turns an offer into the object
 * handed to the page.
 */
#include "vova/desktop/update_feed.h"

#include "vova/desktop/semantic_version.h"

namespace vova::desktop {
namespace {

// A text member, or "" when it is absent; an error when it is there but not text.
std::expected<std::string, std::string> optional_text(const Json& object, const char* key) {
  auto found = object.find(key);
  // An absent member and a null member both read as empty text, so a null "version" goes on to
  // fail the semantic version check rather than the text check.
  if (found == object.end() || found->is_null()) return std::string();
  if (!found->is_string()) return std::unexpected(std::string("update feed: \"") + key + "\" is not text");
  return found->get<std::string>();
}

}  // namespace

Json UpdateOffer::to_json(std::string_view current_version) const {
  Json out = {{"version", version}, {"currentVersion", current_version}};
  // Empty notes or date become JSON null, not "", so the page can tell that they are absent.
  out["body"] = notes.empty() ? Json() : Json(notes);
  out["date"] = pub_date.empty() ? Json() : Json(pub_date);
  return out;
}

std::expected<std::optional<UpdateOffer>, std::string> read_update_feed(
    std::string_view body, std::string_view current_version) {
  // With exceptions off, malformed text such as "<html>" parses to a discarded value, which is not
  // an object, so it is caught by the next line.
  const Json feed = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!feed.is_object()) return std::unexpected("update feed is not a JSON object");

  UpdateOffer offer;
  // "name" is read only when the "version" key is absent altogether; a null or empty "version"
  // still wins and then fails parsing.
  auto version = optional_text(feed, feed.contains("version") ? "version" : "name");
  if (!version) return std::unexpected(version.error());
  offer.version = std::move(*version);
  auto offered = parse_semantic_version(offer.version);
  if (!offered) return std::unexpected("update feed: the version is not a semantic version");
  auto current = parse_semantic_version(current_version);
  if (!current) return std::unexpected("the running version is not a semantic version");
  // An equal or older offer returns here, before any package lookup, so an old feed with an empty
  // "platforms" is not an error. Against 0.1.4, "0.1.4-rc.1" ranks lower and "0.1.4+7" ranks
  // equal, so both return here.
  if (*offered <= *current) return std::nullopt;

  const Json* package = &feed;
  if (auto platforms = feed.find("platforms"); platforms != feed.end()) {
    if (!platforms->is_object()) return std::unexpected("update feed: \"platforms\" is not an object");
    auto entry = platforms->find(kUpdatePlatform);
    // Once "platforms" exists, a missing or non-object entry is an error; the top-level url and
    // signature are not used as a fallback.
    if (entry == platforms->end() || !entry->is_object()) {
      return std::unexpected("update feed has no package for " + std::string(kUpdatePlatform));
    }
    package = &*entry;
  }
  // Both members must be non-empty text, and url is checked first, so a package lacking both
  // reports "url".
  for (auto [key, field] : {std::pair{"url", &offer.url}, std::pair{"signature", &offer.signature}}) {
    auto value = optional_text(*package, key);
    if (!value) return std::unexpected(value.error());
    if (value->empty()) return std::unexpected(std::string("update feed: the package has no \"") + key + "\"");
    *field = std::move(*value);
  }
  // These stay optional and are read from the feed itself even when the package came from a
  // platform entry.
  for (auto [key, field] : {std::pair{"notes", &offer.notes}, std::pair{"pub_date", &offer.pub_date}}) {
    auto value = optional_text(feed, key);
    if (!value) return std::unexpected(value.error());
    *field = std::move(*value);
  }
  return offer;
}

}  // namespace vova::desktop
