/*
 * Creates and checks the per-user temporary root, then makes uniquely named folders in it whose
 * lifetime a move-only holder controls. An empty path in the holder means it owns nothing;
 * resetting, releasing and moving from it all end in that state.
 */
#include "app/platform/temp_root.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "core/files.h"

namespace vorn::platform {
namespace fs = std::filesystem;

Result<fs::path> workbook_temp_root() {
  const char* env = std::getenv("TMPDIR");
  fs::path base = (env && *env) ? fs::path(env) : fs::path("/tmp");
  fs::path root = base / ("vorn-" + std::to_string(::getuid()));
  if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) {
    return make_error(os_error_text(errno));
  }
  // Another user could have planted the name first: refuse anything we do not own outright.
  struct stat st {};
  // lstat does not follow links, so a symbolic link fails the folder test below even when it
  // points to a folder.
  if (::lstat(root.c_str(), &st) != 0) return make_error(os_error_text(errno));
  if (!S_ISDIR(st.st_mode)) return make_error(os_error_text(ENOTDIR));
  if (st.st_uid != ::getuid()) return make_error(os_error_text(EPERM));
  // The mask includes the setuid, setgid and sticky bits, so 02700 is reset to 0700 just as 0755
  // is.
  if ((st.st_mode & 07777) != 0700 && ::chmod(root.c_str(), 0700) != 0) {
    return make_error(os_error_text(errno));
  }
  return root;
}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  // Without this test a self-move would delete the folder it holds.
  if (this != &other) {
    reset();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

void TempDir::reset() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
  path_.clear();
}

fs::path TempDir::release() {
  fs::path p = std::move(path_);
  path_.clear();
  return p;
}

Result<TempDir> make_temp_dir() {
  auto root = workbook_temp_root();
  if (!root) return std::move(root).error();
  std::string templ = (*root / ".tmpXXXXXX").string();
  // mkdtemp writes the chosen name over the X characters, so templ holds the real path afterwards.
  if (::mkdtemp(templ.data()) == nullptr) return make_error(os_error_text(errno));
  return TempDir(fs::path(templ));
}

}  // namespace vorn::platform
