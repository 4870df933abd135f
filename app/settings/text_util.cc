/*
 * Reads optional text files and creates folders for the settings layer, turning each failure into
 * a Result or Status instead of an exception.
 */
#include "app/settings/text_util.h"

#include <sys/stat.h>

#include "core/files.h"

namespace vorn::settings_detail {

Result<std::optional<std::string>> read_text_if_present(const std::filesystem::path& path) {
  struct stat st {};
  // Any stat failure counts as absent; only a later read failure is an error.
  if (::stat(path.c_str(), &st) != 0) return std::optional<std::string>();
  auto bytes = read_file(path);
  if (!bytes) return std::move(bytes).error();
  if (!is_valid_utf8(*bytes)) return make_error(kInvalidUtf8);
  return std::optional<std::string>(std::move(bytes).value());
}

Status create_folder(const std::filesystem::path& dir) {
  std::error_code ec;
  // A folder that already exists leaves ec clear.
  std::filesystem::create_directories(dir, ec);
  if (ec) return make_error(fs_error_text(ec));
  return {};
}

}  // namespace vorn::settings_detail
