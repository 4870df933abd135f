// The archive writer: entries written record by record into memory, and the packing of a folder
// whose files are read, deflated and sealed on several threads.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "app/workbook/internal.h"
#include "app/workbook/parallel.h"
#include "app/workbook/winzip_crypto.h"
#include "app/workbook/zip_container.h"
#include "app/workbook/zip_format.h"
#include "core/files.h"

namespace vorn::workbook {
namespace fs = std::filesystem;

void dos_time_at(std::time_t when, zip_uint16_t& dtime, zip_uint16_t& ddate) {
  std::tm tm{};
  gmtime_r(&when, &tm);
  int year = tm.tm_year + 1900;
  if (year < 1980) year = 1980;
  dtime = static_cast<zip_uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  ddate = static_cast<zip_uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

namespace {

constexpr std::uint16_t kMadeByUnix = 0x033F;
constexpr std::uint32_t kFolderAttributes = 040777u << 16;
constexpr std::uint32_t kFileAttributes = 0100666u << 16;
constexpr std::uint64_t k32 = 0xFFFFFFFFull;  // a 32-bit field holding this defers to Zip64
constexpr const char* kLargeFile = "Large file option has not been set";

// The general purpose flag for an entry name: UTF-8 (bit 11) only when it is not plain ASCII;
// none when the name is no valid UTF-8.
std::optional<std::uint16_t> name_flags(std::string_view name) {
  bool ascii = true;
  for (unsigned char c : name) ascii = ascii && c < 0x80;
  if (ascii) return std::uint16_t{0};
  if (!is_valid_utf8(name)) return std::nullopt;
  return std::uint16_t{0x800};
}

// Raw Deflate at level 6, window 15, memory level 9. The output starts after `head` bytes left
// for a header and has room for `tail` more at its end.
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

// A file entry's data as it goes into the archive.
struct PackedData {
  std::string data;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  std::optional<Error> error;
};

// Deflates and (with a password) seals the bytes of one file entry.
void pack_bytes(std::string_view bytes, const std::optional<std::string>& password,
                PackedData& out) {
  if (bytes.size() > kMaxEntrySize) {
    out.error = Error{kLargeFile};
    return;
  }
  out.size = bytes.size();
  if (!password) {  // AE-2 entries store no CRC: the MAC protects them
    out.crc = static_cast<std::uint32_t>(crc32(crc32(0L, nullptr, 0),
                                               reinterpret_cast<const Bytef*>(bytes.data()),
                                               static_cast<uInt>(bytes.size())));
  }
  // With a password the data is deflated straight into the entry's place and sealed there.
  auto deflated =
      password ? deflate_raw(bytes, kAesSaltLen + kAesVerifierLen, kAesMacLen) : deflate_raw(bytes);
  if (!deflated) {
    out.error = deflated.error();
    return;
  }
  if (password) {
    if (auto sealed = winzip_aes256_seal(*deflated, *password); !sealed) {
      out.error = sealed.error();
      return;
    }
  }
  out.data = std::move(*deflated);
}

}  // namespace

// ---- The output ----

namespace {

constexpr std::size_t kOutputBuffer = 4u << 20;
// How much is written before the system is asked to start writing it to the disk.
constexpr std::uint64_t kWritebackStep = 64u << 20;

Status write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Error source_ended() {
  return Error{"The workbook file ended before an entry could be copied out of it"};
}

// `length` bytes of `from` at `offset` read into `out`.
Status read_range(int from, std::uint64_t offset, std::uint64_t length, std::string& out) {
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(length));
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(from, out.data() + at + done, static_cast<size_t>(length) - done,
                              static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error(os_error_text(errno));
    if (n == 0) return source_ended();
    done += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

Status ZipOutput::write(std::string_view bytes) {
  size_ += bytes.size();
  if (fd_ < 0 || buffer_.size() + bytes.size() <= kOutputBuffer) {
    buffer_.append(bytes);
    return {};
  }
  VORN_TRY(write_buffer());
  if (bytes.size() >= kOutputBuffer) return written(write_fully(fd_, bytes));
  buffer_.append(bytes);
  return {};
}

Status ZipOutput::write_buffer() {
  if (fd_ < 0 || buffer_.empty()) return {};
  Status done = written(write_fully(fd_, buffer_));
  buffer_.clear();
  return done;
}

Status ZipOutput::copy_from(int from, std::uint64_t offset, std::uint64_t length) {
  if (fd_ < 0) {
    VORN_TRY(read_range(from, offset, length, buffer_));
    size_ += length;
    return {};
  }
  VORN_TRY(write_buffer());
  auto in = static_cast<loff_t>(offset);
  std::uint64_t left = length;
  while (left > 0 && !through_memory_) {
    const ssize_t n = ::copy_file_range(from, &in, fd_, nullptr, static_cast<size_t>(left), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
      through_memory_ = true;  // not between these files
      break;
    }
    // A failure of the output (a full disk) is the write's; the kernel does not tell which side.
    if (n < 0) return written(make_error(os_error_text(errno)));
    if (n == 0) return source_ended();
    left -= static_cast<std::uint64_t>(n);
  }
  std::string part;
  while (left > 0) {
    part.clear();
    const std::uint64_t step = std::min<std::uint64_t>(left, kOutputBuffer);
    VORN_TRY(read_range(from, static_cast<std::uint64_t>(in), step, part));
    VORN_TRY(written(write_fully(fd_, part)));
    in += static_cast<loff_t>(step);
    left -= step;
  }
  size_ += length;
  if (size_ - flushed_ >= kWritebackStep) start_writeback();
  return {};
}

void ZipOutput::start_writeback() {
  // Only a request: the final fsync is what makes the file durable, and has less left to wait
  // for.
  if (fd_ < 0 || size_ <= flushed_) return;
  ::sync_file_range(fd_, static_cast<off_t>(flushed_), static_cast<off_t>(size_ - flushed_),
                    SYNC_FILE_RANGE_WRITE);
  flushed_ = size_;
}

Status ZipOutput::flush() { return write_buffer(); }

void ZipOutput::reserve(std::size_t bytes) {
  if (fd_ < 0) buffer_.reserve(bytes);
}

// ---- The writer ----

Result<ZipWriter> ZipWriter::to_memory(std::optional<std::time_t> packed_at) {
  ZipWriter w;
  dos_time_at(packed_at.value_or(std::time(nullptr)), w.dtime_, w.ddate_);
  return w;
}

ZipWriter ZipWriter::to_file(int fd, std::optional<std::time_t> packed_at) {
  ZipWriter w(fd);
  dos_time_at(packed_at.value_or(std::time(nullptr)), w.dtime_, w.ddate_);
  return w;
}

ZipWriter::ZipWriter(ZipWriter&& other) noexcept
    : out_(std::move(other.out_)),
      central_(std::move(other.central_)),
      entries_(std::move(other.entries_)),
      dtime_(other.dtime_),
      ddate_(other.ddate_) {}

ZipWriter::~ZipWriter() = default;

void ZipWriter::reserve(std::size_t bytes, std::size_t entries) {
  out_.reserve(bytes);
  central_.reserve(entries);
  entries_.reserve(entries);
}

Status ZipWriter::add_dir(const std::string& name) { return append(name, true, {}, 0, 0, false); }

Status ZipWriter::add_file(const std::string& name, std::string data,
                           const FileEntryOptions& options) {
  PackedData packed;
  pack_bytes(data, options.password, packed);
  if (packed.error) return std::move(*packed.error);
  return append(name, false, packed.data, packed.crc, packed.size, options.password.has_value());
}

Status ZipWriter::add_packed(const std::string& name, std::string_view data, std::uint32_t crc,
                             std::uint64_t size, bool aes) {
  return append(name, false, data, crc, size, aes);
}

Status ZipWriter::add_copied(const StoredEntry& stored, int from) {
  return append(stored.name, false, {}, stored.crc, stored.size, stored.encrypted, &stored, from);
}

Status ZipWriter::append(const std::string& name, bool folder, std::string_view data,
                         std::uint32_t crc, std::uint64_t size, bool aes, const StoredEntry* copied,
                         int from) {
  if (name.size() > 0xFFFF) return make_error(zip_error_text_code(ZIP_ER_INVAL));
  const std::uint64_t comp = copied ? copied->comp_size : data.size();
  const bool big = comp >= k32 || size >= k32;  // sizes in the Zip64 field
  const std::uint64_t offset = out_.size();
  const bool far = offset >= k32;  // the local header's offset in the Zip64 field
  const bool sealed = !folder && aes;
  CentralRecord rec;
  rec.name = name;
  rec.external = folder ? kFolderAttributes : kFileAttributes;
  rec.offset = far ? static_cast<std::uint32_t>(k32) : static_cast<std::uint32_t>(offset);
  std::uint16_t flags = name_flags(name).value_or(0);
  if (sealed) flags |= 1;
  const std::uint16_t method = folder ? 0 : sealed ? 99 : 8;
  put16(rec.header, sealed ? 51 : (big || far) ? 45 : 20);
  put16(rec.header, flags);
  put16(rec.header, method);
  put16(rec.header, dtime_);
  put16(rec.header, ddate_);
  put32(rec.header, sealed || folder ? 0 : crc);  // AE-2 leaves the CRC out
  put32(rec.header, big ? static_cast<std::uint32_t>(k32) : static_cast<std::uint32_t>(comp));
  put32(rec.header, big ? static_cast<std::uint32_t>(k32) : static_cast<std::uint32_t>(size));
  std::string aes_extra;
  if (sealed) {
    put16(aes_extra, kWinZipAesExtra);
    put16(aes_extra, 7);
    put16(aes_extra, 2);  // AE-2
    aes_extra += "AE";
    aes_extra.push_back(3);  // AES-256
    put16(aes_extra, 8);     // Deflate
  }
  std::string local_extra;
  if (big) {
    put16(local_extra, kZip64Extra);
    put16(local_extra, 16);
    put64(local_extra, size);
    put64(local_extra, comp);
  }
  if (big || far) {
    put16(rec.extra, kZip64Extra);
    put16(rec.extra, static_cast<std::uint16_t>((big ? 16 : 0) + (far ? 8 : 0)));
    if (big) {
      put64(rec.extra, size);
      put64(rec.extra, comp);
    }
    if (far) put64(rec.extra, offset);
  }
  local_extra += aes_extra;
  rec.extra += aes_extra;
  std::string head;
  head.reserve(30 + name.size() + local_extra.size());
  put32(head, kLocalHeaderSig);
  head += rec.header;
  put16(head, static_cast<std::uint16_t>(rec.name.size()));
  put16(head, static_cast<std::uint16_t>(local_extra.size()));
  head += rec.name;
  head += local_extra;
  VORN_TRY(out_.write(head));

  // The entry as a reader of this archive's directory will find it.
  StoredEntry entry;
  entry.name = name;
  entry.flags = flags;
  entry.method = method;
  entry.crc = sealed || folder ? 0 : crc;
  entry.size = size;
  entry.comp_size = comp;
  entry.data_offset = out_.size();
  entry.encrypted = sealed;
  if (sealed) {
    entry.seal = copied ? copied->seal : aes_seal_of(data);
    entry.aes_vendor = 2;
    entry.aes_strength = 3;
    entry.aes_method = 8;
  }
  if (copied) {
    VORN_TRY(out_.copy_from(from, copied->data_offset, copied->comp_size));
  } else {
    VORN_TRY(out_.write(data));
  }
  central_.push_back(std::move(rec));
  entries_.push_back(std::move(entry));
  return {};
}

Result<std::string> ZipWriter::finish() {
  const std::uint64_t start = out_.size();
  std::string tail;  // the directory and end records, after the entries
  for (const auto& rec : central_) {
    put32(tail, kCentralHeaderSig);
    put16(tail, kMadeByUnix);
    tail += rec.header;
    put16(tail, static_cast<std::uint16_t>(rec.name.size()));
    put16(tail, static_cast<std::uint16_t>(rec.extra.size()));
    put16(tail, 0);  // comment
    put16(tail, 0);  // disk
    put16(tail, 0);  // internal attributes
    put32(tail, rec.external);
    put32(tail, rec.offset);
    tail += rec.name;
    tail += rec.extra;
  }
  const std::uint64_t size = tail.size();
  const std::uint64_t count = central_.size();
  const bool zip64 = count >= 0xFFFF || start >= k32 || size >= k32;
  if (zip64) {
    const std::uint64_t record = start + tail.size();
    put32(tail, kZip64EndSig);
    put64(tail, 44);  // the record's size after this field
    put16(tail, kMadeByUnix);
    put16(tail, 45);
    put32(tail, 0);  // this disk
    put32(tail, 0);  // the directory's disk
    put64(tail, count);
    put64(tail, count);
    put64(tail, size);
    put64(tail, start);
    put32(tail, kZip64LocatorSig);
    put32(tail, 0);
    put64(tail, record);
    put32(tail, 1);  // disks
  }
  put32(tail, kEndOfDirectorySig);
  put16(tail, 0);
  put16(tail, 0);
  const auto count16 = static_cast<std::uint16_t>(std::min<std::uint64_t>(count, 0xFFFF));
  put16(tail, count16);
  put16(tail, count16);
  put32(tail, static_cast<std::uint32_t>(std::min(size, k32)));
  put32(tail, static_cast<std::uint32_t>(std::min(start, k32)));
  put16(tail, 0);  // comment
  central_.clear();
  VORN_TRY(out_.write(tail));
  VORN_TRY(out_.flush());
  return out_.take();
}

// ---- Packing a folder ----

namespace {

// One entry of the walk: a folder (name ends in '/') or a file to read from `path`.
struct PackEntry {
  std::string name;
  fs::path path;
  bool folder = false;
  std::uint64_t size = 0;  // the file's size at the walk, for batching only
};

// The walk behind pack_folder_to_zip: entries in the order the file system lists them, a folder
// before its content, links to folders followed unless they lead back to a folder being walked
// (`chain` holds those, canonical). A failure of the walk ends it and is kept in `walk_error`,
// to be reported once every entry before it has been packed.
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

// The stored form of an earlier entry can be taken over when it is what this writer would write
// for it: Deflate, sealed with AES-256 (AE-2) exactly when a password is given.
bool raw_copyable(const StoredEntry& e, bool encrypting) {
  if (e.size > kMaxEntrySize || e.comp_size > kMaxEntrySize) return false;
  if (encrypting) {
    return e.encrypted && e.method == 99 && e.aes_vendor == 2 && e.aes_strength == 3 &&
           e.aes_method == ZIP_CM_DEFLATE;
  }
  return !e.encrypted && e.method == ZIP_CM_DEFLATE;
}

// Reads, deflates and (with a password) encrypts one file entry.
void pack_file(const PackEntry& entry, const std::optional<std::string>& password,
               PackedData& out) {
  if (!name_flags(entry.name)) {
    out.error = Error{zip_error_text_code(ZIP_ER_INVAL)};
    return;
  }
  std::error_code ec;
  const auto size = fs::file_size(entry.path, ec);
  if (!ec && size > kMaxEntrySize) {
    out.error = Error{kLargeFile};
    return;
  }
  auto bytes = read_file(entry.path);
  if (!bytes) {
    out.error = bytes.error();
    return;
  }
  pack_bytes(*bytes, password, out);
}

}  // namespace

namespace {

// The walk of `folder` packed through `writer`: files read, deflated and sealed on several
// threads a batch at a time, unchanged ones taken over as stored (by range from the earlier
// archive's file when `options.reuse` has one, else out of its bytes).
Status pack_into(ZipWriter& writer, const fs::path& folder, const PackOptions& options) {
  std::error_code ec;
  std::vector<fs::path> chain{fs::canonical(folder, ec)};
  if (ec) return make_error(fs_error_text(ec));
  std::vector<PackEntry> entries;
  std::optional<Error> walk_error;
  collect_pack_entries(folder, folder, chain, entries, walk_error);

  const bool encrypted = options.password.has_value();
  const RawReuse* reuse = options.reuse;
  const bool by_range = reuse && reuse->fd >= 0;
  std::uint64_t total = 0;
  for (const auto& e : entries) total += e.size;
  writer.reserve(by_range ? 0 : static_cast<size_t>(total + total / 64) + entries.size() * 200 + 64,
                 entries.size());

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
    // Entries unchanged since the earlier archive: where it stores them.
    std::vector<const StoredEntry*> raw(files.size(), nullptr);
    const unsigned threads = options.threads ? options.threads : worker_count(files.size());
    run_parallel(files.size(), threads, [&](size_t i) {
      const PackEntry& e = entries[files[i]];
      if (reuse) {
        auto it = reuse->entries.find(e.name);
        if (it != reuse->entries.end() && raw_copyable(it->second.first, encrypted) &&
            file_stamp(e.path) == it->second.second) {
          raw[i] = &it->second.first;
          return;
        }
      }
      pack_file(e, options.password, packed[i]);
    });
    size_t next_file = 0;
    for (size_t i = begin; i < end; ++i) {
      const PackEntry& e = entries[i];
      if (e.folder) {
        VORN_TRY(writer.add_dir(e.name));
        continue;
      }
      const StoredEntry* stored = raw[next_file];
      PackedData& data = packed[next_file++];
      if (stored && by_range) {
        VORN_TRY(writer.add_copied(*stored, reuse->fd));
      } else if (stored) {
        const std::string_view bytes = reuse->archive.substr(
            static_cast<size_t>(stored->data_offset), static_cast<size_t>(stored->comp_size));
        VORN_TRY(writer.add_packed(e.name, bytes, stored->crc, stored->size, encrypted));
      } else {
        if (data.error) return std::move(*data.error);
        VORN_TRY(writer.add_packed(e.name, data.data, data.crc, data.size, encrypted));
      }
      std::string().swap(data.data);
    }
    begin = end;
  }
  if (walk_error) return std::move(*walk_error);
  return {};
}

}  // namespace

Result<std::string> pack_folder_to_zip(const fs::path& folder, const PackOptions& options) {
  auto writer = ZipWriter::to_memory(options.packed_at);
  if (!writer) return std::move(writer).error();
  VORN_TRY(pack_into(*writer, folder, options));
  return writer->finish();
}

Result<std::vector<StoredEntry>> pack_folder_to_file(const fs::path& folder,
                                                     const PackOptions& options, int fd,
                                                     bool* write_failed) {
  ZipWriter writer = ZipWriter::to_file(fd, options.packed_at);
  Status packed = pack_into(writer, folder, options);
  Result<std::string> done = packed ? writer.finish() : Result<std::string>(packed.error());
  if (write_failed) *write_failed = writer.output_failed();
  if (!done) return std::move(done).error();
  return writer.entries();
}

}  // namespace vorn::workbook
