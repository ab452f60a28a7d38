// Secrets: everything this device keeps secret about its account. In plain form it exists
// only in memory; on disk only sealed inside keystore.json. Every record wipes itself when
// dropped, and every buffer that holds a seed text or an array of records is released
// through the wiping allocator, so no seed outlives the record that held it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "vova/client/state/json_codec.h"
#include "vova/client/identity/prekey_kind.h"
#include "vova/client/keystore/kem_key_cache.h"
#include "vova/client/state/secret_text.h"
#include "vova/crypto/secure.h"

namespace vova::client {

// This device's keys for one further suite: base64url seed texts.
struct SuiteSecret {
  uint16_t suite = 0;
  SecretText sig;
  SecretText kem;

  SuiteSecret() = default;
  SuiteSecret(uint16_t s, SecretText sig_seed, SecretText kem_seed)
      : suite(s), sig(std::move(sig_seed)), kem(std::move(kem_seed)) {}
  SuiteSecret(const SuiteSecret&) = default;
  SuiteSecret(SuiteSecret&&) noexcept = default;
  SuiteSecret& operator=(const SuiteSecret&) = default;
  SuiteSecret& operator=(SuiteSecret&&) noexcept = default;
  ~SuiteSecret() { wipe(); }
  void wipe();
  bool operator==(const SuiteSecret&) const = default;
};

// A channel's KEM key for one epoch.
struct ChannelKeySecret {
  SecretText group;
  uint64_t epoch = 0;
  uint16_t suite = 0;
  SecretText seed;

  ChannelKeySecret() = default;
  ChannelKeySecret(SecretText g, uint64_t e, uint16_t s, SecretText sd)
      : group(std::move(g)), epoch(e), suite(s), seed(std::move(sd)) {}
  ChannelKeySecret(const ChannelKeySecret&) = default;
  ChannelKeySecret(ChannelKeySecret&&) noexcept = default;
  ChannelKeySecret& operator=(const ChannelKeySecret&) = default;
  ChannelKeySecret& operator=(ChannelKeySecret&&) noexcept = default;
  ~ChannelKeySecret() { wipe(); }
  void wipe();
  bool operator==(const ChannelKeySecret&) const = default;
};

// The secret half of a published prekey.
struct PrekeySecret {
  uint8_t kind = 0;
  uint16_t suite = 1;
  uint64_t prekey_id = 0;
  SecretText seed;
  int64_t created = 0;

  PrekeySecret() = default;
  PrekeySecret(uint8_t k, uint16_t s, uint64_t id, SecretText sd, int64_t c)
      : kind(k), suite(s), prekey_id(id), seed(std::move(sd)), created(c) {}
  PrekeySecret(const PrekeySecret&) = default;
  PrekeySecret(PrekeySecret&&) noexcept = default;
  PrekeySecret& operator=(const PrekeySecret&) = default;
  PrekeySecret& operator=(PrekeySecret&&) noexcept = default;
  ~PrekeySecret() { wipe(); }
  void wipe();
  bool operator==(const PrekeySecret&) const = default;
};

template <typename T>
using WipingVector = std::vector<T, WipingAllocator<T>>;

struct Secrets {
  SecretText device_sig;  // suite-1 signing seed
  SecretText device_kem;  // suite-1 KEM seed
  // Further suite-1 KEM seeds of this device, tried last when opening envelopes.
  WipingVector<SecretText> old_device_kem;
  std::optional<SecretText> aik;  // present only on a manager device
  uint16_t aik_suite = 0;         // 0: the suite follows from the seed's length
  WipingVector<SuiteSecret> suite_keys;
  WipingVector<ChannelKeySecret> channel_keys;
  // Keyed by the lowercase hexadecimal fingerprint of the prekey's public key.
  std::map<std::string, PrekeySecret> prekeys;
  // Not stored: the KEM keys made from the seeds above while the account is unlocked.
  KemKeyCache kem_keys;

  Secrets() = default;
  Secrets(const Secrets&) = default;
  Secrets(Secrets&&) noexcept = default;
  Secrets& operator=(const Secrets&) = default;
  Secrets& operator=(Secrets&&) noexcept = default;
  ~Secrets() { wipe(); }
  void wipe();
  bool operator==(const Secrets&) const = default;
};

template <>
struct RecordSpec<SuiteSecret> {
  static constexpr std::string_view kName = "SuiteSecret";
  static constexpr size_t kArrayMinimum = 3;
  static constexpr auto kFields = std::tuple{required_field("suite", &SuiteSecret::suite),
                                             required_field("sig", &SuiteSecret::sig),
                                             required_field("kem", &SuiteSecret::kem)};
};

template <>
struct RecordSpec<ChannelKeySecret> {
  static constexpr std::string_view kName = "ChannelKeySecret";
  static constexpr size_t kArrayMinimum = 4;
  static constexpr auto kFields = std::tuple{required_field("group", &ChannelKeySecret::group),
                                             required_field("epoch", &ChannelKeySecret::epoch),
                                             required_field("suite", &ChannelKeySecret::suite),
                                             required_field("seed", &ChannelKeySecret::seed)};
};

// The array form may leave `suite` out only together with everything after it, and
// `created` is required, so all five values must be given.
template <>
struct RecordSpec<PrekeySecret> {
  static constexpr std::string_view kName = "PrekeySecret";
  static constexpr size_t kArrayMinimum = 5;
  static constexpr auto kFields = std::tuple{required_field("kind", &PrekeySecret::kind),
                                             defaulted_field("suite", &PrekeySecret::suite),
                                             required_field("prekey_id", &PrekeySecret::prekey_id),
                                             required_field("seed", &PrekeySecret::seed),
                                             required_field("created", &PrekeySecret::created)};
};

template <>
struct RecordSpec<Secrets> {
  static constexpr std::string_view kName = "Secrets";
  static constexpr size_t kArrayMinimum = 8;
  static constexpr auto kFields = std::tuple{
      required_field("device_sig", &Secrets::device_sig),
      required_field("device_kem", &Secrets::device_kem),
      required_field("old_device_kem", &Secrets::old_device_kem),
      defaulted_field("aik", &Secrets::aik),
      defaulted_field("aik_suite", &Secrets::aik_suite),
      defaulted_field("suite_keys", &Secrets::suite_keys),
      defaulted_field("channel_keys", &Secrets::channel_keys),
      required_field("prekeys", &Secrets::prekeys)};
};

// The compact JSON of the record, in wiping memory.
SecretText write_secrets_json(const Secrets& secrets);
// A record that does not read leaves nothing behind: the entries read so far are wiped.
JsonResult<Secrets> read_secrets_json(std::string_view text);

}  // namespace vova::client
