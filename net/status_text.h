// How a status and a service's error body are written inside a failure text: "503 Service
// Unavailable", and the body's first 500 characters.
#pragma once

#include <string>
#include <string_view>

namespace vorn::net {

// The standard reason phrase of a status code; empty when it has none.
std::string_view reason_phrase(int status);
// The code, a blank and its reason phrase, or "<unknown status code>" without one.
std::string status_text(int status);

// The longest part of a service's error body that a message shows, in characters: a huge error
// page must not reach the user whole.
inline constexpr std::size_t kExcerptChars = 500;
// The first `count` characters (code points) of a UTF-8 text.
std::string first_chars(std::string_view text, std::size_t count = kExcerptChars);

}  // namespace vorn::net
