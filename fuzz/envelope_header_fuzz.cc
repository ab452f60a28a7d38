// Envelope header reader: never crashes, reads the same from a slice and from a source that
// hands out one byte per read, and a header it accepts is written back byte for byte.
#include <cstdint>
#include <cstdlib>

#include "one_byte_source.h"
#include "vova/envelope/header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vova::ByteView input(data, size);
  // The first byte picks the accepted suites, so refusals by list are reached too.
  const vova::AcceptedSuites accepted =
      size > 0 && (data[0] & 1) ? vova::AcceptedSuites{1} : vova::supported_suites();

  vova::SliceSource slice(input);
  const auto header = vova::read_envelope_header(slice, accepted);
  vova::fuzz::OneByteSource trickle(input);
  if (vova::read_envelope_header(trickle, accepted) != header) std::abort();
  if (!header) return 0;

  vova::Bytes written;
  vova::VectorSink sink(written);
  vova::CountingWriter out(sink);
  if (!vova::write_envelope_header(out, header->prefix, header->stanzas)) std::abort();
  const size_t consumed = size - slice.rest().size();
  if (written.size() != consumed || !std::equal(written.begin(), written.end(), data)) std::abort();
  return 0;
}
