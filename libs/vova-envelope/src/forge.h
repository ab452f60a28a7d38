// Test helper: takes a sealed envelope apart into its blocks and puts it back together, and
// holds its payload key so that tests can build blocks a sealer would never write.
#pragma once

#include <utility>
#include <vector>

#include "gcm.h"
#include "key_schedule.h"
#include "transcript.h"
#include "vova/crypto/canon.h"
#include "vova/envelope/header.h"
#include "wire.h"

namespace vova::envelope_test {

struct Chunk {
  uint8_t kind;
  Bytes sealed;
};

struct Parts {
  EnvelopeHeader header;
  Bytes metadata;  // sealed, without the length
  std::vector<Chunk> chunks;
  Bytes signature;  // sealed, without the length
  Bytes trailing;
  // The envelope ends after the chunks, as if cut there.
  bool cut_after_chunks = false;

  Bytes join() const {
    Bytes out;
    VectorSink sink(out);
    CountingWriter w(sink);
    (void)write_envelope_header(w, header.prefix, header.stanzas);
    (void)write_length_prefixed(w, metadata);
    for (const Chunk& c : chunks) {
      (void)w.write_all(ByteView(&c.kind, 1));
      (void)write_length_prefixed(w, c.sealed);
    }
    if (cut_after_chunks) return out;
    (void)write_length_prefixed(w, signature);
    (void)w.write_all(trailing);
    return out;
  }
};

inline Parts split(ByteView envelope) {
  SliceSource in(envelope);
  Parts p{*read_envelope_header(in, {1, 2, 3}), {}, {}, {}, {}};
  EXPECT_TRUE(envelope_wire::read_limited_field(in, 1 << 20, p.metadata));
  for (;;) {
    Chunk c{*envelope_wire::read_u8(in), {}};
    EXPECT_TRUE(envelope_wire::read_limited_field(in, 1 << 26, c.sealed));
    p.chunks.push_back(std::move(c));
    if (p.chunks.back().kind == envelope_labels::kChunkFinal) break;
  }
  EXPECT_TRUE(envelope_wire::read_limited_field(in, 1 << 20, p.signature));
  p.trailing.assign(in.rest().begin(), in.rest().end());
  return p;
}

// Seals blocks under an envelope's own payload key, as its sealer would.
class Forger {
 public:
  Forger(const EnvelopeHeader& header, const HybridKemSecretKey& key)
      : prefix_(header.prefix), hash_(header.prefix.hash()) {
    auto cek = unwrap_cek(header, key);
    EXPECT_TRUE(cek);
    payload_ = *payload_key(*cek, hash_);
  }

  Bytes seal(uint32_t counter, BlockDomain domain, ByteView plaintext) const {
    Bytes out(plaintext.size() + kGcmTagSize);
    GcmSealer(payload_.span()).seal(chunk_nonce(prefix_, counter, domain), hash_, plaintext,
                                    out.data());
    return out;
  }
  SecretBytes open(uint32_t counter, BlockDomain domain, ByteView sealed) const {
    SecretBytes out(sealed.size() - kGcmTagSize);
    EXPECT_TRUE(GcmOpener(payload_.span()).open(chunk_nonce(prefix_, counter, domain), hash_,
                                                sealed, out.data()));
    return out;
  }

 private:
  HeaderPrefix prefix_;
  Digest48 hash_;
  DerivedKey payload_;
};

}  // namespace vova::envelope_test
