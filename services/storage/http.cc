// Outgoing HTTP as storage services use it: request building with its one error, sending with
// transport failures turned into storage errors, and response bodies as storage buffers.
#include <cstring>

#include "fmt/format.h"
#include "services/storage/storage.h"

namespace vorn::storage {
namespace {

// Turns storage requests into HTTP calls and their outcomes back into storage types.
// RequestBuilder gathers the URL, headers and tag, remembers the first thing that went wrong and
// reports it in finish, so callers can chain without checking each step. http_send reads a whole
// response and http_fetch opens a streamed one, which HttpBodyStream hands out piece by piece.
// Transport failures on these paths become storage errors through http_error or next, with the URL
// redacted wherever it is included.
bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7F || c == ':') return false;
  }
  return true;
}

// Visible characters, tab and bytes from 0x80 up.
bool valid_header_value(std::string_view value) {
  for (char ch : value) {
    // The cast matters where char is signed: a byte such as 0xC3 would be negative, count as below
    // 0x20 and be refused. CR and LF are refused, so a value cannot begin a new header line.
    auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

// A suffix range counts from the end and ignores offset. HTTP ranges include their last byte,
// hence the -1: offset 100 with size 50 asks for 100 to 149. Without a size the range runs to the
// end.
std::string range_header(const ByteRange& r) {
  if (r.suffix) return net::Range::last_bytes(r.size.value_or(0)).header_value();
  if (r.size) return net::Range::between(r.offset, r.offset + *r.size - 1).header_value();
  return net::Range::from(r.offset).header_value();
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<Timestamp> parse_http_date(std::string_view s) {
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The format has a fixed width, so each field is cut out by position. The weekday is not
  // compared with the date.
  if (s.size() != 29 || s.substr(3, 2) != ", " || !s.ends_with(" GMT")) return std::nullopt;
  int month = 0;
  for (int i = 0; i < 12; ++i) {
    if (s.substr(8, 3) == months[i]) month = i + 1;
  }
  if (month == 0) return std::nullopt;
  // Rearranged for parse_timestamp, the example above becomes "1994-11-06T08:49:37Z". Day, year
  // and time are passed on as text, so checking their digits is left to that call.
  std::string text =
      fmt::format("{}-{:02}-{}T{}Z", s.substr(12, 4), month, s.substr(5, 2), s.substr(17, 8));
  auto t = parse_timestamp(text);
  if (!t) return std::nullopt;
  return *t;
}

class HttpBodyStream : public BodyStream {
 public:
  HttpBodyStream(std::unique_ptr<net::ResponseStream> response, std::string url)
      : response_(std::move(response)), url_(std::move(url)) {}

  Result<Buffer> next() override {
    auto piece = response_->read();
    if (!piece) {
      // A body of the wrong length goes through http_error, which gives both byte counts and marks
      // the error temporary. Other failures are temporary only if the transport says so.
      if (piece.error().kind == net::ErrorKind::kPartialBody)
        return http_error(piece.error(), url_);
      Error e(ErrorKind::kUnexpected, "read data from http response");
      e.with_context("url", net::redact_url(url_)).with_source(piece.error().text);
      if (piece.error().temporary) e.set_temporary();
      return e;
    }
    return Buffer(std::move(*piece));
  }

 private:
  std::unique_ptr<net::ResponseStream> response_;
  std::string url_;
};

}  // namespace

RequestBuilder::RequestBuilder(std::string method, std::string url) {
  out_.request.method = std::move(method);
  set_url(std::move(url));
}

// A URL must parse and also pass the secure-or-loopback check. A failure is kept even if a later
// call sets a good URL, because failure_ is never cleared here.
RequestBuilder& RequestBuilder::set_url(std::string url) {
  auto parsed = net::parse_absolute_url(url);
  if (!parsed) {
    if (!failure_) failure_ = fmt::format("invalid URL: {}", parsed.message());
  } else if (auto secure = net::check_secure_or_loopback(*parsed); !secure) {
    if (!failure_)
      failure_ = fmt::format("refused URL {}: {}", net::redact_url(url), secure.message());
  }
  out_.request.url = std::move(url);
  return *this;
}

RequestBuilder& RequestBuilder::header(std::string name, std::string value) {
  // Once a failure is recorded the checks are skipped, so the error names the first cause. The
  // header is still added, which does no harm because finish then returns no request.
  if (!failure_ && !valid_header_name(name)) failure_ = "invalid header name";
  if (!failure_ && !valid_header_value(value)) {
    failure_ = fmt::format("invalid value for the header {}", name);
  }
  out_.request.headers.add(std::move(name), std::move(value));
  return *this;
}

RequestBuilder& RequestBuilder::header(std::string name, std::uint64_t value) {
  return header(std::move(name), std::to_string(value));
}

RequestBuilder& RequestBuilder::range(const ByteRange& r) {
  return header("Range", range_header(r));
}

RequestBuilder& RequestBuilder::tag(Operation operation, std::string name) {
  out_.operation = operation;
  out_.name = std::move(name);
  return *this;
}

Result<HttpRequest> RequestBuilder::finish(std::string body) {
  if (failure_) {
    return Error(ErrorKind::kUnexpected, "building http request")
        .with_operation("build_http_request")
        .with_source(*failure_);
  }
  const std::string& m = out_.request.method;
  // An empty body is still set for POST, PUT and PATCH, while other methods keep the body unset
  // unless there is something to send.
  if (!body.empty() || m == "POST" || m == "PUT" || m == "PATCH")
    out_.request.body = std::move(body);
  // The request is moved out, so a builder can be finished only once.
  return std::move(out_);
}

Result<HttpRequest> RequestBuilder::finish(net::BodySource body) {
  // Goes through the string overload just to build the same error in one place.
  if (failure_) return finish(std::string());
  out_.request.body = std::move(body);
  return std::move(out_);
}

Error http_error(const net::Error& error, std::string_view url) {
  // The lengths tell the two cases apart: 60 bytes received of 100 expected is too little data,
  // 120 of 100 too much. Either way the error is temporary.
  if (error.kind == net::ErrorKind::kPartialBody) {
    std::string message =
        error.received_bytes < error.expected_bytes
            ? fmt::format("http response got too little data, expect: {}, actual: {}",
                          error.expected_bytes, error.received_bytes)
            : fmt::format("http response got too much data, expect: {}, actual: {}",
                          error.expected_bytes, error.received_bytes);
    return Error(ErrorKind::kUnexpected, std::move(message)).set_temporary();
  }
  Error e(ErrorKind::kUnexpected, error.kind == net::ErrorKind::kInvalidRequest
                                      ? "request url is invalid"
                                      : "send http request");
  e.with_context("url", net::redact_url(url)).with_source(error.text);
  if (error.temporary) e.set_temporary();
  return e;
}

Result<net::Response> http_send(const Context& ctx, HttpRequest request) {
  // Copied first, because the request is moved into send and the error text still needs the URL.
  std::string url = request.request.url;
  auto response = ctx.http->send(std::move(request.request));
  if (!response) return http_error(response.error(), url);
  return std::move(*response);
}

Result<std::unique_ptr<net::ResponseStream>> http_fetch(const Context& ctx, HttpRequest request) {
  std::string url = request.request.url;
  auto stream = ctx.http->fetch(std::move(request.request));
  if (!stream) return http_error(stream.error(), url);
  return std::move(*stream);
}

std::unique_ptr<BodyStream> http_body_stream(std::unique_ptr<net::ResponseStream> response,
                                             std::string url) {
  return std::make_unique<HttpBodyStream>(std::move(response), std::move(url));
}

Result<Metadata> metadata_from_headers(std::string_view path, const net::Headers& headers) {
  Metadata m;
  m.mode = path.ends_with('/') ? EntryMode::kDir : EntryMode::kFile;
  auto text = [&](std::string_view name) -> std::optional<std::string> {
    auto v = headers.get(name);
    if (!v) return std::nullopt;
    return std::string(*v);
  };
  if (auto length = headers.get("Content-Length")) {
    std::uint64_t value = 0;
    // At most 19 digits are accepted, since the largest such number, 9999999999999999999, still
    // fits in 64 bits and the sum below cannot overflow. Signs, spaces and an empty value fail the
    // digit check.
    bool digits = !length->empty() && length->size() <= 19;
    for (char c : *length) digits = digits && c >= '0' && c <= '9';
    if (!digits) return Error(ErrorKind::kUnexpected, "header value is not valid integer");
    for (char c : *length) value = value * 10 + static_cast<std::uint64_t>(c - '0');
    m.content_length = value;
  }
  m.cache_control = text("Cache-Control");
  m.content_type = text("Content-Type");
  m.content_encoding = text("Content-Encoding");
  m.content_range = text("Content-Range");
  m.etag = text("ETag");
  m.content_md5 = text("Content-MD5");
  m.content_disposition = text("Content-Disposition");
  // A missing date leaves the field unset, but one that cannot be parsed fails the whole call.
  if (auto modified = headers.get("Last-Modified")) {
    auto t = parse_http_date(*modified);
    if (!t) {
      return Error(ErrorKind::kUnexpected, "header value is not valid datetime")
          .with_source(fmt::format("Last-Modified: {}", *modified));
    }
    m.last_modified = *t;
  }
  return m;
}

}  // namespace vorn::storage
