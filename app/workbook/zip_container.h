// The workbook's ZIP layer: packing folders into archives (Deflate 6, optional WinZip AES-256
// AE-2 on file entries), unpacking archives safely and within bounds, and the encryption test.
// The writer lives in zip_writer.cc, the reader in zip_reader.cc and the cipher in
// winzip_crypto.cc. Internal to app/workbook; callers use workbook.h.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/files.h"
#include "core/result.h"

namespace vorn::workbook {

inline constexpr const char* kPasswordRequired = "WORKBOOK_PASSWORD_REQUIRED";
inline constexpr const char* kBadPassword = "WORKBOOK_BAD_PASSWORD";
// A WinZip AES entry whose authentication code does not match its data.
inline constexpr const char* kAuthenticationFailed =
    "The workbook could not be decrypted: either the password is wrong or the file is damaged.";

// How file entries are written; folder entries are always stored and never encrypted.
struct FileEntryOptions {
  std::optional<std::string> password;  // set (even empty): WinZip AES-256, AE-2
};

// The central directory record of one written entry.
struct CentralRecord {
  std::string header;  // from "version needed" up to the sizes, shared with the local header
  std::string name;
  std::string extra;  // the central record's extra fields
  std::uint32_t external = 0;
  std::uint32_t offset = 0;  // 0xFFFFFFFF when the Zip64 field holds it
};

// One entry as the central directory records it.
struct StoredEntry {
  std::string name;  // as stored
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  std::uint64_t comp_size = 0;
  std::uint64_t data_offset = 0;  // where its stored bytes start in the archive
  bool encrypted = false;
  std::string seal;  // AES entries: salt, verifier and authentication code, in hexadecimal
  // The AES extra field: vendor version (1 or 2), strength (3: 256 bits), inner method.
  std::uint16_t aes_vendor = 0, aes_strength = 0, aes_method = 0;

  bool folder() const;
  // Equal for two stored versions of one entry exactly when they hold the same content, as far
  // as the directory tells: the CRC and size, or for AES entries the sealed bytes' own marks.
  std::string identity() const;
};

// Where an archive's bytes go: a string in memory, or an open file written from its start (kept
// in a buffer between writes, so that small records cost no system call each; the system is
// asked to start writing each part to the disk as it is done, so that the final fsync has less
// to wait for).
class ZipOutput {
 public:
  ZipOutput() = default;
  explicit ZipOutput(int fd) : fd_(fd) {}  // not owned
  ZipOutput(ZipOutput&& other) noexcept = default;
  ZipOutput& operator=(ZipOutput&&) = delete;
  ZipOutput(const ZipOutput&) = delete;

  Status write(std::string_view bytes);
  // `length` bytes of the open file `from`, from `offset`: copied by the kernel into the output
  // file where it can (copy_file_range), never through this process's memory when it does.
  Status copy_from(int from, std::uint64_t offset, std::uint64_t length);
  // Everything written so far is in the file.
  Status flush();
  std::uint64_t size() const { return size_; }
  void reserve(std::size_t bytes);
  // The archive built in memory.
  std::string take() { return std::move(buffer_); }
  // True once a write into the file failed (rather than the reading or packing of an entry).
  bool failed() const { return failed_; }

 private:
  Status written(Status status) {
    if (!status) failed_ = true;
    return status;
  }
  Status write_buffer();
  void start_writeback();
  bool failed_ = false;
  bool through_memory_ = false;  // the kernel cannot copy between these files
  int fd_ = -1;                  // -1: memory
  std::string buffer_;           // memory: the whole archive; a file: what waits to be written
  std::uint64_t size_ = 0;
  std::uint64_t flushed_ = 0;  // bytes whose writing to the disk has been started
};

// Builds one archive entry by entry, in memory or into a file: Deflate 6, optional WinZip AES-256
// AE-2 (CRC 0), Zip64 records only where offsets or the number of entries need them. The one
// writer of archives: pack_folder_to_zip writes through it too.
class ZipWriter {
 public:
  // The entries' DOS time is `packed_at`, or the time of the call.
  static Result<ZipWriter> to_memory(std::optional<std::time_t> packed_at = std::nullopt);
  // Into the open file `fd` (not owned), from its start.
  static ZipWriter to_file(int fd, std::optional<std::time_t> packed_at = std::nullopt);
  ZipWriter(ZipWriter&& other) noexcept;
  ZipWriter& operator=(ZipWriter&&) = delete;
  ZipWriter(const ZipWriter&) = delete;
  ~ZipWriter();

  Status add_dir(const std::string& name);
  Status add_file(const std::string& name, std::string data, const FileEntryOptions& options);
  // Writes the central directory and answers the archive's bytes (in memory; empty for a file,
  // which then holds the whole archive).
  Result<std::string> finish();

  // A file entry whose data is already deflated (and sealed when `aes`); for pack_folder_to_zip.
  Status add_packed(const std::string& name, std::string_view data, std::uint32_t crc,
                    std::uint64_t size, bool aes);
  // An entry of another archive taken over as it is stored there: its data read from the open
  // file `from` where `stored` says it lies.
  Status add_copied(const StoredEntry& stored, int from);
  void reserve(std::size_t bytes, std::size_t entries);
  // The entries written so far, as a reader of the archive finds them in its directory.
  const std::vector<StoredEntry>& entries() const { return entries_; }
  bool output_failed() const { return out_.failed(); }

 private:
  ZipWriter() = default;
  explicit ZipWriter(int fd) : out_(fd) {}
  Status append(const std::string& name, bool folder, std::string_view data, std::uint32_t crc,
                std::uint64_t size, bool aes, const StoredEntry* copied = nullptr, int from = -1);
  ZipOutput out_;
  std::vector<CentralRecord> central_;
  std::vector<StoredEntry> entries_;
  std::uint16_t dtime_ = 0, ddate_ = 0;
};

// The archive's entries in directory order, read without inflating anything. Fails when the
// directory cannot be read, and when two entries have the same name (duplicate_entry_text).
Result<std::vector<StoredEntry>> read_stored_entries(std::string_view archive);
std::string duplicate_entry_text(std::string_view name);

// Entries of an earlier archive whose stored bytes go into the new one as they are, instead of
// being read and compressed again: each while the file packed still has the stamp given.
struct RawReuse {
  std::string_view archive;  // the earlier archive's bytes, for an archive built in memory
  int fd = -1;               // or the open file holding them, for an archive written to a file
  std::map<std::string, std::pair<StoredEntry, FileStamp>> entries;  // by entry name
};

// How a whole folder is packed into archive bytes.
struct PackOptions {
  std::optional<std::string> password;   // set (even empty): WinZip AES-256, AE-2
  unsigned threads = 0;                  // 0: one per core, at most eight
  std::optional<std::time_t> packed_at;  // the entries' time; now when unset
  const RawReuse* reuse = nullptr;       // stored bytes taken over for unchanged files
};

// Packs `folder`'s tree, names relative to it, a folder's entry before its content, in the order
// the file system lists them; files are read, deflated and encrypted on several threads.
Result<std::string> pack_folder_to_zip(const std::filesystem::path& folder,
                                       const PackOptions& options);
// The same archive written into the open file `fd` from its start (unchanged entries copied by
// range, not through memory); answers its entries as its directory records them.
// `write_failed` tells a failed write of the file from a failure to read or pack an entry.
Result<std::vector<StoredEntry>> pack_folder_to_file(const std::filesystem::path& folder,
                                                     const PackOptions& options, int fd,
                                                     bool* write_failed = nullptr);
// The hexadecimal marks of an AES entry's stored bytes (salt, verifier, authentication code) that
// StoredEntry::seal holds.
std::string aes_seal_of(std::string_view stored);

// Which files an unpacking writes: every entry, or only the files at these places below the
// destination (as safe_entry_path gives them, "/" between the parts; no folder entries).
using EntrySelection = std::optional<std::set<std::string>>;

// The most an archive of `archive_size` bytes may unpack to, and the most entries it may hold;
// archives beyond either are refused before anything is inflated.
std::uint64_t max_unpacked_bytes(std::uint64_t archive_size);
inline constexpr std::uint64_t kMaxArchiveEntries = 100000;

// Unpacks the entries under `dest`. Entry names that would leave `dest` (absolute, rooted,
// drive-prefixed, holding ".." or a NUL character) are skipped. Refused before unpacking when the
// entries (those selected) declare more than max_unpacked_bytes or there are more than
// kMaxArchiveEntries.
Status extract_zip_entries(std::string_view bytes, const std::optional<std::string>& password,
                           const std::filesystem::path& dest,
                           const EntrySelection& only = std::nullopt);

// True when the archive holds an entry named exactly `name` (encrypted or not).
Result<bool> zip_has_entry(std::string_view bytes, const std::string& name);

// True when any entry of the archive carries the encrypted flag.
Result<bool> zip_has_encrypted_entries(std::string_view bytes);

// The unencrypted data of the entry named exactly `name`; none when it is missing, encrypted or
// unreadable. Fails when the bytes are no readable archive or the entry declares more than
// max_unpacked_bytes.
Result<std::optional<std::string>> read_plain_zip_entry(std::string_view bytes,
                                                        const std::string& name);

// The components an entry name stands for below the destination, or none when the entry must be
// skipped.
std::optional<std::filesystem::path> safe_entry_path(std::string_view name);

}  // namespace vorn::workbook
