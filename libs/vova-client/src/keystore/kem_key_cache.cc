/*
 * Caches hybrid KEM secret keys by suite and seed text. All entries live in one heap-held Held
 * behind a mutex, so find, keep and clear can be called from several threads, and find and keep
 * are const. Copies start empty and copy assignment empties the target, so cached keys never
 * travel into a copy; a moved-from cache has no Held, which is why each method checks held_ first.
 */
#include "vova/client/keystore/kem_key_cache.h"

#include <mutex>
#include <vector>

#include "vova/client/state/secret_text.h"

namespace vova::client {

struct KemKeyCache::Held {
  struct Entry {
    SuiteId suite;
    SecretText seed_text;
    HybridKemSecretKey key;
  };

  // The index of the entry for this seed text, compared in constant time.
  std::optional<size_t> index_of(SuiteId suite, std::string_view seed_text) const {
    const ByteView wanted = as_bytes(seed_text);
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].suite == suite && ct_equal(as_bytes(entries[i].seed_text), wanted)) return i;
    }
    return std::nullopt;
  }

  std::mutex mutex;
  std::vector<Entry> entries;
};

KemKeyCache::KemKeyCache() : held_(std::make_unique<Held>()) {}
// A copy gets its own empty Held, not the source's entries or mutex.
KemKeyCache::KemKeyCache(const KemKeyCache&) : KemKeyCache() {}
KemKeyCache& KemKeyCache::operator=(const KemKeyCache& other) {
  if (this != &other) clear();
  return *this;
}
KemKeyCache::KemKeyCache(KemKeyCache&&) noexcept = default;
KemKeyCache& KemKeyCache::operator=(KemKeyCache&&) noexcept = default;
KemKeyCache::~KemKeyCache() = default;

std::optional<HybridKemSecretKey> KemKeyCache::find(SuiteId suite,
                                                    std::string_view seed_text) const {
  // A moved-from cache answers as empty rather than dereferencing null.
  if (!held_) return std::nullopt;
  std::lock_guard lock(held_->mutex);
  const auto at = held_->index_of(suite, seed_text);
  if (!at) return std::nullopt;
  // The key is returned by value, so the caller holds it after the lock is released.
  return held_->entries[*at].key;
}

void KemKeyCache::keep(SuiteId suite, std::string_view seed_text,
                       const HybridKemSecretKey& key) const {
  if (!held_) return;
  std::lock_guard lock(held_->mutex);
  // Two threads may derive the same key at once; the later keep finds the earlier entry and adds
  // nothing, so each suite and seed text has at most one entry.
  if (held_->index_of(suite, seed_text)) return;
  held_->entries.push_back(Held::Entry{suite, SecretText(seed_text), key});
}

void KemKeyCache::clear() {
  if (!held_) return;
  std::lock_guard lock(held_->mutex);
  held_->entries.clear();
}

}  // namespace vova::client
