// Taking connections off a listening socket: at most kMaxConnections at a time, and without
// spinning when the process runs out of descriptors.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>

#include "app/http_server/http_server.h"
#include "boost/asio/bind_executor.hpp"
#include "boost/asio/dispatch.hpp"
#include "boost/asio/io_context.hpp"
#include "boost/asio/post.hpp"
#include "boost/asio/steady_timer.hpp"
#include "boost/asio/strand.hpp"

namespace vorn::http {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto kFirstPause = std::chrono::milliseconds(10);
constexpr auto kLongestPause = std::chrono::seconds(1);

bool out_of_descriptors(const error_code& ec) {
  return ec == asio::error::no_descriptors || ec.value() == ENFILE ||
         ec == asio::error::no_buffer_space || ec == asio::error::no_memory;
}

// A connection that went away before it was taken, or one the system refused to hand over.
bool connection_gone(const error_code& ec) {
  return ec == asio::error::connection_aborted || ec == asio::error::connection_reset ||
         ec.value() == EPROTO || ec.value() == EPERM;
}

int open_reserve() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

}  // namespace

error_code listen_on_loopback(tcp::acceptor& acceptor, std::uint16_t port) {
  error_code ec;
  const tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), port);
  acceptor.open(ep.protocol(), ec);
  if (ec) return ec;
  acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (ec) return ec;
  acceptor.bind(ep, ec);
  if (ec) return ec;
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  return ec;
}

struct ConnectionAcceptor::State {
  State(asio::io_context& io, tcp::acceptor acceptor)
      : io(io), strand(asio::make_strand(io)), acceptor(std::move(acceptor)), timer(strand) {}

  asio::io_context& io;
  asio::strand<asio::io_context::executor_type> strand;
  tcp::acceptor acceptor;
  asio::steady_timer timer;
  OnConnection on_connection;
  OnFailure on_failure;
  PeerUserLookup peer_user;
  std::uint32_t own_user = ::geteuid();
  // The connections of each user other than the program's own; none for a peer not told apart.
  std::mutex users_mu;
  std::map<std::optional<std::uint32_t>, std::size_t> per_user;
  // Touched on the strand only, but for `open`, which connections give back from anywhere.
  std::atomic<std::size_t> open{0};
  bool paused = false;  // at the limit: the next accept waits for a slot
  bool stopped = false;
  std::chrono::milliseconds pause{0};
  int reserve = -1;
};

ConnectionSlot& ConnectionSlot::operator=(ConnectionSlot&& other) noexcept {
  if (this != &other) {
    if (owner_) owner_->release(counted_, peer_user_);
    owner_ = std::move(other.owner_);
    counted_ = other.counted_;
    peer_user_ = other.peer_user_;
  }
  return *this;
}

ConnectionSlot::~ConnectionSlot() {
  if (owner_) owner_->release(counted_, peer_user_);
}

ConnectionAcceptor::ConnectionAcceptor(asio::io_context& io, tcp::acceptor acceptor,
                                       OnConnection on_connection, OnFailure on_failure,
                                       PeerUserLookup peer_user)
    : state_(std::make_unique<State>(io, std::move(acceptor))) {
  state_->on_connection = std::move(on_connection);
  state_->on_failure = std::move(on_failure);
  state_->peer_user = std::move(peer_user);
  state_->reserve = open_reserve();
  // Shedding a waiting connection must not block when another process took it first.
  error_code ec;
  state_->acceptor.non_blocking(true, ec);
}

ConnectionAcceptor::~ConnectionAcceptor() {
  if (state_->reserve >= 0) ::close(state_->reserve);
}

void ConnectionAcceptor::start() {
  asio::dispatch(state_->strand, [self = shared_from_this()] { self->accept(); });
}

void ConnectionAcceptor::stop() {
  asio::post(state_->strand, [self = shared_from_this()] {
    State& s = *self->state_;
    s.stopped = true;
    error_code ec;
    s.acceptor.close(ec);
    s.timer.cancel();
  });
}

void ConnectionAcceptor::accept() {
  State& s = *state_;
  if (s.stopped) return;
  if (s.open.load() >= kMaxConnections) {
    s.paused = true;
    return;
  }
  s.acceptor.async_accept(
      asio::make_strand(s.io),
      asio::bind_executor(s.strand, [self = shared_from_this()](error_code ec, tcp::socket socket) {
        self->on_accept(ec, std::move(socket));
      }));
}

void ConnectionAcceptor::on_accept(const error_code& ec, tcp::socket socket) {
  State& s = *state_;
  if (s.stopped || ec == asio::error::operation_aborted) return;
  if (ec) {
    if (connection_gone(ec)) return accept();
    if (out_of_descriptors(ec)) {
      shed_waiting_connection();
      return back_off();
    }
    s.stopped = true;
    if (s.on_failure) s.on_failure(ec);
    return;
  }
  s.pause = std::chrono::milliseconds(0);
  std::optional<std::uint32_t> user;
  bool counted = false;
  if (s.peer_user) {
    error_code peer_ec, local_ec;
    const auto peer = socket.remote_endpoint(peer_ec);
    const auto local = socket.local_endpoint(local_ec);
    // A peer gone already is dropped like one the system refused to hand over.
    if (peer_ec || local_ec) return accept();
    user = s.peer_user(peer, local);
    if (user != s.own_user) {
      std::lock_guard lock(s.users_mu);
      std::size_t& held = s.per_user[user];
      if (held >= kMaxConnectionsPerPeerUser) {
        error_code ignored;
        socket.close(ignored);
        return accept();
      }
      ++held;
      counted = true;
    }
  }
  ++s.open;
  ConnectionSlot slot(shared_from_this(), counted, user);
  try {
    s.on_connection(std::move(socket), std::move(slot));
  } catch (...) {
    // The connection is dropped (its socket and slot went with the call); the next one is
    // taken all the same.
  }
  accept();
}

void ConnectionAcceptor::shed_waiting_connection() {
  State& s = *state_;
  if (s.reserve >= 0) {
    ::close(s.reserve);
    s.reserve = -1;
  }
  const int fd = ::accept4(s.acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) ::close(fd);
  s.reserve = open_reserve();
}

void ConnectionAcceptor::back_off() {
  State& s = *state_;
  s.pause = std::min<std::chrono::milliseconds>(kLongestPause,
                                                s.pause.count() == 0 ? kFirstPause : s.pause * 2);
  s.timer.expires_after(s.pause);
  s.timer.async_wait([self = shared_from_this()](error_code ec) {
    if (!ec) self->accept();
  });
}

void ConnectionAcceptor::release(bool counted, std::optional<std::uint32_t> peer_user) {
  // The slot may be given up on any thread, and as the last owner of the acceptor.
  if (counted) {
    std::lock_guard lock(state_->users_mu);
    auto it = state_->per_user.find(peer_user);
    if (it != state_->per_user.end() && --it->second == 0) state_->per_user.erase(it);
  }
  if (state_->open.fetch_sub(1) != kMaxConnections) return;
  asio::post(state_->strand, [self = shared_from_this()] {
    State& s = *self->state_;
    if (!s.paused || s.stopped) return;
    s.paused = false;
    self->accept();
  });
}

}  // namespace vorn::http
