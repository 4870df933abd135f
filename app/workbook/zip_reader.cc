// The archive reader: opening archives from memory, the bounds an archive must keep before it is
// unpacked, unpacking (all entries or a selection) in batches decoded on several threads, and the
// single-entry and encryption reads.
#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "app/workbook/internal.h"
#include "app/workbook/parallel.h"
#include "app/workbook/winzip_crypto.h"
#include "app/workbook/zip_container.h"
#include "app/workbook/zip_format.h"
#include "core/files.h"
#include "fmt/format.h"

namespace vorn::workbook {
namespace fs = std::filesystem;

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

std::uint64_t max_unpacked_bytes(std::uint64_t archive_size) {
  constexpr std::uint64_t kFloor = 256ull << 20;
  const std::uint64_t scaled = archive_size > UINT64_MAX / 100 ? UINT64_MAX : archive_size * 100;
  return std::max(kFloor, scaled);
}

namespace {

Error too_large(std::uint64_t declared, std::uint64_t limit) {
  return Error{fmt::format(
      "The archive is too large to unpack: its entries declare {} bytes, more than the {} bytes "
      "allowed for a file of its size",
      declared, limit)};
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

// The decoded data of an entry libzip decodes, never more than its declared size.
Result<std::string> read_decoded(zip_file_t* zf, const zip_stat_t& st) {
  auto data = read_all(zf, st.size, st.size + 1);
  if (data && data->size() > st.size) return make_error(zip_error_text_code(ZIP_ER_INCONS));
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
    return read_decoded(zf, st);
  }
  if (!password) return make_error(kPasswordRequired);
  switch (st.encryption_method) {
    case ZIP_EM_AES_128:
    case ZIP_EM_AES_192:
    case ZIP_EM_AES_256:
      return read_aes_entry(za, index, st, *password);
    case ZIP_EM_TRAD_PKWARE: {
      zip_file_t* zf = zip_fopen_index_encrypted(za, index, 0, password->c_str());
      if (!zf) return make_error(zip_error_text(zip_get_error(za)));
      return read_decoded(zf, st);
    }
    default:
      // libzip leaks the source it builds when asked to open a method it cannot read (the
      // "strong encryption" flag among them), so those are refused before it is asked.
      return make_error(zip_error_text_code(ZIP_ER_ENCRNOTSUPP));
  }
}

bool entry_encrypted(const zip_stat_t& st) {
  return (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
}

// Writes a whole extracted file: a new file directly (created, never through a link), an
// existing one through an atomic replace.
Status write_extracted_file(const fs::path& target, std::string_view data) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return write_file_atomic(target, data);
    return make_error(os_error_text(errno));
  }
  auto fail = [&](int e) {
    ::close(fd);
    ::unlink(target.c_str());
    return make_error(os_error_text(e));
  };
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd) != 0) {
    const int e = errno;
    ::unlink(target.c_str());
    return make_error(os_error_text(e));
  }
  return {};
}
}  // namespace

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

// What the central directory says of each entry, in its order (libzip's indices): where its local
// header starts and its name as stored. libzip hands names out with NUL characters turned into
// blanks, so a name is checked here, as stored.
struct DirectoryEntry {
  std::uint64_t local = 0;
  std::string_view name;
};
// Empty when the directory cannot be read here with certainty (an archive comment that does not
// add up, data in front of the archive, a damaged record); the entries are then read through
// libzip alone.
using Directory = std::vector<DirectoryEntry>;

Directory read_directory(std::string_view b, std::uint64_t count) {
  if (b.size() < 22) return {};
  size_t eocd = b.size() - 22;
  const size_t lowest = b.size() > 22 + 0xFFFF ? b.size() - 22 - 0xFFFF : 0;
  while (!(get32(b, eocd) == kEndOfDirectorySig && eocd + 22 + get16(b, eocd + 20) == b.size())) {
    if (eocd == lowest) return {};
    --eocd;
  }
  std::uint64_t entries = get16(b, eocd + 10);
  std::uint64_t at = get32(b, eocd + 16);
  size_t end = eocd;  // the directory ends before this
  if (entries == 0xFFFF || at == 0xFFFFFFFF || get32(b, eocd + 12) == 0xFFFFFFFF) {
    if (eocd < 20 || get32(b, eocd - 20) != kZip64LocatorSig) return {};
    const std::uint64_t record = get64(b, eocd - 20 + 8);
    if (record > eocd - 20 || eocd - 20 - record < 56 || get32(b, record) != kZip64EndSig) {
      return {};
    }
    entries = get64(b, record + 32);
    at = get64(b, record + 48);
    end = static_cast<size_t>(record);
  }
  if (entries != count || at > end) return {};
  Directory out;
  out.reserve(static_cast<size_t>(entries));
  for (std::uint64_t n = 0; n < entries; ++n) {
    if (at + 46 > end || get32(b, at) != kCentralHeaderSig) return {};
    const size_t name_len = get16(b, at + 28), extra_len = get16(b, at + 30);
    const size_t next = at + 46 + name_len + extra_len + get16(b, at + 32);
    if (next > end) return {};
    DirectoryEntry e{get32(b, at + 42), b.substr(at + 46, name_len)};
    if (e.local == 0xFFFFFFFF) {
      // The offset is in the Zip64 field, after the sizes that their own fields defer there.
      size_t field = at + 46 + name_len;
      const size_t extra_end = field + extra_len;
      bool found = false;
      while (!found && field + 4 <= extra_end) {
        const size_t len = get16(b, field + 2);
        if (field + 4 + len > extra_end) return {};
        if (get16(b, field) == kZip64Extra) {
          size_t skip =
              (get32(b, at + 24) == 0xFFFFFFFF ? 8 : 0) + (get32(b, at + 20) == 0xFFFFFFFF ? 8 : 0);
          if (skip + 8 > len) return {};
          e.local = get64(b, field + 4 + skip);
          found = true;
        }
        field += 4 + len;
      }
      if (!found) return {};
    }
    out.push_back(e);
    at = next;
  }
  return out;
}

// The stored (compressed, maybe encrypted) data of entry `index` inside the archive's bytes; a
// null view when it cannot be found there with certainty.
std::string_view entry_data_in(std::string_view b, const Directory& directory, zip_uint64_t index,
                               std::uint64_t comp_size) {
  if (index >= directory.size()) return {};
  const std::uint64_t local = directory[index].local;
  if (local + 30 > b.size() || get32(b, local) != kLocalHeaderSig) return {};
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
                     const Directory& directory, std::string_view bytes, ExtractJob& job) {
  const bool encrypted = entry_encrypted(st);
  const bool aes = encrypted && (st.encryption_method == ZIP_EM_AES_128 ||
                                 st.encryption_method == ZIP_EM_AES_192 ||
                                 st.encryption_method == ZIP_EM_AES_256);
  const bool known_method = st.comp_method == ZIP_CM_STORE || st.comp_method == ZIP_CM_DEFLATE;
  const bool raw_known = (st.valid & ZIP_STAT_COMP_SIZE) && (st.valid & ZIP_STAT_SIZE);
  if ((aes || (!encrypted && known_method)) && raw_known) {
    job.in_archive = entry_data_in(bytes, directory, job.index, st.comp_size);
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

namespace {

// Where one entry of an archive goes when it is unpacked.
struct PlannedEntry {
  fs::path rel;  // below the destination
  bool folder = false;
  bool skipped = false;  // an unsafe name, or not selected
};

// The entries of an opened archive with their metadata, names as stored and places below the
// destination; refused when the archive holds too many entries or what would be unpacked of it
// declares more bytes than an archive of its size may unpack to.
struct ArchivePlan {
  std::vector<zip_stat_t> stats;
  Directory directory;
  std::vector<PlannedEntry> entries;
};

Result<ArchivePlan> plan_archive(zip_t* za, std::string_view bytes, const EntrySelection& only) {
  const zip_int64_t count = std::max<zip_int64_t>(zip_get_num_entries(za, 0), 0);
  if (static_cast<std::uint64_t>(count) > kMaxArchiveEntries) {
    return make_error(
        fmt::format("The archive holds too many entries to unpack: {}, more than the {} allowed",
                    count, kMaxArchiveEntries));
  }
  ArchivePlan plan;
  plan.stats.resize(static_cast<size_t>(count));
  plan.entries.resize(static_cast<size_t>(count));
  plan.directory = read_directory(bytes, static_cast<std::uint64_t>(count));
  std::uint64_t declared = 0;
  // Two entries of one name would let the second replace what the first was taken for.
  std::unordered_set<std::string_view> seen;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t& st = plan.stats[i];
    PlannedEntry& entry = plan.entries[i];
    zip_stat_init(&st);
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) < 0) {
      return make_error(zip_error_text(zip_get_error(za)));
    }
    std::string_view name;
    if (!plan.directory.empty()) {
      name = plan.directory[i].name;
    } else if (const char* raw = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW)) {
      name = raw;
    } else {
      entry.skipped = true;
      continue;
    }
    if (!seen.insert(name).second) return Error{duplicate_entry_text(name)};
    auto rel = safe_entry_path(name);
    entry.folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
    entry.skipped = !(st.valid & ZIP_STAT_NAME) || !rel || (!entry.folder && rel->empty()) ||
                    (only && (entry.folder || !only->count(rel->generic_string())));
    if (entry.skipped) continue;
    entry.rel = std::move(*rel);
    if (entry.folder) continue;
    if (!(st.valid & ZIP_STAT_SIZE)) return make_error(zip_error_text_code(ZIP_ER_INCONS));
    declared = st.size > UINT64_MAX - declared ? UINT64_MAX : declared + st.size;
  }
  const std::uint64_t limit = max_unpacked_bytes(bytes.size());
  if (declared > limit) return too_large(declared, limit);
  return plan;
}

}  // namespace

Status extract_zip_entries(std::string_view bytes, const std::optional<std::string>& password,
                           const fs::path& dest, const EntrySelection& only) {
  auto reader = ZipReader::open(bytes);
  if (!reader) return std::move(reader).error();
  zip_t* za = reader->get();
  auto plan = plan_archive(za, bytes, only);
  if (!plan) return std::move(plan).error();
  const std::vector<zip_stat_t>& stats = plan->stats;
  const Directory& directory = plan->directory;
  const size_t count = stats.size();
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
  for (size_t i = 0; i < count; ++i) {
    const zip_stat_t& st = stats[i];
    if (entry_encrypted(st) && !password) {
      VORN_TRY(flush());
      return make_error(kPasswordRequired);
    }
    const PlannedEntry& planned = plan->entries[i];
    if (planned.skipped) continue;  // would leave the destination, or not asked for
    ExtractJob job;
    job.target = dest / planned.rel;
    job.index = static_cast<zip_uint64_t>(i);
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
    if (planned.folder) {
      job.folder = true;
      batch.push_back(std::move(job));
      continue;
    }
    targets.insert(normal.string());
    if (auto read = read_job_data(za, st, password, directory, bytes, job); !read) {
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

Result<bool> zip_has_entry(std::string_view bytes, const std::string& name) {
  auto reader = ZipReader::open(bytes);
  if (!reader) return std::move(reader).error();
  return zip_name_locate(reader->get(), name.c_str(), ZIP_FL_ENC_RAW) >= 0;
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
  const std::uint64_t limit = max_unpacked_bytes(bytes.size());
  if ((st.valid & ZIP_STAT_SIZE) && st.size > limit) return too_large(st.size, limit);
  auto data = read_entry(za, static_cast<zip_uint64_t>(idx), st, std::nullopt);
  if (!data) return std::optional<std::string>();
  return std::optional<std::string>(std::move(*data));
}

}  // namespace vorn::workbook
