// Request bodies and queries in the forms of HTML: form-urlencoded pairs and multipart/form-data
// (RFC 7578) of text parts.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::net {

// application/x-www-form-urlencoded: ASCII letters, digits and "*-._" stay, a blank becomes "+",
// every other byte %XX with upper-case hex digits.
std::string form_urlencode(std::string_view text);

// `url` with the pairs appended to its query ("?" or "&" as the url needs), each name and value
// form-urlencoded, in order. No pairs: the url unchanged.
std::string append_query(std::string url,
                         const std::vector<std::pair<std::string, std::string>>& pairs);

struct MultipartPart {
  std::string name;
  std::string content;
};

struct MultipartBody {
  std::string content_type;  // multipart/form-data; boundary=...
  std::string body;
};

// Text parts with a Content-Disposition header each and no content type of their own. The
// boundary is random per body unless one is given.
MultipartBody multipart_form_data(const std::vector<MultipartPart>& parts,
                                  std::string boundary = {});

}  // namespace vorn::net
