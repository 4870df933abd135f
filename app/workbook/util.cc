/*
 * Checks strings for well-formed UTF-8 and strips Unicode white space from their ends, both by
 * walking the text one decoded sequence at a time; it also hands out one process-wide mutex.
 */
#include <cstdint>

#include "app/workbook/internal.h"

namespace vorn::workbook {

std::mutex& workbook_comment_lock() {
  static std::mutex lock;
  return lock;
}

namespace {

// Decodes one UTF-8 sequence at `i`; false when it is malformed.
bool decode_utf8(std::string_view s, size_t i, char32_t& cp, size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    len = 1;
    return true;
  }
  int extra;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return false;
  }
  // The last continuation byte sits at i + extra and must lie inside the text, so E2 82 at the end
  // of a string fails here.
  if (i + static_cast<size_t>(extra) >= s.size()) return false;
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b & 0x3F);
  }
  // A value below `min` is an overlong form: C0 80 decodes to 0, while two-byte sequences start at
  // 0x80. Surrogates are refused as well.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  len = static_cast<size_t>(extra) + 1;
  return true;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    size_t len;
    if (!decode_utf8(text, i, cp, len)) return false;
    i += len;
  }
  return true;
}

std::string trim_white_space(std::string_view text) {
  size_t begin = 0, end = 0, i = 0;
  bool seen = false;
  while (i < text.size()) {
    char32_t cp = 0xFFFD;
    size_t len = 1;
    if (!decode_utf8(text, i, cp, len)) len = 1;
    if (!is_white_space(cp)) {
      // `begin` is set once and `end` moves with each later non-space character. For "  a b " they
      // finish at 2 and 5, so the inner space stays.
      if (!seen) begin = i;
      seen = true;
      end = i + len;
    }
    i += len;
  }
  if (!seen) return std::string();
  return std::string(text.substr(begin, end - begin));
}

}  // namespace vorn::workbook
