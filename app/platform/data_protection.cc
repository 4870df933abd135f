/*
 * Encrypts and decrypts whole strings under one per-user key that it finds or creates on demand.
 * Protecting looks for a key in the credential store, then in the key file; failing both, it makes
 * a new one, in the store if that answers and otherwise in the file, and seals with it.
 * Unprotecting creates no key: it tries the stored key, then the file's, and lets the GCM tag
 * decide whether a key fits. Key bytes and their hexadecimal text travel in small classes that
 * wipe themselves.
 */
#include "data_protection.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <system_error>
#include <vector>

#include "core/files.h"

namespace vorn::platform {
namespace fs = std::filesystem;

namespace {

constexpr unsigned char kFormatVersion = 1;
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// The magic's 8 bytes plus the version byte. It must equal the length of header(), because
// open_sealed finds the nonce at this offset.
constexpr size_t kHeaderSize = 8 + 1;
// 1 MiB, far below the largest int, so a chunk length can be cast without overflow.
constexpr size_t kChunk = 1 << 20;

constexpr const char* kKeyUnavailable =
    "Unable to unprotect data: the protection key is not available";
constexpr const char* kDamaged =
    "Unable to unprotect data: the content is damaged or was protected with another key";

// 32 key bytes, wiped when released.
class Key {
 public:
  Key() { bytes_.fill(0); }
  ~Key() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
  // Declaring the copy operations leaves the class without move operations, so a "moved" key is
  // really copied, and each copy wipes its own bytes.
  Key(const Key& other) : bytes_(other.bytes_) {}
  Key& operator=(const Key& other) {
    bytes_ = other.bytes_;
    return *this;
  }
  unsigned char* data() { return bytes_.data(); }
  const unsigned char* data() const { return bytes_.data(); }

 private:
  std::array<unsigned char, kKeySize> bytes_;
};

// A std::string that is wiped when released; holds the hexadecimal form of a key.
class SecretString {
 public:
  SecretString() = default;
  explicit SecretString(std::string s) : s_(std::move(s)) {}
  ~SecretString() { OPENSSL_cleanse(s_.data(), s_.size()); }
  SecretString(const SecretString&) = delete;
  SecretString& operator=(const SecretString&) = delete;
  std::string& str() { return s_; }

 private:
  std::string s_;
};

// Owns a cipher context.
class CipherCtx {
 public:
  // Allocation may fail and leave null, so seal and open_sealed test get() before using the
  // context.
  CipherCtx() : ctx_(EVP_CIPHER_CTX_new()) {}
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx_); }
  CipherCtx(const CipherCtx&) = delete;
  CipherCtx& operator=(const CipherCtx&) = delete;
  EVP_CIPHER_CTX* get() const { return ctx_; }

 private:
  EVP_CIPHER_CTX* ctx_;
};

std::string to_hex(const Key& key) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(kKeySize * 2);
  for (size_t i = 0; i < kKeySize; ++i) {
    // High half first: byte 0x3f becomes '3' and then 'f', the order from_hex expects.
    out.push_back(kDigits[key.data()[i] >> 4]);
    out.push_back(kDigits[key.data()[i] & 0xf]);
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads 64 hexadecimal digits, optionally followed by one line feed.
std::optional<Key> from_hex(std::string_view text) {
  // The key file ends in a line feed (65 characters) while the credential store's value does not
  // (64); both forms are accepted.
  if (text.size() == kKeySize * 2 + 1 && text.back() == '\n') text.remove_suffix(1);
  if (text.size() != kKeySize * 2) return std::nullopt;
  Key key;
  for (size_t i = 0; i < kKeySize; ++i) {
    int hi = hex_value(text[2 * i]), lo = hex_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // For "3f", hi is 3 and lo is 15, giving 3 << 4 | 15 = 63.
    key.data()[i] = static_cast<unsigned char>(hi << 4 | lo);
  }
  return key;
}

Result<Key> random_key() {
  Key key;
  if (RAND_bytes(key.data(), static_cast<int>(kKeySize)) != 1)
    return make_error("OS random number source unavailable");
  return key;
}

Status create_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return make_error(os_error_text(ec.value()));
  return {};
}

// The key file's key; none when the file does not exist. A file that is a link, not a
// regular file or not the user's own is refused rather than trusted.
Result<std::optional<Key>> read_key_file(const fs::path& path) {
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, and O_CLOEXEC
  // keeps the descriptor out of programs started later.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    // A missing file alone counts as "no key yet". Any other failure is an error, so that protect
    // does not create a second key beside one it merely could not read.
    if (errno == ENOENT) return std::optional<Key>();
    return make_error(os_error_text(errno));
  }
  struct stat st {};
  // Examines the opened descriptor, not the path, so the file checked is the very file read below.
  if (::fstat(fd.get(), &st) != 0) return make_error(os_error_text(errno));
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
    return make_error("The data protection key file is not safe to use");
  // 077 selects the group and other permission bits: mode 0640 gives 040, which is not zero, so
  // the file is narrowed to 0600.
  if ((st.st_mode & 077) != 0) ::fchmod(fd.get(), 0600);
  SecretString text;
  char buf[256];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      OPENSSL_cleanse(buf, sizeof buf);
      return make_error(os_error_text(errno));
    }
    if (n == 0) break;
    text.str().append(buf, static_cast<size_t>(n));
    // A valid file holds 64 or 65 bytes. Stopping past 1024 bounds the memory used, and from_hex
    // then rejects the text by its length.
    if (text.str().size() > 1024) break;
  }
  OPENSSL_cleanse(buf, sizeof buf);
  auto key = from_hex(text.str());
  if (!key) return make_error("The data protection key file is damaged");
  return std::optional<Key>(*key);
}

// Creates the key file with a new key, 0600 from the start; when another writer got there
// first, its key wins.
Result<Key> create_key_file(const fs::path& dir) {
  VORN_TRY(create_dirs(dir));
  const fs::path path = dir / std::string(kProtectionKeyFileName);
  auto key = random_key();
  if (!key) return std::move(key).error();
  auto file = AtomicFile::create(path, AtomicWriteOptions{std::nullopt, 0600});
  if (!file) return std::move(file).error();
  {
    // The inner block ends the life of the hexadecimal text, and so wipes it, before the file is
    // put in place.
    SecretString hex(to_hex(*key) + "\n");
    VORN_TRY(file->write(hex.str()));
  }
  auto placed = file->commit_if_absent();
  if (!placed) return std::move(placed).error();
  // Another writer's key file is already there. Its key must be used, since content sealed with
  // ours could not be opened once this call had discarded it.
  if (!*placed) {
    auto existing = read_key_file(path);
    if (!existing) return std::move(existing).error();
    // The file can disappear between the failed commit and this read.
    if (!existing->has_value()) return make_error(kKeyUnavailable);
    return **existing;
  }
  return *key;
}

// Runs one GCM pass over `in` in chunks (the EVP interface takes int lengths).
bool gcm_update(EVP_CIPHER_CTX* ctx, bool encrypt, std::string_view in, unsigned char* out) {
  size_t done = 0;
  // Empty input skips the loop and succeeds; the sealed result is then just header, nonce and tag.
  while (done < in.size()) {
    const size_t n = std::min(kChunk, in.size() - done);
    int written = 0;
    const auto* src = reinterpret_cast<const unsigned char*>(in.data() + done);
    int ok = encrypt ? EVP_EncryptUpdate(ctx, out + done, &written, src, static_cast<int>(n))
                     : EVP_DecryptUpdate(ctx, out + done, &written, src, static_cast<int>(n));
    // GCM yields as many bytes as it is given, so `done` can serve as the offset into both input
    // and output.
    if (ok != 1 || static_cast<size_t>(written) != n) return false;
    done += n;
  }
  return true;
}

std::string header() {
  std::string h(kProtectedMagic);
  h.push_back(static_cast<char>(kFormatVersion));
  return h;
}

Result<std::string> seal(const Key& key, std::string_view plain) {
  std::string out = header();
  unsigned char nonce[kNonceSize];
  // Each seal needs a new nonce: repeating one under the same key breaks GCM's secrecy and its
  // authentication.
  if (RAND_bytes(nonce, kNonceSize) != 1) return make_error("OS random number source unavailable");
  out.append(reinterpret_cast<const char*>(nonce), kNonceSize);
  const size_t body = out.size();
  // With 100 bytes of plain text, `body` is 9 + 12 = 21, the total is 137, and the tag starts at
  // 121.
  out.resize(body + plain.size() + kTagSize);
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  CipherCtx ctx;
  int len = 0;
  const std::string aad = header();
  // The order matters: cipher, nonce length, key and nonce, additional data (null output), text,
  // final step, and last the tag, which exists only after the final step. The chain stops at the
  // first failure.
  if (!ctx.get() ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len,
                        reinterpret_cast<const unsigned char*>(aad.data()),
                        static_cast<int>(aad.size())) != 1 ||
      !gcm_update(ctx.get(), true, plain, dst + body) ||
      EVP_EncryptFinal_ex(ctx.get(), dst + body + plain.size(), &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, dst + body + plain.size()) !=
          1)
    return make_error("Unable to protect data: encryption failed");
  return out;
}

// The plain text, or none when the key does not open the content.
std::optional<std::string> open_sealed(const Key& key, std::string_view content) {
  const auto* src = reinterpret_cast<const unsigned char*>(content.data());
  const unsigned char* nonce = src + kHeaderSize;
  const size_t body = kHeaderSize + kNonceSize;
  // Needs at least 9 + 12 + 16 = 37 bytes, which unprotect checks beforehand; with fewer, the
  // unsigned subtraction would wrap. For 137 bytes it gives 100.
  const size_t n = content.size() - body - kTagSize;
  unsigned char tag[kTagSize];
  std::copy(src + body + n, src + body + n + kTagSize, tag);
  std::string plain(n, '\0');
  CipherCtx ctx;
  int len = 0;
  // The additional data comes from the content's own first 9 bytes, so an altered header fails as
  // altered text does. The tag is compared in the final step; until that succeeds, `plain` is
  // unverified and must not be returned.
  if (!ctx.get() ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, src, static_cast<int>(kHeaderSize)) != 1 ||
      !gcm_update(ctx.get(), false, content.substr(body, n),
                  reinterpret_cast<unsigned char*>(plain.data())) ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), nullptr, &len) != 1) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  return plain;
}

// The key held in the credential store; none when the store has none or cannot be reached.
std::optional<Key> store_key(CredentialStore* store, bool* reachable) {
  *reachable = false;
  if (!store) return std::nullopt;
  auto got = store->get_secret(kProtectionKeyService, kProtectionKeyAccount);
  if (!got) return std::nullopt;
  *reachable = true;
  // Here `reachable` is already true, which tells protect that writing a new key to the store is
  // worth trying. A null or failing store returns earlier with false.
  if (!got->has_value()) return std::nullopt;
  SecretString hex(std::move(**got));
  return from_hex(hex.str());
}

}  // namespace

DataProtector::DataProtector(std::shared_ptr<CredentialStore> store,
                             std::optional<fs::path> key_dir)
    : store_(std::move(store)), key_dir_(std::move(key_dir)) {}

bool DataProtector::is_protected(std::string_view content) {
  // substr shortens its range to fit, so empty or short content compares unequal instead of
  // reading past the end.
  return content.substr(0, kProtectedMagic.size()) == kProtectedMagic;
}

Result<std::string> DataProtector::protect(std::string_view plain) const {
  bool reachable = false;
  if (auto key = store_key(store_.get(), &reachable)) return seal(*key, plain);
  const std::optional<fs::path> key_file =
      key_dir_ ? std::optional<fs::path>(*key_dir_ / std::string(kProtectionKeyFileName))
               : std::nullopt;
  if (key_file) {
    // Looked at before any new key is made, so a key file already in use goes on being used when
    // the store is reachable but empty. A read error ends the call.
    auto existing = read_key_file(*key_file);
    if (!existing) return std::move(existing).error();
    if (existing->has_value()) return seal(**existing, plain);
  }
  if (reachable) {
    auto key = random_key();
    if (!key) return std::move(key).error();
    SecretString hex(to_hex(*key));
    if (store_->set_secret(kProtectionKeyService, kProtectionKeyAccount, hex.str())) {
      // Read it back: a concurrent first write may have stored its own key.
      bool again = false;
      // If the key cannot be read back, control falls through to the key file, so nothing is
      // sealed with a key that may not have been kept.
      if (auto stored = store_key(store_.get(), &again)) return seal(*stored, plain);
    }
  }
  if (!key_dir_) return make_error("Unable to protect data: no place to keep the protection key");
  auto key = create_key_file(*key_dir_);
  if (!key) return std::move(key).error();
  return seal(*key, plain);
}

Result<std::string> DataProtector::unprotect(std::string_view content) const {
  if (!is_protected(content)) return std::string(content);
  // Must come before the version byte is indexed and before open_sealed, which relies on the
  // 37-byte minimum.
  if (content.size() < kHeaderSize + kNonceSize + kTagSize ||
      static_cast<unsigned char>(content[kProtectedMagic.size()]) != kFormatVersion)
    return make_error(kDamaged);
  bool any_key = false;
  bool reachable = false;
  if (auto key = store_key(store_.get(), &reachable)) {
    any_key = true;
    // A key that does not fit is no error yet: the content may have been sealed with the key
    // file's key.
    if (auto plain = open_sealed(*key, content)) return std::move(*plain);
  }
  if (key_dir_) {
    auto file_key = read_key_file(*key_dir_ / std::string(kProtectionKeyFileName));
    // Unlike in protect, an unreadable key file is treated as an absent one, and the message below
    // then depends on whether another key was tried.
    if (file_key && file_key->has_value()) {
      any_key = true;
      if (auto plain = open_sealed(**file_key, content)) return std::move(*plain);
    }
  }
  return make_error(any_key ? kDamaged : kKeyUnavailable);
}

}  // namespace vorn::platform
