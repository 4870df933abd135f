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

// Builds one archive in memory, entry by entry: Deflate 6, optional WinZip AES-256 AE-2 (CRC 0),
// Zip64 records only where offsets or the number of entries need them. The one writer of
// archives: pack_folder_to_zip writes through it too.
class ZipWriter {
 public:
  // The entries' DOS time is `packed_at`, or the time of the call.
  static Result<ZipWriter> to_memory(std::optional<std::time_t> packed_at = std::nullopt);
  ZipWriter(ZipWriter&& other) noexcept;
  ZipWriter& operator=(ZipWriter&&) = delete;
  ZipWriter(const ZipWriter&) = delete;
  ~ZipWriter();

  Status add_dir(const std::string& name);
  Status add_file(const std::string& name, std::string data, const FileEntryOptions& options);
  // Writes the central directory and answers the archive's bytes.
  Result<std::string> finish();

  // A file entry whose data is already deflated (and sealed when `aes`); for pack_folder_to_zip.
  Status add_packed(const std::string& name, std::string_view data, std::uint32_t crc,
                    std::uint64_t size, bool aes);
  void reserve(std::size_t bytes, std::size_t entries);

 private:
  ZipWriter() = default;
  Status append(const std::string& name, bool folder, std::string_view data, std::uint32_t crc,
                std::uint64_t size, bool aes);
  std::string out_;
  std::vector<CentralRecord> central_;
  std::uint16_t dtime_ = 0, ddate_ = 0;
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

// The archive's entries in directory order, read without inflating anything. Fails when the
// directory cannot be read, and when two entries have the same name (duplicate_entry_text).
Result<std::vector<StoredEntry>> read_stored_entries(std::string_view archive);
std::string duplicate_entry_text(std::string_view name);

// Entries of an earlier archive whose stored bytes go into the new one as they are, instead of
// being read and compressed again: each while the file packed still has the stamp given.
struct RawReuse {
  std::string_view archive;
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
