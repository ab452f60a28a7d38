// SHA-384, labelled hashing and key derivation. Every hash of the system is framed by a
// label so that no two (label, parts) inputs share their hashed bytes.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "vova/crypto/bytes.h"
#include "vova/crypto/error.h"
#include "vova/crypto/secure.h"

struct evp_md_ctx_st;

namespace vova {

using Digest48 = std::array<uint8_t, 48>;
using DerivedKey = SecretArray<32>;

Digest48 sha384(ByteView data);

// SHA-384 over u32be(label length) || label || for each part: u64be(part length) || part.
Digest48 labelled_hash(std::string_view label, std::initializer_list<ByteView> parts);
Digest48 labelled_hash(std::string_view label, std::span<const ByteView> parts);

// The same digest, absorbed part by part. Each add_part call is one part with its own
// length; splitting a part over two calls gives a different digest.
class LabelledHasher {
 public:
  explicit LabelledHasher(std::string_view label);
  LabelledHasher(const LabelledHasher&) = delete;
  LabelledHasher& operator=(const LabelledHasher&) = delete;
  ~LabelledHasher();

  void add_part(ByteView part);
  Digest48 finish();

 private:
  evp_md_ctx_st* ctx_;
};

// HKDF-SHA-384 with the label as salt and u16be(label length) || label || context as info;
// 32 bytes of output.
CryptoResult<DerivedKey> derive_key(ByteView key_material, std::string_view label,
                                    ByteView context);

}  // namespace vova
