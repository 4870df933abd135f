// UTF-8 text helpers shared by the subsystems: validity, lossy repair, full lower-casing and
// code point encoding.
#pragma once

#include <string>
#include <string_view>

namespace vorn {

bool is_valid_utf8(std::string_view text);

// Each byte that does not start a valid UTF-8 sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view text);

// The full Unicode lower-case form of a UTF-8 text, as UTF-8.
std::string lower_key(std::string_view text);

// Appends one code point as UTF-8. Inline: the JSON reader calls it per escape.
inline void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The text without the characters of the Unicode White_Space property at both ends. Bytes that
// do not decode are text, never white space.
std::string_view trim_white_space(std::string_view text);
// Empty once trimmed.
inline bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

// "%XX" becomes its byte; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view s);

}  // namespace vorn
