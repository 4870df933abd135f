// The two folder listings of the file pickers.
#include <sys/stat.h>

#include <cerrno>

#include "app/settings/settings.h"
#include "app/settings/text_util.h"
#include "core/core.h"
#include "core/files.h"

namespace vorn {
namespace fs = std::filesystem;
using namespace settings_detail;

namespace {

// The part after the last dot, none when there is no dot or the only dot is the first
// character (".vorn" has no extension).
std::optional<std::string_view> extension_of(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// The name without its last extension.
std::string_view stem_of(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

bool is_workbook_name(std::string_view name) {
  auto ext = extension_of(name);
  return ext && is_valid_utf8(*ext) && *ext == "vorn";
}

// Modification time in whole seconds since 1970, following links; none when the entry cannot
// be inspected or the time lies before 1970.
std::optional<std::string> mtime_text(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return std::nullopt;
  return std::to_string(st.st_mtim.tv_sec);
}

struct RawEntry {
  fs::path path;
  std::string file_name;
  bool is_directory;
};

// The entries of `folder` in enumeration order; empty when the folder cannot be examined.
Result<std::vector<RawEntry>> enumerate(const std::string& folder_path) {
  std::vector<RawEntry> out;
  const fs::path folder(folder_path);
  struct stat st {};
  if (folder_path.empty() || ::stat(folder.c_str(), &st) != 0) return out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return make_error(fs_error_text(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return make_error(fs_error_text(ec));
    const fs::path name = it->path().filename();
    std::error_code dir_ec;
    const bool is_dir = fs::is_directory(it->path(), dir_ec);
    out.push_back(RawEntry{folder / name, name.native(), is_dir && !dir_ec});
  }
  if (ec) return make_error(fs_error_text(ec));
  return out;
}

}  // namespace

Result<std::vector<FileListEntry>> vorn_list_files(const std::string& folderPath) {
  auto raw = enumerate(folderPath);
  if (!raw) return std::move(raw).error();
  std::vector<FileListEntry> out;
  out.reserve(raw->size());
  for (const auto& e : *raw) {
    out.push_back(FileListEntry{path_text(e.path),
                                is_valid_utf8(e.file_name) ? e.file_name : "Unknown",
                                e.is_directory, is_workbook_name(e.file_name), mtime_text(e.path)});
  }
  sort_lower_cased(
      out, [](const FileListEntry& e) { return e.name; },
      [](const FileListEntry& e) { return e.is_directory; });
  return out;
}

Result<std::vector<WorkbookListEntry>> vorn_list_workbooks(const std::string& folderPath) {
  auto raw = enumerate(folderPath);
  if (!raw) return std::move(raw).error();
  std::vector<WorkbookListEntry> out;
  for (const auto& e : *raw) {
    const bool workbook = is_workbook_name(e.file_name);
    if (!e.is_directory && !workbook) continue;
    std::string_view stem = stem_of(e.file_name);
    if (stem.empty()) stem = e.file_name;
    auto updated = mtime_text(e.path);
    out.push_back(WorkbookListEntry{path_text(e.path),
                                    is_valid_utf8(stem) ? std::string(stem) : "Unknown", workbook,
                                    updated ? *updated : unix_time_secs_string()});
  }
  sort_lower_cased(
      out, [](const WorkbookListEntry& e) { return e.name; },
      [](const WorkbookListEntry&) { return false; });
  return out;
}

}  // namespace vorn
