/*
 * Builds query strings and multipart bodies as plain strings in memory, with no state kept between
 * calls. append_query sends names and values through form_urlencode and puts them in before a
 * fragment. multipart_form_data sets each part between delimiter lines and returns the matching
 * content type with the body, since a receiver can split the body only by the boundary named
 * there.
 */
#include "net/form.h"

#include <sys/random.h>

#include <array>
#include <cstdint>

namespace vorn::net {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

std::string random_boundary() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked, or -1 when a signal interrupts it, so `got`
  // advances only by what arrived.
  while (got < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  std::string out = "vorn-boundary-";
  for (std::uint8_t b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

// A part name inside a quoted header parameter: quotes and line breaks escaped as RFC 7578 says.
std::string quoted_name(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '"') {
      out += "%22";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string form_urlencode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Where char is signed, a byte such as 0xC3 would be negative and index before kHex; as
    // unsigned it gives %C3.
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
        c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string append_query(std::string url,
                         const std::vector<std::pair<std::string, std::string>>& pairs) {
  if (pairs.empty()) return url;
  // A fragment stays at the end.
  std::string fragment;
  if (auto hash = url.find('#'); hash != std::string::npos) {
    fragment = url.substr(hash);
    url.resize(hash);
  }
  // A separator is needed only after existing content: "u?a=1" gets "&", while "u?" and "u?a=1&"
  // take the first pair directly.
  const auto question = url.find('?');
  if (question == std::string::npos) {
    url += '?';
  } else if (question + 1 != url.size() && url.back() != '&') {
    url += '&';
  }
  bool first = true;
  for (const auto& [name, value] : pairs) {
    if (!first) url += '&';
    first = false;
    url += form_urlencode(name);
    url += '=';
    url += form_urlencode(value);
  }
  return url + fragment;
}

// Contents go in unescaped, so a boundary given by the caller must not occur in them.
MultipartBody multipart_form_data(const std::vector<MultipartPart>& parts, std::string boundary) {
  if (boundary.empty()) boundary = random_boundary();
  MultipartBody out;
  out.content_type = "multipart/form-data; boundary=" + boundary;
  for (const auto& part : parts) {
    out.body += "--" + boundary + "\r\n";
    out.body += "Content-Disposition: form-data; name=\"" + quoted_name(part.name) + "\"\r\n\r\n";
    out.body += part.content;
    out.body += "\r\n";
  }
  out.body += "--" + boundary + "--\r\n";
  return out;
}

}  // namespace vorn::net
