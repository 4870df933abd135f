// File helpers shared by every subsystem: the retrying rename and the one atomic whole-file writer
// that every rewrite of a stored file goes through.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "result.h"

namespace vorn {

// Sleep used between rename attempts; tests swap it for a fake clock.
using SleepFn = std::function<void(int milliseconds)>;
// One rename attempt; returns 0 or an errno value. Tests swap it to inject failures.
using RenameFn = std::function<int(const std::filesystem::path&, const std::filesystem::path&)>;

// Renames `from` over `to`, up to 20 attempts 100 ms apart while the failure is one that waiting
// can cure (a file held busy); any other failure is answered at once. The error is the last
// failure's text as "<message> (os error <code>)".
Status rename_with_retry(const std::filesystem::path& from, const std::filesystem::path& to);
Status rename_with_retry(const std::filesystem::path& from, const std::filesystem::path& to,
                         const RenameFn& rename_once, const SleepFn& sleep);

// Owns a file descriptor; closes it when dropped.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { close(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes it now; 0, or -1 with errno set.
  int close();

 private:
  int fd_;
};

// What a file's metadata says of its version: a change of content by another writer shows in
// at least one of these.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t mtime_sec = 0;
  std::int64_t mtime_nsec = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of the file at `path` (links followed); none when its metadata cannot be read.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);
// The stamp of an open file.
std::optional<FileStamp> file_stamp_of(int fd);

struct AtomicWriteOptions {
  // The library the target belongs to. A target that is a symbolic link is then written through
  // (the link stays) when it leads to a file inside this folder, and refused with "Invalid file
  // path" otherwise. Without it, a link at the target is replaced by the new file.
  std::optional<std::filesystem::path> within;
  // Permission bits of the new file; by default those of the file replaced, or 0666 less the
  // umask for a new one.
  std::optional<mode_t> mode;
};

// A whole-file rewrite: a temporary file with a unique name beside the target, created with
// O_CREAT|O_EXCL|O_NOFOLLOW, written, flushed and fsynced, then renamed over the target with
// rename_with_retry, after which the folder is fsynced. The temporary file is removed when the
// rewrite is dropped before it has been committed, or when the commit fails: a failure leaves the
// old file whole and nothing beside it. A target that is a folder or that the user may not write
// is refused before anything is written.
class AtomicFile {
 public:
  static Result<AtomicFile> create(const std::filesystem::path& target,
                                   const AtomicWriteOptions& options = {});
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  Status write(std::string_view bytes);
  // Flushes, fsyncs and closes the temporary file; stamp() then describes it.
  Status finish();
  // Renames the temporary file over the target (finishing it first) and fsyncs the folder.
  Status commit();
  // Puts the file at the target only when nothing is there yet; false (and the temporary file
  // removed) when something already is.
  Result<bool> commit_if_absent();

  // The file that is replaced: the target, or where the link at the target leads.
  const std::filesystem::path& target() const { return target_; }
  const std::filesystem::path& temp_path() const { return temp_; }
  // The written file's stamp, which the target has once committed; set by finish().
  const std::optional<FileStamp>& stamp() const { return stamp_; }
  // The temporary file while it is written (-1 once finished), for writers that copy ranges of
  // other files into it; what they write counts as written through write().
  int fd() const { return fd_.get(); }

 private:
  AtomicFile() = default;
  void discard();
  std::filesystem::path target_;
  std::filesystem::path temp_;
  FileDescriptor fd_;
  bool committed_ = false;
  std::optional<FileStamp> stamp_;
};

// The whole rewrite in one call.
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                         const AtomicWriteOptions& options = {});

// True for the names AtomicFile gives its temporary files (".<name>.tmp-XXXXXX").
bool is_atomic_temp_name(std::string_view file_name);

// Opens a file for reading without waiting: a named pipe, a device or a socket would hold the
// caller until another process answers, so anything but a regular file is refused ("Not a
// regular file: <path>"; a folder gives the system's text). Other failures are the system's text.
Result<FileDescriptor> open_regular_file(const std::filesystem::path& path);
// The text open_regular_file refuses `path` with when it names no regular file.
std::string not_regular_file_text(const std::filesystem::path& path);
// Reads an open file from its current offset to its end.
Result<std::string> read_open_file(int fd);

// Reads a whole regular file (opened as open_regular_file does); the error is the operating
// system's text or the refusal of a file that is not a regular file.
Result<std::string> read_file(const std::filesystem::path& path);

// ---- Files inside a base folder ----
// A path that a caller outside the program gives may lead anywhere once its links are followed.
// These hold it to a base folder (a library, the page's folder): every link on the way is
// followed, and what is reached must lie inside the base, itself with its links followed, and be
// a regular file; anything else is refused with kInvalidFilePath.

inline constexpr std::string_view kInvalidFilePath = "Invalid file path";

// True when `path` lies below `base`; both must be canonical.
bool lies_within(const std::filesystem::path& base, const std::filesystem::path& path);
// Opens the file for reading without waiting, and checks the file it opened: what was checked
// is what is read, whatever the names on the way lead to a moment later. A path where nothing
// can be opened (missing, no permission) gives the system's text, once the part of it that
// exists is known to lie inside the base.
Result<FileDescriptor> open_file_within(const std::filesystem::path& base,
                                        const std::filesystem::path& path);
// "/proc/self/fd/<n>": opening this gives the open file again, for readers that take a path.
std::filesystem::path reopen_path(const FileDescriptor& fd);
// Where `path` leads, for a file that is then replaced: its real path when it exists (a regular
// file inside the base), else `path` itself when the part of it that exists lies inside (or the
// base does not exist).
Result<std::filesystem::path> resolve_file_within(const std::filesystem::path& base,
                                                  const std::filesystem::path& path);

// "<strerror> (os error <code>)", the form file failures are reported in.
std::string os_error_text(int code);
// The same form for a std::filesystem failure; other error categories keep their own message.
std::string fs_error_text(const std::error_code& ec);

}  // namespace vorn
