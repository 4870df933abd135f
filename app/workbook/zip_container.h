// The workbook's ZIP layer: packing folders into archives (Deflate 6, optional WinZip AES-256
// AE-2 on file entries), unpacking archives safely, and the encryption test. Internal to
// app/workbook; callers use workbook.h.
#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

struct zip;

namespace vorn::workbook {

inline constexpr const char* kPasswordRequired = "WORKBOOK_PASSWORD_REQUIRED";
inline constexpr const char* kBadPassword = "WORKBOOK_BAD_PASSWORD";

// How file entries are written; folder entries are always stored and never encrypted.
struct FileEntryOptions {
  std::optional<std::string> password;  // set (even empty): WinZip AES-256, AE-2
};

// Builds one archive, in memory or straight into a file.
class ZipWriter {
 public:
  static Result<ZipWriter> to_memory();
  static Result<ZipWriter> to_file(const std::filesystem::path& path);
  ZipWriter(ZipWriter&& other) noexcept;
  ZipWriter& operator=(ZipWriter&&) = delete;
  ZipWriter(const ZipWriter&) = delete;
  ~ZipWriter();

  Status add_dir(const std::string& name);
  Status add_file(const std::string& name, std::string data, const FileEntryOptions& options);
  // Writes the central directory; answers the archive's bytes for a writer over memory.
  // Encrypted entries are left in strict AE-2 form (CRC 0). A writer over a file never encrypts.
  Result<std::string> finish();

 private:
  ZipWriter() = default;
  zip* za_ = nullptr;
  void* source_ = nullptr;  // the memory buffer source, kept past zip_close
  bool encrypted_ = false;
  std::deque<std::string> data_;  // entry data must outlive zip_close
};

// Adds `folder`'s tree to `writer`, names relative to `base`, a folder's entry before its content.
Status pack_folder_into_zip(ZipWriter& writer, const std::filesystem::path& base,
                            const std::filesystem::path& folder, const FileEntryOptions& options);

// How a whole folder is packed into archive bytes.
struct PackOptions {
  std::optional<std::string> password;   // set (even empty): WinZip AES-256, AE-2
  unsigned threads = 0;                  // 0: one per core, at most eight
  std::optional<std::time_t> packed_at;  // the entries' time; now when unset
};

// Packs `folder`'s tree as pack_folder_into_zip over a ZipWriter would (same entries, order and
// layout), reading, deflating and encrypting the files on several threads. An archive that would
// need Zip64 is left to pack_folder_with_zip64.
Result<std::string> pack_folder_to_zip(const std::filesystem::path& folder,
                                       const PackOptions& options);

// The same archive through ZipWriter, on one thread; writes Zip64 records where needed.
Result<std::string> pack_folder_with_zip64(const std::filesystem::path& folder,
                                           const PackOptions& options);

// Unpacks every entry under `dest`. Entry names that would leave `dest` (absolute, rooted,
// drive-prefixed, holding "..") are skipped.
Status extract_zip_entries(std::string_view bytes, const std::optional<std::string>& password,
                           const std::filesystem::path& dest);

// True when any entry of the archive carries the encrypted flag.
Result<bool> zip_has_encrypted_entries(std::string_view bytes);

// The unencrypted data of the entry named exactly `name`; none when it is missing, encrypted or
// unreadable. Fails only when the bytes are no readable archive.
Result<std::optional<std::string>> read_plain_zip_entry(std::string_view bytes,
                                                        const std::string& name);

// The components an entry name stands for below the destination, or none when the entry must be
// skipped.
std::optional<std::filesystem::path> safe_entry_path(std::string_view name);

// Decrypts the raw data of one WinZip AES entry (salt, verifier, ciphertext, 10-byte MAC).
// `strength` is 1, 2 or 3 (AES-128, -192, -256).
Result<std::string> winzip_aes_decrypt(std::string_view raw, int strength,
                                       std::string_view password);

}  // namespace vorn::workbook
