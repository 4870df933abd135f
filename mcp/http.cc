// Calls to the desktop program's loopback HTTP interface and the mapping of every outcome to a
// tool result.
#include <chrono>
#include <cstdint>
#include <string>

#include "core/text.h"
#include "fmt/format.h"
#include "mcp/mcp.h"
#include "net/http_client.h"

namespace vorn::mcp {
namespace {

// Builds the address of a library endpoint, sends the request over plain http and turns whatever
// comes back into a ToolResult. ConnectorHandler::call is the path through it: endpoint_url
// encodes the segments, HttpClient::send follows redirects and reads the body, and
// result_for_response picks the text and the error flag. Failures on the way travel as a Result
// message and end as a tool result marked as an error. Bodies are made valid UTF-8 before they are
// parsed or shown, and the same decoding and trimming serve the configuration code.
constexpr std::string_view kStagedText =
    "Staged for review in Vorn (HTTP 202). The change is not applied until the user accepts it "
    "in the app; reading the document now still returns the previous content.";

// Decodes one code point at `i`; on an invalid sequence returns false and sets `len` to the
// length of its maximal valid prefix (at least 1), which becomes one U+FFFD.
bool decode_one(std::string_view s, std::size_t i, char32_t& cp, std::size_t& len) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    cp = c;
    len = 1;
    return true;
  }
  // The bounds lo and hi narrow only the first continuation byte. E0 and F0 raise the lower bound
  // to shut out overlong forms, ED lowers the upper one to shut out surrogates, and F4 lowers it
  // to stop at U+10FFFF. Lead bytes C0, C1 and F5 upwards match no branch and fail with length 1.
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    len = 1;
    return false;
  }
  // The length grows only after a byte has been accepted, so a byte that breaks the sequence is
  // left to be read as the next lead. In E2 82 41 the failure leaves length 2: one U+FFFD stands
  // for the first two bytes and the 41 survives as "A".
  len = 1;
  for (std::size_t k = 0; k < need; ++k) {
    if (i + len >= s.size()) return false;
    unsigned char n = b(i + len);
    if (k == 0 ? (n < lo || n > hi) : (n < 0x80 || n > 0xBF)) return false;
    cp = (cp << 6) | (n & 0x3F);
    ++len;
  }
  return true;
}

// The range ends at U+200A, so the zero width space U+200B is not trimmed.
bool is_unicode_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  // Only a starting size: an invalid single byte grows to the three bytes of U+FFFD.
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t cp;
    std::size_t len;
    if (decode_one(bytes, i, cp, len)) {
      out.append(bytes.substr(i, len));
    } else {
      append_utf8(out, 0xFFFD);
    }
    // The length is at least 1 on failure too, so the loop moves on with each pass.
    i += len;
  }
  return out;
}

std::string trim_unicode_space(std::string_view text) {
  // Works on valid UTF-8; scans code points from both ends.
  std::size_t begin = 0, end = text.size();
  while (begin < end) {
    char32_t cp;
    std::size_t len;
    if (!decode_one(text, begin, cp, len) || !is_unicode_space(cp)) break;
    begin += len;
  }
  while (end > begin) {
    // Steps back over continuation bytes to the lead of the last code point. The decoded length
    // must then reach exactly to the end, or the tail is not one whole character and trimming
    // stops. The walk never goes below `begin`, so text made only of spaces gives an empty string.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    char32_t cp;
    std::size_t len;
    if (!decode_one(text, start, cp, len) || start + len != end || !is_unicode_space(cp)) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

// A failed call has this same shape with isError set; an RpcError does not come through here but
// is answered as a JSON-RPC error.
Json ToolResult::to_json() const {
  Json item = Json::object();
  item["type"] = "text";
  item["text"] = text;
  Json result = Json::object();
  result["content"] = Json::array({item});
  result["isError"] = is_error;
  return result;
}

// Successful statuses have no entries because result_for_response deals with 200 to 299 before a
// phrase is needed. A code missing from the table, such as 599, reads "error".
std::string reason_phrase(std::uint16_t status) {
  switch (status) {
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "error";
  }
}

ToolResult http_error_result(const InterfaceResponse& response) {
  std::string detail;
  // The JSON form is preferred and the trimmed text is the fallback. If both are empty the colon
  // is left out too, as in "Vorn returned HTTP 404 Not Found".
  if (response.json) detail = to_pretty(*response.json);
  if (detail.empty()) detail = trim_unicode_space(response.text);
  std::string reason = reason_phrase(response.status);
  if (detail.empty()) {
    return {fmt::format("Vorn returned HTTP {} {}", response.status, reason), true};
  }
  return {fmt::format("Vorn returned HTTP {} {}: {}", response.status, reason, detail), true};
}

ToolResult result_for_response(const InterfaceResponse& response) {
  // 202 and 204 lie inside the general success range, so they have to be tested before it. A 202
  // must not pass for a finished change, and a 204 has no body to show.
  if (response.status == 202) return {std::string(kStagedText), false};
  if (response.status == 204) return {"Done.", false};
  if (response.status >= 200 && response.status <= 299) {
    if (response.json) return {to_pretty(*response.json), false};
    return {response.text, false};
  }
  return http_error_result(response);
}

Result<std::unique_ptr<HttpClient>> HttpClient::create() {
  // The constructor is private, which std::make_unique could not reach.
  return std::unique_ptr<HttpClient>(new HttpClient());
}

// The constructor and destructor are defined here because the header only declares net::Client,
// and the unique_ptr needs the complete type to delete it.
HttpClient::HttpClient() : client_(std::make_unique<net::Client>()) {}
HttpClient::~HttpClient() = default;

namespace {

constexpr int kMaxRedirects = 10;

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The target of a Location header: an absolute URL, or a reference resolved against `from`
// (absolute path, or a path relative to its folder). Only plain http is followed.
Result<std::string> redirect_target(const std::string& from, std::string_view location) {
  std::string target;
  if (location.find("://") != std::string_view::npos) {
    target = std::string(location);
  } else {
    auto base = parse_url(from);
    if (!base || !base->host) return make_error("the redirect has no usable address");
    // Rebuilt from scheme, host and port alone, so a user name or password in `from` is not
    // carried over to the new address.
    std::string origin = base->scheme + "://" + *base->host;
    if (base->port) origin += fmt::format(":{}", *base->port);
    // Has to come before the single slash test, which "//host/x" would match as well and be taken
    // for a path on the old host.
    if (location.starts_with("//")) {
      target = base->scheme + ":" + std::string(location);
    } else if (location.starts_with("/")) {
      target = origin + std::string(location);
    } else {
      // Keeps the path up to its last slash: from "/a/b", the location "c" leads to "/a/c".
      // Without a slash rfind gives npos, npos + 1 wraps to 0, and the empty folder is replaced by
      // "/".
      std::string folder = base->path.substr(0, base->path.rfind('/') + 1);
      target = origin + (folder.empty() ? "/" : folder) + std::string(location);
    }
  }
  auto parsed = parse_url(target);
  if (!parsed)
    return make_error(fmt::format("the redirect address is invalid: {}", parsed.message()));
  if (parsed->scheme != "http") {
    return make_error(
        fmt::format("the redirect leads to an unsupported protocol ({})", parsed->scheme));
  }
  return parsed->href();
}

}  // namespace

Result<InterfaceResponse> HttpClient::send(std::string_view method, const std::string& url,
                                           const std::optional<Json>& body,
                                           const std::string& shown_base,
                                           const CancelFlag& cancel) const {
  net::Request request;
  request.method = std::string(method);
  request.url = url;
  request.headers.add("X-Vorn-Source", "External Agent");
  request.headers.add("User-Agent", std::string(kUserAgent));
  request.headers.add("Accept", "*/*");
  if (body) {
    request.headers.add("Content-Type", "application/json");
    request.body = to_compact(*body);
  }
  // Only the connection has a time limit: an answer may take as long as the desktop program
  // needs (the user may be looking at a dialog).
  request.timeouts.total = std::chrono::milliseconds{0};
  request.timeouts.low_speed_bytes = 0;
  // A raw pointer goes into the request, so the caller's CancelFlag has to stay alive until this
  // call returns.
  request.cancel = cancel.get();

  std::unique_ptr<net::ResponseStream> stream;
  // Counts the redirects already followed. The tenth is still followed; an eleventh redirect
  // answer finds the counter at kMaxRedirects and fails.
  for (int redirects = 0;; ++redirects) {
    // On the first pass this is what refuses a configured https address, since from_env accepts
    // any URL that can be a base.
    auto target = parse_url(request.url);
    if (!target || target->scheme != "http") {
      return make_error(fmt::format("Request to Vorn failed: unsupported protocol in {}",
                                    net::redact_url(request.url)));
    }
    auto fetched = client_->fetch(request);
    if (!fetched) {
      const net::Error& e = fetched.error();
      // These two kinds suggest that nothing is listening, so the message names the base address
      // and asks about the app. Other failures give only their own text.
      if (e.kind == net::ErrorKind::kConnect || e.kind == net::ErrorKind::kTimeout) {
        return make_error(
            fmt::format("Could not reach Vorn at {} \u2014 is the Vorn desktop app running? ({})",
                        shown_base, e.text));
      }
      return make_error(fmt::format("Request to Vorn failed: {}", e.text));
    }
    stream = std::move(*fetched);
    const net::Response& head = stream->head();
    auto location = head.headers.get("Location");
    // A redirect status without a Location header cannot be followed and counts as the final
    // answer, which later reads as an HTTP error with its status.
    if (!is_redirect(head.status) || !location) break;
    if (redirects == kMaxRedirects) {
      return make_error(fmt::format("Request to Vorn failed: more than {} redirects from {}",
                                    kMaxRedirects, net::redact_url(url)));
    }
    // Resolved against the address just fetched, not the original one, so relative locations work
    // across several hops.
    auto next = redirect_target(request.url, *location);
    if (!next) return make_error(fmt::format("Request to Vorn failed: {}", next.message()));
    // As browsers do: 301, 302 and 303 go on as a GET without the body; 307 and 308 repeat it.
    if (head.status <= 303 && request.method != "HEAD") {
      // is_redirect lets through only five codes, so 303 or less means 301, 302 or 303.
      // Content-Type goes together with the body it described.
      request.method = "GET";
      request.body = std::monostate{};
      request.headers.remove("Content-Type");
    }
    request.url = *next;
  }

  const net::Response& head = stream->head();
  // The head arrived, so a failure now lies in the body: its description alone.
  auto received = stream->read_all();
  if (!received) return make_error(received.error().text);
  InterfaceResponse response;
  response.status = static_cast<std::uint16_t>(head.status);
  response.text = decode_utf8_lossy(*received);
  // A body that does not parse is no failure: `json` stays empty and the callers use the text
  // instead.
  auto json = parse_json(response.text);
  if (json) response.json = std::move(*json);
  return response;
}

// ---- Request URLs ----

namespace {

void append_segment(std::string& path, std::string_view segment) {
  if (segment == "." || segment == "..") return;
  // A base path of "/" already ends in the separator; adding another would give "//libraries".
  if (path != "/") path += '/';
  for (char ch : segment) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '\t' || c == '\n' || c == '\r') continue;
    // Encoding the slash, "?" and "#" keeps a segment from adding path levels or starting a query
    // or fragment: "a/b c" becomes "a%2Fb%20c". "%" is encoded too, so text that already looks
    // escaped arrives literally. Bytes from 0x7F up are encoded one by one, so a two-byte
    // character gives two escapes.
    bool encode = c <= 0x1F || c >= 0x7F || c == ' ' || c == '"' || c == '#' || c == '%' ||
                  c == '/' || c == '<' || c == '>' || c == '?' || c == '\\' || c == '`' ||
                  c == '{' || c == '}';
    if (encode) {
      path += fmt::format("%{:02X}", c);
    } else {
      path += ch;
    }
  }
}

}  // namespace

ConnectorHandler::ConnectorHandler(ConnectorConfig config, std::unique_ptr<HttpClient> http)
    : config_(std::move(config)), http_(std::move(http)) {}

Result<std::string> ConnectorHandler::endpoint_url(const std::vector<std::string>& segments) const {
  Url url = config_.base_url;
  if (!url.can_be_base()) return make_error("VORN_BASE_URL cannot be used as a base URL");
  // With this, "/api/" and "/api" both lead to "/api/libraries/...". A lone "/" is kept, and
  // append_segment allows for it.
  if (url.path.size() > 1 && url.path.back() == '/') url.path.pop_back();
  append_segment(url.path, "libraries");
  append_segment(url.path, config_.library_id);
  for (const auto& s : segments) append_segment(url.path, s);
  // Credentials in the base URL would turn into an Authorization header, which is never sent.
  return url.href_without_credentials();
}

Result<InterfaceResponse> ConnectorHandler::send(std::string_view method, const std::string& url,
                                                 const std::optional<Json>& body,
                                                 const CancelFlag& cancel) const {
  // The base address passed along is the one shown in error messages, hence without credentials.
  return http_->send(method, url, body, config_.base_url.href_without_credentials(), cancel);
}

ToolResult ConnectorHandler::call(std::string_view method, const std::vector<std::string>& segments,
                                  const std::optional<Json>& body, const CancelFlag& cancel) const {
  auto url = endpoint_url(segments);
  // Both failures become tool results rather than protocol errors, so the client gets the message
  // as the tool's answer.
  if (!url) return {url.message(), true};
  auto response = send(method, *url, body, cancel);
  if (!response) return {response.message(), true};
  return result_for_response(*response);
}

}  // namespace vorn::mcp
