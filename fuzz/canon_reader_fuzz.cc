// Drives CanonReader over arbitrary input. The first byte says how many operations to run
// and the next bytes pick each one; the rest is the record. Checks the reader's promises:
// it never reads outside the input, views point into it, the position moves as each read
// says, and failures leave it where they should.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>

#include "utf8.h"
#include "vova/crypto/canon.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool inside(vova::ByteView view, vova::ByteView input) {
  return view.empty() ||
         (view.data() >= input.data() && view.data() + view.size() <= input.data() + input.size());
}

void run_one(uint8_t op, vova::CanonReader& r, vova::ByteView input) {
  const size_t before = r.position();
  const size_t left = r.remaining();
  auto expect_fixed = [&](bool ok, size_t n) {
    check(ok == (n <= left));
    check(r.position() == before + (ok ? n : 0));
  };
  switch (op % 8) {
    case 0: expect_fixed(r.read_u8().has_value(), 1); break;
    case 1: expect_fixed(r.read_u16().has_value(), 2); break;
    case 2: expect_fixed(r.read_u32().has_value(), 4); break;
    case 3: expect_fixed(r.read_u64().has_value(), 8); break;
    case 4: expect_fixed(r.read_array48().has_value(), 48); break;
    case 5: {
      size_t n = op >> 3;  // 0..31 bytes
      auto v = r.read_fixed(n);
      expect_fixed(v.has_value(), n);
      if (v) check(v->size() == n && inside(*v, input));
      break;
    }
    case 6:
    case 7: {
      const bool text = op % 8 == 7;
      vova::ByteView got;
      bool ok;
      if (text) {
        auto s = r.read_string();
        ok = s.has_value();
        if (ok) got = vova::as_bytes(*s);
        if (ok) check(vova::detail::is_valid_utf8(got));
      } else {
        auto b = r.read_bytes();
        ok = b.has_value();
        if (ok) got = *b;
      }
      if (left < 4) {
        check(!ok && r.position() == before);
        break;
      }
      const uint8_t* p = input.data() + before;
      const size_t length = size_t{p[0]} << 24 | size_t{p[1]} << 16 | size_t{p[2]} << 8 | p[3];
      if (length > vova::kCanonMaxField || length > left - 4) {
        check(!ok && r.position() == before + 4);
      } else {
        check(r.position() == before + 4 + length);
        if (ok) check(got.size() == length && inside(got, input));
      }
      break;
    }
  }
  check(r.position() + r.remaining() == input.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t ops = std::min<size_t>(data[0] % 16, size - 1);
  vova::ByteView program(data + 1, ops);
  vova::ByteView input(data + 1 + ops, size - 1 - ops);
  vova::CanonReader r(input);
  for (uint8_t op : program) run_one(op, r, input);
  return 0;
}
