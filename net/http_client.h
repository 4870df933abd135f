// Outgoing HTTP: the one client layer of the program, a small adaptor over libcurl, with the URL
// helpers every caller of an outside service needs.
//
// - Redirects are never followed: the caller sees the 3xx and decides, so a bearer token never
//   travels to another host by accident.
// - Every request has a connect time-out (30 s), an overall time-out (120 s) and a low-speed
//   abort; each can be changed per request.
// - Error texts name the request by scheme, host, port and path only: never its query (upload
//   URLs carry their credential there) and never a header value.
// - A `Client` is safe to share between threads; connections are reused across its requests.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/expected.h"
#include "core/result.h"

namespace vorn::net {

// ---- Errors ----

enum class ErrorKind {
  kInvalidRequest,  // the URL does not parse, or a header cannot be sent
  kConnect,         // name resolution or connection failed
  kTimeout,         // a time-out or the low-speed abort struck
  kSend,            // sending the request (or reading its body source) failed
  kReceive,         // the answer broke off or could not be read
  kPartialBody,     // the body ended before its announced Content-Length
  kTls,             // certificate or TLS handshake failure
  kCancelled,       // the caller's cancel flag was set
  kTooLarge,        // the body passed the request's limit
  kOther,
};

struct Error {
  ErrorKind kind = ErrorKind::kOther;
  // What failed, with the request shown as method and redacted URL, e.g.
  // "could not connect: GET https://host/path: Connection refused".
  std::string text;
  // Trying again may succeed (connection, time-out and transfer failures).
  bool temporary = false;
  // For kPartialBody: the announced length and what arrived.
  std::uint64_t expected_bytes = 0;
  std::uint64_t received_bytes = 0;
};

template <class T>
using HttpResult = Expected<T, Error>;

// ---- Messages ----

struct Header {
  std::string name;
  std::string value;
};

// Header fields in the order they were added; names compare without regard to case.
class Headers {
 public:
  void add(std::string name, std::string value);
  // Replaces every field of that name by one.
  void set(std::string name, std::string value);
  void remove(std::string_view name);
  // The first field of that name.
  std::optional<std::string_view> get(std::string_view name) const;
  bool has(std::string_view name) const { return get(name).has_value(); }
  const std::vector<Header>& items() const { return items_; }
  bool empty() const { return items_.empty(); }

 private:
  std::vector<Header> items_;
};

// A body read in pieces: `length` bytes in all, delivered by `read`, which fills up to `size`
// bytes at `out` and returns how many it wrote (0 only at the end) or an error text.
struct BodySource {
  std::uint64_t length = 0;
  std::function<Result<std::size_t>(char* out, std::size_t size)> read;
};

// The byte range of a GET ("Range: bytes=..."): from `first` to the end, from `first` to `last`
// inclusive, or the last `suffix` bytes.
struct Range {
  static Range from(std::uint64_t first) { return Range{first, std::nullopt, std::nullopt}; }
  static Range between(std::uint64_t first, std::uint64_t last) {
    return Range{first, last, std::nullopt};
  }
  static Range last_bytes(std::uint64_t n) { return Range{0, std::nullopt, n}; }
  std::string header_value() const;

  std::uint64_t first = 0;
  std::optional<std::uint64_t> last;
  std::optional<std::uint64_t> suffix;
};

// The most that a reply of an outside JSON service may hold: a hostile or broken service cannot
// make the program gather more than this.
inline constexpr std::uint64_t kServiceReplyLimit = std::uint64_t{16} << 20;

struct Timeouts {
  std::chrono::milliseconds connect{30'000};
  // The whole exchange; 0 means no limit.
  std::chrono::milliseconds total{120'000};
  // Abort when fewer than `low_speed_bytes` per second move for `low_speed_time`; 0 bytes turns
  // the check off.
  std::uint32_t low_speed_bytes = 1;
  std::chrono::seconds low_speed_time{60};
};

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  // No body, a body held in memory, or one read in pieces. Content-Length always follows the
  // body; a Content-Length field in `headers` is ignored.
  std::variant<std::monostate, std::string, BodySource> body;
  std::optional<Range> range;
  Timeouts timeouts;
  // Most body bytes that send() and read_all() gather before they fail with kTooLarge; 0 means
  // no limit. Replies of outside JSON services use kServiceReplyLimit.
  std::uint64_t body_limit = 0;
  // Set from another thread to abandon the exchange (kCancelled).
  const std::atomic<bool>* cancel = nullptr;
};

struct Response {
  int status = 0;
  std::string version;  // "HTTP/1.1", "HTTP/2"
  std::string reason;   // as the server sent it; empty on HTTP/2
  Headers headers;
  std::string body;
  // Content-Length as announced; absent without one or with a Content-Encoding.
  std::optional<std::uint64_t> content_length;
};

// Receives the pieces of a response body in order; returning false abandons the exchange.
using BodySink = std::function<bool(std::string_view piece)>;

class Transfer;

// A response whose head has arrived and whose body is read piece by piece as the caller asks
// (the transfer pauses while nobody reads). Destroying it abandons what is left.
class ResponseStream {
 public:
  explicit ResponseStream(std::unique_ptr<Transfer> transfer);
  ~ResponseStream();
  ResponseStream(const ResponseStream&) = delete;
  ResponseStream& operator=(const ResponseStream&) = delete;

  // Status, version, reason, headers and announced length; `body` stays empty.
  const Response& head() const;
  // The next piece of the body; an empty piece at the end. A body shorter than its announced
  // length fails with kPartialBody on the read that meets its end.
  HttpResult<std::string> read();
  // Reads the rest of the body into one text, within the request's body limit.
  HttpResult<std::string> read_all();
  // Reads at most `max_bytes` of the rest of the body (what an error message needs of it); the
  // rest is left unread.
  HttpResult<std::string> read_prefix(std::size_t max_bytes);
  // Hands the rest of the body to `sink`.
  HttpResult<void> read_into(const BodySink& sink);

 private:
  std::unique_ptr<Transfer> transfer_;
};

class Client {
 public:
  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The whole exchange, the body gathered into `Response::body` within the request's body
  // limit. Any status is a response.
  HttpResult<Response> send(Request request) const;
  // The same with the body handed to `sink` as it arrives (`Response::body` stays empty).
  HttpResult<Response> send(Request request, const BodySink& sink) const;
  // Returns as soon as the head has arrived; the body is read through the stream.
  HttpResult<std::unique_ptr<ResponseStream>> fetch(Request request) const;

  struct Shared;

 private:
  std::unique_ptr<Shared> shared_;
};

// ---- URLs and outside-service addresses ----

struct Url {
  std::string scheme;      // lower case
  std::string host;        // lower case; an IPv6 address without brackets
  std::uint16_t port = 0;  // the explicit port, or the scheme's default
  std::string path;        // "/" when the URL has none
  std::string query;       // without "?"; empty when absent
};

// Parses an absolute http or https URL. User information, a missing host and other schemes
// are refused with a text that names the reason (never the URL's query).
Result<Url> parse_absolute_url(std::string_view text);

// "localhost" (and names under it), 127.0.0.0/8 and ::1.
bool is_loopback_host(std::string_view host);

// https anywhere; plain http only for a loopback host. The error says which rule failed.
Result<void> check_secure_or_loopback(const Url& url);

// Same scheme, host and port.
bool same_origin(const Url& a, const Url& b);

// The URL as error texts may show it: scheme, host, port when not the default, and path;
// user information, query and fragment left out. Text that does not parse shows as
// "(invalid URL)".
std::string redact_url(std::string_view url);

// The base address of an outside service: the environment variable `variable` when it is set
// and not empty, else `fallback`. The value must be an absolute URL that passes
// check_secure_or_loopback; one trailing "/" is dropped. The error names the variable.
Result<std::string> base_address_from_env(const char* variable, std::string_view fallback);

}  // namespace vorn::net
