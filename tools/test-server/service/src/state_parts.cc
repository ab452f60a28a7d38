/*
 * Maps each persisted part of ServiceState to rows of JSON text keyed by part name and key, and
 * maps rows back into the state. kParts holds three functions for every part: one lists the part's
 * keys, one builds a row for a key from the current state, and one loads a row's document into the
 * state. kParts is indexed by StatePart. changed_rows turns noted keys into row texts, state_rows
 * produces every row, and load_state_rows reads rows in kParts order. That order means accounts
 * are loaded before the enrollments, recovery kits and vault entries that check for them. Each
 * loader checks its document and returns the first error as text.
 */
#include "state_parts.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <map>

#include "service_state.h"
#include "vova/client/common/base64.h"
#include "vova/crypto/hash.h"

namespace vova::test_server {
namespace {

using Result = std::expected<void, std::string>;
// The row under a key as the state now holds it: its document, or none when the state
// holds nothing there.
using Row = std::expected<std::optional<nlohmann::json>, std::string>;

// keys lists every key the part holds now. row returns no document for a key with nothing under
// it. load adds one row's document to the state, or returns an error text.
struct PartTable {
  StatePart part;
  const char* name;
  std::vector<std::string> (*keys)(const ServiceState& state);
  Row (*row)(const ServiceState& state, const std::string& key);
  Result (*load)(ServiceState& state, const std::string& key, const nlohmann::json& doc);
};

// The keys of a part the state keeps in a map by the key's text, and the row under a key,
// made by `Doc` from the value there.
template <auto Member>
std::vector<std::string> keys_of(const ServiceState& state) {
  // This serves any map member keyed by string, such as accounts or blobs, and gives the keys in
  // the map's sorted order.
  std::vector<std::string> keys;
  for (const auto& entry : state.*Member) keys.push_back(entry.first);
  return keys;
}

template <auto Member, auto Doc>
Row row_of(const ServiceState& state, const std::string& key) {
  // A key absent from the map gives no row, so a noted change for an erased entry becomes a change
  // with no text. Doc may return either a document or a Row, and both convert to Row.
  auto found = (state.*Member).find(key);
  if (found == (state.*Member).end()) return std::nullopt;
  return Doc(found->second);
}

// The number a row key or a blob part's number spells in decimal digits; none for any
// other text or one past 64 bits.
std::optional<uint64_t> decimal_number(std::string_view text) {
  uint64_t value = 0;
  // from_chars accepts no sign or leading blank, so "-1", "+1" and " 1" give none. Leading zeros
  // are allowed, so the padded key "000000000042" reads back as 42. A value above the 64-bit
  // maximum sets ec to result_out_of_range.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string padded_number(uint64_t number, int width) {
  char key[24];
  // The number is zero-padded to the given width, so 42 at width 12 gives "000000000042", and
  // equal-width keys sort as text in number order. The 24-character buffer holds the 20 digits of
  // the largest uint64_t plus the terminator.
  std::snprintf(key, sizeof key, "%0*llu", width, static_cast<unsigned long long>(number));
  return key;
}

std::unexpected<std::string> malformed(std::string_view what) {
  return std::unexpected("malformed " + std::string(what));
}

std::optional<int64_t> integer_member(const nlohmann::json& doc, const char* name) {
  auto found = doc.find(name);
  // Any JSON integer passes, while a float such as 1.5 is refused.
  if (found == doc.end() || !found->is_number_integer()) return std::nullopt;
  return found->get<int64_t>();
}

// A member that is a text or null; false when it is absent or of another type.
bool read_nullable_text(const nlohmann::json& doc, const char* name,
                        std::optional<std::string>& out) {
  auto found = doc.find(name);
  // An absent member returns false and leaves out unchanged.
  if (found == doc.end()) return false;
  if (found->is_null()) {
    out.reset();
    return true;
  }
  // A member of another type makes string_member give nullopt, so out is reset and the result is
  // false.
  out = string_member(doc, name);
  return out.has_value();
}

// A member that is one base64url text, decoded.
std::optional<Bytes> decode_text(const nlohmann::json& doc, const char* name) {
  auto text = string_member(doc, name);
  return text ? client::base64url_decode(*text) : std::nullopt;
}

// Accounts, by account id: the user name and the log as appended. Loading replays the log,
// so an account comes back only if its log still verifies from its genesis.
nlohmann::json account_doc(const ServiceAccount& account) {
  // The account id is the row key and is not repeated in the document. The verified state is not
  // saved, because it is rebuilt by replaying the entries.
  return {{"username", account.username},
          {"entries", base64url_texts(account.log)},
          {"password_salt", client::base64url_encode(account.password_salt)},
          {"password_digest", client::base64url_encode(account.password_digest)}};
}

Result load_account(ServiceState& state, const std::string& id, const nlohmann::json& doc) {
  auto username = string_member(doc, "username");
  auto entries = decode_texts(doc, "entries");
  auto salt = decode_text(doc, "password_salt");
  auto digest = decode_text(doc, "password_digest");
  // The digest must decode to exactly the 48 bytes of a Digest48 before it is copied into the
  // fixed array.
  if (!username || !entries || !salt || !digest || digest->size() != Digest48{}.size()) {
    return malformed("account");
  }
  ServiceAccount account;
  account.username = std::move(*username);
  account.password_salt = std::move(*salt);
  std::ranges::copy(*digest, account.password_digest.begin());
  // The whole stored log is replayed onto an empty account, so every account that loads has a log
  // that verifies from its genesis.
  if (auto refused = ServiceState::append_entries(account, *entries)) {
    return std::unexpected("log refused: " + *refused);
  }
  // The id comes from the replayed log and must equal the row key, so a log filed under another
  // account's key is refused.
  account.id = account.verified->account_id;
  if (account.id != id) return std::unexpected("log of another account");
  // emplace leaves in place any account already loaded under this id.
  state.accounts.emplace(id, std::move(account));
  return {};
}

// Prekeys, by device id: each as the device signed it. They were verified when uploaded.
// A device that holds none has no row.
Row prekeys_doc(const std::map<SuiteId, std::map<uint64_t, client::SignedPrekey>>& by_suite) {
  std::vector<Bytes> encoded;
  // Every suite is flattened into one list, and loading recovers each prekey's suite from its
  // public key. One failed encode fails the whole save.
  for (const auto& [suite, by_id] : by_suite) {
    for (const auto& [id, prekey] : by_id) {
      auto bytes = prekey.encode();
      if (!bytes) return std::unexpected("prekey not encoded: " + bytes.error().message());
      encoded.push_back(std::move(*bytes));
    }
  }
  // A device whose maps hold nothing, such as one the count route created, writes no row, so its
  // noted change carries no text.
  if (encoded.empty()) return std::nullopt;
  return nlohmann::json{{"prekeys", base64url_texts(encoded)}};
}

Result load_prekeys(ServiceState& state, const std::string& device_id, const nlohmann::json& doc) {
  auto encoded = decode_texts(doc, "prekeys");
  if (!encoded) return malformed("prekey list");
  auto& by_suite = state.prekeys[device_id];
  for (const Bytes& bytes : *encoded) {
    auto prekey = client::SignedPrekey::decode(bytes);
    if (!prekey) return std::unexpected("prekey refused: " + prekey.error().message());
    // Loading does not check signatures again. It only checks that each prekey names the device of
    // its row.
    if (prekey->device_id != device_id) return std::unexpected("prekey of another device");
    by_suite[prekey->public_key.suite()].insert_or_assign(prekey->prekey_id, std::move(*prekey));
  }
  return {};
}

// Enrollment requests, in the one row kEnrollmentsKey; none while there are none.
std::vector<std::string> enrollment_keys(const ServiceState&) { return {kEnrollmentsKey}; }

Row enrollments_row(const ServiceState& state, const std::string& key) {
  // All requests share the one key, and an empty list gives no row rather than an empty one.
  if (key != kEnrollmentsKey || state.enrollments.empty()) return std::nullopt;
  nlohmann::json list = nlohmann::json::array();
  for (const ServiceEnrollment& enrollment : state.enrollments) {
    // The row a manager device sees, with what it is not shown.
    nlohmann::json row = pending_row(enrollment);
    // Starting from pending_row keeps a single place for the shared fields. The flag a manager
    // sees is replaced by the nonce itself, and the fields a manager is not shown are added.
    row.erase("manager_nonce_set");
    row["manager_nonce"] = nullable_text(enrollment.manager_nonce);
    row["account_id"] = enrollment.account_id;
    row["poll_token"] = enrollment.poll_token;
    row["status"] = enrollment.status;
    row["provisioning"] = nullable_text(enrollment.provisioning);
    list.push_back(std::move(row));
  }
  return nlohmann::json{{"enrollments", std::move(list)}};
}

std::optional<ServiceEnrollment> read_enrollment(const nlohmann::json& doc) {
  ServiceEnrollment enrollment;
  EnrollmentRequest& r = enrollment.request;
  // All ten texts are required, and any missing or non-text member refuses the row.
  std::pair<const char*, std::string*> texts[] = {
      {"account_id", &enrollment.account_id}, {"id", &r.id}, {"device_id", &r.device_id},
      {"device_name", &r.device_name}, {"kind", &r.kind}, {"sig_pk", &r.sig_pk},
      {"kem_pk", &r.kem_pk}, {"commit", &r.commit}, {"poll_token", &enrollment.poll_token},
      {"status", &enrollment.status}};
  for (auto [name, out] : texts) {
    auto text = string_member(doc, name);
    if (!text) return std::nullopt;
    *out = std::move(*text);
  }
  auto suite = integer_member(doc, "suite");
  auto created_at = integer_member(doc, "created_at");
  // The suite is range-checked before the narrowing cast, so 2,147,483,648 is refused instead of
  // wrapping. The four nullable texts must each be present, either as a text or as null.
  if (!suite || *suite < std::numeric_limits<int32_t>::min() ||
      *suite > std::numeric_limits<int32_t>::max() || !created_at ||
      !read_nullable_text(doc, "extra_keys", r.extra_keys) ||
      !read_nullable_text(doc, "device_nonce", r.device_nonce) ||
      !read_nullable_text(doc, "manager_nonce", enrollment.manager_nonce) ||
      !read_nullable_text(doc, "provisioning", enrollment.provisioning)) {
    return std::nullopt;
  }
  r.suite = static_cast<int32_t>(*suite);
  enrollment.created_at = *created_at;
  return enrollment;
}

Result load_enrollments(ServiceState& state, const std::string& key, const nlohmann::json& doc) {
  auto list = doc.is_object() ? doc.find("enrollments") : doc.end();
  // The key must be kEnrollmentsKey, the only key that enrollments_row writes.
  if (key != kEnrollmentsKey || list == doc.end() || !list->is_array()) {
    return malformed("enrollment list");
  }
  for (const auto& row : *list) {
    auto enrollment = row.is_object() ? read_enrollment(row) : std::nullopt;
    if (!enrollment) return malformed("enrollment request");
    // This check depends on accounts being loaded earlier in kParts order.
    if (!state.accounts.contains(enrollment->account_id)) {
      return std::unexpected("enrollment request of an unknown account");
    }
    // Rows are appended in list order, which keeps the filing order.
    state.enrollments.push_back(std::move(*enrollment));
  }
  return {};
}

// Recovery kits, by user name: the account, the digest of the auth key and the sealed kit.
nlohmann::json recovery_kit_doc(const ServiceState::RecoveryKit& kit) {
  return {{"account_id", kit.account_id},
          {"auth_digest", client::base64url_encode(kit.auth_digest)},
          {"kit", kit.kit}};
}

Result load_recovery_kit(ServiceState& state, const std::string& username,
                         const nlohmann::json& doc) {
  auto account_id = string_member(doc, "account_id");
  auto digest = decode_text(doc, "auth_digest");
  auto kit = string_member(doc, "kit");
  if (!account_id || !digest || digest->size() != Digest48{}.size() || !kit) {
    return malformed("recovery kit");
  }
  // The kit's account must already be loaded, and the kit is filed under the row's user name as
  // stored.
  if (!state.accounts.contains(*account_id)) return std::unexpected("kit of an unknown account");
  ServiceState::RecoveryKit& stored = state.recovery_kits[username];
  stored.account_id = std::move(*account_id);
  std::ranges::copy(*digest, stored.auth_digest.begin());
  stored.kit = std::move(*kit);
  return {};
}

// Push registrations, by device id, as the device posted them.
nlohmann::json push_registration_doc(const nlohmann::json& registration) { return registration; }

Result load_push_registration(ServiceState& state, const std::string& device_id,
                              const nlohmann::json& doc) {
  // load_state_rows has already checked that doc is an object, and the registration is kept
  // exactly as stored.
  state.push_registrations[device_id] = doc;
  return {};
}

// Blobs, by id: the owner, the sizes, whether completed, and the SHA-384 of each part
// received so far. The bytes are in the blob files beside the state.
nlohmann::json blob_doc(const ServiceState::Blob& blob) {
  nlohmann::json digests = nlohmann::json::object();
  for (const auto& [number, digest] : blob.parts) {
    // Part numbers become decimal text keys, because JSON object keys are texts. decimal_number
    // reads them back.
    digests[std::to_string(number)] = client::base64url_encode(digest);
  }
  return {{"account_id", blob.account_id}, {"size", blob.size},
          {"part_size", blob.part_size},   {"complete", blob.complete},
          {"part_digests", std::move(digests)}};
}

// A data folder of an earlier server kept the parts' bytes in the row: they move into the
// blob's file, so that blobs filed then still download.
Result move_parts_to_file(ServiceState& state, const std::string& id, const nlohmann::json& parts,
                          ServiceState::Blob& blob) {
  // The blob's file is created, and each part is then written at its number times part_size. For
  // example, part 3 with part_size 1,048,576 starts at byte 3,145,728. The digest is taken from
  // the bytes themselves.
  if (auto made = state.blob_files.create(id); !made) return std::unexpected(made.error());
  auto file = state.blob_files.open_for_writing(id);
  if (!file) return std::unexpected(file.error());
  for (const auto& [number, text] : parts.items()) {
    auto n = decimal_number(number);
    auto bytes = text.is_string() ? client::base64url_decode(text.get<std::string>()) : std::nullopt;
    // part_size 0 is refused before part_count or part_length is used. Each part's number must be
    // below part_count, and its length must equal part_length for that number.
    if (!n || !bytes || blob.part_size == 0 || *n >= blob.part_count() || bytes->size() != blob.part_length(*n)) {
      return malformed("blob part");
    }
    if (auto written = file->write_at(*n * blob.part_size, *bytes); !written) {
      return std::unexpected(written.error());
    }
    blob.parts[*n] = sha384(*bytes);
  }
  return {};
}

Result load_blob(ServiceState& state, const std::string& id, const nlohmann::json& doc) {
  auto account_id = string_member(doc, "account_id");
  auto size = integer_member(doc, "size");
  auto part_size = integer_member(doc, "part_size");
  auto complete = doc.find("complete");
  auto digests = doc.find("part_digests");
  auto parts = doc.find("parts");
  // Bytes stored in the row are used only when there are no part_digests. A row that holds both is
  // read from its digests.
  const bool stored_bytes = digests == doc.end() && parts != doc.end() && parts->is_object();
  if (!account_id || !size || *size < 0 || !part_size || *part_size < 0 ||
      complete == doc.end() || !complete->is_boolean() ||
      !(stored_bytes || (digests != doc.end() && digests->is_object()))) {
    return malformed("blob");
  }
  ServiceState::Blob blob;
  blob.account_id = std::move(*account_id);
  // The casts come after the checks that the values are not negative, so no negative size becomes
  // a huge unsigned one.
  blob.size = static_cast<uint64_t>(*size);
  blob.part_size = static_cast<uint64_t>(*part_size);
  blob.complete = complete->get<bool>();
  if (stored_bytes) {
    if (auto moved = move_parts_to_file(state, id, *parts, blob); !moved) return moved;
  } else {
    for (const auto& [number, text] : digests->items()) {
      auto n = decimal_number(number);
      auto digest = text.is_string() ? client::base64url_decode(text.get<std::string>()) : std::nullopt;
      if (!n || !digest || digest->size() != Digest48{}.size()) return malformed("blob part");
      // operator[] creates the part's entry, and the 48 checked bytes are copied into it.
      std::ranges::copy(*digest, blob.parts[*n].begin());
    }
  }
  // A blob already held under this id is replaced.
  state.blobs[id] = std::move(blob);
  return {};
}

// Cloud vault entries, keyed by their filing numbers. An earlier server numbered them by
// their places in the filing order, which are filing numbers too.
std::vector<std::string> vault_entry_keys(const ServiceState& state) {
  std::vector<std::string> keys;
  // Keys come from each entry's own number, not from its place in the vector.
  for (const ServiceState::VaultEntry& entry : state.vault_entries) keys.push_back(vault_entry_key(entry.number));
  return keys;
}

Row vault_entry_row(const ServiceState& state, const std::string& key) {
  auto number = decimal_number(key);
  // A key that is not a number gives an empty optional, which equals no entry's number, so there
  // is no row.
  auto entry = std::ranges::find(state.vault_entries, number, &ServiceState::VaultEntry::number);
  if (entry == state.vault_entries.end()) return std::nullopt;
  return nlohmann::json{{"id", entry->id},           {"account_id", entry->account_id},
                        {"blob_id", entry->blob_id}, {"enc_meta", entry->enc_meta},
                        {"size", entry->size},       {"created_at", entry->created_at},
                        {"updated_at", entry->updated_at}};
}

Result load_vault_entry(ServiceState& state, const std::string& key, const nlohmann::json& doc) {
  auto number = decimal_number(key);
  // The largest value is refused so that number + 1 below cannot wrap to zero.
  if (!number || *number == std::numeric_limits<uint64_t>::max()) return malformed("vault entry number");
  auto id = string_member(doc, "id");
  auto account_id = string_member(doc, "account_id");
  auto blob_id = string_member(doc, "blob_id");
  auto enc_meta = string_member(doc, "enc_meta");
  auto size = integer_member(doc, "size");
  auto created_at = integer_member(doc, "created_at");
  auto updated_at = integer_member(doc, "updated_at");
  if (!id || !account_id || !blob_id || !enc_meta || !size || !created_at || !updated_at) {
    return malformed("vault entry");
  }
  if (!state.accounts.contains(*account_id)) return std::unexpected("entry of an unknown account");
  state.vault_entries.push_back({std::move(*id), std::move(*account_id), std::move(*blob_id),
                                 std::move(*enc_meta), *size, *created_at, *updated_at, *number});
  // Numbering continues after the highest loaded number, so rows 3 and 7 leave next_vault_number
  // at 8 whatever order they load in.
  state.next_vault_number = std::max(state.next_vault_number, *number + 1);
  return {};
}

// The message relay, keyed by arrival number: each envelope with the devices still to
// fetch it. Numbers continue after the highest loaded.
std::vector<std::string> relay_keys(const ServiceState& state) {
  std::vector<std::string> keys;
  for (const auto& [number, message] : state.relay) keys.push_back(relay_key(number));
  return keys;
}

Row relay_row(const ServiceState& state, const std::string& key) {
  auto number = decimal_number(key);
  // A key that is not a number finds no message, so the change carries no text.
  auto found = number ? state.relay.find(*number) : state.relay.end();
  if (found == state.relay.end()) return std::nullopt;
  const ServiceState::RelayMessage& message = found->second;
  return nlohmann::json{{"id", message.id},
                        {"sender_account", message.sender_account},
                        {"sender_device", message.sender_device},
                        {"envelope", message.envelope},
                        {"created_at", message.created_at},
                        {"expires_at", message.expires_at ? nlohmann::json(*message.expires_at) : nullptr},
                        {"wake", message.wake},
                        {"pending", message.pending}};
}

Result load_relay_message(ServiceState& state, const std::string& key, const nlohmann::json& doc) {
  ServiceState::RelayMessage message;
  std::pair<const char*, std::string*> texts[] = {
      {"id", &message.id}, {"sender_account", &message.sender_account},
      {"sender_device", &message.sender_device}, {"envelope", &message.envelope},
      {"wake", &message.wake}};
  for (auto [name, out] : texts) {
    auto text = string_member(doc, name);
    if (!text) return malformed("relay message");
    *out = std::move(*text);
  }
  auto created_at = integer_member(doc, "created_at");
  auto expires = doc.find("expires_at");
  auto pending = doc.find("pending");
  auto number = decimal_number(key);
  // The expiry must be present, as null or an integer, and pending must be an array.
  if (!created_at || expires == doc.end() || !(expires->is_null() || expires->is_number_integer()) ||
      pending == doc.end() || !pending->is_array() || !number) {
    return malformed("relay message");
  }
  message.created_at = *created_at;
  if (expires->is_number_integer()) message.expires_at = expires->get<int64_t>();
  for (const auto& device : *pending) {
    // Every pending device id must be a text, and repeated ids collapse in the set.
    if (!device.is_string()) return malformed("relay message");
    message.pending.insert(device.get<std::string>());
  }
  // This guard exists for the same reason as the vault number guard, so that number + 1 cannot
  // wrap.
  if (*number == std::numeric_limits<uint64_t>::max()) return malformed("relay number");
  // next_relay_number starts at 1, so loading only row 0 still leaves it at 1.
  state.next_relay_number = std::max(state.next_relay_number, *number + 1);
  // A message already held under this number is replaced.
  state.relay[*number] = std::move(message);
  return {};
}

// Blob grants, by blob id, in the order posted.
nlohmann::json blob_grants_doc(const std::vector<ServiceState::BlobGrant>& grants) {
  nlohmann::json list = nlohmann::json::array();
  for (const ServiceState::BlobGrant& grant : grants) {
    // An absent expiry is written as null so that the loader can tell it from a missing member.
    list.push_back({{"account_ids", grant.account_ids},
                    {"expires_at", grant.expires_at ? nlohmann::json(*grant.expires_at) : nullptr}});
  }
  return {{"grants", std::move(list)}};
}

Result load_blob_grants(ServiceState& state, const std::string& blob_id, const nlohmann::json& doc) {
  auto list = doc.find("grants");
  if (list == doc.end() || !list->is_array()) return malformed("grant list");
  for (const auto& row : *list) {
    ServiceState::BlobGrant grant;
    auto accounts = row.is_object() ? row.find("account_ids") : row.end();
    auto expires = row.is_object() ? row.find("expires_at") : row.end();
    // Each grant must be an object whose account_ids is an array of texts and whose expires_at is
    // present as null or an integer.
    if (accounts == row.end() || !accounts->is_array() || expires == row.end() ||
        !(expires->is_null() || expires->is_number_integer())) {
      return malformed("grant");
    }
    for (const auto& account : *accounts) {
      if (!account.is_string()) return malformed("grant");
      grant.account_ids.push_back(account.get<std::string>());
    }
    if (expires->is_number_integer()) grant.expires_at = expires->get<int64_t>();
    // Grants are appended in row order, which keeps the order in which they were posted.
    state.blob_grants[blob_id].push_back(std::move(grant));
  }
  return {};
}

// In the order of StatePart.
constexpr PartTable kParts[] = {
    {StatePart::kAccounts, "accounts", keys_of<&ServiceState::accounts>,
     row_of<&ServiceState::accounts, account_doc>, load_account},
    {StatePart::kPrekeys, "prekeys", keys_of<&ServiceState::prekeys>,
     row_of<&ServiceState::prekeys, prekeys_doc>, load_prekeys},
    {StatePart::kEnrollments, "enrollments", enrollment_keys, enrollments_row, load_enrollments},
    {StatePart::kRecoveryKits, "recovery_kits", keys_of<&ServiceState::recovery_kits>,
     row_of<&ServiceState::recovery_kits, recovery_kit_doc>, load_recovery_kit},
    {StatePart::kPushRegistrations, "push_registrations", keys_of<&ServiceState::push_registrations>,
     row_of<&ServiceState::push_registrations, push_registration_doc>, load_push_registration},
    {StatePart::kBlobs, "blobs", keys_of<&ServiceState::blobs>, row_of<&ServiceState::blobs, blob_doc>,
     load_blob},
    {StatePart::kVaultEntries, "vault_entries", vault_entry_keys, vault_entry_row, load_vault_entry},
    {StatePart::kRelay, "relay", relay_keys, relay_row, load_relay_message},
    {StatePart::kBlobGrants, "blob_grants", keys_of<&ServiceState::blob_grants>,
     row_of<&ServiceState::blob_grants, blob_grants_doc>, load_blob_grants},
};

constexpr bool in_part_order() {
  for (size_t i = 0; i < std::size(kParts); ++i) {
    // Checks that each entry's StatePart equals its index, so that table_of can index kParts
    // directly.
    if (static_cast<size_t>(kParts[i].part) != i) return false;
  }
  return true;
}
// A table out of order fails the build instead of writing rows under the wrong part's name.
static_assert(in_part_order());

// This indexing is valid because of the static_assert above.
const PartTable& table_of(StatePart part) { return kParts[static_cast<size_t>(part)]; }

// The row as text for the store, or none.
std::expected<std::optional<std::string>, std::string> row_text(const PartTable& table,
                                                                const ServiceState& state,
                                                                const std::string& key) {
  auto row = table.row(state, key);
  // The error names the part and the key, for example "blobs" followed by the blob id, ahead of
  // the row's own error.
  if (!row) return std::unexpected(std::string(table.name) + " " + key + ": " + row.error());
  // Nothing under the key gives no text.
  if (!*row) return std::nullopt;
  return (*row)->dump();
}

}  // namespace

// Vault keys are 12 digits wide and relay keys 20, so 42 becomes "000000000042" as a vault key.
std::string vault_entry_key(uint64_t number) { return padded_number(number, 12); }

std::string relay_key(uint64_t number) { return padded_number(number, 20); }

std::expected<StateChanges, std::string> changed_rows(const ServiceState& state,
                                                      const ChangedRows& changed) {
  StateChanges changes;
  // Each noted key becomes one change. A key with nothing under it now maps to no text.
  for (const auto& [part, key] : changed) {
    const PartTable& table = table_of(part);
    auto text = row_text(table, state, key);
    if (!text) return std::unexpected(text.error());
    changes[{table.name, key}] = std::move(*text);
  }
  return changes;
}

std::expected<StateRows, std::string> state_rows(const ServiceState& state) {
  StateRows rows;
  for (const PartTable& table : kParts) {
    for (const std::string& key : table.keys(state)) {
      auto text = row_text(table, state, key);
      if (!text) return std::unexpected(text.error());
      // Keys whose row holds nothing are left out of the full set.
      if (*text) rows[{table.name, key}] = std::move(**text);
    }
  }
  return rows;
}

std::expected<void, std::string> load_state_rows(ServiceState& state, const StateRows& rows) {
  // All part names are checked before any row loads, so an unknown part refuses the rows without
  // changing the state.
  for (const auto& [name, doc] : rows) {
    auto known = std::ranges::find(kParts, name.first, &PartTable::name);
    if (known == std::end(kParts)) return std::unexpected("unknown state part " + name.first);
  }
  for (const PartTable& part : kParts) {
    // Starting at the part's name with an empty key and stopping at the next name gives that
    // part's rows in key order. That order is why numbered keys are zero-padded.
    for (auto row = rows.lower_bound({part.name, ""});
         row != rows.end() && row->first.first == part.name; ++row) {
      const auto& [name, text] = *row;
      // Text that does not parse gives a value that is no object, which is reported as a malformed
      // row.
      auto doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
      auto loaded = doc.is_object() ? part.load(state, name.second, doc) : malformed("row");
      // Loading stops at the first failure, and the rows loaded before it stay in the state.
      if (!loaded) {
        return std::unexpected(name.first + " " + name.second + ": " + loaded.error());
      }
    }
  }
  return {};
}

}  // namespace vova::test_server
