// Text helpers of the settings layer: UTF-8 checks, lossy path texts and lower-cased order.
#pragma once

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/files.h"
#include "core/result.h"
#include "core/text.h"

namespace vorn::settings_detail {

inline constexpr const char* kInvalidUtf8 = "stream did not contain valid UTF-8";

// The shared text and file-error helpers, under the names this layer's sources use.
using vorn::fs_error_text;
using vorn::is_valid_utf8;
using vorn::lower_key;
using vorn::utf8_lossy;

// A path as text for the page.
inline std::string path_text(const std::filesystem::path& path) {
  return utf8_lossy(path.native());
}

// Stable sort by the lower-cased form of key(element), compared byte by byte; `first(element)`
// puts an element ahead of all for which it is false.
template <class T, class KeyFn, class FirstFn>
void sort_lower_cased(std::vector<T>& items, KeyFn key, FirstFn first) {
  std::vector<std::pair<std::string, T>> keyed;
  keyed.reserve(items.size());
  for (auto& item : items) keyed.emplace_back(lower_key(key(item)), std::move(item));
  std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    const bool fa = first(a.second), fb = first(b.second);
    if (fa != fb) return fa;
    return a.first < b.first;
  });
  items.clear();
  for (auto& [k, item] : keyed) items.push_back(std::move(item));
}

}  // namespace vorn::settings_detail

namespace vorn::settings_detail {

// The text of a file; none when its metadata cannot be read (missing). Read failures carry the
// operating system's text, bytes that are not UTF-8 kInvalidUtf8.
Result<std::optional<std::string>> read_text_if_present(const std::filesystem::path& path);

// Creates a folder with its missing parents; the operating system's text on failure.
Status create_folder(const std::filesystem::path& dir);

}  // namespace vorn::settings_detail
