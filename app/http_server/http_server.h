// External HTTP interface: the loopback HTTP server through which local scripts and the MCP
// connector read a library's documents and propose changes (filed for review), with its request
// guard, routing, library authorisation and the served API description.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/settings/settings.h"
#include "boost/asio/ip/tcp.hpp"
#include "core/result.h"

namespace boost::asio {
class io_context;
}

namespace vorn::commands {
class AppHandle;
}

namespace vorn::http {

using Endpoint = boost::asio::ip::tcp::endpoint;

inline constexpr std::uint16_t EXTERNAL_INTERFACE_PORT = 39847;
// Request bodies are read whole up to this size.
inline constexpr std::size_t kMaxBodyBytes = 2 * 1024 * 1024;

// ---- Request context and replies -------------------------------------------------------------

// The request's header fields as received (name, value), in order.
class Headers {
 public:
  void add(std::string name, std::string value) {
    fields_.emplace_back(std::move(name), std::move(value));
  }
  // The first field of that name (names compare without regard to ASCII case).
  const std::string* first(std::string_view name) const;
  bool has(std::string_view name) const { return first(name) != nullptr; }
  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

// What a library route receives besides its path parameters.
struct RequestContext {
  Headers headers;
  // The TCP peer of the connection; absent when the request carries no connection information.
  std::optional<Endpoint> peer_addr;
  // Whether the peer's socket belongs to the operating-system user running this program, as the
  // server found when it took the connection.
  bool peer_is_same_user = false;
};

struct HttpReply {
  unsigned status = 200;
  std::string content_type;  // none when empty
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

HttpReply text_reply(unsigned status, std::string text);
HttpReply json_reply(unsigned status, std::string body);
HttpReply empty_reply(unsigned status);

// ---- Request guard ---------------------------------------------------------------------------

inline constexpr std::string_view kOriginRefused =
    "Requests from a browser page are not accepted by the Vorn external interface";
inline constexpr std::string_view kHostRefused =
    "The Host header must name the loopback interface (127.0.0.1 or localhost)";

inline constexpr std::string_view kHostRepeated = "The request must carry one Host header";

// True when the Host value names the loopback interface (the port is not examined).
bool is_loopback_host(std::string_view host);
// The reply (403, or 400 for a repeated Host) when the request must not reach a route; none
// when it may pass.
std::optional<HttpReply> guard_external_request(const Headers& headers);

// ---- Routes --------------------------------------------------------------------------------

struct ServerState;

struct PathParams {
  std::string library_id;
  std::string doc_id;
  std::string row_id;
};

using RouteHandler = HttpReply (*)(const ServerState& state, const PathParams& params,
                                   const RequestContext& ctx, const std::string& body);

// One route: its method and its path as the API description writes it (each "{name}" is one
// segment, decoded into the parameter of that name), whether it reads a JSON body, whether the
// API description lists it under `paths`, and its handler.
struct Route {
  std::string_view method;
  std::string_view path;
  bool takes_body = false;
  bool described = true;
  RouteHandler handler = nullptr;
};

// Every route, in the order of matching; the methods of one path are adjacent.
std::span<const Route> route_table();

struct RouteMatch {
  enum class Outcome { kMatched, kNotFound, kMethodNotAllowed, kBadParam };
  Outcome outcome = Outcome::kNotFound;
  const Route* route = nullptr;  // when matched
  PathParams params;
  bool head = false;      // a HEAD request answered by a GET handler without its body
  std::string allow;      // for 405
  std::string bad_param;  // for 400
};

// Matches the method and the raw (still percent-encoded) target; each parameter is exactly one
// segment, decoded after the match, so an encoded "/" stays inside its parameter.
RouteMatch match_route(std::string_view method, std::string_view raw_target);
// The reply of a refused match (404, 405 or 400).
HttpReply route_refusal(const RouteMatch& match);

// ---- JSON request bodies ---------------------------------------------------------------------

// 415 unless the Content-Type is application/json or application/*+json.
std::optional<HttpReply> check_json_content_type(const Headers& headers);

struct AddRowRequest {
  std::optional<std::string> row_id;
  Json fields = Json::object();
};

struct UpdateRowRequest {
  Json fields = Json::object();
};

struct AddCommentRequest {
  std::string content;
};

// ---- Authorisation ---------------------------------------------------------------------------

struct AuthorizedRequest {
  std::string library_path;
  std::string caller_name;
  std::optional<std::string> participant_id;
};

struct Refusal {
  unsigned status;
  std::string text;
};

// IPv4 127.0.0.0/8 or IPv6 ::1 exactly (a mapped IPv4 address is not loopback).
bool is_loopback_peer(const Endpoint& peer);
// The name a key-less caller gives itself in x-vorn-source; "Local process" when none.
std::string caller_name_from_source(const std::string* value);
// The user (uid) owning the TCP socket at `peer` that is connected to `local`: the kernel is asked
// for that one socket (sock_diag); where it cannot answer, /proc/net/tcp and tcp6 are read.
// None when no such socket is found.
std::optional<std::uint32_t> socket_peer_user(const Endpoint& peer, const Endpoint& local);

// What tells a file from the one read before: its identity, size, modification and change time.
struct FileStamp {
  std::uint64_t dev = 0, ino = 0, size = 0;
  std::int64_t mtime_ns = 0, ctime_ns = 0;
  bool regular = false;
  bool operator==(const FileStamp&) const = default;
};
// One stat of the file (links followed); none when its metadata cannot be read.
std::optional<FileStamp> file_stamp(const std::filesystem::path& file);
std::optional<FileStamp> file_stamp(const char* file);
// The stamp of an open file.
std::optional<FileStamp> open_file_stamp(int fd);
// Whether what was read of a file stamped at `now_ns` (ns since 1970) may be kept: a rewrite in
// the same tick of the file-system clock leaves the stamp as it was, so a file changed in the
// last few seconds is read again each time.
bool stamp_is_settled(const FileStamp& stamp, std::int64_t now_ns);
std::int64_t wall_clock_ns();

// The settings files every request reads (the application directory in config.json, the
// library registry), kept between requests and read again whenever the file is another one or
// its size, modification or change time moved. A missing file is always read through.
class SettingsCache {
 public:
  Result<std::optional<std::string>> app_dir(const SettingsPaths& paths);
  Result<std::string> local_library_path(const std::string& app_dir, const std::string& library_id);

  using Stamp = FileStamp;

 private:
  std::shared_mutex mu_;
  // config.json's path (none when it cannot be made), for the application-data folder it was
  // made for.
  std::optional<std::pair<std::string, std::optional<std::string>>> config_file_;
  std::optional<std::pair<Stamp, Result<std::optional<std::string>>>> app_dir_;
  using Paths = std::map<std::string, Result<std::string>>;   // by library id
  std::map<std::string, std::pair<Stamp, Paths>> libraries_;  // by application directory
};

// The encoded replies of plain document files (not workbook documents), by resolved file path,
// each kept while the file's stamp stays the one it was read under.
class DocumentReplyCache {
 public:
  static constexpr std::size_t kMaxEntryBytes = 1024 * 1024;
  static constexpr std::size_t kMaxTotalBytes = 32 * 1024 * 1024;

  std::shared_ptr<const std::string> find(const std::string& file, const FileStamp& stamp);
  // Keeps `body` unless the file is unsettled at `now_ns` or the body is too large.
  void store(const std::string& file, const FileStamp& stamp, std::string body,
             std::int64_t now_ns);

 private:
  std::shared_mutex mu_;
  std::map<std::string, std::pair<FileStamp, std::shared_ptr<const std::string>>> entries_;
  std::size_t total_bytes_ = 0;
};

// `cache`, when given, stands in for reading the settings files.
std::variant<AuthorizedRequest, Refusal> authorize_library_request(const SettingsEnv& env,
                                                                   const RequestContext& ctx,
                                                                   const std::string& library_id,
                                                                   SettingsCache* cache = nullptr);

// ---- Document addresses and validators -----------------------------------------------------

// A workbook address "<workbook path>::<doc id>" when both parts are non-empty.
std::optional<std::pair<std::string, std::string>> split_workbook_address(std::string_view id);
// "\"<mtime ms>-<size>\"" of the file; none when its metadata cannot be read or its time lies
// before 1970.
std::optional<std::string> document_etag(const std::filesystem::path& file);
std::optional<std::string> document_etag(const FileStamp& stamp);

// ---- The API description ---------------------------------------------------------------------

// The served YAML text (CRLF line ends).
const std::string& openapi_yaml();
HttpReply handle_openapi_yaml();

// ---- Accepting connections -------------------------------------------------------------------

// Opens `acceptor` listening on 127.0.0.1:`port` (0 picks a free port).
boost::system::error_code listen_on_loopback(boost::asio::ip::tcp::acceptor& acceptor,
                                             std::uint16_t port);

// Connections served at once; further ones wait in the listen queue until one ends.
inline constexpr std::size_t kMaxConnections = 256;
// What one user other than the program's own may hold of them.
inline constexpr std::size_t kMaxConnectionsPerPeerUser = kMaxConnections / 2;

class ConnectionAcceptor;

// A connection's hold on one of the acceptor's places, given up when it is destroyed.
class ConnectionSlot {
 public:
  ConnectionSlot() = default;
  ConnectionSlot(ConnectionSlot&&) noexcept = default;
  ConnectionSlot& operator=(ConnectionSlot&& other) noexcept;
  ~ConnectionSlot();

  // The user owning the peer's socket, when the acceptor looked it up and found it.
  std::optional<std::uint32_t> peer_user() const { return peer_user_; }

 private:
  friend class ConnectionAcceptor;
  ConnectionSlot(std::shared_ptr<ConnectionAcceptor> owner, bool counted,
                 std::optional<std::uint32_t> peer_user)
      : owner_(std::move(owner)), counted_(counted), peer_user_(peer_user) {}
  std::shared_ptr<ConnectionAcceptor> owner_;
  bool counted_ = false;  // among a peer user's connections
  std::optional<std::uint32_t> peer_user_;
};

// The user owning the peer socket of a new connection; none when it cannot be told.
using PeerUserLookup =
    std::function<std::optional<std::uint32_t>(const Endpoint& peer, const Endpoint& local)>;

// Accepts the connections of a listening socket, each onto a strand of its own, and hands each
// to `on_connection` with its slot: at most kMaxConnections at a time. With `peer_user`, the
// owner of each peer socket is looked up, and no user but the program's own holds more than
// kMaxConnectionsPerPeerUser of them (peers whose user cannot be told count as one such user):
// a further connection of that user is closed at once, so that another user of the machine can
// never take every place. Running out of descriptors (or of kernel memory) does not spin: a
// reserve descriptor is given up to take the waiting connection and close it at once, then
// accepting pauses, longer each time it happens again. Any other failure ends accepting and goes
// to `on_failure`.
class ConnectionAcceptor : public std::enable_shared_from_this<ConnectionAcceptor> {
 public:
  using OnConnection = std::function<void(boost::asio::ip::tcp::socket, ConnectionSlot)>;
  using OnFailure = std::function<void(const boost::system::error_code&)>;

  ConnectionAcceptor(boost::asio::io_context& io, boost::asio::ip::tcp::acceptor acceptor,
                     OnConnection on_connection, OnFailure on_failure,
                     PeerUserLookup peer_user = nullptr);
  ~ConnectionAcceptor();
  ConnectionAcceptor(const ConnectionAcceptor&) = delete;
  ConnectionAcceptor& operator=(const ConnectionAcceptor&) = delete;

  void start();
  // Stops accepting; connections already taken go on.
  void stop();

 private:
  friend class ConnectionSlot;
  struct State;
  void accept();
  void on_accept(const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket);
  void shed_waiting_connection();
  void back_off();
  void release(bool counted, std::optional<std::uint32_t> peer_user);

  std::unique_ptr<State> state_;
};

// ---- Server ----------------------------------------------------------------------------------

struct HttpServerDeps {
  // Receives "vorn://remote-change"; null sends nothing.
  std::shared_ptr<commands::AppHandle> app;
  // Where the settings (application directory, grants) are read.
  SettingsEnv settings;
  // The runtime to serve on; the shared asynchronous runtime when null.
  boost::asio::io_context* io = nullptr;
  // Where the bind and serving failures are written; standard error when null.
  std::ostream* err = nullptr;
  // Who owns a peer's socket (the test of key-less callers and the share of each user);
  // socket_peer_user when empty.
  PeerUserLookup peer_user;
  // A connection that has not sent a whole request head within this time is closed: the time
  // counts from when the connection was taken, or from the end of its last reply.
  std::chrono::steady_clock::duration request_head_time = std::chrono::seconds(10);
};

// Everything the route handlers share.
struct ServerState {
  HttpServerDeps deps;
  std::shared_ptr<SettingsCache> settings_cache = std::make_shared<SettingsCache>();
  std::shared_ptr<DocumentReplyCache> document_cache = std::make_shared<DocumentReplyCache>();
};

// Runs one matched route: body decoding first (for the routes with a body), then the handler.
HttpReply serve_route(const ServerState& state, const RouteMatch& match, const RequestContext& ctx,
                      const std::string& body);

class HttpServer {
 public:
  virtual ~HttpServer() = default;
  virtual std::uint16_t port() const = 0;
  // Stops accepting; open connections end with their clients or their time-outs.
  virtual void stop() = 0;
};

// Binds 127.0.0.1:`port` (0 picks a free port) and serves on the runtime. A failure to bind
// writes "Vorn external interface failed to bind to port {}: {}" on the error stream and is
// returned; the program goes on without the interface.
Result<std::shared_ptr<HttpServer>> start_http_server(std::uint16_t port, HttpServerDeps deps);

// Starts the interface as this process's external interface: the outcome is kept for the page
// (startup::external_interface_status), and a port that cannot be bound is also named in the
// diagnostics log.
Result<std::shared_ptr<HttpServer>> start_external_interface(std::uint16_t port,
                                                             HttpServerDeps deps);

// The setup hook's step: starts the interface on EXTERNAL_INTERFACE_PORT with the system's
// settings, serving on the shared runtime. The port is bound at once, so that what became of it
// is known before the page asks. Never fails towards the caller.
void serve_external_interface(std::shared_ptr<commands::AppHandle> app);

}  // namespace vorn::http
