// Storage helpers the queue's own operations share; not part of the public header.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/review/review.h"

namespace vorn::review {

// The key that names one document's lock (canonical base folder and flat id).
std::string document_lock_key(const std::filesystem::path& base, std::string_view id);
// Rewrites the staging log atomically with exactly `ops` (removed when there are none).
Status replace_staged_row_ops(const std::filesystem::path& base, std::string_view id,
                              const std::vector<RowOp>& ops);
// Adds `ops` after the lines already in the staging log in one atomic rewrite; the lines
// already there are kept byte for byte (not read as operations).
Status append_row_ops_atomically(const std::filesystem::path& base, std::string_view id,
                                 const std::vector<RowOp>& ops);
// The file's bytes; none when it does not exist.
Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& path);
// Puts back bytes read earlier with read_file_if_present (none: removes the file).
Status restore_file(const std::filesystem::path& path, const std::optional<std::string>& bytes);

}  // namespace vorn::review
