// Small helpers shared by the sources of the workbook layer; not part of its public header.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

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

#include <cstdint>
#include <mutex>
#include <string_view>

namespace vorn::workbook {

// WORKBOOK_COMMENT_LOCK: held for a whole row comment and for the page's own comments write.
std::mutex& workbook_comment_lock();

// The text without Unicode white space at either end.
std::string trim_white_space(std::string_view text);

bool is_valid_utf8(std::string_view text);

struct WorkbookEnv;
// vorn_write_workbook_comments for a caller that already holds WORKBOOK_COMMENT_LOCK.
Status write_workbook_comments_unlocked(const WorkbookEnv& env, const std::string& content_dir,
                                        const std::string& doc_id, const nlohmann::json& comments);

// WORKBOOK_SESSION_HASHES: records the hash of the bytes a save just wrote.
void store_session_content_hash(const std::string& key, std::uint64_t hash);

}  // namespace vorn::workbook
