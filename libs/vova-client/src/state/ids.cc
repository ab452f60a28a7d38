/*
 * Derives identifiers by hashing inputs under a fixed label, then passing the first 16 bytes of
 * the Digest48 through lower_hex. Conversation ids come from a list of account ids, and group ids
 * from a creator and a nonce, each under its own label.
 */
#include "vova/client/state/ids.h"

#include <algorithm>

#include "identity/hex_text.h"
#include "vova/crypto/hash.h"

namespace vova::client {
namespace {

std::string hex_prefix16(const Digest48& digest) { return lower_hex(ByteView(digest).first(16)); }

}  // namespace

std::string conversation_id(std::vector<std::string> account_ids) {
  // Sorting and then dropping adjacent duplicates makes the id depend only on the set of accounts,
  // so {"b","a","a"} and {"a","b"} hash alike.
  std::sort(account_ids.begin(), account_ids.end());
  account_ids.erase(std::unique(account_ids.begin(), account_ids.end()), account_ids.end());
  std::vector<ByteView> parts;
  parts.reserve(account_ids.size());
  for (const auto& id : account_ids) parts.push_back(as_bytes(id));
  return hex_prefix16(labelled_hash("vova/v1/conv", std::span<const ByteView>(parts)));
}

std::string group_id(std::string_view creator, std::string_view nonce) {
  return hex_prefix16(labelled_hash("vova/v1/group-id", {as_bytes(creator), as_bytes(nonce)}));
}

}  // namespace vova::client
