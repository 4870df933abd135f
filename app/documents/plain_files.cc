// Plain files and directories by their full path, outside the library model.
#include <stdlib.h>
#include <unistd.h>

#include <system_error>

#include "app/documents/documents.h"
#include "app/documents/internal.h"

namespace vorn {
namespace fs = std::filesystem;
using documents_detail::EntryClass;
using documents_detail::fs_error_text;

namespace {

constexpr std::string_view kNotAbsolute = "A folder path must be absolute";
constexpr size_t kMaxListedEntries = 200;

std::string_view as_chars(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

Result<std::string> vorn_read_text_file(const std::string& path) {
  auto text = read_file(path);
  if (!text) return text;
  if (!documents_detail::is_valid_utf8(*text)) {
    return make_error("stream did not contain valid UTF-8");
  }
  return text;
}

Result<std::vector<std::uint8_t>> vorn_read_binary_file(const std::string& path) {
  auto text = read_file(path);
  if (!text) return std::move(text).error();
  return std::vector<std::uint8_t>(text->begin(), text->end());
}

Status vorn_write_text_file(const std::string& path, const std::string& contents) {
  return write_file_atomic(path, contents);
}

Status vorn_write_binary_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  return write_file_atomic(path, as_chars(bytes));
}

Status vorn_copy_file(const std::string& source, const std::string& destination) {
  // Copied beside the destination first and renamed over it, so that a failed copy leaves an
  // existing destination whole.
  const fs::path dest(destination);
  fs::path dir = dest.parent_path();
  if (dir.empty()) dir = ".";
  std::string temp = (dir / ("." + dest.filename().string() + ".tmp-XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return make_error(os_error_text(errno));
  ::close(fd);
  std::error_code ec;
  fs::copy_file(source, temp, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    ::unlink(temp.c_str());
    return make_error(fs_error_text(ec));
  }
  Status renamed = rename_with_retry(temp, dest);
  if (!renamed) ::unlink(temp.c_str());
  return renamed;
}

Status vorn_ensure_directory(const std::string& path) {
  if (!fs::path(path).is_absolute()) return make_error(std::string(kNotAbsolute));
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return make_error(fs_error_text(ec));
  return {};
}

Result<DirectoryListing> vorn_list_directory(const std::string& path) {
  if (!fs::path(path).is_absolute()) return make_error(std::string(kNotAbsolute));
  DirectoryListing listing;
  std::error_code ec;
  if (!fs::is_directory(path, ec)) return listing;
  std::vector<std::string> files;
  std::vector<std::string> folders;
  fs::directory_iterator it(path, ec);
  if (ec) return make_error(fs_error_text(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = documents_detail::utf8_lossy(it->path().filename().string());
    if (name.starts_with(".")) continue;
    const EntryClass cls = documents_detail::classify_entry(*it);
    if (cls == EntryClass::kFolder || cls == EntryClass::kFolderLink) {
      folders.push_back(std::move(name));
    } else {
      files.push_back(std::move(name));
    }
  }
  if (ec) return make_error(fs_error_text(ec));
  auto same = [](const std::string& s) { return s; };
  documents_detail::sort_lower_cased(files, same);
  documents_detail::sort_lower_cased(folders, same);
  listing.exists = true;
  listing.truncated = files.size() + folders.size() > kMaxListedEntries;
  for (auto& name : files) {
    if (listing.entries.size() == kMaxListedEntries) break;
    listing.entries.push_back(DirectoryEntry{std::move(name), false});
  }
  for (auto& name : folders) {
    if (listing.entries.size() == kMaxListedEntries) break;
    listing.entries.push_back(DirectoryEntry{std::move(name), true});
  }
  return listing;
}

}  // namespace vorn
