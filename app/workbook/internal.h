// Small helpers shared by the sources of the workbook layer; not part of its public header.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "core/files.h"
#include "core/json.h"

namespace vorn::workbook {

// True when the metadata of `path` can be read (links followed).
inline bool metadata_readable(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

inline std::string fs_error(const std::error_code& ec) { return os_error_text(ec.value()); }

}  // namespace vorn::workbook

#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>

namespace vorn::workbook {

// WORKBOOK_COMMENT_LOCK: held for a whole row comment and for the page's own comments write.
std::mutex& workbook_comment_lock();

// The text without Unicode white space at either end.
std::string trim_white_space(std::string_view text);

bool is_valid_utf8(std::string_view text);

struct WorkbookEnv;
// vorn_write_workbook_comments for a caller that already holds WORKBOOK_COMMENT_LOCK.
Status write_workbook_comments_unlocked(const WorkbookEnv& env, const std::string& content_dir,
                                        const std::string& doc_id, const nlohmann::json& comments);

// workbook_content_hash of bytes the caller keeps alive, computed on its own thread meanwhile.
class ConcurrentHash {
 public:
  explicit ConcurrentHash(std::string_view bytes);
  ConcurrentHash(const ConcurrentHash&) = delete;
  ConcurrentHash& operator=(const ConcurrentHash&) = delete;
  ~ConcurrentHash();
  std::uint64_t get();

 private:
  std::string_view bytes_;
  std::uint64_t hash_ = 0;
  std::thread worker_;
};

// A whole file's bytes in memory of their own, backed by huge pages where the system offers
// them: a large workbook is read without a page fault per 4 KB.
class FileBytes {
 public:
  static Result<FileBytes> read(const std::filesystem::path& path);
  FileBytes(FileBytes&& other) noexcept;
  FileBytes& operator=(FileBytes&&) = delete;
  FileBytes(const FileBytes&) = delete;
  ~FileBytes();
  std::string_view view() const { return {data_, size_}; }

 private:
  FileBytes() = default;
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// WORKBOOK_SESSION_HASHES: records the hash of the bytes a save just wrote.
void store_session_content_hash(const std::string& key, std::uint64_t hash);

}  // namespace vorn::workbook
