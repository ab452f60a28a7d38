// Where envelope bytes come from and go to. A source hands out up to n bytes per read
// (0 meaning end of data); a sink takes some or all of the bytes offered per write. Files,
// byte slices, vectors and the in-process pipe all sit behind these two interfaces, so the
// header reader, the seal, the open and the rewrap are written once for every kind.
#pragma once

#include <cstdint>

#include "vova/crypto/bytes.h"
#include "vova/crypto/secure.h"
#include "vova/envelope/error.h"

namespace vova {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Delivers between 1 and out.size() bytes, or 0 at end of data (or for an empty out).
  virtual IoResult<size_t> read(MutableByteView out) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Accepts a prefix of the bytes and says how long it was; may accept fewer than offered.
  virtual IoResult<size_t> write(ByteView bytes) = 0;
  virtual IoResult<void> flush() = 0;
};

// Reads until `out` is full or the source ends; returns how many bytes arrived.
IoResult<size_t> read_full(ByteSource& source, MutableByteView out);

// A byte slice read from the front. The bytes must outlive the source.
class SliceSource final : public ByteSource {
 public:
  explicit SliceSource(ByteView bytes) : bytes_(bytes) {}
  IoResult<size_t> read(MutableByteView out) override;
  // The bytes not read yet.
  ByteView rest() const { return bytes_.subspan(position_); }

 private:
  ByteView bytes_;
  size_t position_ = 0;
};

// Appends everything to a vector the caller owns; never fails. A SecretBytes vector wipes
// the blocks it outgrows, for plaintext that is secret.
template <typename Vector>
class VectorSinkOf final : public ByteSink {
 public:
  explicit VectorSinkOf(Vector& out) : out_(out) {}
  IoResult<size_t> write(ByteView bytes) override {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return bytes.size();
  }
  IoResult<void> flush() override { return {}; }

 private:
  Vector& out_;
};

using VectorSink = VectorSinkOf<Bytes>;
using SecretVectorSink = VectorSinkOf<SecretBytes>;

// A sink with a running count of the bytes it passed on. write_all hands a byte string to
// the inner sink until all of it is taken: an interrupted write is retried, a write that
// takes nothing of a non-empty string fails with "failed to write whole buffer".
class CountingWriter {
 public:
  explicit CountingWriter(ByteSink& inner) : inner_(inner) {}

  IoResult<void> write_all(ByteView bytes);
  IoResult<void> flush() { return inner_.flush(); }
  uint64_t count() const { return count_; }

 private:
  ByteSink& inner_;
  uint64_t count_ = 0;
};

}  // namespace vova
