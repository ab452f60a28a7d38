#include "vova/client/calls/call_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "keystore/test_support.h"
#include "vova/testing/hex.h"

namespace vova::client::call_keys_test {
namespace {

using vova::testing::from_hex;
using vova::testing::to_hex;

constexpr std::string_view kCallId = "0b6e8c2a-5d3f-4c1e-9a7b-2f4d6e8a0c1b";
constexpr std::string_view kCaller = "11111111-1111-4111-8111-111111111111";
constexpr std::string_view kCallee = "22222222-2222-4222-8222-222222222222";

CallSecret secret_from(uint8_t first) {
  CallSecret s;
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(first + i);
  return s;
}

// The caller's record of an answered call: own secret 00..1f, the callee's 20..3f.
CallSession caller_side() {
  CallSession call;
  call.call_id = kCallId;
  call.peer = kCallee;
  call.status = CallStatus::kActive;
  call.offer_sdp = "v=0 offer";
  call.answer_sdp = "v=0 answer";
  call.own_secret = secret_from(0x00);
  call.peer_secret = secret_from(0x20);
  call.suite = kSuiteStrong;
  call.outgoing = true;
  return call;
}

// The same call as the callee holds it.
CallSession callee_side() {
  CallSession call = caller_side();
  call.peer = kCaller;
  call.outgoing = false;
  call.own_secret = secret_from(0x20);
  call.peer_secret = secret_from(0x00);
  return call;
}

std::string hex(const DerivedKey& key) { return to_hex(ByteView(key)); }

// Computed with the OpenSSL command line, independently of this code:
//   hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }; len() { printf '%08x' "${#1}"; }
//   OFFER=$(printf 'v=0 offer' | openssl dgst -sha384 -hex | cut -d' ' -f2)
//   ANSWER=$(printf 'v=0 answer' | openssl dgst -sha384 -hex | cut -d' ' -f2)
//   INFO=$(len $CALL)$(hex $CALL)$(len $CALLER)$(hex $CALLER)$(len $CALLEE)$(hex $CALLEE)000000020002$OFFER$ANSWER
//   MASTER=$(openssl kdf -keylen 32 -kdfopt digest:SHA384 -kdfopt salt:vova/v1/call/master
//     -kdfopt hexkey:000102...3e3f -kdfopt hexinfo:$INFO HKDF | tr -d ':')
//   derive() { openssl kdf -keylen 32 -kdfopt digest:SHA384 -kdfopt salt:$1 -kdfopt hexkey:$MASTER
//     -kdfopt hexinfo:$(printf '%04x' ${#1})$(hex $1) HKDF | tr -d ':'; }
// (each command written over two lines here is one line in the shell)
//   derive vova/v1/call/caller-to-callee; derive vova/v1/call/callee-to-caller; derive vova/v1/call/sas
// with CALL, CALLER and CALLEE the texts above and the key material the two secrets, caller's
// first. The SAS key begins 2679092b: 0x2679092b mod 10^6 = 466411.
TEST(CallKeys, KnownAnswer) {
  auto keys = derive_call_keys(caller_side(), kCaller);
  ASSERT_TRUE(keys) << keys.error().message();
  EXPECT_EQ(hex(keys->send_key), "29b3d65f68e35ea7e2aa3b737ba9dc426a1fcf097f27bc04e79cd00d82499345");
  EXPECT_EQ(hex(keys->recv_key), "98c6c418ac31498a19a3a20948a486a08cb039bc9f2fbb3d99b79533b07d49d1");
  EXPECT_EQ(keys->sas, "466 411");
}

TEST(CallKeys, BothEndsAgreeWithDirectionsCrossed) {
  auto caller = derive_call_keys(caller_side(), kCaller);
  auto callee = derive_call_keys(callee_side(), kCallee);
  ASSERT_TRUE(caller && callee);
  EXPECT_EQ(hex(caller->send_key), hex(callee->recv_key));
  EXPECT_EQ(hex(caller->recv_key), hex(callee->send_key));
  EXPECT_NE(hex(caller->send_key), hex(caller->recv_key));
  EXPECT_EQ(caller->sas, callee->sas);
}

TEST(CallKeys, EveryBoundInputChangesEveryOutput) {
  const struct {
    const char* name;
    std::function<void(CallSession&, std::string&)> change;
  } cases[] = {
      {"call id", [](CallSession& c, std::string&) { c.call_id.back() = 'c'; }},
      {"caller id", [](CallSession&, std::string& own) { own.back() = '2'; }},
      {"callee id", [](CallSession& c, std::string&) { c.peer.back() = '3'; }},
      {"suite", [](CallSession& c, std::string&) { c.suite = kSuiteUltra; }},
      {"offer", [](CallSession& c, std::string&) { c.offer_sdp[0] = 'w'; }},
      {"answer", [](CallSession& c, std::string&) { c.answer_sdp->back() = 'R'; }},
      {"empty offer", [](CallSession& c, std::string&) { c.offer_sdp.clear(); }},
      {"own secret", [](CallSession& c, std::string&) { c.own_secret[31] ^= 1; }},
      {"peer secret", [](CallSession& c, std::string&) { (*c.peer_secret)[0] ^= 1; }},
  };
  const auto base = derive_call_keys(caller_side(), kCaller);
  ASSERT_TRUE(base);
  for (const auto& c : cases) {
    CallSession call = caller_side();
    std::string own(kCaller);
    c.change(call, own);
    auto changed = derive_call_keys(call, own);
    ASSERT_TRUE(changed) << c.name;
    EXPECT_NE(hex(changed->send_key), hex(base->send_key)) << c.name;
    EXPECT_NE(hex(changed->recv_key), hex(base->recv_key)) << c.name;
    EXPECT_NE(changed->sas, base->sas) << c.name;
  }
}

TEST(CallKeys, UnansweredCallHasNoKeys) {
  CallSession no_answer = caller_side();
  no_answer.answer_sdp.reset();
  CallSession no_peer_secret = caller_side();
  no_peer_secret.peer_secret.reset();
  for (const CallSession* call : {&no_answer, &no_peer_secret}) {
    EXPECT_EQ(derive_call_keys(*call, kCaller),
              std::unexpected(ClientError::invalid_input("call not answered")));
  }
}

TEST(CallKeys, LookupInTheLiveCalls) {
  client::testing::ScratchDir dir;
  State state;
  state.account_id = kCaller;
  Client client = client::testing::make_client(dir.path(), client::testing::sample_secrets(), state);

  EXPECT_EQ(call_keys(client, kCallId), std::unexpected(ClientError::not_found("call")));

  // An incoming call still ringing holds the offer's secret but no answer.
  CallSession ringing = callee_side();
  ringing.answer_sdp.reset();
  ringing.status = CallStatus::kRinging;
  client.calls().emplace(std::string(kCallId), ringing);
  auto none = call_keys(client, kCallId);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  client.calls().clear();
  client.calls().emplace(std::string(kCallId), caller_side());
  auto keys = call_keys(client, kCallId);
  ASSERT_TRUE(keys && keys->has_value());
  EXPECT_EQ((*keys)->sas, "466 411");
}

}  // namespace
}  // namespace vova::client::call_keys_test
