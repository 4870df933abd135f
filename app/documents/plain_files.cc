// Plain files and directories by their full path, outside the library model.
#include <fcntl.h>
#include <sys/stat.h>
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
// Limits files and folders together in one listing, not each of them.
constexpr size_t kMaxListedEntries = 200;

// The view borrows the vector's memory, so the vector must outlive it and not be resized
// meanwhile.
std::string_view as_chars(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

// Bytes that are not valid UTF-8 are an error and are not repaired, so reading a text and saving
// it again cannot quietly change it. Other content goes through vorn_read_binary_file.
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
  // Copied into a new file beside the destination and renamed over it, so that a failed copy
  // leaves an existing destination whole. The copy keeps the source's permissions. A pipe or a
  // device as the source is refused rather than waited on.
  auto in = open_regular_file(source);
  if (!in) return std::move(in).error();
  struct stat st {};
  // Asks the open handle, not the name, so the mode belongs to the very file being copied.
  if (::fstat(in->get(), &st) != 0) return make_error(os_error_text(errno));
  // The mask drops the file type and keeps the permission bits: 0100644 becomes 0644.
  auto out = AtomicFile::create(destination, AtomicWriteOptions{std::nullopt, st.st_mode & 07777});
  if (!out) return std::move(out).error();
  std::vector<char> buf(1 << 20);
  for (;;) {
    const ssize_t n = ::read(in->get(), buf.data(), buf.size());
    // A signal can interrupt a read before any data arrives. This test must precede the general
    // one below, or the copy would fail for no reason.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error(os_error_text(errno));
    if (n == 0) break;
    // A read may fill only part of the buffer, so just the n bytes received are written.
    VORN_TRY(out->write(std::string_view(buf.data(), static_cast<size_t>(n))));
  }
  // Only here does the copy take the destination's place; an earlier return leaves without
  // committing.
  return out->commit();
}

// A relative path would depend on the process's working directory, so it is refused. A directory
// that already exists is a success.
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
  // A missing path or a plain file is not an error: the listing goes back empty, with `exists` not
  // set to true.
  if (!fs::is_directory(path, ec)) return listing;
  std::vector<std::string> files;
  std::vector<std::string> folders;
  fs::directory_iterator it(path, ec);
  if (ec) return make_error(fs_error_text(ec));
  // A failed increment leaves the iterator at the end, which stops the loop, so its error is
  // checked afterwards.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = documents_detail::utf8_lossy(it->path().filename().string());
    // Hidden entries are skipped before counting and do not add to the limit.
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
  // Counted before the cut. With 150 files and 100 folders the total is 250, so this is true, and
  // the loops below list all the files and the first 50 folders. Exactly 200 entries are not
  // truncated.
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
