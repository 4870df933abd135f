#include "app/workbook/zip_container.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>
#include <vector>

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

// The packing time as DOS date and time fields, in UTC.
void dos_time_now(zip_uint16_t& dtime, zip_uint16_t& ddate) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  int year = tm.tm_year + 1900;
  if (year < 1980) year = 1980;
  dtime = static_cast<zip_uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  ddate = static_cast<zip_uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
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

// Inflates raw Deflate data that must come to exactly `expected` bytes; the declared size is not
// trusted for the first allocation, and output beyond it stops the inflation.
Result<std::string> inflate_raw(std::string_view in, std::uint64_t expected) {
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return make_error("Zlib error");
  std::string out;
  out.resize(static_cast<size_t>(std::min<std::uint64_t>(expected, 1u << 24)) + 1);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  size_t produced = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (produced == out.size()) {
      if (produced > expected) break;  // longer than declared
      out.resize(static_cast<size_t>(std::min<std::uint64_t>(expected + 1, out.size() * 2)));
    }
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    zs.avail_out = static_cast<uInt>(out.size() - produced);
    rc = inflate(&zs, Z_NO_FLUSH);
    produced = out.size() - zs.avail_out;
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) break;
  }
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) return make_error(zip_error_text_code(ZIP_ER_COMPRESSED_DATA));
  if (produced != expected) return make_error(zip_error_text_code(ZIP_ER_INCONS));
  out.resize(produced);
  return out;
}

// Data of an AES entry: read raw, decrypt and authenticate ourselves, then decompress. libzip's
// own path rejects AE-2 entries (CRC 0) written by other tools.
Result<std::string> read_aes_entry(zip_t* za, zip_uint64_t index, const zip_stat_t& st,
                                   const std::string& password) {
  int strength = st.encryption_method == ZIP_EM_AES_128   ? 1
                 : st.encryption_method == ZIP_EM_AES_192 ? 2
                                                          : 3;
  int vendor_version = 2;
  zip_uint16_t method = static_cast<zip_uint16_t>(st.comp_method);
  zip_uint16_t len = 0;
  const zip_uint8_t* ef =
      zip_file_extra_field_get_by_id(za, index, kWinZipAesExtra, 0, &len, ZIP_FL_CENTRAL);
  if (!ef) ef = zip_file_extra_field_get_by_id(za, index, kWinZipAesExtra, 0, &len, ZIP_FL_LOCAL);
  if (ef && len >= 7) {
    vendor_version = ef[0] | (ef[1] << 8);
    method = static_cast<zip_uint16_t>(ef[5] | (ef[6] << 8));
  }
  zip_file_t* zf = zip_fopen_index(za, index, ZIP_FL_ENCRYPTED);
  if (!zf) return make_error(zip_error_text(zip_get_error(za)));
  auto raw = read_all(zf, st.comp_size, st.comp_size);
  if (!raw) return raw;
  auto compressed = winzip_aes_decrypt(*raw, strength, password);
  if (!compressed) return compressed;
  std::string data;
  if (method == ZIP_CM_STORE) {
    data = std::move(*compressed);
  } else if (method == ZIP_CM_DEFLATE) {
    auto inflated = inflate_raw(*compressed, st.size);
    if (!inflated) return inflated;
    data = std::move(*inflated);
  } else {
    return make_error(zip_error_text_code(ZIP_ER_COMPNOTSUPP));
  }
  if ((st.valid & ZIP_STAT_SIZE) && data.size() != st.size) {
    return make_error(zip_error_text_code(ZIP_ER_INCONS));
  }
  // AE-1 keeps the CRC; AE-2 stores 0 and relies on the MAC alone.
  if (vendor_version == 1 && (st.valid & ZIP_STAT_CRC)) {
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(data.data()), 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    if (crc != st.crc) return make_error(zip_error_text_code(ZIP_ER_CRC));
  }
  return data;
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

std::uint32_t get32(const std::string& b, size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
std::uint16_t get16(const std::string& b, size_t at) {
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
  if (strength < 1 || strength > 3) return make_error(zip_error_text_code(ZIP_ER_ENCRNOTSUPP));
  const size_t key_len = 8 + 8 * static_cast<size_t>(strength);  // 16, 24, 32
  const size_t salt_len = key_len / 2;
  constexpr size_t kVerifierLen = 2, kMacLen = 10;
  if (raw.size() < salt_len + kVerifierLen + kMacLen) {
    return make_error(zip_error_text_code(ZIP_ER_INCONS));
  }
  unsigned char derived[2 * 32 + 2];
  const size_t derived_len = 2 * key_len + kVerifierLen;
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(raw.data()),
                        static_cast<int>(salt_len), 1000, EVP_sha1(), static_cast<int>(derived_len),
                        derived) != 1) {
    return make_error(zip_error_text_code(ZIP_ER_INTERNAL));
  }
  const unsigned char* enc_key = derived;
  const unsigned char* mac_key = derived + key_len;
  if (std::memcmp(derived + 2 * key_len, raw.data() + salt_len, kVerifierLen) != 0) {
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

  const EVP_CIPHER* ecb = strength == 1   ? EVP_aes_128_ecb()
                          : strength == 2 ? EVP_aes_192_ecb()
                                          : EVP_aes_256_ecb();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx || EVP_EncryptInit_ex(ctx, ecb, nullptr, enc_key, nullptr) != 1) {
    EVP_CIPHER_CTX_free(ctx);
    return make_error(zip_error_text_code(ZIP_ER_INTERNAL));
  }
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  // CTR mode with a little-endian block counter starting at 1.
  std::string out(cipher);
  unsigned char counter[16] = {0};
  constexpr size_t kBatch = 4096;  // blocks per keystream batch
  std::vector<unsigned char> counters(kBatch * 16), stream(kBatch * 16);
  size_t pos = 0;
  bool ok = true;
  while (pos < out.size() && ok) {
    const size_t blocks = std::min(kBatch, (out.size() - pos + 15) / 16);
    for (size_t b = 0; b < blocks; ++b) {
      for (int i = 0; i < 16; ++i) {
        if (++counter[i] != 0) break;
      }
      std::memcpy(&counters[b * 16], counter, 16);
    }
    int produced = 0;
    ok = EVP_EncryptUpdate(ctx, stream.data(), &produced, counters.data(),
                           static_cast<int>(blocks * 16)) == 1;
    const size_t n = std::min(blocks * 16, out.size() - pos);
    for (size_t i = 0; i < n; ++i) out[pos + i] = static_cast<char>(out[pos + i] ^ stream[i]);
    pos += n;
  }
  EVP_CIPHER_CTX_free(ctx);
  OPENSSL_cleanse(derived, sizeof derived);
  if (!ok) return make_error(zip_error_text_code(ZIP_ER_INTERNAL));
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
  for (zip_int64_t i = 0; i < count; ++i) {
    const zip_stat_t& st = stats[i];
    if (entry_encrypted(st) && !password) return make_error(kPasswordRequired);
    const char* raw_name = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    std::string_view name = raw_name ? raw_name : "";
    if (!(st.valid & ZIP_STAT_NAME) || !raw_name) continue;
    auto rel = safe_entry_path(name);
    if (!rel) continue;  // would leave the destination
    const fs::path target = dest / *rel;
    std::error_code ec;
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) {
      fs::create_directories(target, ec);
      if (ec) return make_error(fs_error_text(ec));
      continue;
    }
    if (rel->empty()) continue;
    auto data = read_entry(za, static_cast<zip_uint64_t>(i), st, password);
    if (!data) return std::move(data).error();
    fs::create_directories(target.parent_path(), ec);
    if (ec) return make_error(fs_error_text(ec));
    VORN_TRY(write_extracted_file(target, *data));
  }
  return {};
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
