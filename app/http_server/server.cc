// The server task: the loopback listener and one HTTP/1.1 session per connection on the shared
// runtime. Each request goes guard, route match, parameter decoding, content type, size, body,
// and only then the handler (which authorises).
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <limits>
#include <memory>

#include "app/commands/commands.h"
#include "app/http_server/http_server.h"
#include "app/http_server/internal.h"
#include "app/startup/startup.h"
#include "boost/asio/io_context.hpp"
#include "boost/asio/steady_timer.hpp"
#include "boost/asio/strand.hpp"
#include "boost/asio/write.hpp"
#include "boost/beast/core.hpp"
#include "boost/beast/http.hpp"
#include "core/files.h"
#include "fmt/format.h"

namespace vorn::http {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

constexpr auto kBodyTimeout = std::chrono::seconds(60);
constexpr auto kWriteTimeout = std::chrono::seconds(60);
// How long a closing connection still reads what the client sends, so that it sees the reply.
constexpr auto kLingerTimeout = std::chrono::seconds(2);
constexpr std::size_t kHeaderLimit = 64 * 1024;

std::ostream& err_stream(const HttpServerDeps& deps) { return deps.err ? *deps.err : std::cerr; }

// A completion handler that is the next step of its session: when the operation completes at
// once, the handler runs on the same thread rather than waking another one of the runtime.
template <class F>
struct NextStep {
  F f;
  template <class... Args>
  void operator()(Args&&... args) {
    f(std::forward<Args>(args)...);
  }
  friend bool asio_handler_is_continuation(NextStep*) { return true; }
};
template <class F>
NextStep(F) -> NextStep<F>;

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<const ServerState> state, ConnectionSlot slot)
      : socket_(std::move(socket)),
        timer_(socket_.get_executor()),
        state_(std::move(state)),
        slot_(std::move(slot)) {}

  void start() {
    error_code ec;
    socket_.set_option(tcp::no_delay(true), ec);
    // Replies are first written straight away; only what the socket cannot take waits.
    socket_.non_blocking(true, ec);
    auto peer = socket_.remote_endpoint(ec);
    if (!ec) peer_ = peer;
    same_user_ = slot_.peer_user() == ::geteuid();
    asio::dispatch(socket_.get_executor(),
                   [self = shared_from_this()] { self->guarded([&] { self->wait_request(); }); });
  }

 private:
  // ---- Failures ----

  // Runs one step of the session. Nothing raised while reading or answering a request leaves
  // the session (it would end the process): the request is answered 500 unless an answer has
  // begun, and the connection ends.
  template <class F>
  void guarded(F&& step) noexcept {
    try {
      step();
    } catch (const std::exception& e) {
      fail(e.what());
    } catch (...) {
      fail("Internal error");
    }
  }

  void fail(const char* what) noexcept {
    try {
      if (!closed_ && !replying_) {
        keep_alive_ = false;
        head_request_ = false;
        return write(text_reply(500, what), false);
      }
    } catch (...) {
    }
    close_now();
  }

  // Feeds what has arrived, at most `limit` bytes, to the parser. What the parser throws (a
  // field too large for its storage, as a long trailer field is) refuses the request as its own
  // limits do.
  std::size_t put(error_code& ec, std::size_t limit = std::numeric_limits<std::size_t>::max()) {
    try {
      return parser_->put(asio::buffer(buffer_.data(), limit), ec);
    } catch (const std::exception&) {
      ec = bhttp::error::header_limit;
      return 0;
    }
  }

  // ---- Time-outs ----
  // Each wait sets the deadline of the connection; one timer follows it lazily, so that moving
  // the deadline costs no timer operation unless it comes earlier than the timer.

  void set_deadline(std::chrono::steady_clock::duration within) {
    deadline_ = std::chrono::steady_clock::now() + within;
    if (!timer_armed_ || deadline_ < timer_expiry_) arm_timer();
  }

  void arm_timer() {
    timer_armed_ = true;
    timer_expiry_ = deadline_;
    timer_.expires_at(deadline_);
    const unsigned generation = ++timer_generation_;
    timer_.async_wait([self = shared_from_this(), generation](error_code) {
      self->guarded([&] { self->on_timer(generation); });
    });
  }

  void on_timer(unsigned generation) {
    if (closed_ || generation != timer_generation_) return;
    timer_armed_ = false;
    if (std::chrono::steady_clock::now() >= deadline_) return close_now();
    arm_timer();
  }

  // ---- Requests ----

  // The whole head of the next request must arrive in time, however slowly it trickles in: a
  // connection that only holds its place is closed.
  void wait_request() {
    set_deadline(state_->deps.request_head_time);
    if (buffer_.size() > 0) return start_request();
    socket_.async_read_some(buffer_.prepare(4096),
                            NextStep{[self = shared_from_this()](error_code ec, std::size_t n) {
                              self->guarded([&] {
                                if (ec) return self->close_now();
                                self->buffer_.commit(n);
                                self->start_request();
                              });
                            }});
  }

  void start_request() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    // The size is judged after the guard, the route and the content type.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    header_scanned_ = 0;
    header_end_seen_ = false;
    parse_header();
  }

  // The parser refuses a field value holding DEL outright. DEL is read as another byte outside
  // printable ASCII, which every check of a field value treats alike (a Host refused, a caller
  // name that falls back to "Local process"), rather than refusing the whole request.
  void soften_field_bytes() {
    const auto data = buffer_.data();
    char* bytes = static_cast<char*>(data.data());
    std::size_t i = header_scanned_;
    for (; i < data.size() && !header_end_seen_; ++i) {
      if (bytes[i] == '\x7f') {
        bytes[i] = '\xff';
      } else if (bytes[i] == '\n' && i >= 3 && bytes[i - 1] == '\r' && bytes[i - 2] == '\n' &&
                 bytes[i - 3] == '\r') {
        header_end_seen_ = true;
      }
    }
    header_scanned_ = i;
  }

  // Parses what has arrived; reads on while the header is incomplete.
  void parse_header() {
    while (buffer_.size() > 0) {
      soften_field_bytes();
      error_code ec;
      const std::size_t used = put(ec);
      buffer_.consume(used);
      header_scanned_ -= std::min(used, header_scanned_);
      if (ec == bhttp::error::need_more) break;
      if (ec) return on_header(ec);
      if (parser_->is_header_done()) return on_header({});
      if (used == 0) break;
    }
    const std::size_t size = beast::read_size(buffer_, 65536);
    if (size == 0) return on_header(bhttp::error::buffer_overflow);
    socket_.async_read_some(
        buffer_.prepare(size), NextStep{[self = shared_from_this()](error_code ec, std::size_t n) {
          self->guarded([&] {
            self->buffer_.commit(n);
            if (ec == asio::error::eof) {
              if (!self->parser_->got_some()) return self->on_header(bhttp::error::end_of_stream);
              error_code eof_ec;
              self->parser_->put_eof(eof_ec);
              return self->on_header(eof_ec ? eof_ec : error_code(bhttp::error::partial_message));
            }
            if (ec) return self->on_header(ec);
            self->parse_header();
          });
        }});
  }

  void on_header(error_code ec) {
    if (ec == bhttp::error::end_of_stream || ec == asio::error::operation_aborted ||
        ec == asio::error::connection_reset || closed_) {
      return close_now();
    }
    if (ec) {
      keep_alive_ = false;
      return write(text_reply(400, "Bad Request"), false);
    }
    const auto& req = parser_->get();
    keep_alive_ = req.keep_alive();

    ctx_ = RequestContext{};
    for (const auto& f : req)
      ctx_.headers.add(std::string(f.name_string()), std::string(f.value()));
    ctx_.peer_addr = peer_;
    ctx_.peer_is_same_user = same_user_;

    if (auto refused = guard_external_request(ctx_.headers)) {
      return respond_early(std::move(*refused));
    }
    const auto method = req.method_string();
    const auto target = req.target();
    match_ = match_route(std::string_view(method.data(), method.size()),
                         std::string_view(target.data(), target.size()));
    head_request_ = match_.head;
    if (match_.outcome != RouteMatch::Outcome::kMatched) {
      return respond_early(route_refusal(match_));
    }
    if (match_.route->takes_body) {
      if (auto refused = check_json_content_type(ctx_.headers)) {
        return respond_early(std::move(*refused));
      }
    }
    // No route reads more than the limit, with or without a body of its own.
    if (const auto length = parser_->content_length(); length && *length > kMaxBodyBytes) {
      return respond_early(too_large());
    }
    if (!same_user_ && !parser_->is_done()) return answer_without_body();
    read_body();
  }

  // Another user's body is read only for a key that the library granted: a request that its
  // authorisation refuses is answered at once, and one that needs none is answered without it.
  void answer_without_body() {
    if (!match_.route->path.starts_with("/libraries/")) {
      return respond_early(serve_route(*state_, match_, ctx_, std::string()));
    }
    auto auth = authorize_library_request(state_->deps.settings, ctx_, match_.params.library_id,
                                          state_->settings_cache.get());
    if (auto* refused = std::get_if<Refusal>(&auth)) {
      return respond_early(text_reply(refused->status, refused->text));
    }
    read_body();
  }

  static HttpReply too_large() {
    return text_reply(413, "Failed to buffer the request body: length limit exceeded");
  }

  void read_body() {
    parser_->body_limit(kMaxBodyBytes);
    if (parser_->is_done()) return handle();
    const auto& req = parser_->get();
    if (beast::iequals(req[bhttp::field::expect], "100-continue")) {
      auto cont = std::make_shared<bhttp::response<bhttp::empty_body>>(bhttp::status::continue_,
                                                                       req.version());
      set_deadline(kWriteTimeout);
      bhttp::async_write(socket_, *cont,
                         [self = shared_from_this(), cont](error_code ec, std::size_t) {
                           self->guarded([&] {
                             if (ec) return self->close_now();
                             self->read_rest();
                           });
                         });
      return;
    }
    read_rest();
  }

  void read_rest() {
    set_deadline(kBodyTimeout);
    parser_->eager(true);
    parse_body();
  }

  // Parses the body as it arrives. Body bytes are taken as they come. The parser sees at most
  // the limit of a header at once, so framing (a chunk header, the trailer) that does not fit
  // in it is never parsed and is refused as a header that long would be.
  void parse_body() {
    while (!parser_->is_done() && buffer_.size() > 0) {
      error_code ec;
      const std::size_t used = put(ec, kHeaderLimit);
      buffer_.consume(used);
      if (ec == bhttp::error::need_more) break;
      if (ec) return on_body_error(ec);
      if (used == 0) break;
    }
    if (parser_->is_done()) return handle();
    if (buffer_.size() >= kHeaderLimit) return on_body_error(bhttp::error::header_limit);
    socket_.async_read_some(buffer_.prepare(beast::read_size(buffer_, 65536)),
                            NextStep{[self = shared_from_this()](error_code ec, std::size_t n) {
                              self->guarded([&] {
                                self->buffer_.commit(n);
                                if (ec == asio::error::eof) {
                                  error_code eof_ec;
                                  self->parser_->put_eof(eof_ec);
                                  return self->on_body_error(
                                      eof_ec ? eof_ec : error_code(bhttp::error::partial_message));
                                }
                                if (ec) return self->on_body_error(ec);
                                self->parse_body();
                              });
                            }});
  }

  void on_body_error(error_code ec) {
    if (ec == bhttp::error::body_limit) {
      keep_alive_ = false;
      return write(too_large(), false);
    }
    if (ec == asio::error::operation_aborted || closed_) return close_now();
    keep_alive_ = false;
    write(text_reply(400, "Failed to buffer the request body: " + ec.message()), false);
  }

  void handle() {
    HttpReply reply;
    try {
      reply = serve_route(*state_, match_, ctx_, parser_->get().body());
    } catch (const std::exception& e) {
      reply = text_reply(500, e.what());
    }
    write(std::move(reply), keep_alive_);
  }

  // A refusal made before the body was read: the connection closes after the reply unless the
  // request had no body to skip.
  void respond_early(HttpReply reply) {
    const bool body_pending = !parser_->is_done();
    write(std::move(reply), keep_alive_ && !body_pending);
  }

  // ---- Replies ----

  // Head and body go out in one gather write, tried at once; the rest, if any, waits for the
  // socket.
  void write(HttpReply reply, bool keep_alive) {
    replying_ = true;
    reply_ = std::move(reply);
    write_reply_head(reply_, keep_alive, head_);
    const std::array<asio::const_buffer, 2> parts = {
        asio::buffer(head_), head_request_ ? asio::const_buffer() : asio::buffer(reply_.body)};
    beast::buffers_suffix<std::array<asio::const_buffer, 2>> rest(parts);
    error_code ec;
    while (beast::buffer_bytes(rest) > 0) {
      const std::size_t n = socket_.write_some(rest, ec);
      if (ec) break;
      rest.consume(n);
    }
    if (!ec) return after_write(keep_alive);
    if (ec != asio::error::would_block && ec != asio::error::try_again) return close_now();
    set_deadline(kWriteTimeout);
    asio::async_write(socket_, rest,
                      [self = shared_from_this(), keep_alive](error_code failed, std::size_t) {
                        self->guarded([&] {
                          if (failed) return self->close_now();
                          self->after_write(keep_alive);
                        });
                      });
  }

  void after_write(bool keep_alive) {
    if (!keep_alive) return close_gracefully();
    replying_ = false;
    head_request_ = false;
    if (buffer_.size() > 0) {
      // A pipelined request is taken up as a new handler: answering each one from within the
      // last would nest as deep as the client sends requests.
      return asio::post(socket_.get_executor(), [self = shared_from_this()] {
        self->guarded([&] { self->wait_request(); });
      });
    }
    wait_request();
  }

  // Stops sending, then reads (and drops) what the client still sends for a short while, so that
  // an unread request body does not make the system reset the connection before the client has
  // read the reply.
  void close_gracefully() {
    error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    set_deadline(kLingerTimeout);
    drain();
  }

  void drain() {
    socket_.async_read_some(asio::buffer(drain_buf_),
                            [self = shared_from_this()](error_code ec, std::size_t) {
                              self->guarded([&] {
                                if (ec) return self->close_now();
                                self->drain();
                              });
                            });
  }

  void close_now() noexcept {
    if (closed_) return;
    closed_ = true;
    error_code ec;
    socket_.shutdown(tcp::socket::shutdown_both, ec);
    socket_.close(ec);
    try {
      timer_.cancel();
    } catch (...) {
      // The timer's handler then finds the session closed.
    }
  }

  tcp::socket socket_;
  asio::steady_timer timer_;
  std::chrono::steady_clock::time_point deadline_{}, timer_expiry_{};
  unsigned timer_generation_ = 0;
  bool timer_armed_ = false;
  // How far the header now arriving has been looked through for DEL, and whether its end has.
  std::size_t header_scanned_ = 0;
  bool header_end_seen_ = false;
  bool closed_ = false;
  bool replying_ = false;  // an answer has begun going out
  beast::flat_buffer buffer_;
  std::shared_ptr<const ServerState> state_;
  ConnectionSlot slot_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  std::optional<Endpoint> peer_;
  // Whether the peer's socket belongs to this program's user, as found when it was taken.
  bool same_user_ = false;
  RequestContext ctx_;
  RouteMatch match_;
  HttpReply reply_;
  std::string head_;
  bool keep_alive_ = false;
  bool head_request_ = false;
  std::array<char, 16 * 1024> drain_buf_{};
};

class Listener final : public HttpServer {
 public:
  Listener(std::shared_ptr<ConnectionAcceptor> acceptor, std::uint16_t port)
      : acceptor_(std::move(acceptor)), port_(port) {}

  std::uint16_t port() const override { return port_; }
  void stop() override { acceptor_->stop(); }

 private:
  std::shared_ptr<ConnectionAcceptor> acceptor_;
  std::uint16_t port_ = 0;
};

}  // namespace

std::string beast_reply_head(const HttpReply& reply, bool keep_alive) {
  bhttp::response<bhttp::string_body> res;
  res.version(11);
  res.result(reply.status);
  if (!reply.content_type.empty()) res.set(bhttp::field::content_type, reply.content_type);
  for (const auto& [name, value] : reply.headers) res.set(name, value);
  res.body() = reply.body;
  res.keep_alive(keep_alive);
  if (reply.status != 304) res.prepare_payload();
  bhttp::response_serializer<bhttp::string_body> sr(res);
  sr.split(true);
  std::string out;
  error_code ec;
  while (!sr.is_header_done() && !ec) {
    sr.next(ec, [&](error_code&, const auto& buffers) {
      for (const auto b : beast::buffers_range_ref(buffers)) {
        out.append(static_cast<const char*>(b.data()), b.size());
      }
      sr.consume(beast::buffer_bytes(buffers));
    });
  }
  return out;
}

void write_reply_head(const HttpReply& reply, bool keep_alive, std::string& out) {
  // Fields that the framing itself sets are left to the general serializer.
  for (const auto& field : reply.headers) {
    const std::string& name = field.first;
    if (iequals(name, "connection") || iequals(name, "content-length") ||
        iequals(name, "transfer-encoding")) {
      out = beast_reply_head(reply, keep_alive);
      return;
    }
  }
  // The fields in order; a later field replaces every earlier one of the same name.
  std::array<std::pair<std::string_view, std::string_view>, 8> fields;
  std::size_t count = 0;
  auto set = [&](std::string_view name, std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
      value.remove_prefix(1);
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!iequals(fields[i].first, name)) fields[kept++] = fields[i];
    }
    count = kept;
    fields[count++] = {name, value};
  };
  if (reply.headers.size() + 3 > fields.size()) {
    out = beast_reply_head(reply, keep_alive);
    return;
  }
  if (!reply.content_type.empty()) set("Content-Type", reply.content_type);
  for (const auto& [name, value] : reply.headers) set(name, value);
  if (!keep_alive) set("Connection", "close");
  char length[24];
  if (reply.status != 304) {
    const auto end = fmt::format_to(length, "{}", reply.body.size());
    set("Content-Length", std::string_view(length, static_cast<std::size_t>(end - length)));
  }
  const unsigned code = reply.status;
  const auto reason = bhttp::obsolete_reason(static_cast<bhttp::status>(code));
  out.clear();
  out += "HTTP/1.1 ";
  out += static_cast<char>('0' + code / 100 % 10);
  out += static_cast<char>('0' + code / 10 % 10);
  out += static_cast<char>('0' + code % 10);
  out += ' ';
  out.append(reason.data(), reason.size());
  out += "\r\n";
  for (std::size_t i = 0; i < count; ++i) {
    out += fields[i].first;
    out += ": ";
    out += fields[i].second;
    out += "\r\n";
  }
  out += "\r\n";
}

Result<std::shared_ptr<HttpServer>> start_http_server(std::uint16_t port, HttpServerDeps deps) {
  asio::io_context& io = deps.io ? *deps.io : commands::async_runtime();
  auto state = std::make_shared<ServerState>(ServerState{std::move(deps)});
  tcp::acceptor socket(io);
  error_code ec = listen_on_loopback(socket, port);
  const std::uint16_t bound = ec ? 0 : socket.local_endpoint(ec).port();
  if (ec) {
    const std::string text = os_error_text(ec.value());
    err_stream(state->deps) << fmt::format(
        "Vorn external interface failed to bind to port {}: {}\n", port, text);
    return make_error(text);
  }
  auto acceptor = std::make_shared<ConnectionAcceptor>(
      io, std::move(socket),
      [state](tcp::socket connection, ConnectionSlot slot) {
        std::make_shared<Session>(std::move(connection), state, std::move(slot))->start();
      },
      [state](const error_code& failed) {
        err_stream(state->deps) << fmt::format("Vorn external interface stopped: {}\n",
                                               os_error_text(failed.value()));
      },
      [state](const Endpoint& peer, const Endpoint& local) {
        const auto& lookup = state->deps.peer_user;
        return lookup ? lookup(peer, local) : socket_peer_user(peer, local);
      });
  // The acceptor keeps itself alive through its pending accept.
  acceptor->start();
  return std::shared_ptr<HttpServer>(std::make_shared<Listener>(std::move(acceptor), bound));
}

Result<std::shared_ptr<HttpServer>> start_external_interface(std::uint16_t port,
                                                             HttpServerDeps deps) {
  auto started = start_http_server(port, std::move(deps));
  startup::ExternalInterfaceStatus status;
  status.port = port;
  if (started) {
    status.state = "listening";
    status.port = (*started)->port();
  } else {
    status.state = "unavailable";
    status.error = started.message();
    startup::append_diag_line_str("http.bind_failed",
                                  fmt::format("port={} error={}", port, started.message()));
  }
  startup::store_external_interface_status(std::move(status));
  return started;
}

void serve_external_interface(std::shared_ptr<commands::AppHandle> app) {
  HttpServerDeps deps;
  deps.app = std::move(app);
  deps.settings = SettingsEnv::from_system();
  (void)start_external_interface(EXTERNAL_INTERFACE_PORT, std::move(deps));
}

}  // namespace vorn::http
