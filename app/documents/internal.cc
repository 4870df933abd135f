/*
 * Answers the path questions that the folder and item commands depend on and carries out their
 * renames, calling POSIX, ICU and std::filesystem directly. Paths are compared as text, part by
 * part, so both sides must be spelled alike, which normal_path brings about. One existence test
 * looks at the entry itself and the other at what a link leads to; the choice between them decides
 * how dangling links are treated. No state is kept between calls.
 */
#include "app/documents/internal.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "core/files.h"

namespace vorn::documents_detail {
namespace fs = std::filesystem;

bool entry_exists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool metadata_readable(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

EntryClass classify_entry(const fs::directory_entry& entry) {
  std::error_code ec;
  // Links must be tested first: is_directory follows them and would report a linked folder as a
  // real one, which collect_folder_tree would then enter.
  if (entry.is_symlink(ec)) {
    const fs::file_status target = fs::status(entry.path(), ec);
    if (ec || !fs::exists(target)) return EntryClass::kBrokenLink;
    return fs::is_directory(target) ? EntryClass::kFolderLink : EntryClass::kFileLink;
  }
  return entry.is_directory(ec) ? EntryClass::kFolder : EntryClass::kFile;
}

// With base /lib and path /lib/a/b.md the shared parts are stepped over and out becomes a/b.md.
// Whole parts are compared, so /lib2/a is not beneath /lib. A path equal to base succeeds with an
// empty text.
bool relative_text(const fs::path& base, const fs::path& path, std::string& out) {
  auto b = base.begin();
  auto p = path.begin();
  for (; b != base.end(); ++b, ++p) {
    if (b->empty() && std::next(b) == base.end()) break;  // a trailing "/" on the base
    if (p == path.end() || *b != *p) {
      out.clear();
      return false;
    }
  }
  std::string rel;
  for (; p != path.end(); ++p) {
    if (p->empty()) continue;
    if (!rel.empty()) rel += '/';
    rel += p->string();
  }
  if (!is_valid_utf8(rel)) {
    out.clear();
    return false;
  }
  out = std::move(rel);
  return true;
}

Status rename_no_replace(const fs::path& from, const fs::path& to, const std::string& taken_text) {
  // The kernel refuses a taken name as part of the rename itself. Where that flag is not
  // supported, the branches below look for a clash themselves and then fall through to the plain
  // rename.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  int err = errno;
  if (err == EEXIST) {
    // A name that differs only in letter case on a file system that ignores case is the
    // same entry: that rename goes ahead.
    std::error_code ec;
    if (!fs::equivalent(from, to, ec)) return make_error(taken_text);
  } else if (err != EINVAL && err != ENOSYS && err != ENOTSUP) {
    return make_error(os_error_text(err));
  } else if (entry_exists(to)) {
    std::error_code ec;
    if (!fs::equivalent(from, to, ec)) return make_error(taken_text);
  }
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  return make_error(os_error_text(errno));
}

bool is_library_itself(std::string_view relative) {
  for (const auto& part : fs::path(std::string(relative))) {
    const std::string s = part.string();
    if (!s.empty() && s != ".") return false;
  }
  return true;
}

}  // namespace vorn::documents_detail

namespace vorn::documents_detail {

std::filesystem::path normal_path(const std::filesystem::path& path) {
  std::filesystem::path p = path.lexically_normal();
  while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

std::string trim_unicode(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  int32_t begin = 0;
  int32_t end = s.length();
  while (begin < end && u_isUWhiteSpace(s.char32At(begin))) begin = s.moveIndex32(begin, 1);
  while (end > begin) {
    // Steps back by a whole code point, so a surrogate pair is never split.
    const int32_t prev = s.moveIndex32(end, -1);
    if (!u_isUWhiteSpace(s.char32At(prev))) break;
    end = prev;
  }
  std::string out;
  s.tempSubStringBetween(begin, end).toUTF8String(out);
  return out;
}

bool is_blank(std::string_view text) { return trim_unicode(text).empty(); }

}  // namespace vorn::documents_detail
