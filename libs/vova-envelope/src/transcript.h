// The labels and framing shared by sealing and opening.
#pragma once

#include <string_view>

namespace vova::envelope_labels {

// The signed transcript: header prefix, metadata ciphertext, then for every data chunk its
// kind byte and its ciphertext, each a part of its own.
inline constexpr std::string_view kTranscript = "vova/v1/envelope/sig";
inline constexpr std::string_view kSignatureContext = "vova-envelope-v1";

inline constexpr uint8_t kChunkMore = 1;
inline constexpr uint8_t kChunkFinal = 2;
// The last counter a chunk may carry; that chunk must be final.
inline constexpr uint32_t kLastChunkCounter = 0xFFFFFFFE;

}  // namespace vova::envelope_labels
