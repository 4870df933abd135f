// The storage access layer: pluggable storage services behind one operator, chosen by scheme
// name from a process-wide registry, with options as a map of texts.
//
// - `Operator` is what callers use: stat, read, write, list, create folder, rename, copy and
//   delete on paths relative to the service's root. It normalises paths, checks each call's
//   options against what the service declares, refuses what makes no sense before any request
//   (reading a folder path, deleting the root), and puts the operation, the service and the
//   path into every error.
// - `Backend` is what a service implements: one entry per operation, each answering at once or
//   handing back an object (reader, one-shot writer, deleter, page lister) that does the work
//   when the operator uses it.
// - `Error` is the one failure record of every operation; its text is
//   "Kind (status) at operation, context: { k: v, ... } => message, source: cause".
// Calls block the calling thread; run them on a worker of the asynchronous runtime.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/expected.h"
#include "net/http_client.h"

namespace vorn::storage {

// ---- Errors ----

enum class ErrorKind {
  kUnexpected,
  kUnsupported,
  kConfigInvalid,
  kNotFound,
  kPermissionDenied,
  kIsADirectory,
  kNotADirectory,
  kAlreadyExists,
  kRateLimited,
  kIsSameFile,
  kConditionNotMatch,
  kRangeNotSatisfied,
};

enum class ErrorStatus { kPermanent, kTemporary, kPersistent };

// "Unexpected", "NotFound", ...
std::string_view kind_name(ErrorKind kind);
// "permanent", "temporary", "persistent"
std::string_view status_name(ErrorStatus status);

class Error {
 public:
  Error() = default;
  // A new error is permanent, names no operation and has no context and no source.
  Error(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  ErrorKind kind() const { return kind_; }
  ErrorStatus status() const { return status_; }
  bool is_temporary() const { return status_ == ErrorStatus::kTemporary; }
  const std::string& operation() const { return operation_; }
  const std::string& message() const { return message_; }
  const std::vector<std::pair<std::string, std::string>>& context() const { return context_; }
  // The first context value under `key`.
  std::optional<std::string_view> context_value(std::string_view key) const;
  const std::optional<std::string>& source() const { return source_; }

  Error& with_context(std::string key, std::string value);
  Error& with_context(std::string key, std::uint64_t value);
  // Names the operation; an operation named before moves into the context as "called".
  Error& with_operation(std::string operation);
  Error& set_temporary();
  Error& set_persistent();
  Error& set_permanent();
  // The underlying failure, as its text.
  Error& with_source(std::string source);

  std::string to_string() const;

 private:
  ErrorKind kind_ = ErrorKind::kUnexpected;
  ErrorStatus status_ = ErrorStatus::kPermanent;
  std::string operation_;
  std::string message_;
  std::vector<std::pair<std::string, std::string>> context_;
  std::optional<std::string> source_;
};

template <class T>
using Result = Expected<T, Error>;

// ---- Bytes ----

// Immutable bytes held as shared chunks: copies and slices share them.
class Buffer {
 public:
  Buffer() = default;
  explicit Buffer(std::string bytes);
  static Buffer from_view(std::string_view bytes) { return Buffer(std::string(bytes)); }

  std::uint64_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t chunk_count() const { return parts_.size(); }
  std::string_view chunk(std::size_t i) const;

  // Adds the chunks of `more` at the end (shared, not copied).
  void append(const Buffer& more);
  // Bytes [start, end), shared.
  Buffer slice(std::uint64_t start, std::uint64_t end) const;
  // One chunk: shared when it already is one, else copied once.
  Buffer contiguous() const;
  // All bytes in one text (a copy).
  std::string to_string() const;
  // Copies up to `size` bytes from `offset` into `out`; returns how many.
  std::size_t copy_out(std::uint64_t offset, char* out, std::size_t size) const;

 private:
  struct Part {
    std::shared_ptr<const std::string> data;
    std::size_t offset = 0;
    std::size_t length = 0;
  };
  std::vector<Part> parts_;
  std::uint64_t size_ = 0;
};

// ---- Times ----

// An instant in UTC: seconds since 1970 and nanoseconds.
struct Timestamp {
  std::int64_t seconds = 0;
  std::uint32_t nanos = 0;
  auto operator<=>(const Timestamp&) const = default;

  static Timestamp now();
};

// RFC 3339 ("2024-05-01T10:00:00Z", "...T10:00:00.5+02:00"). The error is
// Unexpected "parse '{text}' into timestamp failed" with the reason as source.
Result<Timestamp> parse_timestamp(std::string_view text);
// RFC 3339 in UTC, the fraction only when there is one: "2024-05-01T08:00:00.5Z".
std::string format_timestamp(const Timestamp& t);

// ---- Metadata and entries ----

enum class EntryMode { kUnknown, kFile, kDir };

struct Metadata {
  EntryMode mode = EntryMode::kUnknown;
  std::optional<std::uint64_t> content_length;
  std::optional<std::string> etag;
  std::optional<Timestamp> last_modified;
  std::optional<std::string> content_type;
  std::optional<std::string> content_encoding;
  std::optional<std::string> content_range;
  std::optional<std::string> content_md5;
  std::optional<std::string> content_disposition;
  std::optional<std::string> cache_control;
  std::optional<std::string> version;
  std::optional<std::map<std::string, std::string>> user_metadata;

  bool is_dir() const { return mode == EntryMode::kDir; }
  bool is_file() const { return mode == EntryMode::kFile; }
};

// One listed item: its path relative to the root (a folder's ends in "/"; the root is "/").
struct Entry {
  Entry(std::string path, Metadata metadata);
  std::string path;
  Metadata metadata;
};

// ---- Paths ----

// Trims surrounding white space, drops leading "/" and empty segments, keeps one trailing "/";
// the empty path becomes "/" (the root). "." and ".." segments are refused.
Result<std::string> normalize_path(std::string_view path);
// "a/b/c.txt" -> "a/b/", "a/b/" -> "a/", "c.txt" and "/" -> "/".
std::string parent_path(std::string_view path);
// "a/b/c.txt" -> "c.txt", "a/b/" -> "b/", "/" -> "/".
std::string base_name(std::string_view path);

// ---- Options ----

enum class Operation { kStat, kRead, kWrite, kList, kCreateDir, kDelete, kCopy, kRename, kPresign };
std::string_view operation_name(Operation op);

// A byte range: from `offset` to the end, `size` bytes from `offset`, or the last `size` bytes.
struct ByteRange {
  static ByteRange all() { return ByteRange{}; }
  static ByteRange from(std::uint64_t offset) { return ByteRange{offset, std::nullopt, false}; }
  static ByteRange of(std::uint64_t offset, std::uint64_t size) {
    return ByteRange{offset, size, false};
  }
  static ByteRange last(std::uint64_t size) { return ByteRange{0, size, true}; }
  bool is_full() const { return offset == 0 && !size; }

  std::uint64_t offset = 0;
  std::optional<std::uint64_t> size;
  bool suffix = false;
};

struct StatOptions {
  std::optional<std::string> if_match;
  std::optional<std::string> if_none_match;
  std::optional<Timestamp> if_modified_since;
  std::optional<Timestamp> if_unmodified_since;
  std::optional<std::string> version;
};

struct ReadOptions {
  ByteRange range;
  std::optional<std::string> if_match;
  std::optional<std::string> if_none_match;
  std::optional<Timestamp> if_modified_since;
  std::optional<Timestamp> if_unmodified_since;
  std::optional<std::string> version;
};

struct WriteOptions {
  std::optional<std::string> content_type;
  std::optional<std::string> content_disposition;
  std::optional<std::string> content_encoding;
  std::optional<std::string> cache_control;
  std::optional<std::string> if_match;
  std::optional<std::string> if_none_match;
  bool if_not_exists = false;
  bool append = false;
  std::optional<std::map<std::string, std::string>> user_metadata;
};

struct ListOptions {
  std::optional<std::size_t> limit;
  std::optional<std::string> start_after;
  bool recursive = false;
  bool versions = false;
  bool deleted = false;
};

struct DeleteOptions {
  std::optional<std::string> version;
};

struct CopyOptions {
  bool if_not_exists = false;
  std::optional<std::string> if_match;
  std::optional<std::string> source_version;
};

struct RenameOptions {
  bool if_not_exists = false;
};

// What a service declares; the operator refuses or simulates the rest.
struct Capability {
  bool stat = false;
  bool stat_with_if_match = false;
  bool stat_with_if_none_match = false;
  bool stat_with_if_modified_since = false;
  bool stat_with_if_unmodified_since = false;
  bool stat_with_version = false;

  bool read = false;
  bool read_with_suffix_range = false;
  bool read_with_if_match = false;
  bool read_with_if_none_match = false;
  bool read_with_if_modified_since = false;
  bool read_with_if_unmodified_since = false;
  bool read_with_version = false;

  bool write = false;
  bool write_can_append = false;
  bool write_with_content_type = false;
  bool write_with_content_disposition = false;
  bool write_with_content_encoding = false;
  bool write_with_cache_control = false;
  bool write_with_if_match = false;
  bool write_with_if_none_match = false;
  bool write_with_if_not_exists = false;
  bool write_with_user_metadata = false;

  bool create_dir = false;
  bool delete_ = false;
  bool delete_with_version = false;
  bool copy = false;
  bool copy_with_if_not_exists = false;
  bool copy_with_if_match = false;
  bool copy_with_source_version = false;
  bool rename = false;
  bool rename_with_if_not_exists = false;

  bool list = false;
  bool list_with_limit = false;
  bool list_with_start_after = false;
  bool list_with_recursive = false;
  bool list_with_versions = false;
  bool list_with_deleted = false;

  bool presign = false;
  // Other clients see and change the same data.
  bool shared = false;
};

struct ServiceInfo {
  std::string scheme;
  std::string root;
  std::string name;
};

struct PresignedRequest {
  std::string method;
  std::string url;
  net::Headers headers;
};

// ---- Outgoing HTTP as the services use it ----

// The operation context of every backend call: the layer's HTTP client.
struct Context {
  std::shared_ptr<const net::Client> http;
};

// A request with the two tags it travels with: the layer's operation and the service's own
// name for the request ("GetItem", ...). Nothing reads the tags back but diagnostics.
struct HttpRequest {
  net::Request request;
  Operation operation = Operation::kStat;
  std::string name;
};

// Builds a request, keeping the first failure (a URL that does not parse, a header value with
// a control character) for `finish`, which then fails with Unexpected "building http request".
class RequestBuilder {
 public:
  RequestBuilder(std::string method, std::string url);
  RequestBuilder& set_url(std::string url);
  RequestBuilder& header(std::string name, std::string value);
  RequestBuilder& header(std::string name, std::uint64_t value);
  RequestBuilder& range(const ByteRange& range);
  RequestBuilder& tag(Operation operation, std::string name);
  Result<HttpRequest> finish(std::string body = {});
  Result<HttpRequest> finish(net::BodySource body);

 private:
  HttpRequest out_;
  std::optional<std::string> failure_;
};

// Sends and reads the whole answer, whatever its status. Transport failures become Unexpected
// errors with the request's redacted URL as context "url" ("send http request"), and a body
// that ends early "http response got too little data, expect: N, actual: M" (temporary).
Result<net::Response> http_send(const Context& ctx, HttpRequest request);
// Returns once the head is in; the body stays unread.
Result<std::unique_ptr<net::ResponseStream>> http_fetch(const Context& ctx, HttpRequest request);
// The storage error of a transport failure, as the two calls above make it.
Error http_error(const net::Error& error, std::string_view url);
// A response body read piece by piece, as storage buffers; an empty buffer at the end.
class BodyStream {
 public:
  virtual ~BodyStream() = default;
  virtual Result<Buffer> next() = 0;
};
std::unique_ptr<BodyStream> http_body_stream(std::unique_ptr<net::ResponseStream> response,
                                             std::string url);
// Entry metadata from a response head: mode by the path's trailing "/", and the headers
// Cache-Control, Content-Length, Content-Type, Content-Encoding, Content-Range, ETag,
// Content-MD5, Last-Modified and Content-Disposition.
Result<Metadata> metadata_from_headers(std::string_view path, const net::Headers& headers);

// ---- What a service implements ----

struct ReadResult {
  Metadata metadata;
  std::unique_ptr<BodyStream> body;
};

// The reader of one read operation; each call reads one range.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual Result<ReadResult> read(const ByteRange& range) = 0;
};

// Takes the whole content once, when the operator's writer is closed.
class OneShotWriter {
 public:
  virtual ~OneShotWriter() = default;
  virtual Result<Metadata> write_once(const Buffer& content) = 0;
};

// Deletes one path per call.
class OneShotDeleter {
 public:
  virtual ~OneShotDeleter() = default;
  virtual Result<void> delete_once(std::string path, const DeleteOptions& options) = 0;
};

// Entries first in, first out; the room of one page is used again for the next.
class EntryQueue {
 public:
  template <class... Args>
  void emplace_back(Args&&... args) {
    items_.emplace_back(std::forward<Args>(args)...);
  }
  bool empty() const { return head_ == items_.size(); }
  std::size_t size() const { return items_.size() - head_; }
  const Entry& front() const { return items_[head_]; }
  Entry pop_front();

 private:
  std::vector<Entry> items_;
  std::size_t head_ = 0;
};

// What the operator keeps between pages of one listing.
struct PageContext {
  std::string token;  // empty before the first page
  EntryQueue entries;
  bool done = false;
};

// Fills the page context one page at a time.
class PageLister {
 public:
  virtual ~PageLister() = default;
  virtual Result<void> next_page(PageContext& ctx) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::string debug_text() const = 0;
  virtual ServiceInfo info() const = 0;
  virtual Capability capability() const = 0;

  virtual Result<void> create_dir(const Context& ctx, const std::string& path);
  virtual Result<Metadata> stat(const Context& ctx, const std::string& path,
                                const StatOptions& options);
  virtual Result<std::unique_ptr<Reader>> read(const Context& ctx, const std::string& path,
                                               const ReadOptions& options);
  virtual Result<std::unique_ptr<OneShotWriter>> write(const Context& ctx, const std::string& path,
                                                       const WriteOptions& options);
  virtual Result<std::unique_ptr<OneShotDeleter>> deleter(const Context& ctx);
  virtual Result<std::unique_ptr<PageLister>> list(const Context& ctx, const std::string& path,
                                                   const ListOptions& options);
  virtual Result<void> copy(const Context& ctx, const std::string& from, const std::string& to,
                            const CopyOptions& options);
  virtual Result<void> rename(const Context& ctx, const std::string& from, const std::string& to,
                              const RenameOptions& options);
  virtual Result<PresignedRequest> presign(const Context& ctx, const std::string& path,
                                           Operation operation, std::chrono::seconds expire);
};

// "operation is not supported", Unsupported.
Error unsupported_error();

// ---- What callers use ----

// Reads one range piece by piece.
class ReadStream {
 public:
  ReadStream(Metadata metadata, std::unique_ptr<BodyStream> body);
  const Metadata& metadata() const { return metadata_; }
  // The next piece; an empty buffer at the end.
  Result<Buffer> next();

 private:
  Metadata metadata_;
  std::unique_ptr<BodyStream> body_;
};

// Takes the content in one piece: a second write is refused; close uploads what was written
// (nothing written: empty content) and may be called again; abort drops it.
class Writer {
 public:
  Writer(std::unique_ptr<OneShotWriter> inner, std::function<Error(Error)> decorate);
  Result<void> write(Buffer content);
  Result<Metadata> close();
  void abort();

 private:
  std::unique_ptr<OneShotWriter> inner_;
  std::function<Error(Error)> decorate_;
  std::optional<Buffer> held_;
};

// Hands out the entries of a listing, fetching pages as they are needed.
class Lister {
 public:
  Lister(std::shared_ptr<Backend> backend, Context ctx, std::string path, ListOptions options,
         std::function<Error(Error)> decorate);
  // The next entry, or none at the end.
  Result<std::optional<Entry>> next();

 private:
  Result<void> open_next_folder();

  std::shared_ptr<Backend> backend_;
  Context ctx_;
  ListOptions options_;
  std::function<Error(Error)> decorate_;
  // Folders still to list (a recursive listing adds every folder it meets).
  std::deque<std::string> folders_;
  std::string current_folder_;
  bool first_folder_ = true;
  std::unique_ptr<PageLister> pages_;
  PageContext page_;
};

// A handle on one service instance; copies share it.
class Operator {
 public:
  explicit Operator(std::shared_ptr<Backend> backend,
                    std::shared_ptr<const net::Client> http = nullptr);

  ServiceInfo info() const { return backend_->info(); }
  Capability capability() const { return backend_->capability(); }
  std::string debug_text() const { return backend_->debug_text(); }
  const Context& context() const { return ctx_; }

  Result<Metadata> stat(std::string_view path, const StatOptions& options = {}) const;
  // The range named in the options, whole; a bounded range must arrive in full.
  Result<Buffer> read(std::string_view path, const ReadOptions& options = {}) const;
  Result<ReadStream> read_stream(std::string_view path, const ReadOptions& options = {}) const;
  Result<Metadata> write(std::string_view path, Buffer content,
                         const WriteOptions& options = {}) const;
  Result<Writer> writer(std::string_view path, const WriteOptions& options = {}) const;
  Result<std::vector<Entry>> list(std::string_view path, const ListOptions& options = {}) const;
  Result<Lister> lister(std::string_view path, const ListOptions& options = {}) const;
  // `path` names a folder (ends in "/").
  Result<void> create_dir(std::string_view path) const;
  // The root itself is never deleted; an item that is already gone is no failure.
  Result<void> remove(std::string_view path, const DeleteOptions& options = {}) const;
  Result<void> copy(std::string_view from, std::string_view to,
                    const CopyOptions& options = {}) const;
  Result<void> rename(std::string_view from, std::string_view to,
                      const RenameOptions& options = {}) const;
  Result<PresignedRequest> presign(std::string_view path, Operation operation,
                                   std::chrono::seconds expire) const;

 private:
  std::function<Error(Error)> decorator(Operation op, std::string path) const;
  // Copy and rename: both paths normalised, the refusals of two file paths, then `check` of
  // the options and `run`; every error names the operation and both paths.
  Result<void> two_paths(
      Operation op, std::string_view raw_from, std::string_view raw_to,
      const std::function<std::optional<Error>(const Capability&)>& check,
      const std::function<Result<void>(const std::string&, const std::string&)>& run) const;

  std::shared_ptr<Backend> backend_;
  Context ctx_;
};

// ---- The registry ----

// What the layer hands a service's factory: scheme, optional host and root path, and options.
struct ServiceUri {
  std::string scheme;
  std::optional<std::string> host;
  std::optional<std::string> root_path;
  std::map<std::string, std::string> options;
};

// "scheme://host/root/path?key=value&..." with percent-encoded parts; the scheme is lower-cased.
Result<ServiceUri> parse_service_uri(std::string_view text);

using ServiceFactory = std::function<Result<Operator>(const ServiceUri&)>;

// Services by scheme name (lower case), behind its own lock.
class Registry {
 public:
  void register_service(std::string scheme, ServiceFactory factory);
  bool has(std::string_view scheme) const;
  Result<Operator> build(std::string_view scheme, std::map<std::string, std::string> options) const;
  Result<Operator> build(const ServiceUri& uri) const;

 private:
  mutable std::mutex lock_;
  std::map<std::string, ServiceFactory, std::less<>> factories_;
};

// The process-wide registry, with the layer's own services ("memory") entered on first use.
Registry& default_registry();

// ---- The layer's own service ----

// "memory": a tree kept in this process, for tests and tools. Options: `root`.
Result<Operator> build_memory_operator(const ServiceUri& uri);

}  // namespace vorn::storage
