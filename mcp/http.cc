// Calls to the desktop program's loopback HTTP interface and the mapping of every outcome to a
// tool result.
#include <curl/curl.h>

#include <cstdint>
#include <string>

#include "core/text.h"
#include "fmt/format.h"
#include "mcp/mcp.h"

namespace vorn::mcp {
namespace {

constexpr std::string_view kStagedText =
    "Staged for review in Vorn (HTTP 202). The change is not applied until the user accepts it "
    "in the app; reading the document now still returns the previous content.";

// One easy handle per worker thread: requests on the same thread reuse its connections.
struct ThreadCurl {
  CURL* handle = curl_easy_init();
  ~ThreadCurl() {
    if (handle) curl_easy_cleanup(handle);
  }
};

struct HeaderList {
  curl_slist* list = nullptr;
  void add(const char* line) { list = curl_slist_append(list, line); }
  ~HeaderList() { curl_slist_free_all(list); }
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* cancel = static_cast<std::atomic<bool>*>(user);
  return cancel != nullptr && cancel->load() ? 1 : 0;
}

bool is_connect_failure(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_OPERATION_TIMEDOUT:  // only the connect phase has a time limit
      return true;
    default:
      return false;
  }
}

bool is_loopback_host(const std::string& host) {
  return host == "localhost" || host.starts_with("127.") || host == "[::1]";
}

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

bool is_unicode_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t cp;
    std::size_t len;
    if (decode_one(bytes, i, cp, len)) {
      out.append(bytes.substr(i, len));
    } else {
      append_utf8(out, 0xFFFD);
    }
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
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    char32_t cp;
    std::size_t len;
    if (!decode_one(text, start, cp, len) || start + len != end || !is_unicode_space(cp)) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

Json ToolResult::to_json() const {
  Json item = Json::object();
  item["type"] = "text";
  item["text"] = text;
  Json result = Json::object();
  result["content"] = Json::array({item});
  result["isError"] = is_error;
  return result;
}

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
  if (response.json) detail = to_pretty(*response.json);
  if (detail.empty()) detail = trim_unicode_space(response.text);
  std::string reason = reason_phrase(response.status);
  if (detail.empty()) {
    return {fmt::format("Vorn returned HTTP {} {}", response.status, reason), true};
  }
  return {fmt::format("Vorn returned HTTP {} {}: {}", response.status, reason, detail), true};
}

ToolResult result_for_response(const InterfaceResponse& response) {
  if (response.status == 202) return {std::string(kStagedText), false};
  if (response.status == 204) return {"Done.", false};
  if (response.status >= 200 && response.status <= 299) {
    if (response.json) return {to_pretty(*response.json), false};
    return {response.text, false};
  }
  return http_error_result(response);
}

Result<std::unique_ptr<HttpClient>> HttpClient::create() {
  CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (rc != CURLE_OK) {
    return make_error(fmt::format("could not set up the HTTP client: {}", curl_easy_strerror(rc)));
  }
  return std::unique_ptr<HttpClient>(new HttpClient());
}

HttpClient::~HttpClient() = default;

Result<InterfaceResponse> HttpClient::send(std::string_view method, const std::string& url,
                                           const std::optional<Json>& body,
                                           const std::string& shown_base,
                                           const CancelFlag& cancel) const {
  thread_local ThreadCurl thread_curl;
  CURL* c = thread_curl.handle;
  if (c == nullptr) return make_error("Request to Vorn failed: could not create a request");
  curl_easy_reset(c);

  char error_buffer[CURL_ERROR_SIZE] = {0};
  std::string received;
  std::string method_text(method);
  std::string payload;
  HeaderList headers;
  headers.add("X-Vorn-Source: External Agent");
  headers.add("Expect:");

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(c, CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, nullptr);
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_MAXAGE_CONN, 90L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, cancel.get());
  // The desktop program listens on the loopback interface: never send that through a proxy.
  auto parsed = parse_url(url);
  if (parsed && parsed->host && is_loopback_host(*parsed->host)) {
    curl_easy_setopt(c, CURLOPT_PROXY, "");
  }
  if (method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method_text.c_str());
  }
  if (body) {
    payload = to_compact(*body);
    headers.add("Content-Type: application/json");
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, payload.c_str());
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.list);

  CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  if (rc != CURLE_OK) {
    std::string description = error_buffer[0] ? error_buffer : curl_easy_strerror(rc);
    if (is_connect_failure(rc)) {
      return make_error(
          fmt::format("Could not reach Vorn at {} \u2014 is the Vorn desktop app running? ({})",
                      shown_base, description));
    }
    // The head arrived, so the body was what failed.
    if (status != 0 && rc != CURLE_TOO_MANY_REDIRECTS) return make_error(description);
    return make_error(fmt::format("Request to Vorn failed: {}", description));
  }

  InterfaceResponse response;
  response.status = static_cast<std::uint16_t>(status);
  response.text = decode_utf8_lossy(received);
  auto json = parse_json(response.text);
  if (json) response.json = std::move(*json);
  return response;
}

// ---- Request URLs ----

namespace {

void append_segment(std::string& path, std::string_view segment) {
  if (segment == "." || segment == "..") return;
  if (path != "/") path += '/';
  for (char ch : segment) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '\t' || c == '\n' || c == '\r') continue;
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
  return http_->send(method, url, body, config_.base_url.href_without_credentials(), cancel);
}

ToolResult ConnectorHandler::call(std::string_view method, const std::vector<std::string>& segments,
                                  const std::optional<Json>& body, const CancelFlag& cancel) const {
  auto url = endpoint_url(segments);
  if (!url) return {url.message(), true};
  auto response = send(method, *url, body, cancel);
  if (!response) return {response.message(), true};
  return result_for_response(*response);
}

}  // namespace vorn::mcp
