// Helpers shared by the sources of the library documents layer; not part of its public header.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/files.h"
#include "core/parallel.h"
#include "core/records.h"
#include "core/result.h"
#include "core/text.h"

namespace vorn::documents_detail {

// The shared text and file-error helpers, under the names this layer's sources use.
using vorn::fs_error_text;
using vorn::is_valid_utf8;
using vorn::lower_key;
using vorn::utf8_lossy;

// Stable sort by the lower-cased form of key(element), compared byte by byte.
template <class T, class KeyFn>
void sort_lower_cased(std::vector<T>& items, KeyFn key) {
  // Positions are sorted rather than the elements, so that each element is moved once.
  std::vector<std::string> keys;
  keys.reserve(items.size());
  for (const auto& item : items) keys.push_back(lower_key(key(item)));
  std::vector<std::size_t> order(items.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (std::size_t i : order) sorted.push_back(std::move(items[i]));
  items = std::move(sorted);
}

// The library's hidden folder, in the two spellings that are never walked.
inline bool is_hidden_vorn_name(const std::string& name) {
  return name == ".vorn" || name == ".Vorn";
}

// True when something is at `path` (links not followed: a dangling link counts).
bool entry_exists(const std::filesystem::path& path);
// True when the metadata of `path` can be read (links followed).
bool metadata_readable(const std::filesystem::path& path);

// How a directory entry counts in the walks: a link counts as what its target is.
enum class EntryClass { kFolder, kFolderLink, kFile, kFileLink, kBrokenLink };
EntryClass classify_entry(const std::filesystem::directory_entry& entry);

// `path` relative to `base` with "/" between the parts; none when `path` is not beneath `base`
// or the relative part is not valid UTF-8.
bool relative_text(const std::filesystem::path& base, const std::filesystem::path& path,
                   std::string& out);

// Renames without replacing an existing other entry; `taken_text` is the refusal for a clash.
Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                         const std::string& taken_text);

// True when `path` names the library folder itself ("", ".", "./.").
bool is_library_itself(std::string_view relative);

// Rewrites a file of the library atomically; a link at `path` is written through when it leads
// to a file inside the library and refused with "Invalid file path" when it leads outside.
inline Status write_library_file(const std::filesystem::path& library,
                                 const std::filesystem::path& path, std::string_view text) {
  return write_file_atomic(path, text, AtomicWriteOptions{library, std::nullopt});
}

}  // namespace vorn::documents_detail

namespace vorn::documents_detail {

// `path` lexically normal, without a trailing empty part ("a/b/" and "a/b/." give "a/b").
std::filesystem::path normal_path(const std::filesystem::path& path);

// The display name of an item file: its stem ("Untitled" when it has none), a list's stem
// without the trailing ".table".
std::string item_display_name(const std::filesystem::path& file, ItemKind kind);

// The item records of `files` in their order (files that make no item left out), read and
// parsed on up to `workers` threads.
std::vector<LibraryItem> load_item_records(const std::filesystem::path& library,
                                           const std::vector<std::filesystem::path>& files,
                                           std::size_t workers);

// True when the text holds nothing but Unicode white space.
bool is_blank(std::string_view text);
// The text without Unicode white space at either end.
std::string trim_unicode(std::string_view text);

}  // namespace vorn::documents_detail
