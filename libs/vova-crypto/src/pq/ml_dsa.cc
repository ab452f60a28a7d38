#include "pq/ml_dsa.h"

#include <cstring>

#include "pq/ml_dsa_internal.h"
#include "pq/ml_dsa_kernels.h"
#include "pq/ml_dsa_pack.h"
#include "pq/ml_dsa_params.h"
#include "pq/ml_dsa_poly.h"
#include "pq/ml_dsa_sample.h"
#include "vova/crypto/keccak.h"
#include "vova/crypto/secure.h"

namespace vova::pq {
namespace {

// The mask counter kappa travels in 16 bits, so the signer gives up once the next attempt's
// counters would not fit; with rejection rates of about 4 in 5 at worst that never happens
// in practice.
constexpr int kMaskCounterLimit = 0x10000;

constexpr size_t kMaxPublicKeySize = kMlDsa87PublicKeySize;
constexpr size_t kMaxChallengeSize = 64;

// The parts of the secret key that signing uses, derived from xi inside each operation.
struct SigningKey {
  uint8_t key[kMlDsaKeySize];
  uint8_t tr[kMlDsaTrSize];
  PolyVecL s1_hat;
  PolyVecK s2_hat;
  PolyVecK t0_hat;
};

// KeyGen_internal: writes A and the encoded public key; fills sk when it is asked for.
void derive_key(const MlDsaParams& params, const uint8_t* xi, PolyMatrix& a, uint8_t* pk,
                SigningKey* sk) {
  struct Expanded {
    uint8_t seeds[kMlDsaRhoSize + 64 + kMlDsaKeySize];  // rho || rho' || K
    PolyVecL s1_hat;
    PolyVecK s2;
    PolyVecK t0;
  } ex;
  ScopedWipe wipe(ex);

  Shake256 h;
  h.absorb(ByteView(xi, kMlDsaSeedSize));
  const uint8_t dimensions[2] = {static_cast<uint8_t>(params.k), static_cast<uint8_t>(params.l)};
  h.absorb(dimensions);
  h.squeeze(ex.seeds);
  const uint8_t* rho = ex.seeds;
  const uint8_t* rho_prime = ex.seeds + kMlDsaRhoSize;

  expand_matrix(params, rho, a);
  expand_secrets(params, rho_prime, ex.s1_hat, ex.s2);
  for (int j = 0; j < params.l; ++j) ntt(ex.s1_hat[j]);

  std::memcpy(pk, rho, kMlDsaRhoSize);
  Poly t1;  // public
  for (int i = 0; i < params.k; ++i) {
    Poly& t = ex.t0[i];  // t, then split in place into t1 and t0
    pointwise_accumulate(a[i].data(), ex.s1_hat.data(), params.l, t);
    inv_ntt_to_mont(t);
    ml_dsa_kernels().power2round(t, ex.s2[i], t1);
    pack_t1(t1, pk + kMlDsaRhoSize + i * kMlDsaT1PolySize);
  }
  if (sk == nullptr) return;

  std::memcpy(sk->key, ex.seeds + kMlDsaRhoSize + 64, kMlDsaKeySize);
  shake256(ByteView(pk, params.public_key_size), sk->tr);
  for (int j = 0; j < params.l; ++j) sk->s1_hat[j] = ex.s1_hat[j];
  for (int i = 0; i < params.k; ++i) {
    sk->s2_hat[i] = ex.s2[i];
    ntt(sk->s2_hat[i]);
    sk->t0_hat[i] = ex.t0[i];
    ntt(sk->t0_hat[i]);
  }
}

// mu = SHAKE256(tr || 0 || len(ctx) || ctx || msg): the pure interface's framing.
void message_representative(const uint8_t* tr, ByteView ctx, ByteView msg,
                            uint8_t mu[kMlDsaMuSize]) {
  Shake256 h;
  h.absorb(ByteView(tr, kMlDsaTrSize));
  const uint8_t prefix[2] = {0, static_cast<uint8_t>(ctx.size())};
  h.absorb(prefix);
  h.absorb(ctx);
  h.absorb(msg);
  h.squeeze(MutableByteView(mu, kMlDsaMuSize));
}

// c~ = SHAKE256(mu || w1Encode(w1)).
void challenge_hash(const MlDsaParams& params, const uint8_t* mu, const uint8_t* w1_bytes,
                    uint8_t* challenge) {
  Shake256 h;
  h.absorb(ByteView(mu, kMlDsaMuSize));
  h.absorb(ByteView(w1_bytes, params.k * kMlDsaW1PolySize));
  h.squeeze(MutableByteView(challenge, params.challenge_size));
}

// Sign_internal's rejection loop. Only the outcome of each attempt (accept or reject)
// decides a branch; the candidate values are examined without early exits.
CryptoResult<void> sign_with_key(const MlDsaParams& params, const PolyMatrix& a,
                                 const SigningKey& sk, const uint8_t* mu, const uint8_t* rnd,
                                 uint8_t* sig) {
  struct Work {
    uint8_t rho_second[64];
    PolyVecL y;
    PolyVecL y_hat;
    PolyVecL z;
    PolyVecK w;
    PolyVecK r;    // w - c s2, in [0, q)
    Poly low;      // low bits of r, then c t0
    Poly c_hat;
    Poly w1;
    // Rejected attempts stay private too: their w1, challenges and hints are wiped.
    uint8_t w1_bytes[kMlDsaMaxK * kMlDsaW1PolySize];
    uint8_t challenge[kMaxChallengeSize];
    HintVec hints;
  } wk;
  ScopedWipe wipe(wk);
  const MlDsaKernels& kernels = ml_dsa_kernels();

  Shake256 h;
  h.absorb(ByteView(sk.key, kMlDsaKeySize));
  h.absorb(ByteView(rnd, kMlDsaRndSize));
  h.absorb(ByteView(mu, kMlDsaMuSize));
  h.squeeze(wk.rho_second);

  for (int kappa = 0; kappa + params.l <= kMaskCounterLimit; kappa += params.l) {
    expand_mask(params, wk.rho_second, static_cast<uint16_t>(kappa), wk.y);
    for (int j = 0; j < params.l; ++j) {
      wk.y_hat[j] = wk.y[j];
      ntt(wk.y_hat[j]);
    }
    for (int i = 0; i < params.k; ++i) {
      pointwise_accumulate(a[i].data(), wk.y_hat.data(), params.l, wk.w[i]);
      inv_ntt_to_mont(wk.w[i]);
      kernels.high_bits(wk.w[i], wk.w1);
      pack_w1(wk.w1, wk.w1_bytes + i * kMlDsaW1PolySize);
    }
    challenge_hash(params, mu, wk.w1_bytes, wk.challenge);
    sample_in_ball(params, ByteView(wk.challenge, params.challenge_size), wk.c_hat);
    ntt(wk.c_hat);

    bool rejected = false;
    for (int j = 0; j < params.l; ++j) {
      pointwise_multiply(wk.c_hat, sk.s1_hat[j], wk.z[j]);
      inv_ntt_to_mont(wk.z[j]);
      kernels.add_reduce(wk.z[j], wk.y[j]);
      rejected |= kernels.norm_reaches(wk.z[j], kMlDsaGamma1 - params.beta);
    }
    // Whether z is too long depends on the fresh mask y, not on s1 (every c s1 is shorter
    // than beta), so leaving early here reveals nothing more than the rejection itself.
    if (rejected) continue;
    for (int i = 0; i < params.k; ++i) {
      pointwise_multiply(wk.c_hat, sk.s2_hat[i], wk.r[i]);
      inv_ntt_to_mont(wk.r[i]);
      kernels.subtract_low_bits(wk.w[i], wk.r[i], wk.low);
      rejected |= kernels.norm_reaches(wk.low, kMlDsaGamma2 - params.beta);
    }
    if (rejected) continue;

    // The hints let a verifier recover w1 = HighBits(w - c s2) from w - c s2 + c t0.
    int hint_count = 0;
    for (int i = 0; i < params.k; ++i) {
      pointwise_multiply(wk.c_hat, sk.t0_hat[i], wk.low);
      inv_ntt_to_mont(wk.low);
      kernels.reduce(wk.low);
      rejected |= kernels.norm_reaches(wk.low, kMlDsaGamma2);
      hint_count += kernels.make_hints(wk.r[i], wk.low, wk.hints[i].data());
    }
    if (rejected || hint_count > params.omega) continue;

    std::memcpy(sig, wk.challenge, params.challenge_size);
    uint8_t* out = sig + params.challenge_size;
    for (int j = 0; j < params.l; ++j, out += kMlDsaZPolySize) pack_z(wk.z[j], out);
    pack_hints(params, wk.hints, out);
    return {};
  }
  return std::unexpected(CryptoError::malformed("ML-DSA signing failed"));
}

CryptoResult<void> check_signing_lengths(const MlDsaParams& params, ByteView xi,
                                         MutableByteView sig_out) {
  if (xi.size() != kMlDsaSeedSize) {
    return std::unexpected(CryptoError::malformed("ML-DSA seed length"));
  }
  if (sig_out.size() != params.signature_size) {
    return std::unexpected(CryptoError::malformed("ML-DSA signature buffer length"));
  }
  return {};
}

}  // namespace

CryptoResult<void> ml_dsa_public_key(MlDsaLevel level, ByteView xi, MutableByteView pk_out) {
  const MlDsaParams& params = ml_dsa_params(level);
  if (xi.size() != kMlDsaSeedSize) {
    return std::unexpected(CryptoError::malformed("ML-DSA seed length"));
  }
  if (pk_out.size() != params.public_key_size) {
    return std::unexpected(CryptoError::malformed("ML-DSA public key buffer length"));
  }
  PolyMatrix a;
  derive_key(params, xi.data(), a, pk_out.data(), nullptr);
  return {};
}

CryptoResult<void> ml_dsa_sign(MlDsaLevel level, ByteView xi, ByteView ctx, ByteView msg,
                               MutableByteView sig_out) {
  const MlDsaParams& params = ml_dsa_params(level);
  if (auto ok = check_signing_lengths(params, xi, sig_out); !ok) return ok;
  if (ctx.size() > kMlDsaMaxContextSize) {
    return std::unexpected(CryptoError::malformed("signature context too long"));
  }
  PolyMatrix a;
  SigningKey sk;
  ScopedWipe wipe(sk);
  uint8_t pk[kMaxPublicKeySize];
  derive_key(params, xi.data(), a, pk, &sk);
  uint8_t mu[kMlDsaMuSize];
  message_representative(sk.tr, ctx, msg, mu);
  const uint8_t rnd[kMlDsaRndSize] = {};
  return sign_with_key(params, a, sk, mu, rnd, sig_out.data());
}

CryptoResult<void> ml_dsa_sign_mu(MlDsaLevel level, ByteView xi, ByteView mu, ByteView rnd,
                                  MutableByteView sig_out) {
  const MlDsaParams& params = ml_dsa_params(level);
  if (auto ok = check_signing_lengths(params, xi, sig_out); !ok) return ok;
  if (mu.size() != kMlDsaMuSize || rnd.size() != kMlDsaRndSize) {
    return std::unexpected(CryptoError::malformed("ML-DSA mu or rnd length"));
  }
  PolyMatrix a;
  SigningKey sk;
  ScopedWipe wipe(sk);
  uint8_t pk[kMaxPublicKeySize];
  derive_key(params, xi.data(), a, pk, &sk);
  return sign_with_key(params, a, sk, mu.data(), rnd.data(), sig_out.data());
}

CryptoResult<void> ml_dsa_verify(MlDsaLevel level, ByteView pk, ByteView ctx, ByteView msg,
                                 ByteView sig) {
  const MlDsaParams& params = ml_dsa_params(level);
  if (pk.size() != params.public_key_size || sig.size() != params.signature_size) {
    return std::unexpected(CryptoError::signature_invalid());
  }
  if (ctx.size() > kMlDsaMaxContextSize) {
    return std::unexpected(CryptoError::malformed("signature context too long"));
  }

  const uint8_t* challenge = sig.data();
  const uint8_t* z_bytes = challenge + params.challenge_size;
  PolyVecL z;
  HintVec hints;
  bool valid = unpack_hints(params, z_bytes + params.l * kMlDsaZPolySize, hints);
  for (int j = 0; j < params.l; ++j) {
    unpack_z(z_bytes + j * kMlDsaZPolySize, z[j]);
    valid &= !norm_reaches(z[j], kMlDsaGamma1 - params.beta);
  }
  if (!valid) return std::unexpected(CryptoError::signature_invalid());

  uint8_t tr[kMlDsaTrSize];
  PolyMatrix a;
  expand_matrix(params, pk.data(), a, pk, tr);
  uint8_t mu[kMlDsaMuSize];
  message_representative(tr, ctx, msg, mu);
  Poly c_hat;
  sample_in_ball(params, ByteView(challenge, params.challenge_size), c_hat);
  ntt(c_hat);
  for (int j = 0; j < params.l; ++j) ntt(z[j]);

  // w' = A z - c t1 2^d, then w1' = UseHint(h, w').
  uint8_t w1_bytes[kMlDsaMaxK * kMlDsaW1PolySize];
  Poly t1, w;
  for (int i = 0; i < params.k; ++i) {
    unpack_t1(pk.data() + kMlDsaRhoSize + i * kMlDsaT1PolySize, t1);
    for (int n = 0; n < kMlDsaN; ++n) t1.c[n] <<= kMlDsaDroppedBits;
    ntt(t1);
    pointwise_accumulate(a[i].data(), z.data(), params.l, w, &c_hat, &t1);
    inv_ntt_to_mont(w);
    ml_dsa_kernels().use_hints(w, hints[i].data());
    pack_w1(w, w1_bytes + i * kMlDsaW1PolySize);
  }
  uint8_t expected[kMaxChallengeSize];
  challenge_hash(params, mu, w1_bytes, expected);
  if (!ct_equal(expected, challenge, params.challenge_size)) {
    return std::unexpected(CryptoError::signature_invalid());
  }
  return {};
}

}  // namespace vova::pq
