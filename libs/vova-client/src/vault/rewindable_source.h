// A source whose first bytes are read twice: a look at an envelope's header before the
// envelope is opened from its start, when the bytes come from the network and cannot be
// read again.
#pragma once

#include <algorithm>

#include "vova/envelope/byte_io.h"

namespace vova::client {

class RewindableSource final : public ByteSource {
 public:
  explicit RewindableSource(ByteSource& inner) : inner_(inner) {}

  IoResult<size_t> read(MutableByteView out) override {
    if (rewound_ && position_ < kept_.size()) {
      const size_t n = std::min(out.size(), kept_.size() - position_);
      std::copy_n(kept_.begin() + static_cast<std::ptrdiff_t>(position_), n, out.begin());
      position_ += n;
      return n;
    }
    auto n = inner_.read(out);
    if (n && !rewound_) kept_.insert(kept_.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(*n));
    return n;
  }

  // Hands out everything read so far once more, then goes on with the source.
  void rewind() {
    rewound_ = true;
    position_ = 0;
  }

 private:
  ByteSource& inner_;
  Bytes kept_;
  size_t position_ = 0;
  bool rewound_ = false;
};

}  // namespace vova::client
