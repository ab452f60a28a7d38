/*
 * Derives a call's two media keys and its short authentication string from both ends' call secrets
 * and a transcript of the call. Each end orders the inputs by role (caller, callee) rather than by
 * own and peer, so both sides get the same master key. The master is split into one key per
 * direction plus a SAS key, and each end then picks its send and receive keys by its own
 * direction. call_keys finds a call in the client's live calls and derives keys only once the call
 * is answered.
 */
#include "vova/client/calls/call_keys.h"

#include <algorithm>

#include "vova/client/identity/enrollment_code.h"
#include "vova/crypto/hkdf.h"

namespace vova::client {
namespace {

constexpr std::string_view kMasterLabel = "vova/v1/call/master";
constexpr std::string_view kCallerToCalleeLabel = "vova/v1/call/caller-to-callee";
constexpr std::string_view kCalleeToCallerLabel = "vova/v1/call/callee-to-caller";
constexpr std::string_view kSasLabel = "vova/v1/call/sas";
// Tags the level field of the transcript, so that it cannot be read as a text.
constexpr uint32_t kSuiteFieldTag = 2;

// Writes only the low 32 bits of v, most significant byte first; any higher bits are dropped.
void append_u32(Bytes& out, uint64_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void append(Bytes& out, ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// The four-byte length prefix keeps adjacent fields apart: "ab" then "c" and "a" then "bc" give
// different transcripts.
void append_text(Bytes& out, std::string_view text) {
  append_u32(out, text.size());
  append(out, as_bytes(text));
}

// The bytes built here are the HKDF info, so both ends must produce them identically, field for
// field and in this order.
Bytes transcript(const CallSession& call, std::string_view caller, std::string_view callee,
                 std::string_view answer_sdp) {
  Bytes out;
  out.reserve(110 + call.call_id.size() + caller.size() + callee.size());
  append_text(out, call.call_id);
  append_text(out, caller);
  append_text(out, callee);
  append_u32(out, kSuiteFieldTag);
  // The suite goes in as two bytes, high byte first.
  out.push_back(static_cast<uint8_t>(call.suite >> 8));
  out.push_back(static_cast<uint8_t>(call.suite));
  append(out, sha384(as_bytes(call.offer_sdp)));
  append(out, sha384(as_bytes(answer_sdp)));
  return out;
}

}  // namespace

ClientResult<CallKeys> derive_call_keys(const CallSession& call, std::string_view own_account_id) {
  // Without the peer's secret there is no second half of the key material, and without the answer
  // there is no transcript.
  if (!call.peer_secret || !call.answer_sdp) {
    return std::unexpected(ClientError::invalid_input("call not answered"));
  }
  // On an outgoing call this account is the caller; on an incoming one the peer is.
  const std::string_view caller = call.outgoing ? own_account_id : std::string_view(call.peer);
  const std::string_view callee = call.outgoing ? std::string_view(call.peer) : own_account_id;
  const CallSecret& caller_secret = call.outgoing ? call.own_secret : *call.peer_secret;
  const CallSecret& callee_secret = call.outgoing ? *call.peer_secret : call.own_secret;

  // Every intermediate key below is a wiping array: it is gone at the end of this scope on
  // every path, the failing ones included.
  SecretArray<2 * kCallSecretSize> ikm;
  // The caller's secret always comes first, so both ends build the same key material whichever
  // side they are on.
  std::copy_n(caller_secret.data(), kCallSecretSize, ikm.data());
  std::copy_n(callee_secret.data(), kCallSecretSize, ikm.data() + kCallSecretSize);
  const Bytes info = transcript(call, caller, callee, *call.answer_sdp);
  DerivedKey master;
  if (auto derived = hkdf_sha384(as_bytes(kMasterLabel), ikm, info, master.span()); !derived) {
    return std::unexpected(derived.error());
  }

  auto caller_to_callee = derive_key(master, kCallerToCalleeLabel, {});
  if (!caller_to_callee) return std::unexpected(caller_to_callee.error());
  auto callee_to_caller = derive_key(master, kCalleeToCallerLabel, {});
  if (!callee_to_caller) return std::unexpected(callee_to_caller.error());
  auto sas_key = derive_key(master, kSasLabel, {});
  if (!sas_key) return std::unexpected(sas_key.error());

  // The first four bytes of the SAS key, read big-endian: in the known-answer test the key begins
  // 2679092b and the code shown is "466 411".
  const uint32_t n = (uint32_t{(*sas_key)[0]} << 24) | (uint32_t{(*sas_key)[1]} << 16) |
                     (uint32_t{(*sas_key)[2]} << 8) | uint32_t{(*sas_key)[3]};
  // The outgoing end sends with caller-to-callee and the answering end receives with it, so each
  // direction uses one key on both sides.
  CallKeys keys{.send_key = call.outgoing ? *caller_to_callee : *callee_to_caller,
                .recv_key = call.outgoing ? *callee_to_caller : *caller_to_callee,
                // The same six digits in the same layout as an enrollment code.
                .sas = format_enrollment_code(n)};
  return keys;
}

// An unknown call id is an error, but a known call that is not yet answered gives an empty
// optional, not a failure.
ClientResult<std::optional<CallKeys>> call_keys(Client& client, std::string_view call_id) {
  const auto found = client.calls().find(call_id);
  if (found == client.calls().end()) return std::unexpected(ClientError::not_found("call"));
  const CallSession& call = found->second;
  if (!call.peer_secret || !call.answer_sdp) return std::optional<CallKeys>();
  auto keys = derive_call_keys(call, client.state().account_id);
  if (!keys) return std::unexpected(keys.error());
  return std::optional<CallKeys>(std::move(*keys));
}

}  // namespace vova::client
