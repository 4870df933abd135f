/*
 * Encrypts and decrypts WinZip AES zip entries laid out as salt, password verifier, ciphertext and
 * truncated HMAC-SHA1. Both directions run the password and salt through PBKDF2 with 1000
 * iterations, which yields the cipher key, the MAC key and the verifier in that order. The
 * derivation uses the processor's SHA instructions where they exist and the salt is short enough,
 * and OpenSSL digests otherwise; both routes must give identical bytes. Opening checks the
 * verifier, then the MAC, and hands back a keystream without decrypting, while sealing works in
 * place and computes the MAC after encrypting.
 */
#include "app/workbook/winzip_crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/workbook/zip_container.h"
#include "app/workbook/zip_format.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define VORN_SHA_NI 1
#endif

namespace vorn::workbook {

namespace {

constexpr size_t kBlock = 64, kDigest = 20;

// The HMAC key block of a password: the password itself, or its SHA-1 when it is longer than a
// block, padded with zeros.
bool hmac_key_block(std::string_view password, unsigned char (&key)[kBlock]) {
  std::memset(key, 0, kBlock);
  // A password of exactly 64 bytes is used as it is. At 65 bytes its 20-byte digest takes its
  // place, and the other 44 bytes stay zero from the memset.
  if (password.size() > kBlock) {
    unsigned int n = 0;
    return EVP_Digest(password.data(), password.size(), key, &n, EVP_sha1(), nullptr) == 1;
  }
  if (!password.empty()) std::memcpy(key, password.data(), password.size());
  return true;
}

// PBKDF2 over OpenSSL digests, with the HMAC pad states hashed once per derivation rather than
// once per iteration (the generic routine's cost per entry).
bool pbkdf2_evp(std::string_view password, const unsigned char* salt, size_t salt_len,
                int iterations, unsigned char* out, size_t out_len) {
  unsigned char key[kBlock];
  bool ok = hmac_key_block(password, key);
  unsigned int n = 0;
  unsigned char ipad[kBlock], opad[kBlock];
  for (size_t i = 0; i < kBlock; ++i) {
    ipad[i] = static_cast<unsigned char>(key[i] ^ 0x36);
    opad[i] = static_cast<unsigned char>(key[i] ^ 0x5c);
  }
  EVP_MD_CTX* inner = EVP_MD_CTX_new();
  EVP_MD_CTX* outer = EVP_MD_CTX_new();
  EVP_MD_CTX* work = EVP_MD_CTX_new();
  // The chain stops at the first failure, so no pad is hashed unless all three contexts exist, and
  // a false `ok` keeps the block loop below from starting.
  ok = ok && inner && outer && work && EVP_DigestInit_ex(inner, EVP_sha1(), nullptr) == 1 &&
       EVP_DigestUpdate(inner, ipad, kBlock) == 1 &&
       EVP_DigestInit_ex(outer, EVP_sha1(), nullptr) == 1 &&
       EVP_DigestUpdate(outer, opad, kBlock) == 1;
  // One HMAC over `a` then `b`, from the prepared pad states, into `mac`.
  auto hmac = [&](const unsigned char* a, size_t a_len, const unsigned char* b, size_t b_len,
                  unsigned char* mac) {
    // The inner digest is written to `mac`, fed to the outer hash and then overwritten by the
    // final result. Input is consumed before `mac` is written, so `mac` may be the same buffer as
    // `a`; the iteration loop relies on this when it passes `u` for both.
    return EVP_MD_CTX_copy_ex(work, inner) == 1 && EVP_DigestUpdate(work, a, a_len) == 1 &&
           (b_len == 0 || EVP_DigestUpdate(work, b, b_len) == 1) &&
           EVP_DigestFinal_ex(work, mac, &n) == 1 && EVP_MD_CTX_copy_ex(work, outer) == 1 &&
           EVP_DigestUpdate(work, mac, kDigest) == 1 && EVP_DigestFinal_ex(work, mac, &n) == 1;
  };
  // PBKDF2 numbers its blocks from 1. A request for 66 bytes takes blocks 1 to 4, the last of
  // which supplies 6 bytes.
  for (std::uint32_t block = 1; ok && out_len > 0; ++block) {
    const unsigned char count[4] = {
        static_cast<unsigned char>(block >> 24), static_cast<unsigned char>(block >> 16),
        static_cast<unsigned char>(block >> 8), static_cast<unsigned char>(block)};
    unsigned char u[kDigest], t[kDigest];
    ok = hmac(salt, salt_len, count, 4, u);
    std::memcpy(t, u, kDigest);
    // The HMAC over salt and block number above is the first iteration, hence the start at 1.
    // Every later one hashes the previous result and is folded into `t` by XOR.
    for (int i = 1; ok && i < iterations; ++i) {
      ok = hmac(u, kDigest, nullptr, 0, u);
      for (size_t k = 0; k < kDigest; ++k) t[k] ^= u[k];
    }
    const size_t take = std::min(out_len, kDigest);
    std::memcpy(out, t, take);
    out += take;
    out_len -= take;
    OPENSSL_cleanse(u, sizeof u);
    OPENSSL_cleanse(t, sizeof t);
  }
  EVP_MD_CTX_free(inner);
  EVP_MD_CTX_free(outer);
  EVP_MD_CTX_free(work);
  OPENSSL_cleanse(key, sizeof key);
  OPENSSL_cleanse(ipad, sizeof ipad);
  OPENSSL_cleanse(opad, sizeof opad);
  return ok;
}

#ifdef VORN_SHA_NI

bool cpu_has_sha_ni() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  // The second query overwrites `c`, so the SSE bits of leaf 1 have to be evaluated before leaf 7
  // is read.
  const bool ssse3_sse41 = (c & bit_SSSE3) && (c & bit_SSE4_1);
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return ssse3_sse41 && (b & bit_SHA);
}

// Lets single functions use these instructions while the rest is built for the baseline processor.
// Code marked with it may run only after cpu_has_sha_ni() has returned true, or it can stop on an
// illegal instruction.
#define VORN_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// A SHA-1 state in the layout of the SHA instructions: A..D in lanes 3..0, E in lane 3.
struct Sha1State {
  __m128i abcd;
  __m128i e;
};

// SHA-1 compressions of N independent states, each over its message words (words 0..3 in lanes
// 3..0 of w[l][0], and so on), their rounds interleaved: a compression is one long chain of
// dependent instructions, and the chains of the other states fill its wait.
template <size_t N>
VORN_SHA_TARGET __attribute__((always_inline)) inline void sha1_compress(Sha1State (&s)[N],
                                                                         __m128i (&w)[N][4]) {
  __m128i abcd[N], e[N], before[N];  // before: A..D ahead of the last group of four rounds
  for (size_t l = 0; l < N; ++l) {
    abcd[l] = s[l].abcd;
    // In the first group E is added to the message words as it stands. Later groups derive it from
    // `before`, because E is then the A of four rounds earlier, rotated.
    e[l] = _mm_add_epi32(s[l].e, w[l][0]);
    before[l] = abcd[l];
  }
// Four rounds for each state, with m[g % 4] as their message words; g / 5 picks the function and
// constant, which change every 20 rounds. The schedule for a later group is spread over three
// earlier ones: the words for group 4 replace m[0] through msg1 in group 1, the XOR in group 2 and
// msg2 in group 3. The upper bounds end this work at group 19, the last to need words. `before`
// must be saved ahead of the rounds, which overwrite `abcd`.
#define VORN_SHA1_GROUP(g)                                                                     \
  _Pragma("GCC unroll 4") for (size_t l = 0; l < N; ++l) {                                     \
    __m128i* m = w[l];                                                                         \
    if ((g) > 0) e[l] = _mm_sha1nexte_epu32(before[l], m[(g) % 4]);                            \
    before[l] = abcd[l];                                                                       \
    if ((g) >= 3 && (g) <= 18)                                                                 \
      m[((g) + 1) % 4] = _mm_sha1msg2_epu32(m[((g) + 1) % 4], m[(g) % 4]);                     \
    abcd[l] = _mm_sha1rnds4_epu32(abcd[l], e[l], (g) / 5);                                     \
    if ((g) >= 1 && (g) <= 16)                                                                 \
      m[((g) + 3) % 4] = _mm_sha1msg1_epu32(m[((g) + 3) % 4], m[(g) % 4]);                     \
    if ((g) >= 2 && (g) <= 17) m[((g) + 2) % 4] = _mm_xor_si128(m[((g) + 2) % 4], m[(g) % 4]); \
  }
  VORN_SHA1_GROUP(0)
  VORN_SHA1_GROUP(1)
  VORN_SHA1_GROUP(2)
  VORN_SHA1_GROUP(3)
  VORN_SHA1_GROUP(4)
  VORN_SHA1_GROUP(5)
  VORN_SHA1_GROUP(6)
  VORN_SHA1_GROUP(7)
  VORN_SHA1_GROUP(8)
  VORN_SHA1_GROUP(9)
  VORN_SHA1_GROUP(10)
  VORN_SHA1_GROUP(11)
  VORN_SHA1_GROUP(12)
  VORN_SHA1_GROUP(13)
  VORN_SHA1_GROUP(14)
  VORN_SHA1_GROUP(15)
  VORN_SHA1_GROUP(16)
  VORN_SHA1_GROUP(17)
  VORN_SHA1_GROUP(18)
  VORN_SHA1_GROUP(19)
#undef VORN_SHA1_GROUP
  for (size_t l = 0; l < N; ++l) {
    // Adds the starting state, as SHA-1 requires. The final E is the A from ahead of the last
    // group rotated left by 30 bits, which sha1nexte computes while adding the old E.
    s[l] = {_mm_add_epi32(abcd[l], s[l].abcd), _mm_sha1nexte_epu32(before[l], s[l].e)};
  }
}

// Message words of a 64-byte block, byte-swapped into the instructions' layout.
VORN_SHA_TARGET inline __m128i load_words(const unsigned char* p) {
  // The mask reverses all 16 bytes, which turns the big-endian words into native ones and also
  // puts the first word in lane 3: byte 0 of the input becomes byte 15.
  const __m128i swap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), swap);
}

// Takes the state by value and returns the new one, so a prepared pad state can be the start of
// many messages.
VORN_SHA_TARGET inline Sha1State compress_bytes(Sha1State s, const unsigned char* block) {
  Sha1State one[1] = {s};
  __m128i w[1][4] = {
      {load_words(block), load_words(block + 16), load_words(block + 32), load_words(block + 48)}};
  sha1_compress(one, w);
  return one[0];
}

// HMAC's second block over a 20-byte message that follows the 64-byte pad block: the digest's
// words, the end marker and the bit length 84 * 8. Each of the N states starts from `pad` and
// hashes the digest in its place, which it then holds.
template <size_t N>
VORN_SHA_TARGET __attribute__((always_inline)) inline void compress_digests(Sha1State pad,
                                                                            Sha1State (&s)[N]) {
  const __m128i lane3 = _mm_set_epi32(-1, 0, 0, 0);
  const __m128i marker = _mm_set_epi32(0, static_cast<int>(0x80000000u), 0, 0);
  const __m128i length = _mm_set_epi32(0, 0, 0, (kBlock + kDigest) * 8);
  __m128i w[N][4];
  for (size_t l = 0; l < N; ++l) {
    // The digest must be moved into the message words before s[l] is reset to the pad state, since
    // `s` is both input and output. Word 4 is E, word 5 the end marker and word 15 the length of
    // 672 bits; the words between are zero.
    w[l][0] = s[l].abcd;
    w[l][1] = _mm_or_si128(_mm_and_si128(s[l].e, lane3), marker);
    w[l][2] = _mm_setzero_si128();
    w[l][3] = length;
    s[l] = pad;
  }
  sha1_compress(s, w);
}

// Writes the first `len` bytes of the digest, at most 20, in SHA-1's big-endian order. The local
// buffer takes the full digest because `out` may have room for less, as with the final 6 bytes of
// a 66-byte request.
VORN_SHA_TARGET void store_digest(Sha1State s, unsigned char* out, size_t len) {
  unsigned char bytes[kDigest];
  const __m128i swap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), _mm_shuffle_epi8(s.abcd, swap));
  const std::uint32_t e = static_cast<std::uint32_t>(_mm_extract_epi32(s.e, 3));
  bytes[16] = static_cast<unsigned char>(e >> 24);
  bytes[17] = static_cast<unsigned char>(e >> 16);
  bytes[18] = static_cast<unsigned char>(e >> 8);
  bytes[19] = static_cast<unsigned char>(e);
  std::memcpy(out, bytes, std::min(len, kDigest));
  OPENSSL_cleanse(bytes, sizeof bytes);
}

// The PBKDF2 output blocks `first` .. `first` + N - 1, their iterations side by side.
template <size_t N>
VORN_SHA_TARGET void pbkdf2_blocks(Sha1State inner, Sha1State outer, const unsigned char* salt,
                                   size_t salt_len, int iterations, std::uint32_t first,
                                   Sha1State (&t)[N]) {
  Sha1State u[N];
  for (size_t l = 0; l < N; ++l) {
    // The first message: the salt and the block number, one block after the pad.
    unsigned char block[kBlock] = {0};
    // The salt may be at most 51 bytes, because 4 bytes of block number, the marker and 8 bytes of
    // length follow it in the 64-byte block. The caller, pbkdf2_hmac_sha1(), checks this.
    std::memcpy(block, salt, salt_len);
    const std::uint32_t index = first + static_cast<std::uint32_t>(l);
    block[salt_len] = static_cast<unsigned char>(index >> 24);
    block[salt_len + 1] = static_cast<unsigned char>(index >> 16);
    block[salt_len + 2] = static_cast<unsigned char>(index >> 8);
    block[salt_len + 3] = static_cast<unsigned char>(index);
    block[salt_len + 4] = 0x80;
    // The length counts the pad block hashed earlier: a 16-byte salt gives (64 + 16 + 4) * 8 = 672
    // bits, stored big-endian in the last 8 bytes.
    const std::uint64_t bits = (kBlock + salt_len + 4) * 8;
    for (int k = 0; k < 8; ++k) block[kBlock - 1 - k] = static_cast<unsigned char>(bits >> (8 * k));
    Sha1State one[1] = {compress_bytes(inner, block)};
    compress_digests(outer, one);
    u[l] = t[l] = one[0];
    OPENSSL_cleanse(block, sizeof block);
  }
  // Each iteration costs two compressions per block, inner then outer, since both pads are already
  // hashed into the starting states. `u` carries the chain and `t` gathers the XOR of its links.
  for (int i = 1; i < iterations; ++i) {
    compress_digests(inner, u);
    compress_digests(outer, u);
    for (size_t l = 0; l < N; ++l) {
      t[l].abcd = _mm_xor_si128(t[l].abcd, u[l].abcd);
      t[l].e = _mm_xor_si128(t[l].e, u[l].e);
    }
  }
  OPENSSL_cleanse(u, sizeof u);
}

// PBKDF2 on the SHA instructions.
VORN_SHA_TARGET bool pbkdf2_sha_ni(std::string_view password, const unsigned char* salt,
                                   size_t salt_len, int iterations, unsigned char* out,
                                   size_t out_len) {
  unsigned char key[kBlock];
  if (!hmac_key_block(password, key)) return false;
  const Sha1State iv{_mm_set_epi32(0x67452301, static_cast<int>(0xEFCDAB89u),
                                   static_cast<int>(0x98BADCFEu), 0x10325476),
                     _mm_set_epi32(static_cast<int>(0xC3D2E1F0u), 0, 0, 0)};
  unsigned char pad[kBlock];
  for (size_t i = 0; i < kBlock; ++i) pad[i] = static_cast<unsigned char>(key[i] ^ 0x36);
  // The key enters the derivation through these two states alone, so the key and pad bytes can be
  // wiped before the iterations start.
  const Sha1State inner = compress_bytes(iv, pad);
  for (size_t i = 0; i < kBlock; ++i) pad[i] = static_cast<unsigned char>(key[i] ^ 0x5c);
  const Sha1State outer = compress_bytes(iv, pad);
  OPENSSL_cleanse(key, sizeof key);
  OPENSSL_cleanse(pad, sizeof pad);

  // Two blocks side by side fill the wait of each chain; more run out of registers.
  std::uint32_t block = 1;
  while (out_len > 0) {
    Sha1State t[2];
    // The second lane runs when more than one digest is still needed. For 66 bytes there are two
    // passes of two lanes, for 50 bytes one pass of two and then a single lane for the last 10.
    const size_t lanes = out_len > kDigest ? 2 : 1;
    if (lanes == 2) {
      pbkdf2_blocks(inner, outer, salt, salt_len, iterations, block, t);
    } else {
      Sha1State one[1];
      pbkdf2_blocks(inner, outer, salt, salt_len, iterations, block, one);
      t[0] = one[0];
      OPENSSL_cleanse(one, sizeof one);
    }
    for (size_t l = 0; l < lanes; ++l) {
      const size_t take = std::min(out_len, kDigest);
      store_digest(t[l], out, take);
      out += take;
      out_len -= take;
    }
    OPENSSL_cleanse(t, sizeof t);
    block += static_cast<std::uint32_t>(lanes);
  }
  return true;
}

#endif  // VORN_SHA_NI

}  // namespace

bool pbkdf2_hmac_sha1(std::string_view password, const unsigned char* salt, size_t salt_len,
                      int iterations, unsigned char* out, size_t out_len) {
#ifdef VORN_SHA_NI
  // The processor is queried once, on the first call, and the answer is kept. Iteration counts
  // below 1 and salts over 51 bytes go to the OpenSSL route.
  static const bool sha_ni = cpu_has_sha_ni();
  // The first message (salt, block number, end marker, length) must fit one block.
  if (sha_ni && iterations >= 1 && salt_len + 4 + 1 + 8 <= kBlock) {
    return pbkdf2_sha_ni(password, salt, salt_len, iterations, out, out_len);
  }
#endif
  return pbkdf2_evp(password, salt, salt_len, iterations, out, out_len);
}

// Takes the OpenSSL digest route on every processor, whatever cpu_has_sha_ni() would report.
bool pbkdf2_hmac_sha1_portable(std::string_view password, const unsigned char* salt,
                               size_t salt_len, int iterations, unsigned char* out,
                               size_t out_len) {
  return pbkdf2_evp(password, salt, salt_len, iterations, out, out_len);
}

// Computes the same derivation with OpenSSL's own PBKDF2, independent of the pad handling and
// block loops above. The lengths are narrowed to int, so they must fit one.
bool pbkdf2_hmac_sha1_reference(std::string_view password, const unsigned char* salt,
                                size_t salt_len, int iterations, unsigned char* out,
                                size_t out_len) {
  return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt,
                           static_cast<int>(salt_len), iterations, EVP_sha1(),
                           static_cast<int>(out_len), out) == 1;
}

// Reads 16 key bytes for strength 1, 24 for 2 and 32 for any other value, so callers must check
// the strength first. A failed setup leaves ctx_ null, which makes apply() return false.
AesCtr::AesCtr(const unsigned char* key, int strength) {
  const EVP_CIPHER* ecb = strength == 1   ? EVP_aes_128_ecb()
                          : strength == 2 ? EVP_aes_192_ecb()
                                          : EVP_aes_256_ecb();
  ctx_ = EVP_CIPHER_CTX_new();
  if (ctx_ && EVP_EncryptInit_ex(ctx_, ecb, nullptr, key, nullptr) == 1) {
    EVP_CIPHER_CTX_set_padding(ctx_, 0);
  } else {
    EVP_CIPHER_CTX_free(ctx_);
    ctx_ = nullptr;
  }
}

AesCtr::~AesCtr() {
  // The buffer still holds keystream from the last batch, which would reveal the plaintext of the
  // matching ciphertext.
  if (!stream_.empty()) OPENSSL_cleanse(stream_.data(), stream_.size());
  EVP_CIPHER_CTX_free(ctx_);
}

// Encrypts or decrypts, as both are the same XOR, and `in` may equal `out`. Successive calls
// continue the counter but start on a new block, dropping unused keystream; data handed over in
// pieces must therefore be cut at multiples of 16 bytes, except for the last piece. On failure
// `out` may be partly written.
bool AesCtr::apply(const char* in, char* out, size_t size) {
  if (!ctx_) return false;
  // OpenSSL's CTR mode counts big-endian: the counters are enciphered in batches in ECB mode, in
  // place, and the keystream is applied a word at a time.
  constexpr size_t kBatch = 2048;  // blocks per batch: 32 KB of keystream
  // The first non-empty call fixes the buffer size for the object's life. After a first call of 20
  // bytes it holds 32, and later calls work through two blocks per batch.
  if (size > 0 && stream_.empty()) stream_.resize(std::min(kBatch, (size + 15) / 16) * 16);
  size_t pos = 0;
  while (pos < size) {
    const size_t blocks = std::min(stream_.size() / 16, (size - pos + 15) / 16);
    for (size_t b = 0; b < blocks; ++b) {
      // The counter is raised before use, so from 0 the first block enciphers 1. It fills the low
      // 8 bytes in little-endian order and the upper 8 are zero.
      ++counter_;
      unsigned char* c = &stream_[b * 16];
      for (int i = 0; i < 8; ++i) c[i] = static_cast<unsigned char>(counter_ >> (8 * i));
      std::memset(c + 8, 0, 8);
    }
    int produced = 0;
    if (EVP_EncryptUpdate(ctx_, stream_.data(), &produced, stream_.data(),
                          static_cast<int>(blocks * 16)) != 1) {
      return false;
    }
    const size_t n = std::min(blocks * 16, size - pos);
    const char* src = in + pos;
    char* dst = out + pos;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t a, k;
      // memcpy is used because neither buffer need be aligned for 8-byte access; the loop after
      // this one handles the last 0 to 7 bytes.
      std::memcpy(&a, src + i, 8);
      std::memcpy(&k, &stream_[i], 8);
      a ^= k;
      std::memcpy(dst + i, &a, 8);
    }
    for (; i < n; ++i) dst[i] = static_cast<char>(src[i] ^ static_cast<char>(stream_[i]));
    pos += n;
  }
  return true;
}

// Uses a fresh keystream on each call, so two calls with the same key produce the same stream. The
// key must differ from one message to the next.
bool aes_ctr_xor(const unsigned char* key, int strength, const char* in, char* out, size_t size) {
  AesCtr keystream(key, strength);
  return keystream.ok() && keystream.apply(in, out, size);
}

// ---- Entries ----

Result<OpenedAesEntry> open_winzip_aes(std::string_view raw, int strength,
                                       std::string_view password) {
  if (strength < 1 || strength > 3) return make_error(zip_error_text_code(ZIP_ER_ENCRNOTSUPP));
  const size_t key_len = 8 + 8 * static_cast<size_t>(strength);  // 16, 24, 32
  // Gives 8, 12 or 16 bytes of salt for strengths 1, 2 and 3.
  const size_t salt_len = key_len / 2;
  // Guards the subtractions that cut out the ciphertext below, which would wrap around on a
  // shorter entry. Equality is allowed and means empty ciphertext.
  if (raw.size() < salt_len + kAesVerifierLen + kAesMacLen) {
    return make_error(zip_error_text_code(ZIP_ER_INCONS));
  }
  // Sized for the largest case, two 32-byte keys and the verifier. The destructor wipes the keys
  // on every way out of the function.
  struct Derived {
    unsigned char bytes[2 * 32 + 2];
    ~Derived() { OPENSSL_cleanse(bytes, sizeof bytes); }
  } derived;
  const size_t derived_len = 2 * key_len + kAesVerifierLen;
  if (!pbkdf2_hmac_sha1(password, reinterpret_cast<const unsigned char*>(raw.data()), salt_len,
                        1000, derived.bytes, derived_len)) {
    return make_error(zip_error_text_code(ZIP_ER_INTERNAL));
  }
  const unsigned char* enc_key = derived.bytes;
  const unsigned char* mac_key = derived.bytes + key_len;
  // A cheap test that turns away nearly all wrong passwords before the whole ciphertext is hashed.
  // With two bytes, about one wrong password in 65536 still passes.
  if (std::memcmp(derived.bytes + 2 * key_len, raw.data() + salt_len, kAesVerifierLen) != 0) {
    return make_error(kBadPassword);
  }
  std::string_view cipher =
      raw.substr(salt_len + kAesVerifierLen, raw.size() - salt_len - kAesVerifierLen - kAesMacLen);
  std::string_view mac = raw.substr(raw.size() - kAesMacLen);

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_len = 0;
  // The MAC covers the ciphertext, not the plaintext, so changed data is refused before anything
  // is decrypted. SHA-1 gives 20 bytes, of which the entry stores the first kAesMacLen.
  if (!HMAC(EVP_sha1(), mac_key, static_cast<int>(key_len),
            reinterpret_cast<const unsigned char*>(cipher.data()), cipher.size(), digest,
            &digest_len)) {
    return make_error(zip_error_text_code(ZIP_ER_INTERNAL));
  }
  if (CRYPTO_memcmp(digest, mac.data(), kAesMacLen) != 0) {
    // The verifier matched, so the password is most likely right and the data was changed; but
    // the verifier is two bytes only, so a wrong password cannot be ruled out.
    return make_error(kAuthenticationFailed);
  }
  // `cipher` is a view into `raw`, so the caller must keep those bytes alive while it uses the
  // result. The key may be wiped on return because the cipher context has already expanded it.
  OpenedAesEntry out{std::make_unique<AesCtr>(enc_key, strength), cipher};
  if (!out.keystream->ok()) return make_error(zip_error_text_code(ZIP_ER_INTERNAL));
  return out;
}

// On entry the string must hold kAesSaltLen + kAesVerifierLen bytes of room followed by the
// plaintext. On success it holds salt, verifier, ciphertext and MAC; on failure it may be partly
// overwritten and must be discarded.
Status winzip_aes256_seal(std::string& entry, std::string_view password) {
  constexpr size_t kKeyLen = 32;
  auto* salt = reinterpret_cast<unsigned char*>(entry.data());
  // Each entry needs a new salt: the keystream restarts for every entry, so reusing the keys under
  // one password would encrypt two entries with the same stream.
  if (RAND_bytes(salt, static_cast<int>(kAesSaltLen)) != 1) {
    return make_error(zip_error_text_code(ZIP_ER_INTERNAL));
  }
  struct Derived {
    unsigned char bytes[2 * kKeyLen + kAesVerifierLen];
    ~Derived() { OPENSSL_cleanse(bytes, sizeof bytes); }
  } derived;
  if (!pbkdf2_hmac_sha1(password, salt, kAesSaltLen, 1000, derived.bytes, sizeof derived.bytes)) {
    return make_error(zip_error_text_code(ZIP_ER_INTERNAL));
  }
  std::memcpy(entry.data() + kAesSaltLen, derived.bytes + 2 * kKeyLen, kAesVerifierLen);
  char* cipher = entry.data() + kAesSaltLen + kAesVerifierLen;
  // Without the reserved room at the front this subtraction would wrap around.
  const size_t size = entry.size() - kAesSaltLen - kAesVerifierLen;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_len = 0;
  // The order matters: the text is encrypted in place first, so the HMAC that follows reads
  // ciphertext, as open_winzip_aes() expects.
  const bool ok =
      aes_ctr_xor(derived.bytes, 3, cipher, cipher, size) &&
      HMAC(EVP_sha1(), derived.bytes + kKeyLen, static_cast<int>(kKeyLen),
           reinterpret_cast<const unsigned char*>(cipher), size, digest, &digest_len) != nullptr;
  if (!ok) return make_error(zip_error_text_code(ZIP_ER_INTERNAL));
  // Appending may move the string's storage and leave `salt` and `cipher` dangling, so it comes
  // after their last use.
  entry.append(reinterpret_cast<const char*>(digest), kAesMacLen);
  return {};
}

// Decrypts a whole entry into a new string as long as its ciphertext, after open_winzip_aes() has
// checked password and MAC; its errors are passed on unchanged. The result is whatever was
// encrypted, with no decompression.
Result<std::string> winzip_aes_decrypt(std::string_view raw, int strength,
                                       std::string_view password) {
  auto opened = open_winzip_aes(raw, strength, password);
  if (!opened) return std::move(opened).error();
  std::string out(opened->cipher.size(), '\0');
  if (!opened->keystream->apply(opened->cipher.data(), out.data(), out.size())) {
    return make_error(zip_error_text_code(ZIP_ER_INTERNAL));
  }
  return out;
}

}  // namespace vorn::workbook
