#include "files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "fmt/format.h"

namespace vorn {
namespace fs = std::filesystem;

int FileDescriptor::close() {
  const int rc = fd_ >= 0 ? ::close(fd_) : 0;
  fd_ = -1;
  return rc;
}

std::string os_error_text(int code) {
  return fmt::format("{} (os error {})", std::strerror(code), code);
}

std::string fs_error_text(const std::error_code& ec) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    return os_error_text(ec.value());
  }
  return ec.message();
}

namespace {

// Failures that a later attempt can get past: the file is held busy for a moment. Any other
// failure (a folder in the way, no permission, a missing folder) stays whatever the wait.
bool rename_failure_passes(int code) {
  return code == EBUSY || code == ETXTBSY || code == EAGAIN || code == EINTR;
}

}  // namespace

Status rename_with_retry(const fs::path& from, const fs::path& to, const RenameFn& rename_once,
                         const SleepFn& sleep) {
  int last = 0;
  for (int attempt = 1; attempt <= 20; ++attempt) {
    last = rename_once(from, to);
    if (last == 0) return {};
    if (!rename_failure_passes(last)) break;
    if (attempt < 20) sleep(100);
  }
  return make_error(os_error_text(last));
}

Status rename_with_retry(const fs::path& from, const fs::path& to) {
  return rename_with_retry(
      from, to,
      [](const fs::path& a, const fs::path& b) {
        return ::rename(a.c_str(), b.c_str()) == 0 ? 0 : errno;
      },
      [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
}

namespace {

FileStamp stamp_of(const struct stat& st) {
  return FileStamp{static_cast<std::uint64_t>(st.st_size),
                   static_cast<std::int64_t>(st.st_mtim.tv_sec),
                   static_cast<std::int64_t>(st.st_mtim.tv_nsec),
                   static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

std::optional<FileStamp> file_stamp(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return stamp_of(st);
}

std::optional<FileStamp> file_stamp_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return stamp_of(st);
}

namespace {

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(os_error_text(errno));
    }
    if (n == 0) return make_error(os_error_text(EIO));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// The process's umask, read without changing it: setting it to probe it would, for a moment,
// give files that other threads create no umask at all.
mode_t current_umask() {
  FileDescriptor fd(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  if (fd.valid()) {
    char buf[4096];
    ssize_t n = ::read(fd.get(), buf, sizeof buf - 1);
    if (n > 0) {
      buf[n] = '\0';
      if (const char* line = std::strstr(buf, "\nUmask:")) {
        return static_cast<mode_t>(std::strtoul(line + 7, nullptr, 8)) & 0777;
      }
    }
  }
  return 022;
}

constexpr std::string_view kTempMark = ".tmp-";
constexpr size_t kTempRandom = 6;
constexpr std::string_view kTempAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool is_temp_char(char c) { return kTempAlphabet.find(c) != std::string_view::npos; }

// ".<name>.tmp-" and six random letters or digits; a long name is shortened to keep the whole
// within the 255 bytes a file name may have.
std::string temp_name_for(const std::string& name) {
  constexpr size_t kRoom = 255 - 1 - kTempMark.size() - kTempRandom;
  unsigned char random[kTempRandom];
  size_t have = 0;
  while (have < sizeof random) {
    const ssize_t n = ::getrandom(random + have, sizeof random - have, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // No random source: the clock and a counter still give names that are tried with O_EXCL.
      static std::atomic<unsigned> counter{0};
      std::uint64_t v =
          static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
          (static_cast<std::uint64_t>(counter.fetch_add(1)) << 40);
      for (size_t i = have; i < sizeof random; ++i, v >>= 8)
        random[i] = static_cast<unsigned char>(v);
      break;
    }
    have += static_cast<size_t>(n);
  }
  std::string out = "." + name.substr(0, kRoom);
  out += kTempMark;
  for (unsigned char b : random) out.push_back(kTempAlphabet[b % kTempAlphabet.size()]);
  return out;
}

// True when `path` lies strictly below `root`, both canonical.
bool lies_below(const fs::path& path, const fs::path& root) {
  auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return r == root.end() && p != path.end();
}

// Where a write to `target` goes: the target, or, with a library given, the file inside it that
// a link at the target leads to.
Result<fs::path> write_destination(const fs::path& target, const AtomicWriteOptions& options) {
  struct stat lst {};
  if (!options.within || ::lstat(target.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) {
    return target;
  }
  std::error_code ec;
  const fs::path root = fs::canonical(*options.within, ec);
  if (ec) return make_error(fs_error_text(ec));
  const fs::path resolved = fs::canonical(target, ec);
  if (ec || !lies_below(resolved, root)) return make_error("Invalid file path");
  return resolved;
}

// Makes the entries of the folder holding `file` durable.
void sync_folder(const fs::path& file) {
  fs::path dir = file.parent_path();
  if (dir.empty()) dir = ".";
  FileDescriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
}

}  // namespace

bool is_atomic_temp_name(std::string_view name) {
  const size_t tail = kTempMark.size() + kTempRandom;
  if (name.size() < 2 + tail || name.front() != '.') return false;
  if (name.substr(name.size() - tail, kTempMark.size()) != kTempMark) return false;
  return std::all_of(name.end() - kTempRandom, name.end(), is_temp_char);
}

Result<AtomicFile> AtomicFile::create(const fs::path& target, const AtomicWriteOptions& options) {
  auto destination = write_destination(target, options);
  if (!destination) return std::move(destination).error();
  AtomicFile file;
  file.target_ = std::move(*destination);
  // The file replaced must be one the user may change: a folder, a read-only file or one of
  // another user is refused here rather than silently replaced by the rename.
  struct stat st {};
  const bool exists = ::stat(file.target_.c_str(), &st) == 0;
  if (exists) {
    if (S_ISDIR(st.st_mode)) return make_error(os_error_text(EISDIR));
    if (::faccessat(AT_FDCWD, file.target_.c_str(), W_OK, AT_EACCESS) != 0) {
      return make_error(os_error_text(errno));
    }
    if ((st.st_mode & 0222) == 0) return make_error(os_error_text(EACCES));
  }
  fs::path dir = file.target_.parent_path();
  if (dir.empty()) dir = ".";
  const std::string name = file.target_.filename().string();
  for (int attempt = 0; !file.fd_.valid(); ++attempt) {
    fs::path temp = dir / temp_name_for(name);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      file.fd_ = FileDescriptor(fd);
      file.temp_ = std::move(temp);
    } else if (errno != EEXIST || attempt == 99) {
      return make_error(os_error_text(errno));
    }
  }
  const mode_t mode = options.mode ? *options.mode
                      : exists     ? (st.st_mode & 07777)
                                   : (0666 & ~current_umask());
  ::fchmod(file.fd_.get(), mode);
  return file;
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      fd_(std::move(other.fd_)),
      committed_(other.committed_),
      stamp_(other.stamp_) {
  other.temp_.clear();
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
  fd_.close();
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

Status AtomicFile::write(std::string_view bytes) {
  if (!fd_.valid()) return make_error(os_error_text(EBADF));
  return write_all(fd_.get(), bytes);
}

Status AtomicFile::finish() {
  if (!fd_.valid()) return {};
  if (::fsync(fd_.get()) != 0) return make_error(os_error_text(errno));
  stamp_ = file_stamp_of(fd_.get());
  if (fd_.close() != 0) return make_error(os_error_text(errno));
  return {};
}

Status AtomicFile::commit() {
  if (temp_.empty()) return make_error(os_error_text(EBADF));
  if (auto done = finish(); !done) {
    discard();
    return done;
  }
  if (auto renamed = rename_with_retry(temp_, target_); !renamed) {
    discard();
    return renamed;
  }
  committed_ = true;
  temp_.clear();
  sync_folder(target_);
  return {};
}

Result<bool> AtomicFile::commit_if_absent() {
  if (temp_.empty()) return make_error(os_error_text(EBADF));
  if (auto done = finish(); !done) {
    discard();
    return std::move(done).error();
  }
  const int rc = ::link(temp_.c_str(), target_.c_str());
  const int code = errno;
  discard();  // the name at the target, when made, keeps the file
  if (rc != 0) {
    if (code == EEXIST) return false;
    return make_error(os_error_text(code));
  }
  sync_folder(target_);
  return true;
}

Status write_file_atomic(const fs::path& path, std::string_view bytes,
                         const AtomicWriteOptions& options) {
  auto file = AtomicFile::create(path, options);
  if (!file) return std::move(file).error();
  VORN_TRY(file->write(bytes));
  return file->commit();
}

std::string not_regular_file_text(const fs::path& path) {
  return fmt::format("Not a regular file: {}", path.string());
}

Result<FileDescriptor> open_regular_file(const fs::path& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return make_error(os_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return make_error(os_error_text(errno));
  if (S_ISDIR(st.st_mode)) return make_error(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return make_error(not_regular_file_text(path));
  // Reads of a regular file never wait on anyone; the flag is dropped so that it means nothing.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

Result<std::string> read_open_file(int fd) {
  // Sized from the file's length up front; a file that grows meanwhile is still read to its end.
  struct stat st {};
  size_t want = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    want = static_cast<size_t>(st.st_size);
  }
  std::string out;
  out.resize(want + 1);  // the spare byte shows a file that grew
  size_t have = 0;
  for (;;) {
    if (have == out.size()) out.resize(std::max<size_t>(out.size() * 2, 65536));
    ssize_t n = ::read(fd, out.data() + have, out.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(os_error_text(errno));
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  out.resize(have);
  return out;
}

Result<std::string> read_file(const fs::path& path) {
  auto fd = open_regular_file(path);
  if (!fd) return std::move(fd).error();
  return read_open_file(fd->get());
}

bool lies_within(const fs::path& base, const fs::path& path) {
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++p) {
    if (b->empty() && std::next(b) == base.end()) break;  // a trailing "/" on the base
    if (p == path.end() || *b != *p) return false;
  }
  return p != path.end();
}

namespace {

Error outside() { return make_error(std::string(kInvalidFilePath)); }

// Whether what exists of `path` (links followed) lies inside `root`.
bool existing_part_within(const fs::path& root, const fs::path& path) {
  std::error_code ec;
  const fs::path where = fs::weakly_canonical(path, ec);
  return !ec && lies_within(root, where);
}

// The real path of an open file as the system names it.
std::optional<fs::path> open_file_path(const FileDescriptor& fd) {
  std::error_code ec;
  fs::path real = fs::read_symlink(reopen_path(fd), ec);
  if (ec || !real.is_absolute()) return std::nullopt;
  return real;
}

}  // namespace

fs::path reopen_path(const FileDescriptor& fd) {
  return fs::path("/proc/self/fd") / std::to_string(fd.get());
}

Result<FileDescriptor> open_file_within(const fs::path& base, const fs::path& path) {
  std::error_code ec;
  const fs::path root = fs::canonical(base, ec);
  if (ec) return make_error(fs_error_text(ec));
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) {
    const int code = errno;
    // A socket, or links that lead on without end.
    if (code == ENXIO || code == ELOOP || !existing_part_within(root, path)) return outside();
    return make_error(os_error_text(code));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return outside();
  auto real = open_file_path(fd);
  if (!real) {
    // Without /proc the path is resolved again, and must still name the file that is open.
    struct stat named {};
    real = fs::canonical(path, ec);
    if (ec || ::stat(real->c_str(), &named) != 0 || named.st_dev != st.st_dev ||
        named.st_ino != st.st_ino) {
      return outside();
    }
  }
  if (!lies_within(root, *real)) return outside();
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

Result<fs::path> resolve_file_within(const fs::path& base, const fs::path& path) {
  std::error_code ec;
  const fs::path root = fs::canonical(base, ec);
  // Without the base nothing inside it exists either.
  if (ec) return path;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (!existing_part_within(root, path)) return outside();
    return path;
  }
  const fs::path real = fs::canonical(path, ec);
  if (ec || !lies_within(root, real)) return outside();
  if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return outside();
  return real;
}

}  // namespace vorn
