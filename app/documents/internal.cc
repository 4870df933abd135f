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

std::string fs_error_text(const std::error_code& ec) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    return os_error_text(ec.value());
  }
  return ec.message();
}

std::string lower_key(std::string_view text) {
  // Plain ASCII lower-cases the same way byte by byte, without the round trip through ICU.
  if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

namespace {

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not valid.
size_t utf8_sequence_length(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return 1;
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  const auto b1 = static_cast<unsigned char>(s[1]);
  if (b1 < lo || b1 > hi) return 0;
  for (size_t i = 2; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80 || b > 0xBF) return 0;
  }
  return len;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    // Notes are mostly ASCII: skip plain runs eight bytes at a time.
    std::uint64_t word;
    if (text.size() >= sizeof word) {
      std::memcpy(&word, text.data(), sizeof word);
      if ((word & 0x8080808080808080ULL) == 0) {
        text.remove_prefix(sizeof word);
        continue;
      }
    }
    const size_t n = utf8_sequence_length(text);
    if (n == 0) return false;
    text.remove_prefix(n);
  }
  return true;
}

std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const size_t n = utf8_sequence_length(text);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      text.remove_prefix(1);
    } else {
      out.append(text.substr(0, n));
      text.remove_prefix(n);
    }
  }
  return out;
}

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
  if (entry.is_symlink(ec)) {
    const fs::file_status target = fs::status(entry.path(), ec);
    if (ec || !fs::exists(target)) return EntryClass::kBrokenLink;
    return fs::is_directory(target) ? EntryClass::kFolderLink : EntryClass::kFileLink;
  }
  return entry.is_directory(ec) ? EntryClass::kFolder : EntryClass::kFile;
}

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
