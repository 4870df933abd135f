// The per-user temporary root that holds workbook session folders and short-lived unpack folders,
// and the holder that deletes such a folder when released.
#pragma once

#include <filesystem>
#include <string>

#include "core/result.h"

namespace vorn::platform {

// ${TMPDIR:-/tmp}/vorn-<uid>, created with mode 0700 when missing. An existing root must be a
// real folder (not a symbolic link) owned by the current user; its mode is tightened to 0700.
Result<std::filesystem::path> workbook_temp_root();

// Owns a folder made by make_temp_dir(); deletes it with its contents when released. Deletion
// errors are ignored.
class TempDir {
 public:
  TempDir() = default;
  explicit TempDir(std::filesystem::path path) : path_(std::move(path)) {}
  ~TempDir() { reset(); }
  TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  bool empty() const { return path_.empty(); }
  // Deletes the folder now.
  void reset();
  // Gives up ownership without deleting.
  std::filesystem::path release();

 private:
  std::filesystem::path path_;
};

// A new folder named ".tmp" and six random characters directly inside the temp root.
Result<TempDir> make_temp_dir();

}  // namespace vorn::platform
