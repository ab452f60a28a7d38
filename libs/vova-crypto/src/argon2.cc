#include "vova/crypto/argon2.h"

#include <unistd.h>

#include <mutex>

#include "argon2_engine.h"
#include "argon2_internal.h"
#include "argon2_work_area.h"

namespace vova {
namespace detail {
namespace {

constexpr uint32_t kMaxLanes = 0xFFFFFF;

std::mutex process_area_mutex;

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

CryptoResult<Argon2Key> argon2id_in(Argon2WorkArea& area, ByteView passphrase,
                                    std::span<const uint8_t, kArgon2SaltSize> salt,
                                    Argon2Params params) {
  const size_t count = argon2_block_count(params);
  if (!area.reserve(count)) return std::unexpected(CryptoError::key_derivation_failed());
  auto key = argon2id_compute({passphrase, salt}, params, area.blocks(count));
  area.wipe();
  return key;
}

}  // namespace detail

CryptoResult<Argon2Key> argon2id_derive(ByteView passphrase,
                                        std::span<const uint8_t, kArgon2SaltSize> salt,
                                        Argon2Params params) {
  if (auto ok = detail::check_argon2_params(params, detail::physical_memory_bytes()); !ok) {
    return std::unexpected(ok.error());
  }
  // One derivation at a time uses the process's area, which stays mapped between unlocks;
  // a concurrent one, or one larger than a new key store's (a file may name any size up to
  // the machine's memory), maps its own and gives it back.
  std::unique_lock lock(detail::process_area_mutex, std::try_to_lock);
  if (lock.owns_lock() &&
      detail::argon2_block_count(params) <= detail::argon2_block_count(kDefaultArgon2Params)) {
    return detail::argon2id_in(detail::argon2_process_work_area(), passphrase, salt, params);
  }
  detail::Argon2WorkArea own;
  return detail::argon2id_in(own, passphrase, salt, params);
}

}  // namespace vova
