#include "app/workbook/zip_container.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "app/workbook/internal.h"
#include "app/workbook/winzip_crypto.h"
#include "core/files.h"

namespace vorn::workbook {
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMaxEntrySize = 0xFFFFFFFFull;
constexpr std::uint16_t kWinZipAesExtra = 0x9901;

std::string zip_error_text(zip_error_t* err) {
  switch (zip_error_code_zip(err)) {
    case ZIP_ER_NOPASSWD:
      return kPasswordRequired;
    case ZIP_ER_WRONGPASSWD:
      return kBadPassword;
    default:
      return zip_error_strerror(err);
  }
}

std::string zip_error_text_code(int code) {
  zip_error_t err;
  zip_error_init_with_code(&err, code);
  std::string text = zip_error_text(&err);
  zip_error_fini(&err);
  return text;
}

std::string fs_error_text(const std::error_code& ec) { return os_error_text(ec.value()); }

// Workers for one batch of independent jobs: one per core, at most eight.
unsigned worker_count(size_t jobs) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>({cores, 8, jobs})));
}

// Runs `job(i)` for every i below `count` on up to `threads` threads, the caller's included.
template <class Job>
void run_parallel(size_t count, unsigned threads, const Job& job) {
  std::atomic<size_t> next{0};
  auto loop = [&] {
    for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) job(i);
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads && t < count; ++t) {
    try {
      pool.emplace_back(loop);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the others share the work
    }
  }
  loop();
  for (auto& t : pool) t.join();
}

// A time as DOS date and time fields, in UTC.
void dos_time_at(std::time_t when, zip_uint16_t& dtime, zip_uint16_t& ddate) {
  std::tm tm{};
  gmtime_r(&when, &tm);
  int year = tm.tm_year + 1900;
  if (year < 1980) year = 1980;
  dtime = static_cast<zip_uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  ddate = static_cast<zip_uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

// The packing time as DOS date and time fields, in UTC.
void dos_time_now(zip_uint16_t& dtime, zip_uint16_t& ddate) {
  dos_time_at(std::time(nullptr), dtime, ddate);
}

// An archive opened for reading over bytes the caller keeps alive.
class ZipReader {
 public:
  static Result<ZipReader> open(std::string_view bytes) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
    if (!src) {
      std::string text = zip_error_text(&err);
      zip_error_fini(&err);
      return make_error(text);
    }
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!za) {
      std::string text = zip_error_text(&err);
      zip_error_fini(&err);
      zip_source_free(src);
      return make_error(text);
    }
    zip_error_fini(&err);
    return ZipReader(za);
  }
  ZipReader(ZipReader&& o) noexcept : za_(o.za_) { o.za_ = nullptr; }
  ZipReader(const ZipReader&) = delete;
  ~ZipReader() {
    if (za_) zip_discard(za_);
  }
  zip_t* get() const { return za_; }

 private:
  explicit ZipReader(zip_t* za) : za_(za) {}
  zip_t* za_;
};

// Reads an open entry to its end, or exactly `limit` bytes when given: libzip misjudges the end
// of raw stored AES data (it expects the plain size there).
Result<std::string> read_all(zip_file_t* zf, std::uint64_t size_hint,
                             std::optional<std::uint64_t> limit = std::nullopt) {
  std::string out;
  out.reserve(static_cast<size_t>(std::min<std::uint64_t>(size_hint, 1u << 26)));
  char buf[65536];
  for (;;) {
    zip_uint64_t want = sizeof buf;
    if (limit) want = std::min<std::uint64_t>(want, *limit - out.size());
    if (want == 0) break;
    zip_int64_t n = zip_fread(zf, buf, want);
    if (n < 0) {
      std::string text = zip_error_text(zip_file_get_error(zf));
      zip_fclose(zf);
      return make_error(text);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  zip_fclose(zf);
  return out;
}

// Where an entry's decoded bytes go: a slice with room for its declared size and one byte more
// (part of a batch's buffer), or else a string grown as needed.
struct DecodeOutput {
  char* slice = nullptr;
  std::size_t slice_size = 0;  // bytes decoded into the slice
  std::string grown;

  std::string_view view() const {
    return slice ? std::string_view(slice, slice_size) : std::string_view(grown);
  }
};

// Inflates raw Deflate data that must come to exactly `expected` bytes; the declared size is not
// trusted for the first allocation of a grown output, and output beyond it stops the inflation.
// With a keystream, `in` is enciphered and is deciphered a slice at a time on its way in.
Status inflate_raw_into(std::string_view in, std::uint64_t expected, AesCtr* keystream,
                        DecodeOutput& out) {
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return make_error("Zlib error");
  char* buf = out.slice;
  size_t cap = static_cast<size_t>(expected) + 1;
  if (!buf) {
    out.grown.resize(static_cast<size_t>(std::min<std::uint64_t>(expected, 1u << 24)) + 1);
    buf = out.grown.data();
    cap = out.grown.size();
  }
  constexpr size_t kSlice = 64 * 1024;  // a multiple of the cipher block
  std::vector<char> plain(keystream ? std::min(kSlice, in.size()) : 0);
  size_t consumed = 0;  // bytes of `in` handed to zlib
  size_t produced = 0;
  int rc = Z_OK;
  bool cipher_ok = true;
  while (rc != Z_STREAM_END) {
    if (zs.avail_in == 0 && consumed < in.size()) {
      const size_t n = keystream ? std::min(kSlice, in.size() - consumed) : in.size();
      const char* next = in.data() + consumed;
      if (keystream) {
        if (!keystream->apply(next, plain.data(), n)) {
          cipher_ok = false;
          break;
        }
        next = plain.data();
      }
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(next));
      zs.avail_in = static_cast<uInt>(n);
      consumed += n;
    }
    if (produced == cap) {
      if (produced > expected || out.slice) break;  // longer than declared
      out.grown.resize(static_cast<size_t>(std::min<std::uint64_t>(expected + 1, cap * 2)));
      buf = out.grown.data();
      cap = out.grown.size();
    }
    const size_t room = std::min<size_t>(cap - produced, 1u << 30);
    zs.next_out = reinterpret_cast<Bytef*>(buf + produced);
    zs.avail_out = static_cast<uInt>(room);
    rc = inflate(&zs, Z_NO_FLUSH);
    produced += room - zs.avail_out;
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && consumed == in.size()) break;
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) break;
  }
  inflateEnd(&zs);
  if (!plain.empty()) OPENSSL_cleanse(plain.data(), plain.size());
  if (!cipher_ok) return make_error(zip_error_text_code(ZIP_ER_INTERNAL));
  if (rc != Z_STREAM_END) return make_error(zip_error_text_code(ZIP_ER_COMPRESSED_DATA));
  if (produced != expected) return make_error(zip_error_text_code(ZIP_ER_INCONS));
  if (out.slice) {
    out.slice_size = produced;
  } else {
    out.grown.resize(produced);
  }
  return {};
}

// A WinZip AES entry's ciphertext with its keystream, once the password verifier and the MAC
// have been checked.
struct OpenedAesEntry {
  std::unique_ptr<AesCtr> keystream;
  std::string_view cipher;
};

Result<OpenedAesEntry> open_winzip_aes(std::string_view raw, int strength,
                                       std::string_view password) {
  if (strength < 1 || strength > 3) return make_error(zip_error_text_code(ZIP_ER_ENCRNOTSUPP));
  const size_t key_len = 8 + 8 * static_cast<size_t>(strength);  // 16, 24, 32
  const size_t salt_len = key_len / 2;
  constexpr size_t kVerifierLen = 2, kMacLen = 10;
  if (raw.size() < salt_len + kVerifierLen + kMacLen) {
    return make_error(zip_error_text_code(ZIP_ER_INCONS));
  }
  struct Derived {
    unsigned char bytes[2 * 32 + 2];
    ~Derived() { OPENSSL_cleanse(bytes, sizeof bytes); }
  } derived;
  const size_t derived_len = 2 * key_len + kVerifierLen;
  if (!pbkdf2_hmac_sha1(password, reinterpret_cast<const unsigned char*>(raw.data()), salt_len,
                        1000, derived.bytes, derived_len)) {
    return make_error(zip_error_text_code(ZIP_ER_INTERNAL));
  }
  const unsigned char* enc_key = derived.bytes;
  const unsigned char* mac_key = derived.bytes + key_len;
  if (std::memcmp(derived.bytes + 2 * key_len, raw.data() + salt_len, kVerifierLen) != 0) {
    return make_error(kBadPassword);
  }
  std::string_view cipher =
      raw.substr(salt_len + kVerifierLen, raw.size() - salt_len - kVerifierLen - kMacLen);
  std::string_view mac = raw.substr(raw.size() - kMacLen);

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_len = 0;
  if (!HMAC(EVP_sha1(), mac_key, static_cast<int>(key_len),
            reinterpret_cast<const unsigned char*>(cipher.data()), cipher.size(), digest,
            &digest_len)) {
    return make_error(zip_error_text_code(ZIP_ER_INTERNAL));
  }
  if (CRYPTO_memcmp(digest, mac.data(), kMacLen) != 0) {
    return make_error(zip_error_text_code(ZIP_ER_CRC));
  }
  OpenedAesEntry out{std::make_unique<AesCtr>(enc_key, strength), cipher};
  if (!out.keystream->ok()) return make_error(zip_error_text_code(ZIP_ER_INTERNAL));
  return out;
}

// How an AES entry was written: the AE version and the real compression method, from its
// 0x9901 extra field.
struct AesEntryForm {
  int vendor_version = 2;
  zip_uint16_t method = 0;
};

AesEntryForm aes_entry_form(zip_t* za, zip_uint64_t index, const zip_stat_t& st) {
  AesEntryForm form;
  form.method = static_cast<zip_uint16_t>(st.comp_method);
  zip_uint16_t len = 0;
  const zip_uint8_t* ef =
      zip_file_extra_field_get_by_id(za, index, kWinZipAesExtra, 0, &len, ZIP_FL_CENTRAL);
  if (!ef) ef = zip_file_extra_field_get_by_id(za, index, kWinZipAesExtra, 0, &len, ZIP_FL_LOCAL);
  if (ef && len >= 7) {
    form.vendor_version = ef[0] | (ef[1] << 8);
    form.method = static_cast<zip_uint16_t>(ef[5] | (ef[6] << 8));
  }
  return form;
}

// The plain data of an AES entry from its raw data: decrypted and authenticated here, then
// decompressed. libzip's own path rejects AE-2 entries (CRC 0) written by other tools. Touches
// no libzip state, so it runs on workers.
Status decode_aes_entry(const zip_stat_t& st, const AesEntryForm& form, std::string_view raw,
                        const std::string& password, DecodeOutput& out) {
  int strength = st.encryption_method == ZIP_EM_AES_128   ? 1
                 : st.encryption_method == ZIP_EM_AES_192 ? 2
                                                          : 3;
  const int vendor_version = form.vendor_version;
  const zip_uint16_t method = form.method;
  auto opened = open_winzip_aes(raw, strength, password);
  if (!opened) return std::move(opened).error();
  const bool sized = st.valid & ZIP_STAT_SIZE;
  if (method == ZIP_CM_STORE) {
    const std::string_view cipher = opened->cipher;
    if (sized && cipher.size() != st.size) return make_error(zip_error_text_code(ZIP_ER_INCONS));
    char* dest = out.slice;
    if (dest) {
      out.slice_size = cipher.size();  // the slice holds the declared size, checked above
    } else {
      out.grown.resize(cipher.size());
      dest = out.grown.data();
    }
    if (!opened->keystream->apply(cipher.data(), dest, cipher.size())) {
      return make_error(zip_error_text_code(ZIP_ER_INTERNAL));
    }
  } else if (method == ZIP_CM_DEFLATE) {
    // Deciphered a slice at a time into the inflation: no whole deciphered copy.
    VORN_TRY(inflate_raw_into(opened->cipher, st.size, opened->keystream.get(), out));
  } else {
    return make_error(zip_error_text_code(ZIP_ER_COMPNOTSUPP));
  }
  const std::string_view data = out.view();
  if (sized && data.size() != st.size) return make_error(zip_error_text_code(ZIP_ER_INCONS));
  // AE-1 keeps the CRC; AE-2 stores 0 and relies on the MAC alone.
  if (vendor_version == 1 && (st.valid & ZIP_STAT_CRC)) {
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(data.data()), 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    if (crc != st.crc) return make_error(zip_error_text_code(ZIP_ER_CRC));
  }
  return {};
}

// Data of an AES entry, read raw and decoded.
Result<std::string> read_aes_entry(zip_t* za, zip_uint64_t index, const zip_stat_t& st,
                                   const std::string& password) {
  zip_file_t* zf = zip_fopen_index(za, index, ZIP_FL_ENCRYPTED);
  if (!zf) return make_error(zip_error_text(zip_get_error(za)));
  auto raw = read_all(zf, st.comp_size, st.comp_size);
  if (!raw) return raw;
  DecodeOutput out;
  VORN_TRY(decode_aes_entry(st, aes_entry_form(za, index, st), *raw, password, out));
  return std::move(out.grown);
}

// The data of one entry, decrypted and decompressed.
Result<std::string> read_entry(zip_t* za, zip_uint64_t index, const zip_stat_t& st,
                               const std::optional<std::string>& password) {
  const bool encrypted =
      (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
  if (!encrypted) {
    zip_file_t* zf = zip_fopen_index(za, index, 0);
    if (!zf) return make_error(zip_error_text(zip_get_error(za)));
    return read_all(zf, st.size);
  }
  if (!password) return make_error(kPasswordRequired);
  switch (st.encryption_method) {
    case ZIP_EM_AES_128:
    case ZIP_EM_AES_192:
    case ZIP_EM_AES_256:
      return read_aes_entry(za, index, st, *password);
    default: {
      zip_file_t* zf = zip_fopen_index_encrypted(za, index, 0, password->c_str());
      if (!zf) return make_error(zip_error_text(zip_get_error(za)));
      return read_all(zf, st.size);
    }
  }
}

bool entry_encrypted(const zip_stat_t& st) {
  return (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
}

// Writes a whole extracted file: a new file directly, an existing one through an atomic replace.
Status write_extracted_file(const fs::path& target, std::string_view data) {
  std::error_code ec;
  if (fs::symlink_status(target, ec).type() != fs::file_type::not_found && !ec) {
    return write_file_atomic(target, data);
  }
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return make_error(os_error_text(errno));
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return make_error(os_error_text(e));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd) != 0) return make_error(os_error_text(errno));
  return {};
}

std::uint32_t get32(std::string_view b, size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
std::uint16_t get16(std::string_view b, size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}

// libzip marks its AES entries AE-2 but still stores the CRC of the plain data; AE-2 proper
// stores 0 there (the MAC protects the data and the CRC would leak about the plain text).
// Clears the CRC of every AES entry in the central directory and the local headers.
void clear_aes_crcs(std::string& b) {
  if (b.size() < 22) return;
  const size_t eocd = b.size() - 22;  // we never write an archive comment
  if (get32(b, eocd) != 0x06054b50) return;
  const std::uint16_t entries = get16(b, eocd + 10);
  size_t at = get32(b, eocd + 16);
  for (std::uint16_t n = 0; n < entries; ++n) {
    if (at + 46 > b.size() || get32(b, at) != 0x02014b50) return;
    const std::uint16_t flags = get16(b, at + 8);
    const std::uint16_t method = get16(b, at + 10);
    const size_t local = get32(b, at + 42);
    if (method == 99 && (flags & 0x8) == 0 && local + 30 <= b.size() &&
        get32(b, local) == 0x04034b50) {
      std::memset(&b[at + 16], 0, 4);
      std::memset(&b[local + 14], 0, 4);
    }
    at += 46 + get16(b, at + 28) + get16(b, at + 30) + get16(b, at + 32);
  }
}

}  // namespace

// ---- WinZip AES ----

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

// ---- Writer ----

Result<ZipWriter> ZipWriter::to_memory() {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
  if (!src) {
    std::string text = zip_error_text(&err);
    zip_error_fini(&err);
    return make_error(text);
  }
  zip_t* za = zip_open_from_source(src, ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) {
    std::string text = zip_error_text(&err);
    zip_error_fini(&err);
    zip_source_free(src);
    return make_error(text);
  }
  zip_error_fini(&err);
  zip_source_keep(src);
  ZipWriter w;
  w.za_ = za;
  w.source_ = src;
  return w;
}

Result<ZipWriter> ZipWriter::to_file(const fs::path& path) {
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!za) return make_error(zip_error_text_code(code));
  ZipWriter w;
  w.za_ = za;
  return w;
}

ZipWriter::ZipWriter(ZipWriter&& o) noexcept
    : za_(o.za_), source_(o.source_), encrypted_(o.encrypted_), data_(std::move(o.data_)) {
  o.za_ = nullptr;
  o.source_ = nullptr;
}

ZipWriter::~ZipWriter() {
  if (za_) zip_discard(za_);
  if (source_) zip_source_free(static_cast<zip_source_t*>(source_));
}

Status ZipWriter::add_dir(const std::string& name) {
  zip_int64_t idx = zip_dir_add(za_, name.c_str(), ZIP_FL_ENC_UTF_8);
  if (idx < 0) return make_error(zip_error_text(zip_get_error(za_)));
  zip_uint16_t t, d;
  dos_time_now(t, d);
  if (zip_set_file_compression(za_, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0) < 0 ||
      zip_file_set_dostime(za_, static_cast<zip_uint64_t>(idx), t, d, 0) < 0) {
    return make_error(zip_error_text(zip_get_error(za_)));
  }
  return {};
}

Status ZipWriter::add_file(const std::string& name, std::string data,
                           const FileEntryOptions& options) {
  if (data.size() > kMaxEntrySize) return make_error("Large file option has not been set");
  data_.push_back(std::move(data));
  const std::string& kept = data_.back();
  zip_source_t* s = zip_source_buffer(za_, kept.data(), kept.size(), 0);
  if (!s) return make_error(zip_error_text(zip_get_error(za_)));
  zip_int64_t idx = zip_file_add(za_, name.c_str(), s, ZIP_FL_ENC_UTF_8);
  if (idx < 0) {
    zip_source_free(s);
    return make_error(zip_error_text(zip_get_error(za_)));
  }
  const auto i = static_cast<zip_uint64_t>(idx);
  zip_uint16_t t, d;
  dos_time_now(t, d);
  if (zip_set_file_compression(za_, i, ZIP_CM_DEFLATE, 6) < 0 ||
      zip_file_set_dostime(za_, i, t, d, 0) < 0 ||
      (options.password &&
       zip_file_set_encryption(za_, i, ZIP_EM_AES_256, options.password->c_str()) < 0)) {
    return make_error(zip_error_text(zip_get_error(za_)));
  }
  encrypted_ = encrypted_ || options.password.has_value();
  return {};
}

Result<std::string> ZipWriter::finish() {
  if (zip_close(za_) < 0) {
    std::string text = zip_error_text(zip_get_error(za_));
    zip_discard(za_);
    za_ = nullptr;
    return make_error(text);
  }
  za_ = nullptr;
  data_.clear();
  if (!source_) return std::string();
  auto* src = static_cast<zip_source_t*>(source_);
  std::string out;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(src, &st) < 0 || zip_source_open(src) < 0) {
    return make_error(zip_error_strerror(zip_source_error(src)));
  }
  out.resize(static_cast<size_t>(st.size));
  zip_int64_t n = out.empty() ? 0 : zip_source_read(src, out.data(), out.size());
  zip_source_close(src);
  if (n < 0 || static_cast<size_t>(n) != out.size()) {
    return make_error(zip_error_strerror(zip_source_error(src)));
  }
  if (encrypted_) clear_aes_crcs(out);
  return out;
}

namespace {

// The walk; `chain` holds the canonical folders being walked, so that a link back to one of them
// is not followed round and round.
Status pack_walk(ZipWriter& writer, const fs::path& base, const fs::path& folder,
                 const FileEntryOptions& options, std::vector<fs::path>& chain) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return make_error(fs_error_text(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return make_error(fs_error_text(ec));
    const fs::path& path = it->path();
    std::string rel = path.lexically_relative(base).generic_string();
    for (char& c : rel) {
      if (c == '\\') c = '/';
    }
    const bool is_dir = fs::is_directory(path, ec);  // follows links
    if (ec) return make_error(fs_error_text(ec));
    if (is_dir) {
      fs::path real = fs::canonical(path, ec);
      if (ec) return make_error(fs_error_text(ec));
      if (std::find(chain.begin(), chain.end(), real) != chain.end()) continue;
      VORN_TRY(writer.add_dir(rel + "/"));
      chain.push_back(real);
      VORN_TRY(pack_walk(writer, base, path, options, chain));
      chain.pop_back();
      continue;
    }
    const auto size = fs::file_size(path, ec);
    if (!ec && size > kMaxEntrySize) return make_error("Large file option has not been set");
    auto bytes = read_file(path);
    if (!bytes) return std::move(bytes).error();
    VORN_TRY(writer.add_file(rel, std::move(*bytes), options));
  }
  if (ec) return make_error(fs_error_text(ec));
  return {};
}

}  // namespace

Status pack_folder_into_zip(ZipWriter& writer, const fs::path& base, const fs::path& folder,
                            const FileEntryOptions& options) {
  std::error_code ec;
  std::vector<fs::path> chain{fs::canonical(folder, ec)};
  if (ec) return make_error(fs_error_text(ec));
  return pack_walk(writer, base, folder, options, chain);
}

// ---- Packing on several threads ----

namespace {

// One entry of the walk: a folder (name ends in '/') or a file to read from `path`.
struct PackEntry {
  std::string name;
  fs::path path;
  bool folder = false;
  std::uint64_t size = 0;  // the file's size at the walk, for batching only
};

// A file entry ready to be written: its data as it goes into the archive.
struct PackedData {
  std::string data;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  std::optional<Error> error;
};

// The walk behind pack_folder_to_zip, in the order pack_walk adds entries. A failure of the walk
// ends it and is kept in `walk_error`, to be reported once every entry before it has been packed.
void collect_pack_entries(const fs::path& base, const fs::path& folder,
                          std::vector<fs::path>& chain, std::vector<PackEntry>& out,
                          std::optional<Error>& walk_error) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    std::string rel = path.lexically_relative(base).generic_string();
    for (char& c : rel) {
      if (c == '\\') c = '/';
    }
    const bool is_dir = fs::is_directory(path, ec);  // follows links
    if (ec) break;
    if (is_dir) {
      fs::path real = fs::canonical(path, ec);
      if (ec) break;
      if (std::find(chain.begin(), chain.end(), real) != chain.end()) continue;
      out.push_back(PackEntry{rel + "/", path, true, 0});
      chain.push_back(real);
      collect_pack_entries(base, path, chain, out, walk_error);
      chain.pop_back();
      if (walk_error) return;
      continue;
    }
    std::error_code size_ec;
    const auto size = fs::file_size(path, size_ec);
    out.push_back(PackEntry{std::move(rel), path, false, size_ec ? 0 : size});
  }
  if (ec) walk_error = Error{fs_error_text(ec)};
}

// The general purpose flag for an entry name: UTF-8 (bit 11) only when it is not plain ASCII;
// none when the name is no valid UTF-8.
std::optional<std::uint16_t> name_flags(std::string_view name) {
  bool ascii = true;
  for (unsigned char c : name) ascii = ascii && c < 0x80;
  if (ascii) return std::uint16_t{0};
  if (!is_valid_utf8(name)) return std::nullopt;
  return std::uint16_t{0x800};
}

constexpr size_t kAesSaltLen = 16, kAesVerifierLen = 2, kAesMacLen = 10;

// Seals Deflate data as a WinZip AES-256 entry in place: `entry` holds room for the salt and the
// verifier, then the data; the data is enciphered where it stands and the MAC appended.
Status winzip_aes256_seal(std::string& entry, std::string_view password) {
  constexpr size_t kKeyLen = 32;
  auto* salt = reinterpret_cast<unsigned char*>(entry.data());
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
  const size_t size = entry.size() - kAesSaltLen - kAesVerifierLen;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_len = 0;
  const bool ok =
      aes_ctr_xor(derived.bytes, 3, cipher, cipher, size) &&
      HMAC(EVP_sha1(), derived.bytes + kKeyLen, static_cast<int>(kKeyLen),
           reinterpret_cast<const unsigned char*>(cipher), size, digest, &digest_len) != nullptr;
  if (!ok) return make_error(zip_error_text_code(ZIP_ER_INTERNAL));
  entry.append(reinterpret_cast<const char*>(digest), kAesMacLen);
  return {};
}

// Raw Deflate at level 6, with the settings of the single-threaded writer (window 15, memory
// level 9), so both give the same bytes. The output starts after `head` bytes left for a header
// and has room for `tail` more at its end.
Result<std::string> deflate_raw(std::string_view in, size_t head = 0, size_t tail = 0) {
  z_stream zs{};
  if (deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    return make_error("Zlib error");
  }
  const size_t bound = deflateBound(&zs, static_cast<uLong>(in.size()));
  std::string out;
  out.reserve(head + bound + tail);
  out.resize(head + bound);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data() + head);
  zs.avail_out = static_cast<uInt>(bound);
  const int rc = deflate(&zs, Z_FINISH);
  const size_t produced = zs.total_out;
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) return make_error("Zlib error");
  out.resize(head + produced);
  return out;
}

// Reads, deflates and (with a password) encrypts one file entry.
void pack_file(const PackEntry& entry, const std::optional<std::string>& password,
               PackedData& out) {
  auto fail = [&](std::string text) { out.error = Error{std::move(text)}; };
  if (!name_flags(entry.name)) return fail(zip_error_text_code(ZIP_ER_INVAL));
  std::error_code ec;
  const auto size = fs::file_size(entry.path, ec);
  if (!ec && size > kMaxEntrySize) return fail("Large file option has not been set");
  auto bytes = read_file(entry.path);
  if (!bytes) return fail(bytes.message());
  if (bytes->size() > kMaxEntrySize) return fail("Large file option has not been set");
  out.size = bytes->size();
  if (!password) {  // AE-2 entries store no CRC: the MAC protects them
    out.crc = static_cast<std::uint32_t>(crc32(crc32(0L, nullptr, 0),
                                               reinterpret_cast<const Bytef*>(bytes->data()),
                                               static_cast<uInt>(bytes->size())));
  }
  // With a password the data is deflated straight into the entry's place and sealed there.
  auto deflated = password ? deflate_raw(*bytes, kAesSaltLen + kAesVerifierLen, kAesMacLen)
                           : deflate_raw(*bytes);
  if (!deflated) return fail(deflated.message());
  if (password) {
    if (auto sealed = winzip_aes256_seal(*deflated, *password); !sealed) {
      return fail(sealed.message());
    }
  }
  out.data = std::move(*deflated);
}

void put16(std::string& b, std::uint16_t v) {
  b.push_back(static_cast<char>(v & 0xFF));
  b.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& b, std::uint32_t v) {
  put16(b, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(b, static_cast<std::uint16_t>(v >> 16));
}

// Central directory fields of one written entry.
struct CentralRecord {
  std::string header;  // from "version needed" up to the name lengths, shared with the local one
  std::string name;
  std::string extra;
  std::uint32_t external = 0;
  std::uint32_t offset = 0;
};

constexpr std::uint16_t kMadeByUnix = 0x033F;
constexpr std::uint32_t kFolderAttributes = 040777u << 16;
constexpr std::uint32_t kFileAttributes = 0100666u << 16;
constexpr std::uint64_t kPlainLimit = 0xFFFFFFFEull;  // beyond: the archive needs Zip64

// Appends an entry's local header and data; false when the archive would need Zip64.
bool append_entry(std::string& out, std::vector<CentralRecord>& central, const std::string& name,
                  bool folder, const PackedData* packed, bool encrypted, zip_uint16_t dtime,
                  zip_uint16_t ddate) {
  const std::uint64_t comp = packed ? packed->data.size() : 0;
  if (out.size() > kPlainLimit || comp > kPlainLimit || name.size() > 0xFFFF) return false;
  CentralRecord rec;
  rec.name = name;
  rec.offset = static_cast<std::uint32_t>(out.size());
  rec.external = folder ? kFolderAttributes : kFileAttributes;
  const bool aes = !folder && encrypted;
  std::uint16_t flags = name_flags(name).value_or(0);
  if (aes) flags |= 1;
  put16(rec.header, aes ? 51 : 20);
  put16(rec.header, flags);
  put16(rec.header, folder ? 0 : aes ? 99 : 8);
  put16(rec.header, dtime);
  put16(rec.header, ddate);
  put32(rec.header, aes || folder ? 0 : packed->crc);  // AE-2 leaves the CRC out
  put32(rec.header, static_cast<std::uint32_t>(comp));
  put32(rec.header, folder ? 0 : static_cast<std::uint32_t>(packed->size));
  if (aes) {
    put16(rec.extra, kWinZipAesExtra);
    put16(rec.extra, 7);
    put16(rec.extra, 2);  // AE-2
    rec.extra += "AE";
    rec.extra.push_back(3);  // AES-256
    put16(rec.extra, 8);     // Deflate
  }
  put32(out, 0x04034b50);
  out += rec.header;
  put16(out, static_cast<std::uint16_t>(rec.name.size()));
  put16(out, static_cast<std::uint16_t>(rec.extra.size()));
  out += rec.name;
  out += rec.extra;
  if (packed) out += packed->data;
  central.push_back(std::move(rec));
  return true;
}

// Appends the central directory and its end record; false when the archive would need Zip64.
bool append_central_directory(std::string& out, const std::vector<CentralRecord>& central) {
  if (central.size() > 0xFFFF || out.size() > kPlainLimit) return false;
  const auto start = static_cast<std::uint32_t>(out.size());
  for (const auto& rec : central) {
    put32(out, 0x02014b50);
    put16(out, kMadeByUnix);
    out += rec.header;
    put16(out, static_cast<std::uint16_t>(rec.name.size()));
    put16(out, static_cast<std::uint16_t>(rec.extra.size()));
    put16(out, 0);  // comment
    put16(out, 0);  // disk
    put16(out, 0);  // internal attributes
    put32(out, rec.external);
    put32(out, rec.offset);
    out += rec.name;
    out += rec.extra;
  }
  if (out.size() > kPlainLimit) return false;
  const auto size = static_cast<std::uint32_t>(out.size() - start);
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint16_t>(central.size()));
  put16(out, static_cast<std::uint16_t>(central.size()));
  put32(out, size);
  put32(out, start);
  put16(out, 0);  // comment
  return true;
}

}  // namespace

Result<std::string> pack_folder_to_zip(const fs::path& folder, const PackOptions& options) {
  std::error_code ec;
  std::vector<fs::path> chain{fs::canonical(folder, ec)};
  if (ec) return make_error(fs_error_text(ec));
  std::vector<PackEntry> entries;
  std::optional<Error> walk_error;
  collect_pack_entries(folder, folder, chain, entries, walk_error);

  zip_uint16_t dtime, ddate;
  dos_time_at(options.packed_at.value_or(std::time(nullptr)), dtime, ddate);
  const bool encrypted = options.password.has_value();
  std::uint64_t total = 0;
  for (const auto& e : entries) total += e.size;
  std::string out;
  out.reserve(static_cast<size_t>(std::min<std::uint64_t>(total + total / 64, kPlainLimit)) +
              entries.size() * 200 + 64);
  std::vector<CentralRecord> central;
  central.reserve(entries.size());

  // Batches bound the memory held by packed entries not yet written.
  constexpr std::uint64_t kBatchBytes = 64ull << 20;
  size_t begin = 0;
  while (begin < entries.size()) {
    size_t end = begin;
    std::uint64_t batch_bytes = 0;
    std::vector<size_t> files;
    while (end < entries.size() && (end == begin || batch_bytes < kBatchBytes)) {
      if (!entries[end].folder) {
        files.push_back(end);
        batch_bytes += entries[end].size;
      }
      ++end;
    }
    std::vector<PackedData> packed(files.size());
    const unsigned threads = options.threads ? options.threads : worker_count(files.size());
    run_parallel(files.size(), threads,
                 [&](size_t i) { pack_file(entries[files[i]], options.password, packed[i]); });
    size_t next_file = 0;
    for (size_t i = begin; i < end; ++i) {
      const PackEntry& e = entries[i];
      PackedData* data = nullptr;
      if (!e.folder) {
        data = &packed[next_file++];
        if (data->error) return std::move(*data->error);
      }
      if (!append_entry(out, central, e.name, e.folder, data, encrypted, dtime, ddate)) {
        return pack_folder_with_zip64(folder, options);
      }
      if (data) std::string().swap(data->data);
    }
    begin = end;
  }
  if (walk_error) return std::move(*walk_error);
  if (!append_central_directory(out, central)) return pack_folder_with_zip64(folder, options);
  return out;
}

Result<std::string> pack_folder_with_zip64(const fs::path& folder, const PackOptions& options) {
  auto writer = ZipWriter::to_memory();
  if (!writer) return std::move(writer).error();
  VORN_TRY(pack_folder_into_zip(*writer, folder, folder, FileEntryOptions{options.password}));
  return writer->finish();
}

// ---- Reading ----

std::optional<fs::path> safe_entry_path(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  if (!name.empty() && (name.front() == '/' || name.front() == '\\')) return std::nullopt;
  fs::path out;
  size_t start = 0;
  bool first = true;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (first && part.size() >= 2 && part[1] == ':' &&
        ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'))) {
      return std::nullopt;  // drive prefix
    }
    first = false;
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") out /= std::string(part);
    start = end + 1;
  }
  return out;
}

namespace {

// The local header offset of every entry, in central directory order (libzip's indices); empty
// when the directory is not in the plain form read here (Zip64, an archive comment that does not
// add up, a damaged record), and the entries are then read through libzip.
using EntryOffsets = std::vector<std::uint32_t>;

EntryOffsets local_header_offsets(std::string_view b, std::uint64_t count) {
  auto at32 = [&](size_t at) { return get32(b, at); };
  auto at16 = [&](size_t at) { return get16(b, at); };
  if (b.size() < 22) return {};
  size_t eocd = b.size() - 22;
  const size_t lowest = b.size() > 22 + 0xFFFF ? b.size() - 22 - 0xFFFF : 0;
  while (!(at32(eocd) == 0x06054b50 && eocd + 22 + at16(eocd + 20) == b.size())) {
    if (eocd == lowest) return {};
    --eocd;
  }
  const std::uint16_t entries = at16(eocd + 10);
  std::size_t at = at32(eocd + 16);
  if (entries == 0xFFFF || at == 0xFFFFFFFF || entries != count) return {};
  EntryOffsets out;
  out.reserve(entries);
  for (std::uint16_t n = 0; n < entries; ++n) {
    if (at + 46 > eocd || at32(at) != 0x02014b50) return {};
    const std::uint32_t local = at32(at + 42);
    if (local == 0xFFFFFFFF) return {};
    out.push_back(local);
    at += 46 + at16(at + 28) + at16(at + 30) + at16(at + 32);
  }
  return out;
}

// The stored (compressed, maybe encrypted) data of entry `index` inside the archive's bytes; a
// null view when it cannot be found there with certainty.
std::string_view entry_data_in(std::string_view b, const EntryOffsets& offsets, zip_uint64_t index,
                               std::uint64_t comp_size) {
  if (index >= offsets.size()) return {};
  const size_t local = offsets[index];
  if (local + 30 > b.size() || get32(b, local) != 0x04034b50) return {};
  const size_t start = local + 30 + get16(b, local + 26) + get16(b, local + 28);
  if (start > b.size() || comp_size > b.size() - start) return {};
  return b.substr(start, static_cast<size_t>(comp_size));
}

// One entry to unpack: a folder to create, or a file whose data (raw, as the archive stores it,
// or already decoded) is turned into its plain bytes on a worker.
struct ExtractJob {
  fs::path target;
  bool folder = false;
  enum class Raw { kDecoded, kStored, kDeflated, kAes } raw = Raw::kDecoded;
  std::string data;             // raw data read through libzip, then the plain bytes
  std::string_view in_archive;  // raw data straight from the archive's bytes, when found there
  zip_uint64_t index = 0;
  AesEntryForm aes;
  DecodeOutput decoded;  // the plain bytes of deflated and AES entries
  std::optional<Error> error;

  // The entry's bytes once decoded: stored data is written straight from the archive.
  std::string_view plain() const {
    if (raw == Raw::kStored && in_archive.data()) return in_archive;
    if (raw == Raw::kDeflated || raw == Raw::kAes) return decoded.view();
    return data;
  }
};

// Memory for the decoded bytes of a batch of entries: one mapping, huge pages asked for, kept for
// the next batch. A large workbook is unpacked without a page fault per 4 KB of its data.
class BatchBuffer {
 public:
  BatchBuffer() = default;
  BatchBuffer(const BatchBuffer&) = delete;
  BatchBuffer& operator=(const BatchBuffer&) = delete;
  ~BatchBuffer() { release(); }

  // At least `size` bytes, the earlier contents gone; null when none can be had.
  char* get(size_t size) {
    if (size <= size_) return data_;
    release();
    constexpr size_t kHugePage = 2u << 20;
    size = (size + kHugePage - 1) / kHugePage * kHugePage;
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    ::madvise(p, size, MADV_HUGEPAGE);
    data_ = static_cast<char*>(p);
    size_ = size;
    return data_;
  }

 private:
  void release() {
    if (data_) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
  }
  char* data_ = nullptr;
  size_t size_ = 0;
};

// The room an entry's decoded bytes take in a batch's buffer (its declared size, one byte more
// to see a longer stream, rounded up for alignment); 0 for entries decoded elsewhere: stored
// ones, those without a declared size, and those declared too large to trust with room up front.
size_t batch_room(const ExtractJob& job, const zip_stat_t& st) {
  constexpr std::uint64_t kMaxRoom = 16u << 20;
  if (job.raw != ExtractJob::Raw::kDeflated && job.raw != ExtractJob::Raw::kAes) return 0;
  if (!(st.valid & ZIP_STAT_SIZE) || st.size > kMaxRoom) return 0;
  return static_cast<size_t>((st.size + 1 + 63) / 64 * 64);
}

// Raw data of an entry for decoding off libzip's thread; entries in other forms (methods libzip
// alone knows, the traditional encryption) are read and decoded here.
Status read_job_data(zip_t* za, const zip_stat_t& st, const std::optional<std::string>& password,
                     const EntryOffsets& offsets, std::string_view bytes, ExtractJob& job) {
  const bool encrypted = entry_encrypted(st);
  const bool aes = encrypted && (st.encryption_method == ZIP_EM_AES_128 ||
                                 st.encryption_method == ZIP_EM_AES_192 ||
                                 st.encryption_method == ZIP_EM_AES_256);
  const bool known_method = st.comp_method == ZIP_CM_STORE || st.comp_method == ZIP_CM_DEFLATE;
  const bool raw_known = (st.valid & ZIP_STAT_COMP_SIZE) && (st.valid & ZIP_STAT_SIZE);
  if ((aes || (!encrypted && known_method)) && raw_known) {
    job.in_archive = entry_data_in(bytes, offsets, job.index, st.comp_size);
  }
  if (aes) {
    if (job.in_archive.data() == nullptr) {
      zip_file_t* zf = zip_fopen_index(za, job.index, ZIP_FL_ENCRYPTED);
      if (!zf) return make_error(zip_error_text(zip_get_error(za)));
      auto raw = read_all(zf, st.comp_size, st.comp_size);
      if (!raw) return std::move(raw).error();
      job.data = std::move(*raw);
    }
    job.raw = ExtractJob::Raw::kAes;
    job.aes = aes_entry_form(za, job.index, st);
    return {};
  }
  if (!encrypted && known_method && raw_known) {
    if (job.in_archive.data() == nullptr) {
      zip_file_t* zf = zip_fopen_index(za, job.index, ZIP_FL_COMPRESSED);
      if (!zf) return make_error(zip_error_text(zip_get_error(za)));
      auto raw = read_all(zf, st.comp_size, st.comp_size);
      if (!raw) return std::move(raw).error();
      job.data = std::move(*raw);
    }
    job.raw =
        st.comp_method == ZIP_CM_STORE ? ExtractJob::Raw::kStored : ExtractJob::Raw::kDeflated;
    return {};
  }
  auto data = read_entry(za, job.index, st, password);
  if (!data) return std::move(data).error();
  job.data = std::move(*data);
  return {};
}

// Turns a job's raw data into the entry's plain bytes, checked as libzip checks them.
Status decode_job(const zip_stat_t& st, const std::optional<std::string>& password,
                  ExtractJob& job) {
  const std::string_view raw = job.in_archive.data() ? job.in_archive : std::string_view(job.data);
  switch (job.raw) {
    case ExtractJob::Raw::kDecoded:
      return {};
    case ExtractJob::Raw::kAes:
      return decode_aes_entry(st, job.aes, raw, *password, job.decoded);
    case ExtractJob::Raw::kDeflated:
      VORN_TRY(inflate_raw_into(raw, st.size, nullptr, job.decoded));
      break;
    case ExtractJob::Raw::kStored:
      if (raw.size() != st.size) return make_error(zip_error_text_code(ZIP_ER_INCONS));
      break;
  }
  if (st.valid & ZIP_STAT_CRC) {
    const std::string_view plain = job.plain();
    uLong crc = crc32(0L, nullptr, 0);
    size_t at = 0;
    while (at < plain.size()) {  // crc32 takes at most 4 GB at a time
      const size_t n = std::min<size_t>(plain.size() - at, 1u << 30);
      crc = crc32(crc, reinterpret_cast<const Bytef*>(plain.data() + at), static_cast<uInt>(n));
      at += n;
    }
    if (crc != st.crc) return make_error(zip_error_text_code(ZIP_ER_CRC));
  }
  return {};
}

}  // namespace

Status extract_zip_entries(std::string_view bytes, const std::optional<std::string>& password,
                           const fs::path& dest) {
  auto reader = ZipReader::open(bytes);
  if (!reader) return std::move(reader).error();
  zip_t* za = reader->get();
  const zip_int64_t count = zip_get_num_entries(za, 0);
  std::vector<zip_stat_t> stats(static_cast<size_t>(std::max<zip_int64_t>(count, 0)));
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_init(&stats[i]);
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &stats[i]) < 0) {
      return make_error(zip_error_text(zip_get_error(za)));
    }
  }
  const EntryOffsets offsets = local_header_offsets(bytes, static_cast<std::uint64_t>(count));
  // Entries are unpacked in batches: the raw data is read here in entry order, decoded on
  // workers, and the batch is written up to its first failing entry, so that no entry after a
  // failure is written.
  constexpr std::uint64_t kBatchBytes = 64ull << 20;
  std::vector<ExtractJob> batch;
  std::uint64_t batch_bytes = 0;
  // One core is left to the content hash, which runs beside the unpacking when a workbook opens.
  auto workers = [](size_t jobs) { return std::max(1u, worker_count(jobs + 1) - 1); };
  BatchBuffer buffer;
  auto flush = [&]() -> Status {
    std::vector<size_t> files;
    size_t room = 0;
    for (size_t j = 0; j < batch.size(); ++j) {
      if (!batch[j].folder && !batch[j].error) {
        files.push_back(j);
        room += batch_room(batch[j], stats[batch[j].index]);
      }
    }
    if (char* at = room ? buffer.get(room) : nullptr) {
      for (size_t j : files) {
        const size_t n = batch_room(batch[j], stats[batch[j].index]);
        if (n == 0) continue;
        batch[j].decoded.slice = at;
        at += n;
      }
    }
    run_parallel(files.size(), workers(files.size()), [&](size_t k) {
      ExtractJob& job = batch[files[k]];
      if (auto st = decode_job(stats[job.index], password, job); !st) job.error = st.error();
    });
    size_t good = 0;
    while (good < batch.size() && !batch[good].error) ++good;
    files.clear();
    for (size_t j = 0; j < good; ++j) {
      std::error_code ec;
      if (batch[j].folder) {
        fs::create_directories(batch[j].target, ec);
      } else {
        fs::create_directories(batch[j].target.parent_path(), ec);
        files.push_back(j);
      }
      if (ec) {
        batch[j].error = Error{fs_error_text(ec)};
        good = j;
        break;
      }
    }
    while (!files.empty() && files.back() >= good) files.pop_back();
    run_parallel(files.size(), workers(files.size()), [&](size_t k) {
      ExtractJob& job = batch[files[k]];
      if (auto st = write_extracted_file(job.target, job.plain()); !st) job.error = st.error();
      std::string().swap(job.data);
      std::string().swap(job.decoded.grown);
    });
    for (auto& job : batch) {
      if (job.error) return std::move(*job.error);
    }
    batch.clear();
    batch_bytes = 0;
    return {};
  };
  // Two entries for the same file are written one after the other, in entry order.
  std::unordered_set<std::string> targets;
  for (zip_int64_t i = 0; i < count; ++i) {
    const zip_stat_t& st = stats[i];
    if (entry_encrypted(st) && !password) {
      VORN_TRY(flush());
      return make_error(kPasswordRequired);
    }
    const char* raw_name = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    std::string_view name = raw_name ? raw_name : "";
    if (!(st.valid & ZIP_STAT_NAME) || !raw_name) continue;
    auto rel = safe_entry_path(name);
    if (!rel) continue;  // would leave the destination
    ExtractJob job;
    job.target = dest / *rel;
    job.index = static_cast<zip_uint64_t>(i);
    const bool folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
    if (!folder && rel->empty()) continue;
    // An entry whose path is, or runs through, a file still to be written waits for it.
    const fs::path normal = job.target.lexically_normal();
    bool waits = false;
    for (fs::path p = normal; !waits && p.has_relative_path(); p = p.parent_path()) {
      waits = targets.count(p.string()) != 0;
      if (p == p.parent_path()) break;
    }
    if (waits) {
      VORN_TRY(flush());
      targets.clear();
    }
    if (folder) {
      job.folder = true;
      batch.push_back(std::move(job));
      continue;
    }
    targets.insert(normal.string());
    if (auto read = read_job_data(za, st, password, offsets, bytes, job); !read) {
      job.error = read.error();
    }
    const bool failed = job.error.has_value();
    batch_bytes += std::max<std::uint64_t>(job.data.size(), st.size);  // memory held till written
    batch.push_back(std::move(job));
    if (failed || batch_bytes >= kBatchBytes) {
      VORN_TRY(flush());
      targets.clear();
    }
  }
  return flush();
}

Result<bool> zip_has_encrypted_entries(std::string_view bytes) {
  auto reader = ZipReader::open(bytes);
  if (!reader) return std::move(reader).error();
  zip_t* za = reader->get();
  const zip_int64_t count = zip_get_num_entries(za, 0);
  bool any = false;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) < 0) {
      return make_error(zip_error_text(zip_get_error(za)));
    }
    any = any || entry_encrypted(st);
  }
  return any;
}

Result<std::optional<std::string>> read_plain_zip_entry(std::string_view bytes,
                                                        const std::string& name) {
  auto reader = ZipReader::open(bytes);
  if (!reader) return std::move(reader).error();
  zip_t* za = reader->get();
  const zip_int64_t idx = zip_name_locate(za, name.c_str(), ZIP_FL_ENC_RAW);
  if (idx < 0) return std::optional<std::string>();
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, static_cast<zip_uint64_t>(idx), 0, &st) < 0 || entry_encrypted(st)) {
    return std::optional<std::string>();
  }
  auto data = read_entry(za, static_cast<zip_uint64_t>(idx), st, std::nullopt);
  if (!data) return std::optional<std::string>();
  return std::optional<std::string>(std::move(*data));
}

}  // namespace vorn::workbook
