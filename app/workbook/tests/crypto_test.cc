// The fast WinZip AES key derivation and keystream against OpenSSL's generic routines.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "app/workbook/winzip_crypto.h"

namespace vorn::workbook::testing {
namespace {

std::string random_bytes(std::mt19937_64& rng, size_t n) {
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

const unsigned char* bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

TEST(WinZipCryptoTest, KeyDerivationMatchesTheGenericRoutine) {
  std::mt19937_64 rng(11);
  // Password lengths around the HMAC block (longer ones are hashed first), the three salt lengths
  // of AES-128/192/256, output lengths from part of a digest to four digests.
  const size_t password_lengths[] = {0, 1, 15, 63, 64, 65, 200};
  const size_t salt_lengths[] = {8, 12, 16};
  const size_t out_lengths[] = {2, 20, 34, 50, 66, 80};
  for (size_t pw : password_lengths) {
    for (size_t salt_len : salt_lengths) {
      for (size_t out_len : out_lengths) {
        const std::string password = random_bytes(rng, pw);
        const std::string salt = random_bytes(rng, salt_len);
        for (int iterations : {1, 2, 1000}) {
          std::vector<unsigned char> fast(out_len), portable(out_len), reference(out_len);
          ASSERT_TRUE(pbkdf2_hmac_sha1(password, bytes(salt), salt.size(), iterations, fast.data(),
                                       out_len));
          ASSERT_TRUE(pbkdf2_hmac_sha1_portable(password, bytes(salt), salt.size(), iterations,
                                                portable.data(), out_len));
          ASSERT_TRUE(pbkdf2_hmac_sha1_reference(password, bytes(salt), salt.size(), iterations,
                                                 reference.data(), out_len));
          EXPECT_EQ(portable, reference);
          EXPECT_EQ(fast, reference) << "password " << pw << " salt " << salt_len << " out "
                                     << out_len << " iterations " << iterations;
        }
      }
    }
  }
}

// The keystream is AES over a little-endian block counter from 1; OpenSSL's CTR mode counts
// big-endian, so the reference enciphers each counter block on its own.
std::string reference_ctr(const std::string& key, const std::string& data) {
  const EVP_CIPHER* ecb = key.size() == 16   ? EVP_aes_128_ecb()
                          : key.size() == 24 ? EVP_aes_192_ecb()
                                             : EVP_aes_256_ecb();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, ecb, nullptr, bytes(key), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  std::string out = data;
  unsigned char counter[16] = {0}, stream[16];
  for (size_t at = 0; at < out.size(); at += 16) {
    for (unsigned char& c : counter) {
      if (++c != 0) break;
    }
    int n = 0;
    EVP_EncryptUpdate(ctx, stream, &n, counter, 16);
    for (size_t i = at; i < out.size() && i < at + 16; ++i)
      out[i] ^= static_cast<char>(stream[i - at]);
  }
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

TEST(WinZipCryptoTest, KeystreamMatchesAesOverTheLittleEndianCounter) {
  std::mt19937_64 rng(5);
  // Sizes around a block, around the keystream batch, and past 256 blocks (the counter's second
  // byte).
  const size_t sizes[] = {0, 1, 15, 16, 17, 4095, 4096, 32767, 32768, 32769, 100003};
  for (int strength = 1; strength <= 3; ++strength) {
    const std::string key = random_bytes(rng, 8 + 8 * static_cast<size_t>(strength));
    for (size_t size : sizes) {
      const std::string data = random_bytes(rng, size);
      std::string out(size, '\0');
      ASSERT_TRUE(aes_ctr_xor(bytes(key), strength, data.data(), out.data(), size));
      EXPECT_EQ(out, reference_ctr(key, data)) << "strength " << strength << " size " << size;
      std::string in_place = data;
      ASSERT_TRUE(aes_ctr_xor(bytes(key), strength, in_place.data(), in_place.data(), size));
      EXPECT_EQ(in_place, out);
      // A keystream taken in slices (multiples of the block, the last one any size).
      AesCtr keystream(bytes(key), strength);
      std::string sliced(size, '\0');
      for (size_t at = 0, slice = 16; at < size; at += slice, slice *= 3) {
        const size_t n = std::min(slice, size - at);
        ASSERT_TRUE(keystream.apply(data.data() + at, sliced.data() + at, n));
      }
      EXPECT_EQ(sliced, out);
    }
  }
}

}  // namespace
}  // namespace vorn::workbook::testing
