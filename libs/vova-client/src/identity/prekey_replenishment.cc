/*
 * Tops up this device's prekeys on the server. replenish_prekeys_at opens a session, reads the
 * server's counts, and reads the clock once. For each held suite, top_up_suite makes one-time
 * prekeys when fewer than the threshold remain and a signed prekey when none is held or the last
 * is too old, appending each upload text to one shared list. Expired secrets are then dropped. The
 * keystore and state are saved before anything is uploaded, so every key sent already has its
 * secret on disk. Texts go in POST batches sized by prekey_batch_sizes.
 */
#include "identity/prekey_replenishment.h"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include "identity/hex_text.h"
#include "identity/prekey_retention.h"
#include "vova/client/common/base64.h"
#include "vova/client/keystore/device_keys.h"
#include "vova/client/identity/signed_prekey.h"
#include "vova/client/api/unix_time.h"
#include "vova/crypto/kem.h"

namespace vova::client {
namespace {

// A member that is no integer, or one beyond 64 signed bits, counts as 0.
int64_t count_member(const nlohmann::json& counts, const char* name) {
  // Any reply that is not an object, such as an array, reads as 0 for every member.
  if (!counts.is_object()) return 0;
  auto found = counts.find(name);
  if (found == counts.end()) return 0;
  // An unsigned value above the int64 maximum, such as 9223372036854775808, gives 0 rather than
  // wrapping to a negative count.
  if (found->is_number_unsigned()) {
    const uint64_t value = found->get<uint64_t>();
    return value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
               ? 0
               : static_cast<int64_t>(value);
  }
  // Floats (including 1e1), strings, booleans and null are not integers here, so they count as 0.
  return found->is_number_integer() ? found->get<int64_t>() : 0;
}

// One new prekey of `kind`: the id is used up before the key exists, so a failed attempt
// never hands the same id out twice.
ClientResult<void> make_prekey(Client& client, const HybridSigningKey& signing, SuiteId suite,
                               uint8_t kind, int64_t now, std::vector<std::string>& uploads) {
  // The counter is advanced even if generation, signing or encoding fails below, so a later
  // attempt takes the next id.
  const uint64_t prekey_id = client.state().next_prekey_id++;
  auto secret = HybridKemSecretKey::generate(suite);
  if (!secret) return std::unexpected(secret.error());
  HybridKemPublicKey public_key = secret->public_key();
  // The lower-hex fingerprint is the key of the kept secret in the prekeys map. It is taken before
  // public_key is moved into the record.
  std::string entry = lower_hex(public_key.fingerprint());
  const int64_t lifetime = kind == kSignedPrekey ? kSignedPrekeyLifetime : kOneTimePrekeyLifetime;
  // The expiry is now plus the kind's lifetime: a signed prekey gets kSignedPrekeyLifetime, a
  // one-time prekey kOneTimePrekeyLifetime.
  auto record = SignedPrekey::create(signing, kind, client.state().device_id, prekey_id,
                                     now + lifetime, std::move(public_key));
  if (!record) return std::unexpected(record.error());
  auto encoded = record->encode();
  if (!encoded) return std::unexpected(IdentityError(encoded.error()));
  // The secret is kept only once the record has encoded. The same fingerprint would replace the
  // earlier entry.
  client.secrets().prekeys.insert_or_assign(
      std::move(entry),
      PrekeySecret(kind, suite, prekey_id, base64url_encode_secret(secret->to_bytes()), now));
  uploads.push_back(base64url_encode(*encoded));
  return {};
}

// When this device made its last signed prekey of the suite; 0 when it never did.
int64_t last_signed_prekey(const State& state, SuiteId suite) {
  // The base suite keeps its time in its own field; every other suite uses the per-suite map.
  if (suite == kSuiteBase) return state.spk_created;
  auto found = state.spk_created_by_suite.find(suite);
  return found == state.spk_created_by_suite.end() ? 0 : found->second;
}

void set_last_signed_prekey(State& state, SuiteId suite, int64_t when) {
  if (suite == kSuiteBase) {
    state.spk_created = when;
  } else {
    state.spk_created_by_suite.insert_or_assign(suite, when);
  }
}

// The new prekeys of one suite, their upload texts appended in the order made.
ClientResult<void> top_up_suite(Client& client, SuiteId suite, const PrekeyCounts& held,
                                int64_t now, std::vector<std::string>& uploads) {
  // Without the suite's device keys nothing is made for it, and the whole top-up fails.
  auto keys = device_keys_for_suite(client.secrets(), suite);
  if (!keys) return std::unexpected(keys.error());
  const OneTimePrekeyLevel level = one_time_prekey_level(suite);
  // The comparison is strict: a suite holding exactly its threshold makes nothing.
  if (held.one_time < level.threshold) {
    // Counts start at the held number, so 19 held with a target of 50 makes 31. Because the count
    // is clamped to 0 through the target, the loop is bounded.
    for (int64_t made = held.one_time; made < level.target; ++made) {
      auto one = make_prekey(client, keys->signing, suite, kOneTimePrekey, now, uploads);
      if (!one) return one;
    }
  }
  // Written as a subtraction from now, which cannot overflow, so that a last time far in
  // the past or the future is compared as the signed difference it stands for.
  const int64_t last = last_signed_prekey(client.state(), suite);
  // With the base renewal of 604800, a prekey exactly that old is kept, and one second older is
  // renewed. A time in the future is never renewed unless the server holds none.
  if (held.signed_prekeys == 0 || last < now - kSignedPrekeyRenewal) {
    auto renewed = make_prekey(client, keys->signing, suite, kSignedPrekey, now, uploads);
    if (!renewed) return renewed;
    // The time is recorded only after the new signed prekey exists.
    set_last_signed_prekey(client.state(), suite, now);
  }
  return {};
}

}  // namespace

OneTimePrekeyLevel one_time_prekey_level(SuiteId suite) {
  // The pairs are {threshold, target}. The default covers the base suite and any suite not listed.
  switch (suite) {
    case kSuiteStrong:
      return {8, 20};
    case kSuiteUltra:
      return {4, 10};
    default:
      return {20, 50};
  }
}

PrekeyCounts read_prekey_counts(const nlohmann::json& reply, SuiteId suite) {
  const nlohmann::json* source = &reply;
  if (reply.is_object()) {
    auto suites = reply.find("suites");
    if (suites != reply.end() && suites->is_object()) {
      // A member that is present but not an object still becomes the source, and then every count
      // reads as 0. Only a missing member or null falls back to the reply's own counts.
      auto entry = suites->find(std::to_string(suite));
      if (entry != suites->end() && !entry->is_null()) source = &*entry;
    }
  }
  const int64_t target = one_time_prekey_level(suite).target;
  return {std::clamp<int64_t>(count_member(*source, "one_time"), 0, target),
          std::clamp<int64_t>(count_member(*source, "signed"), 0, 1)};
}

std::vector<size_t> prekey_batch_sizes(std::span<const std::string> texts) {
  std::vector<size_t> sizes;
  size_t count = 0;
  size_t chars = 0;
  for (const std::string& text : texts) {
    // The count > 0 guard puts each batch's first text in unconditionally, so a text over the
    // character limit travels alone. Two texts of 500000 characters and then one of 1 character
    // give {2, 1}, since 1000001 exceeds the limit.
    if (count > 0 &&
        (count >= kMaxPrekeysPerUpload || chars + text.size() > kMaxPrekeyCharsPerUpload)) {
      sizes.push_back(count);
      count = 0;
      chars = 0;
    }
    ++count;
    chars += text.size();
  }
  if (count > 0) sizes.push_back(count);
  return sizes;
}

ClientResult<void> replenish_prekeys_at(Client& client, const std::function<int64_t()>& clock) {
  if (auto session = client.ensure_session(); !session) return session;
  auto counts = client.api().get_json("/prekeys/count");
  if (!counts) return std::unexpected(counts.error());
  // The time is read after the count request, so a slow reply does not age the expiries.
  const int64_t now = clock();

  // The size before the top-up lets the run see whether pruning alone changed the secrets.
  const size_t held_before = client.secrets().prekeys.size();
  std::vector<std::string> uploads;
  for (SuiteId suite : held_suites(client.secrets())) {
    auto topped_up = top_up_suite(client, suite, read_prekey_counts(*counts, suite), now, uploads);
    // A failure in a later suite returns before anything is saved or uploaded, even though earlier
    // suites' secrets and ids have already changed in memory.
    if (!topped_up) return topped_up;
  }
  std::erase_if(client.secrets().prekeys, [now](const auto& entry) {
    // The comparison is strict, so a secret exactly one lifetime old stays.
    return entry.second.kind == kSignedPrekey && entry.second.created < now - kSignedPrekeyLifetime;
  });
  prune_one_time_prekeys(client.secrets().prekeys, now);
  // Nothing made and nothing dropped: a top-up that finds enough keys writes nothing.
  if (uploads.empty() && client.secrets().prekeys.size() == held_before) return {};

  // Saving comes before the upload. If saving fails, the server receives nothing.
  if (auto saved = save_keystore(client); !saved) return saved;
  if (auto saved = save_state(client); !saved) return saved;

  // The batch sizes add up to uploads.size(), so the iterator moves every text exactly once, in
  // the order made.
  auto next = uploads.begin();
  for (size_t size : prekey_batch_sizes(uploads)) {
    nlohmann::json batch = nlohmann::json::array();
    for (size_t i = 0; i < size; ++i) batch.push_back(std::move(*next++));
    auto sent = client.api().post_json("/prekeys", {{"prekeys", std::move(batch)}});
    // A failed batch stops the run. Earlier batches stay sent, and the secrets of all keys are
    // already saved.
    if (!sent) return std::unexpected(sent.error());
  }
  return {};
}

ClientResult<void> Client::replenish_prekeys() {
  // The public entry point uses the wall clock in Unix seconds.
  return replenish_prekeys_at(*this, [] { return static_cast<int64_t>(unix_now()); });
}

}  // namespace vova::client
