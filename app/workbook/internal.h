// Small helpers shared by the sources of the workbook layer; not part of its public header.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>

#include "app/platform/temp_root.h"
#include "app/workbook/zip_container.h"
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
#include <memory>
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

// One process-wide lock per workbook file (by canonical path), held for the whole of every
// read-modify-replace of that file: save, poll, open, row comments to a closed workbook,
// encryption, import. Taken before WORKBOOK_COMMENT_LOCK, never after it. It also holds an
// advisory lock (flock) on the file itself, which the program's other processes take the same
// way, so that two of them never read, change and replace one file at once.
class WorkbookFileLock {
 public:
  explicit WorkbookFileLock(const std::filesystem::path& path);
  WorkbookFileLock(const WorkbookFileLock&) = delete;
  WorkbookFileLock& operator=(const WorkbookFileLock&) = delete;

 private:
  std::shared_ptr<std::mutex> mutex_;
  std::unique_lock<std::mutex> lock_;
  FileDescriptor held_;  // released before the mutex
};

// A read-modify-replace is tried this often: once, then three more times from the new file.
inline constexpr int kReplaceAttempts = 4;
inline constexpr const char* kWorkbookKeptChanging =
    "The workbook file kept changing while it was being written by another program; nothing was "
    "written. Try again in a moment.";

// Renames the finished `file` over its target only while the target still has the stamp
// `expected` (none: no file); false, and nothing renamed, when another writer replaced it. The
// caller holds the target's WorkbookFileLock, so that no process of the program comes between.
Result<bool> commit_if_unchanged(AtomicFile& file, const std::optional<FileStamp>& expected);

// Replaces the workbook file by the atomic writer, but renames only while the file still has
// the stamp `expected` (none: no file): false, and nothing written, when another writer
// replaced it meanwhile. `written` receives the new file's stamp.
Result<bool> replace_workbook_file_if_unchanged(const std::filesystem::path& workbook,
                                                std::string_view bytes,
                                                const std::optional<FileStamp>& expected,
                                                std::optional<FileStamp>* written = nullptr);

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
// bytes read at open (a save writes without hashing what it writes: the file it wrote is known
// by its stamp and, through the base, by its entries), and the version of the file last
// accounted for (opened, saved, or seen and reviewed as another writer's change), by stamp and,
// when it was read, hash.
struct SessionFileState {
  std::optional<std::uint64_t> hash;
  std::optional<FileStamp> seen;
  std::optional<std::uint64_t> seen_hash;
};
std::optional<SessionFileState> session_file_state(const std::string& key);
// Records the file a save just wrote, by its stamp.
void store_session_written_file(const std::string& key, std::optional<FileStamp> stamp);
// Records a version of the file as accounted for, leaving the stored hash as it is.
void store_session_seen_file(const std::string& key, std::optional<FileStamp> stamp,
                             std::uint64_t hash);

// The folders of session bases in the temp root start with this.
inline constexpr std::string_view kBaseFolderPrefix = ".base-";

// One file entry of a session's base.
struct BaseFile {
  StoredEntry stored;             // as the base's archive stores it
  std::optional<FileStamp> copy;  // the stamp of its copy (a hard link); none: no copy
};

// What the session's workbook file held when it was opened or last saved, or, after another
// writer's changes were taken in or filed, the version of the file they came from.
struct SessionBase {
  std::shared_ptr<platform::TempDir> dir;  // <dir>/files/<entry>: the copies
  std::map<std::string, BaseFile> files;   // file entries by name
  // The stamp of the workbook file whose archive `files` describes (offsets included); none when
  // no local file is that archive (a remote session).
  std::optional<FileStamp> archive;

  std::filesystem::path copy_path(const std::string& name) const;
  // The base's bytes of an entry; none when it has no entry of that name or no trusted copy.
  std::optional<std::string> content(const std::string& name) const;
  // True when the session's file (with this stamp) is still the base's copy itself.
  bool session_file_untouched(const std::string& name,
                              const std::optional<FileStamp>& session) const;
};

// The base of a session just unpacked from `archive` into `session`: the directory's entries and
// a link to each unpacked file. Costs one link per file, no pass over the data.
Result<std::shared_ptr<SessionBase>> make_session_base(std::string_view archive,
                                                       const std::filesystem::path& session);
// The session's files by entry name with their stamps, taken right before packing.
std::map<std::string, std::optional<FileStamp>> session_file_stamps(
    const std::filesystem::path& session);
// The base after the session was packed into an archive of the entries `written`: files whose
// stamp is still the one taken before packing are linked as the new copies.
std::shared_ptr<SessionBase> rebase_after_save(
    const SessionBase& old, const std::filesystem::path& session, std::vector<StoredEntry> written,
    const std::map<std::string, std::optional<FileStamp>>& packed_stamps,
    const std::optional<FileStamp>& written_file);

// The entries of the base that the session still holds untouched, for a raw copy out of the
// archive the base describes (its bytes, or the open file `fd`).
RawReuse raw_reuse_of(const SessionBase& base, std::string_view archive, int fd = -1);
// True when `archive` holds exactly the file entries of the base, each with the identity the
// base records: the same content as far as the directories tell.
bool same_entries_as(const SessionBase& base, std::string_view archive);

std::shared_ptr<SessionBase> session_base(const std::string& key);
void set_session_base(const std::string& key, std::shared_ptr<SessionBase> base);

}  // namespace vorn::workbook
