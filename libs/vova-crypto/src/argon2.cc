#include "vova/crypto/argon2.h"

#include <argon2.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <thread>

#include "argon2_internal.h"
#include "sodium_init.h"

namespace vova {
namespace detail {
namespace {

constexpr uint32_t kMaxLanes = 0xFFFFFF;
constexpr uint64_t kMaxPassphrase = std::numeric_limits<uint32_t>::max();

// Both libraries reject a null password pointer even for an empty password.
const uint8_t* passphrase_pointer(ByteView passphrase) {
  static const uint8_t empty[1] = {0};
  return passphrase.empty() ? empty : passphrase.data();
}

}  // namespace

CryptoResult<void> check_argon2_params(Argon2Params params, uint64_t physical_memory) {
  const auto failed = std::unexpected(CryptoError::key_derivation_failed());
  if (params.t < 1) return failed;
  if (params.m_kib < 8) return failed;
  if (params.p < 1 || params.p > kMaxLanes) return failed;
  if (params.m_kib < uint64_t{8} * params.p) return failed;
  if (uint64_t{params.m_kib} * 1024 > physical_memory) return failed;
  return {};
}

uint64_t physical_memory_bytes() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

bool libsodium_handles(Argon2Params params) {
  uint64_t memory = uint64_t{params.m_kib} * 1024;
  return params.p == 1 && params.t >= crypto_pwhash_argon2id_OPSLIMIT_MIN &&
         params.t <= crypto_pwhash_argon2id_OPSLIMIT_MAX &&
         memory >= crypto_pwhash_argon2id_MEMLIMIT_MIN &&
         memory <= crypto_pwhash_argon2id_MEMLIMIT_MAX;
}

CryptoResult<Argon2Key> argon2id_libsodium(ByteView passphrase,
                                           std::span<const uint8_t, kArgon2SaltSize> salt,
                                           Argon2Params params) {
  // Initialisation also selects the vectorised Argon2 core; without it libsodium uses the
  // reference one.
  detail::ensure_sodium();
  Argon2Key out;
  if (passphrase.size() > kMaxPassphrase ||
      crypto_pwhash_argon2id(out.data(), out.size(),
                             reinterpret_cast<const char*>(passphrase_pointer(passphrase)),
                             passphrase.size(), salt.data(), params.t,
                             size_t{params.m_kib} * 1024,
                             crypto_pwhash_argon2id_ALG_ARGON2ID13) != 0) {
    return std::unexpected(CryptoError::key_derivation_failed());
  }
  return out;
}

CryptoResult<Argon2Key> argon2id_libargon2(ByteView passphrase,
                                           std::span<const uint8_t, kArgon2SaltSize> salt,
                                           Argon2Params params) {
  if (passphrase.size() > kMaxPassphrase) {
    return std::unexpected(CryptoError::key_derivation_failed());
  }
  uint32_t cores = std::max(1u, std::thread::hardware_concurrency());
  Argon2Key out;
  argon2_context ctx{};
  ctx.out = out.data();
  ctx.outlen = static_cast<uint32_t>(out.size());
  // libargon2 only writes through pwd with ARGON2_FLAG_CLEAR_PASSWORD, which is not set.
  ctx.pwd = const_cast<uint8_t*>(passphrase_pointer(passphrase));
  ctx.pwdlen = static_cast<uint32_t>(passphrase.size());
  ctx.salt = const_cast<uint8_t*>(salt.data());
  ctx.saltlen = static_cast<uint32_t>(salt.size());
  ctx.t_cost = params.t;
  ctx.m_cost = params.m_kib;
  ctx.lanes = params.p;
  ctx.threads = std::min(params.p, cores);
  ctx.version = ARGON2_VERSION_13;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  if (argon2_ctx(&ctx, Argon2_id) != ARGON2_OK) {
    return std::unexpected(CryptoError::key_derivation_failed());
  }
  return out;
}

}  // namespace detail

CryptoResult<Argon2Key> argon2id_derive(ByteView passphrase,
                                        std::span<const uint8_t, kArgon2SaltSize> salt,
                                        Argon2Params params) {
  if (auto ok = detail::check_argon2_params(params, detail::physical_memory_bytes()); !ok) {
    return std::unexpected(ok.error());
  }
  if (detail::libsodium_handles(params)) {
    return detail::argon2id_libsodium(passphrase, salt, params);
  }
  return detail::argon2id_libargon2(passphrase, salt, params);
}

}  // namespace vova
