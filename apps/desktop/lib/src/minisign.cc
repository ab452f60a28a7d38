/*
 * Checks minisign-format Ed25519 signatures with libsodium. parse_minisign_public_key takes a key
 * file wrapped in base64, turns it into text, splits it with file_lines and unpacks its key line
 * into a key id and a key. verify_minisign takes that key, a signature file (raw text or its
 * base64) and the data. A signature passes only if it is of the pre-hashed kind, carries the key's
 * id, verifies over the BLAKE2b digest of the data, and its global signature verifies over the
 * signature bytes followed by the trusted comment.
 */
#include "vova/desktop/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace vova::desktop {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Strict standard base64 with padding: no spaces, nothing left over.
std::optional<std::vector<uint8_t>> decode_base64(std::string_view text) {
  // sodium_init may be called again and again; only a negative result, meaning libsodium could not
  // start, stops the decoding.
  if (sodium_init() < 0) return std::nullopt;
  // Four base64 characters give at most three bytes, so text.size() / 4 * 3 bounds the output and
  // the 3 added bytes are spare room; 12 characters get a 12-byte buffer.
  std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
  size_t length = 0;
  const char* end = nullptr;
  // No characters are ignored, so decoding stops at the first one that is not base64; requiring
  // end to reach the text's end turns any leftover, such as a space or a line break, into a
  // failure.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The lines of a key or signature file; one final line break is allowed, and "\r\n" too.
std::vector<std::string_view> file_lines(std::string_view text) {
  // Only one trailing '\n' is dropped: "a\nb\n" gives {"a", "b"}, but "a\nb\n\n" gives {"a", "b",
  // ""}, which the callers' exact line counts refuse. Empty text gives a single empty line.
  if (text.ends_with('\n')) text.remove_suffix(1);
  std::vector<std::string_view> lines;
  for (size_t start = 0;;) {
    const size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

std::string as_text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view encoded) {
  auto file = decode_base64(encoded);
  if (!file) return std::unexpected("updater key is not base64");
  // The views that file_lines returns point into this string, so text must outlive lines.
  const std::string text = as_text(*file);
  const std::vector<std::string_view> lines = file_lines(text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return std::unexpected("updater key is not a minisign public key file");
  }
  auto key_line = decode_base64(lines[1]);
  // The key line is 42 bytes: the two-byte algorithm "Ed", an 8-byte key id and the 32-byte
  // Ed25519 public key, read in that order by the copies below.
  if (!key_line || key_line->size() != 42 || (*key_line)[0] != 'E' || (*key_line)[1] != 'd') {
    return std::unexpected("updater key is not an Ed25519 minisign key");
  }
  MinisignPublicKey key;
  std::copy_n(key_line->begin() + 2, 8, key.key_id.begin());
  std::copy_n(key_line->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key,
                                                 std::string_view signature,
                                                 std::span<const uint8_t> data) {
  // decoded is declared outside the if so that signature, and every line split from it, keeps
  // pointing at live bytes after the branch ends.
  std::string decoded;
  // A signature file starts with its untrusted comment; any other text is taken to be the base64
  // of such a file.
  if (!signature.starts_with(kUntrustedPrefix)) {
    auto file = decode_base64(signature);
    if (!file) return std::unexpected("signature is neither a minisign signature nor its base64");
    decoded = as_text(*file);
    signature = decoded;
  }
  const std::vector<std::string_view> lines = file_lines(signature);
  // Four lines in order: untrusted comment, signature, trusted comment, global signature. The
  // trusted prefix includes its space.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return std::unexpected("signature is not a minisign signature file");
  }
  auto sig = decode_base64(lines[1]);
  auto global = decode_base64(lines[3]);
  // The signature line is 74 bytes: 2 bytes of kind, the 8-byte key id and a 64-byte signature.
  // The global signature is a bare 64-byte signature.
  if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES) {
    return std::unexpected("signature is not a minisign signature file");
  }
  // "Ed" signs the data itself; only the pre-hashed "ED" kind is accepted.
  if ((*sig)[0] != 'E' || (*sig)[1] != 'D') {
    return std::unexpected("signature is not of the pre-hashed kind");
  }
  // Comparing key ids before any cryptography lets a signature from a different key fail with its
  // own message.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), sig->begin() + 2)) {
    return std::unexpected("signature was made by another key");
  }
  const uint8_t* signature_bytes = sig->data() + 10;

  // The data is hashed unkeyed at the generic hash's largest output size, and the Ed25519
  // signature is checked over that digest, not over the data.
  std::array<uint8_t, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
  if (crypto_sign_verify_detached(signature_bytes, digest.data(), digest.size(), key.key.data()) != 0) {
    return std::unexpected("signature does not match the package");
  }

  const std::string_view trusted = lines[2].substr(kTrustedPrefix.size());
  std::vector<uint8_t> signed_comment(signature_bytes, signature_bytes + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), trusted.begin(), trusted.end());
  // The global signature covers the 64 signature bytes followed by the trusted comment, so a
  // comment edited after signing fails here even though the package signature passed.
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(),
                                  key.key.data()) != 0) {
    return std::unexpected("signature's trusted comment does not match");
  }
  return {};
}

}  // namespace vova::desktop
