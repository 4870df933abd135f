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

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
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

// workbook_content_hash computed on its own thread: over bytes given whole, or over bytes that
// arrive a part at a time (a file being read), hashing each part as it comes.
class ConcurrentHash {
 public:
  // Bytes the caller keeps alive until get().
  explicit ConcurrentHash(std::string_view bytes);
  // Bytes given through extend().
  ConcurrentHash();
  ConcurrentHash(const ConcurrentHash&) = delete;
  ConcurrentHash& operator=(const ConcurrentHash&) = delete;
  ~ConcurrentHash();
  // All bytes so far, where they are now: the bytes given before, then more. They must stay in
  // place until get() or until settle() has returned.
  void extend(std::string_view so_far);
  // Waits until every byte given has been hashed; the bytes may then move or go.
  void settle();
  // The hash of all bytes given; ends the thread. May be called again.
  std::uint64_t get();

 private:
  void run();
  std::mutex mutex_;
  std::condition_variable changed_;
  const char* data_ = nullptr;
  std::size_t given_ = 0;   // bytes given so far
  std::size_t hashed_ = 0;  // bytes hashed so far
  bool ended_ = false;
  std::uint64_t hash_;
  std::thread worker_;
};

// A whole file's bytes in memory of their own, backed by huge pages where the system offers
// them: a large workbook is read without a page fault per 4 KB.
class FileBytes {
 public:
  // With `hashing`, each part read is handed to it at once (the hash follows the read).
  static Result<FileBytes> read(const std::filesystem::path& path,
                                ConcurrentHash* hashing = nullptr);
  FileBytes(FileBytes&& other) noexcept;
  FileBytes& operator=(FileBytes&&) = delete;
  FileBytes(const FileBytes&) = delete;
  ~FileBytes();
  std::string_view view() const { return {data_, size_}; }
  // The file's stamp when it was opened for the read.
  const std::optional<FileStamp>& stamp() const { return stamp_; }

 private:
  FileBytes() = default;
  std::optional<FileStamp> stamp_;
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// What a session knows of its workbook file (WORKBOOK_SESSION_HASHES): the content hash of the
// bytes read at open or written by the last save, and the version of the file last accounted
// for (opened, saved, or seen and reviewed as another writer's change), by stamp and hash.
struct SessionFileState {
  std::uint64_t hash = 0;
  std::optional<FileStamp> seen;
  std::optional<std::uint64_t> seen_hash;
};
std::optional<SessionFileState> session_file_state(const std::string& key);
// Records the hash of the bytes a save just wrote, with the stamp of the file written.
void store_session_content_hash(const std::string& key, std::uint64_t hash,
                                std::optional<FileStamp> stamp);
// Records a version of the file as accounted for, leaving the stored hash as it is.
void store_session_seen_file(const std::string& key, std::optional<FileStamp> stamp,
                             std::uint64_t hash);

}  // namespace vorn::workbook
