// The server task: the loopback listener and one HTTP/1.1 session per connection on the shared
// runtime. Each request goes guard, route match, parameter decoding, content type, size, body,
// and only then the handler (which authorises).
#include <chrono>
#include <iostream>
#include <limits>
#include <memory>

#include "app/commands/commands.h"
#include "app/http_server/http_server.h"
#include "app/http_server/internal.h"
#include "boost/asio/io_context.hpp"
#include "boost/asio/strand.hpp"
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

// A keep-alive connection may wait this long for its next request.
constexpr auto kIdleTimeout = std::chrono::seconds(60);
// Once a request has begun, its header must be complete within this time.
constexpr auto kHeaderTimeout = std::chrono::seconds(15);
constexpr auto kBodyTimeout = std::chrono::seconds(60);
constexpr auto kWriteTimeout = std::chrono::seconds(60);
// How long a closing connection still reads what the client sends, so that it sees the reply.
constexpr auto kLingerTimeout = std::chrono::seconds(2);
constexpr std::size_t kHeaderLimit = 64 * 1024;

std::ostream& err_stream(const HttpServerDeps& deps) { return deps.err ? *deps.err : std::cerr; }

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<const ServerState> state)
      : stream_(std::move(socket)), state_(std::move(state)) {}

  void start() {
    error_code ec;
    stream_.socket().set_option(tcp::no_delay(true), ec);
    auto peer = stream_.socket().remote_endpoint(ec);
    if (!ec) peer_ = peer;
    auto local = stream_.socket().local_endpoint(ec);
    if (!ec) local_ = local;
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->wait_request(); });
  }

 private:
  void wait_request() {
    if (buffer_.size() > 0) return read_header();
    stream_.expires_after(kIdleTimeout);
    stream_.async_read_some(buffer_.prepare(4096),
                            [self = shared_from_this()](error_code ec, std::size_t n) {
                              if (ec) return self->close_now();
                              self->buffer_.commit(n);
                              self->read_header();
                            });
  }

  void read_header() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    // The size is judged after the guard, the route and the content type.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    stream_.expires_after(kHeaderTimeout);
    bhttp::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](error_code ec, std::size_t) { self->on_header(ec); });
  }

  void on_header(error_code ec) {
    if (ec == bhttp::error::end_of_stream || ec == beast::error::timeout ||
        ec == asio::error::operation_aborted || ec == asio::error::connection_reset) {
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
    // Called only while this session handles the request.
    ctx_.peer_is_same_user = [this] { return peer_same_user(); };

    if (auto refused = guard_external_request(ctx_.headers)) return respond_early(*refused);
    const auto method = req.method_string();
    const auto target = req.target();
    match_ = match_route(std::string_view(method.data(), method.size()),
                         std::string_view(target.data(), target.size()));
    head_ = match_.head;
    if (match_.outcome != RouteMatch::Outcome::kMatched) {
      return respond_early(route_refusal(match_));
    }
    if (handler_takes_body(match_.handler)) {
      if (auto refused = check_json_content_type(ctx_.headers)) return respond_early(*refused);
    }
    // No route reads more than the limit, with or without a body of its own.
    if (const auto length = parser_->content_length(); length && *length > kMaxBodyBytes) {
      return respond_early(too_large());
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
      stream_.expires_after(kWriteTimeout);
      bhttp::async_write(stream_, *cont,
                         [self = shared_from_this(), cont](error_code ec, std::size_t) {
                           if (ec) return self->close_now();
                           self->read_rest();
                         });
      return;
    }
    read_rest();
  }

  void read_rest() {
    stream_.expires_after(kBodyTimeout);
    bhttp::async_read(
        stream_, buffer_, *parser_, [self = shared_from_this()](error_code ec, std::size_t) {
          if (ec == bhttp::error::body_limit) {
            self->keep_alive_ = false;
            return self->write(too_large(), false);
          }
          if (ec == beast::error::timeout || ec == asio::error::operation_aborted) {
            return self->close_now();
          }
          if (ec) {
            self->keep_alive_ = false;
            return self->write(
                text_reply(400, "Failed to buffer the request body: " + ec.message()), false);
          }
          self->handle();
        });
  }

  void handle() {
    HttpReply reply;
    try {
      reply = serve_route(*state_, match_, ctx_, parser_->get().body());
    } catch (const std::exception& e) {
      reply = text_reply(500, e.what());
    }
    write(reply, keep_alive_);
  }

  // A refusal made before the body was read: the connection closes after the reply unless the
  // request had no body to skip.
  void respond_early(const HttpReply& reply) {
    const bool body_pending = !parser_->is_done();
    write(reply, keep_alive_ && !body_pending);
  }

  void write(const HttpReply& reply, bool keep_alive) {
    auto res = std::make_shared<bhttp::response<bhttp::string_body>>();
    res->version(11);
    res->result(reply.status);
    if (!reply.content_type.empty()) res->set(bhttp::field::content_type, reply.content_type);
    for (const auto& [name, value] : reply.headers) res->set(name, value);
    res->body() = reply.body;
    res->keep_alive(keep_alive);
    if (reply.status != 304) res->prepare_payload();
    if (head_) res->body().clear();
    stream_.expires_after(kWriteTimeout);
    bhttp::async_write(stream_, *res,
                       [self = shared_from_this(), res, keep_alive](error_code ec, std::size_t) {
                         if (ec) return self->close_now();
                         if (!keep_alive) return self->close_gracefully();
                         self->head_ = false;
                         self->wait_request();
                       });
  }

  // Stops sending, then reads (and drops) what the client still sends for a short while, so that
  // an unread request body does not make the system reset the connection before the client has
  // read the reply.
  void close_gracefully() {
    error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.expires_after(kLingerTimeout);
    drain();
  }

  void drain() {
    stream_.async_read_some(asio::buffer(drain_buf_),
                            [self = shared_from_this()](error_code ec, std::size_t) {
                              if (ec) return self->close_now();
                              self->drain();
                            });
  }

  void close_now() {
    error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.socket().close(ec);
  }

  bool peer_same_user() {
    if (!same_user_) {
      same_user_ = false;
      if (peer_ && local_) {
        const auto& check = state_->deps.peer_owner_check;
        same_user_ =
            check ? check(*peer_, *local_) : socket_peer_belongs_to_current_user(*peer_, *local_);
      }
    }
    return *same_user_;
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::shared_ptr<const ServerState> state_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  std::optional<Endpoint> peer_, local_;
  std::optional<bool> same_user_;
  RequestContext ctx_;
  RouteMatch match_;
  bool keep_alive_ = false;
  bool head_ = false;
  std::array<char, 16 * 1024> drain_buf_{};
};

class Listener final : public HttpServer, public std::enable_shared_from_this<Listener> {
 public:
  Listener(asio::io_context& io, std::shared_ptr<const ServerState> state)
      : io_(io), acceptor_(asio::make_strand(io)), state_(std::move(state)) {}

  error_code bind(std::uint16_t port) {
    error_code ec;
    const tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), port);
    acceptor_.open(ep.protocol(), ec);
    if (ec) return ec;
    acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (ec) return ec;
    acceptor_.bind(ep, ec);
    if (ec) return ec;
    acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return ec;
    port_ = acceptor_.local_endpoint(ec).port();
    return ec;
  }

  void accept() {
    acceptor_.async_accept(asio::make_strand(io_),
                           [self = shared_from_this()](error_code ec, tcp::socket socket) {
                             self->on_accept(ec, std::move(socket));
                           });
  }

  std::uint16_t port() const override { return port_; }

  void stop() override {
    asio::post(acceptor_.get_executor(), [self = shared_from_this()] {
      self->stopped_ = true;
      error_code ec;
      self->acceptor_.close(ec);
    });
  }

 private:
  void on_accept(error_code ec, tcp::socket socket) {
    if (stopped_ || ec == asio::error::operation_aborted) return;
    if (ec) {
      // Running out of descriptors or a connection that went away before it was taken passes;
      // anything else ends the server.
      if (ec == asio::error::connection_aborted || ec == asio::error::no_descriptors ||
          ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
          ec.value() == ENFILE || ec == asio::error::connection_reset) {
        return accept();
      }
      err_stream(state_->deps) << fmt::format("Vorn external interface stopped: {}\n",
                                              os_error_text(ec.value()));
      return;
    }
    std::make_shared<Session>(std::move(socket), state_)->start();
    accept();
  }

  asio::io_context& io_;
  tcp::acceptor acceptor_;
  std::shared_ptr<const ServerState> state_;
  std::uint16_t port_ = 0;
  bool stopped_ = false;
};

}  // namespace

Result<std::shared_ptr<HttpServer>> start_http_server(std::uint16_t port, HttpServerDeps deps) {
  asio::io_context& io = deps.io ? *deps.io : commands::async_runtime();
  auto state = std::make_shared<ServerState>(ServerState{std::move(deps)});
  auto listener = std::make_shared<Listener>(io, state);
  if (const error_code ec = listener->bind(port)) {
    const std::string text = os_error_text(ec.value());
    err_stream(state->deps) << fmt::format(
        "Vorn external interface failed to bind to port {}: {}\n", port, text);
    return make_error(text);
  }
  listener->accept();
  return std::shared_ptr<HttpServer>(listener);
}

void serve_external_interface(std::shared_ptr<commands::AppHandle> app) {
  commands::spawn_task([app = std::move(app)]() mutable {
    HttpServerDeps deps;
    deps.app = std::move(app);
    deps.settings = SettingsEnv::from_system();
    // The listener keeps itself alive through its pending accept.
    (void)start_http_server(EXTERNAL_INTERFACE_PORT, std::move(deps));
  });
}

}  // namespace vorn::http
