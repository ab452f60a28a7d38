// A source that hands out one byte per read: a reader must give the same result however
// its input arrives.
#pragma once

#include "vova/envelope/byte_io.h"

namespace vova::fuzz {

class OneByteSource final : public ByteSource {
 public:
  explicit OneByteSource(ByteView bytes) : inner_(bytes) {}
  IoResult<size_t> read(MutableByteView out) override {
    return inner_.read(out.first(out.empty() ? 0 : 1));
  }

 private:
  SliceSource inner_;
};

}  // namespace vova::fuzz
