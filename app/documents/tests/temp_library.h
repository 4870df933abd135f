// A temporary folder per test, removed with everything in it afterwards.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "core/files.h"
#include "tests/support/vorn_test_support.h"

namespace vorn::testing {

class TempDir : public vorn::test_support::TempDir {
 public:
  TempDir() : vorn::test_support::TempDir("vorn-docs") {}
  std::string str() const { return path().string(); }
};

inline void write(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read(const std::filesystem::path& path) {
  auto text = read_file(path);
  return text ? *text : std::string("<unreadable>");
}

// Sets a file's modification time to `secs` since 1970 (links not followed).
inline void set_mtime(const std::filesystem::path& path, long secs) {
  struct timespec times[2] = {{secs, 0}, {secs, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Runs `read` on a thread of its own and tells whether it ended by itself. A read left waiting
// on the named pipe `fifo` is set free by opening the pipe for writing once, so that a failing
// test ends instead of hanging.
template <class F>
bool ends_without_a_writer(const std::filesystem::path& fifo, F read) {
  auto done = std::async(std::launch::async, std::move(read));
  if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return true;
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (writer >= 0) ::close(writer);
  done.wait();
  return false;
}

// Runs `fill` on a new folder `library` below `dir`, then `run` while that folder cannot be
// written. As root (who writes everywhere) the folder is a file system mounted read-only, in a
// mount namespace of a thread of its own that nothing else sees; otherwise it loses its write
// permission. False when neither can be had.
inline bool with_read_only_folder(const std::filesystem::path& library,
                                  const std::function<void()>& fill,
                                  const std::function<void()>& run) {
  std::filesystem::create_directories(library);
  if (::geteuid() != 0) {
    fill();
    std::filesystem::permissions(
        library, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    run();
    std::filesystem::permissions(library, std::filesystem::perms::owner_all);
    return true;
  }
  bool mounted = false;
  std::thread([&] {
    if (::unshare(CLONE_NEWNS) != 0) return;
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
    if (::mount("tmpfs", library.c_str(), "tmpfs", 0, "size=4m") != 0) return;
    fill();
    if (::mount("tmpfs", library.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=4m") != 0) return;
    mounted = true;
    run();
  }).join();
  return mounted;
}

}  // namespace vorn::testing
