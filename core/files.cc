#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "fmt/format.h"

namespace vorn {
namespace fs = std::filesystem;

std::string os_error_text(int code) {
  return fmt::format("{} (os error {})", std::strerror(code), code);
}

std::string fs_error_text(const std::error_code& ec) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    return os_error_text(ec.value());
  }
  return ec.message();
}

Status rename_with_retry(const fs::path& from, const fs::path& to, const RenameFn& rename_once,
                         const SleepFn& sleep) {
  int last = 0;
  for (int attempt = 1; attempt <= 20; ++attempt) {
    last = rename_once(from, to);
    if (last == 0) return {};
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

// Owns a file descriptor; closes it on scope exit.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int reset() {
    int rc = 0;
    if (fd_ >= 0) rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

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
  Fd fd(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  if (fd.get() >= 0) {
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

}  // namespace

Status write_file_atomic(const fs::path& path, std::string_view bytes) {
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  std::string templ = (dir / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  int raw = ::mkstemp(templ.data());
  if (raw < 0) return make_error(os_error_text(errno));
  Fd fd(raw);
  const fs::path tmp = templ;
  auto fail = [&](Error e) -> Status {
    fd.reset();
    ::unlink(tmp.c_str());
    return e;
  };
  // Keep the permissions of the file being replaced; a new file gets the usual 0644 less umask.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    ::fchmod(fd.get(), st.st_mode & 07777);
  } else {
    ::fchmod(fd.get(), 0666 & ~current_umask());
  }
  if (auto st2 = write_all(fd.get(), bytes); !st2) return fail(std::move(st2).error());
  if (::fsync(fd.get()) != 0) return fail(make_error(os_error_text(errno)));
  if (fd.reset() != 0) return fail(make_error(os_error_text(errno)));
  if (auto st3 = rename_with_retry(tmp, path); !st3) {
    ::unlink(tmp.c_str());
    return st3;
  }
  Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dfd.get() >= 0) ::fsync(dfd.get());
  return {};
}

Result<std::string> read_file(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return make_error(os_error_text(errno));
  // Sized from the file's length up front; a file that grows meanwhile is still read to its end.
  struct stat st {};
  size_t want = 0;
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    want = static_cast<size_t>(st.st_size);
  }
  std::string out;
  out.resize(want + 1);  // the spare byte shows a file that grew
  size_t have = 0;
  for (;;) {
    if (have == out.size()) out.resize(std::max<size_t>(out.size() * 2, 65536));
    ssize_t n = ::read(fd.get(), out.data() + have, out.size() - have);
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

}  // namespace vorn
