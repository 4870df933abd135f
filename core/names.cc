/*
 * Makes random identifiers and turns titles, entry paths and times into plain text. Identifiers
 * take bytes from a random source, by default the operating system's, and map each to one
 * character. Titles are trimmed by decoding UTF-8 from both ends, then have unsafe characters
 * replaced. No state is kept between calls.
 */
#include "core/names.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "unicode/locid.h"
#include "unicode/unistr.h"

namespace vorn {
namespace {

bool os_random(std::span<unsigned char> buf) {
  std::size_t done = 0;
  while (done < buf.size()) {
    // getrandom may return fewer bytes than asked, so the loop continues after those already
    // filled; a signal interruption is retried, and other errors end it.
    ssize_t n = ::getrandom(buf.data() + done, buf.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Decodes the UTF-8 character starting at s[i]; invalid bytes count as one character that is
// not white space.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
  // A sequence cut off by the end of the text counts as one invalid byte, so s[i + k] below stays
  // in range.
  if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) {
    len = 1;
    return 0xFFFD;
  }
  // The mask keeps the lead byte's payload: E3 80 80 has extra 2, mask 0x0F, and gives 0x3000, an
  // ideographic space.
  char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) {
      len = 1;
      return 0xFFFD;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  len = static_cast<std::size_t>(extra) + 1;
  return cp;
}

// The characters with the Unicode White_Space property.
bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t len;
    if (!is_unicode_white_space(decode_at(s, begin, len))) break;
    begin += len;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Step back to the first byte of the last character.
    std::size_t start = end - 1;
    // Goes back over at most three continuation bytes, the most a UTF-8 character has, and never
    // into the part already trimmed in front.
    while (start > begin && end - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    std::size_t len;
    char32_t c = decode_at(s, start, len);
    // For "a" followed by a stray 0x80, start lands on "a" with len 1, short of end, so trimming
    // stops.
    if (start + len != end) break;  // not a whole character: not white space
    if (!is_unicode_white_space(c)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::string map_bytes_to_id_alphabet(std::span<const unsigned char> bytes) {
  std::string out;
  out.reserve(bytes.size());
  // 256 is a multiple of 64, so each character stands for exactly four byte values and uniform
  // bytes give uniform characters.
  for (unsigned char b : bytes) out += kIdAlphabet[b & 0x3F];
  return out;
}

std::string random_id(std::size_t n, const RandomSource& source) {
  if (n == 0) return {};
  std::vector<unsigned char> bytes(n);
  // The source must fill the whole buffer before returning true: bytes it left at zero would
  // become "0" characters.
  if (!source(bytes)) {
    std::fputs("OS random number source unavailable\n", stderr);
    std::abort();
  }
  return map_bytes_to_id_alphabet(bytes);
}

std::string random_id(std::size_t n) { return random_id(n, os_random); }

std::string replace_unsafe_file_name_chars(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    switch (c) {
      case '"':
      case '*':
      case '/':
      case ':':
      case '<':
      case '>':
      case '?':
      case '\\':
      case '|':
        c = '_';
        break;
      default:
        break;
    }
  }
  return out;
}

std::string safe_file_name(std::string_view title) {
  // Replacement never shortens the text, so only a blank title ends up empty; " a/b " becomes
  // "a_b".
  std::string out = replace_unsafe_file_name_chars(trim_unicode_white_space(title));
  if (out.empty()) return "Untitled";
  return out;
}

std::string title_from_entry_name(std::string_view entry) {
  std::size_t slash = entry.rfind('/');
  std::string_view name = slash == std::string_view::npos ? entry : entry.substr(slash + 1);
  // The double extensions go first, since the general rule would turn "x.table.json" into
  // "x.table".
  if (ends_with(name, ".table.json")) return std::string(name.substr(0, name.size() - 11));
  if (ends_with(name, ".form.json")) return std::string(name.substr(0, name.size() - 10));
  std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot != 0) return std::string(name.substr(0, dot));
  return std::string(name);
}

std::optional<std::string> entry_kind_from_path(std::string_view entry) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(entry.data(), static_cast<int32_t>(entry.size())));
  // The root locale keeps the result independent of the process's default locale.
  u.toLower(icu::Locale::getRoot());
  std::string lower;
  u.toUTF8String(lower);
  if (ends_with(lower, ".md")) return "note";
  if (ends_with(lower, ".table.json")) return "list";
  if (ends_with(lower, ".form.json")) return "form";
  return std::nullopt;
}

std::string unix_time_secs_string(std::chrono::system_clock::time_point now) {
  auto since = now.time_since_epoch();
  if (since.count() < 0) return "0";
  // The cast drops fractions: 1.9 seconds gives "1".
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

std::string unix_time_secs_string() {
  return unix_time_secs_string(std::chrono::system_clock::now());
}

}  // namespace vorn
