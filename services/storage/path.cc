// Paths as the layer hands them to services: relative to the root, "/" between segments, a
// folder's path ending in "/", the root itself "/".
#include "services/storage/storage.h"

namespace vorn::storage {

// Rebuilds the path segment by segment: " /a//b/ " is trimmed, its empty segments are skipped, and
// the result is "a/b/".
Result<std::string> normalize_path(std::string_view path) {
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!path.empty() && is_space(path.front())) path.remove_prefix(1);
  while (!path.empty() && is_space(path.back())) path.remove_suffix(1);
  // Recorded now because the rebuilt text loses its trailing slash.
  bool folder = path.ends_with('/');
  std::string out;
  std::size_t start = 0;
  // start may equal the size, after a trailing "/" or for empty input; that turn sees an empty
  // segment and ends the loop.
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    std::string_view segment = path.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // Only whole segments are refused, so a name such as "..a" passes.
    if (segment == "." || segment == "..") {
      return Error(ErrorKind::kUnexpected, "path segments \".\" and \"..\" are not allowed")
          .with_context("path", std::string(path));
    }
    if (!segment.empty()) {
      if (!out.empty()) out += '/';
      out += segment;
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (out.empty()) return std::string("/");
  if (folder) out += '/';
  return out;
}

std::string parent_path(std::string_view path) {
  if (path == "/") return "/";
  // Without this, the folder's own slash would be found below and "a/b/" would be its own parent.
  if (path.ends_with('/')) path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return "/";
  return std::string(path.substr(0, slash + 1));
}

std::string base_name(std::string_view path) {
  if (path == "/") return "/";
  bool folder = path.ends_with('/');
  // The closing slash is set aside to find the last name, then put back for folders.
  std::string_view trimmed = folder ? path.substr(0, path.size() - 1) : path;
  std::size_t slash = trimmed.rfind('/');
  std::string_view name = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  return std::string(name) + (folder ? "/" : "");
}

}  // namespace vorn::storage
