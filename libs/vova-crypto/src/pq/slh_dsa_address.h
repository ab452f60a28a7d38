// The 32-byte hash address that tweaks every hash call with the position of its input in
// the hypertree: layer, tree, type, then three type-dependent words, all big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vova::pq::slh {

enum class AddressType : uint32_t {
  WotsHash = 0,
  WotsPublicKey = 1,
  Tree = 2,
  ForsTree = 3,
  ForsRoots = 4,
  WotsPrf = 5,
  ForsPrf = 6,
};

class Address {
 public:
  static constexpr size_t kSize = 32;

  Address() : bytes_{} {}

  void set_layer(uint32_t layer) { put32(0, layer); }
  // The tree index fills the low 8 of the 12 tree bytes; the top 4 stay zero.
  void set_tree(uint64_t tree) {
    put32(8, static_cast<uint32_t>(tree >> 32));
    put32(12, static_cast<uint32_t>(tree));
  }
  // Changing the type clears the three words after it.
  void set_type(AddressType type) {
    put32(16, static_cast<uint32_t>(type));
    std::memset(bytes_ + 20, 0, 12);
  }
  void set_keypair(uint32_t keypair) { put32(20, keypair); }
  void set_chain(uint32_t chain) { put32(24, chain); }
  void set_hash(uint32_t hash) { put32(28, hash); }
  // Tree nodes reuse the chain and hash words for their height and index.
  void set_tree_height(uint32_t height) { put32(24, height); }
  void set_tree_index(uint32_t index) { put32(28, index); }

  const uint8_t* data() const { return bytes_; }

 private:
  void put32(size_t at, uint32_t v) {
    bytes_[at] = static_cast<uint8_t>(v >> 24);
    bytes_[at + 1] = static_cast<uint8_t>(v >> 16);
    bytes_[at + 2] = static_cast<uint8_t>(v >> 8);
    bytes_[at + 3] = static_cast<uint8_t>(v);
  }

  uint8_t bytes_[kSize];
};

}  // namespace vova::pq::slh
