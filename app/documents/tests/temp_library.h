// A temporary folder per test, removed with everything in it afterwards.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

}  // namespace vorn::testing
