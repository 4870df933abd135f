/*
 * Builds the pieces of a failure text from a status code and an error body. status_text() gets its
 * phrase from reason_phrase(), which searches a constant table, and supplies its own wording when
 * that comes back empty. first_chars() works apart from them and shortens a body without splitting
 * a character. No state is kept between calls.
 */
#include "net/status_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace vorn::net {
namespace {

// The registered codes with their reason phrases, by code.
constexpr std::pair<int, std::string_view> kPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

}  // namespace

std::string_view reason_phrase(int status) {
  // A binary search, so kPhrases must stay in ascending order of code; an entry out of place could
  // make lookups miss.
  auto it = std::lower_bound(std::begin(kPhrases), std::end(kPhrases), status,
                             [](const auto& entry, int code) { return entry.first < code; });
  // lower_bound gives the first code not below `status`: 306 lands on 307, so the match must be
  // checked, and a code above 511 lands on the end.
  if (it == std::end(kPhrases) || it->first != status) return {};
  return it->second;
}

std::string status_text(int status) {
  const std::string_view phrase = reason_phrase(status);
  return fmt::format("{} {}", status, phrase.empty() ? "<unknown status code>" : phrase);
}

std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t seen = 0, i = 0;
  for (; i < text.size(); ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx and do not start a character, so they pass
    // uncounted.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Stops at the start of the character after the last wanted one, which keeps that last one
      // whole. For "aéb" and a count of 2, the loop passes both bytes of "é" and breaks at index
      // 3. A shorter text runs to its end and is returned entire.
      if (seen == count) break;
      ++seen;
    }
  }
  return std::string(text.substr(0, i));
}

}  // namespace vorn::net
