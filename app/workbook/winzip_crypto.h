// The WinZip AES cipher of the workbook layer: the key derivation, the keystream, and the sealing
// and opening of one entry's data. Internal to app/workbook.
#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace vorn::workbook {

// PBKDF2-HMAC-SHA1 as the WinZip AES key derivation uses it; writes `out_len` bytes.
bool pbkdf2_hmac_sha1(std::string_view password, const unsigned char* salt, size_t salt_len,
                      int iterations, unsigned char* out, size_t out_len);

// The same on OpenSSL's digests, for processors without the SHA instructions.
bool pbkdf2_hmac_sha1_portable(std::string_view password, const unsigned char* salt,
                               size_t salt_len, int iterations, unsigned char* out, size_t out_len);

// The same through OpenSSL's generic routine only: the reference the fast paths are held to.
bool pbkdf2_hmac_sha1_reference(std::string_view password, const unsigned char* salt,
                                size_t salt_len, int iterations, unsigned char* out,
                                size_t out_len);

// The WinZip AES keystream: AES in CTR mode over a little-endian block counter starting at 1.
class AesCtr {
 public:
  // `strength` is 1, 2 or 3 (AES-128, -192, -256); ok() tells whether the cipher could be set up.
  AesCtr(const unsigned char* key, int strength);
  AesCtr(const AesCtr&) = delete;
  AesCtr& operator=(const AesCtr&) = delete;
  ~AesCtr();
  bool ok() const { return ctx_ != nullptr; }
  // Writes the next `size` bytes of `in` XORed with the keystream to `out`, which may be `in`
  // itself. Every call but the last must take a multiple of 16 bytes.
  bool apply(const char* in, char* out, size_t size);

 private:
  EVP_CIPHER_CTX* ctx_ = nullptr;
  std::uint64_t counter_ = 0;  // blocks used; the counter's high 64 bits stay 0
  std::vector<unsigned char> stream_;
};

// Writes `in` XORed with the WinZip AES keystream (AES in CTR mode, a little-endian block counter
// starting at 1) to `out`, which may be `in` itself. `strength` is 1, 2 or 3 (AES-128, -192,
// -256).
bool aes_ctr_xor(const unsigned char* key, int strength, const char* in, char* out, size_t size);

// The salt, password verifier and MAC lengths of an AES-256 entry.
inline constexpr size_t kAesSaltLen = 16, kAesVerifierLen = 2, kAesMacLen = 10;

// A WinZip AES entry's ciphertext with its keystream, once the password verifier and the MAC
// have been checked.
struct OpenedAesEntry {
  std::unique_ptr<AesCtr> keystream;
  std::string_view cipher;
};

// Opens the raw data of one WinZip AES entry (salt, verifier, ciphertext, 10-byte MAC).
// `strength` is 1, 2 or 3 (AES-128, -192, -256). A wrong password gives "WORKBOOK_BAD_PASSWORD".
Result<OpenedAesEntry> open_winzip_aes(std::string_view raw, int strength,
                                       std::string_view password);

// Seals Deflate data as a WinZip AES-256 entry in place: `entry` holds room for the salt and the
// verifier, then the data; the data is enciphered where it stands and the MAC appended.
Status winzip_aes256_seal(std::string& entry, std::string_view password);

// Decrypts the raw data of one WinZip AES entry (no decompression).
Result<std::string> winzip_aes_decrypt(std::string_view raw, int strength,
                                       std::string_view password);

}  // namespace vorn::workbook
