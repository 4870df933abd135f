// The sign-in's redirect listener: bound to 127.0.0.1 on a port the system picks, it takes the
// first complete HTTP request within the time limit, answers it with the signed-in page and closes.
// Every connection is read at once (browsers open idle spare connections), none of them can end
// the process, and what is not an HTTP request is answered 400 while the wait goes on.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>

#include "app/remote/internal.h"

namespace vorn::remote {

namespace {

namespace bhttp = boost::beast::http;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kHeaderLimit = 16 * 1024;
constexpr std::size_t kBodyLimit = 16 * 1024;
// Connections read at the same time; a further one waits in the backlog.
constexpr std::size_t kMostConnections = 16;

constexpr std::string_view kSignedInPage =
    "<html><body><p>Signed in \xE2\x80\x94 you can close this tab and return to "
    "Vorn.</p></body></html>";

std::string os_text(int code) { return std::strerror(code); }

// Sends what it can within a short time; a failure is ignored (the browser just sees nothing).
void send_best_effort(int fd, std::string_view data) {
  const Clock::time_point until = Clock::now() + std::chrono::seconds(5);
  while (!data.empty() && Clock::now() < until) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, 100);
  }
}

std::string plain_answer(int status, std::string_view reason, std::string_view type,
                         std::string_view body) {
  std::string out = fmt::format("HTTP/1.1 {} {}\r\n", status, reason);
  if (!type.empty()) out += fmt::format("Content-Type: {}\r\n", type);
  out += fmt::format("Content-Length: {}\r\nConnection: close\r\n\r\n", body.size());
  out += body;
  return out;
}

// One accepted connection and the request read from it so far.
class Connection {
 public:
  explicit Connection(int fd) : fd_(fd) {
    parser_.header_limit(kHeaderLimit);
    parser_.body_limit(kBodyLimit);
    parser_.eager(true);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (fd_ >= 0) ::close(fd_);
  }

  int fd() const { return fd_; }

  enum class State { kReading, kDone, kBroken };

  // Reads what has arrived and feeds it to the parser. A request that cannot be parsed is
  // answered 400; a connection closed early is dropped.
  State on_readable() {
    char chunk[4096];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return State::kReading;
      return State::kBroken;
    }
    if (n == 0) {
      if (parser_.got_some()) refuse();
      return State::kBroken;
    }
    pending_.append(chunk, static_cast<std::size_t>(n));
    while (!pending_.empty() && !parser_.is_done()) {
      boost::system::error_code ec;
      std::size_t used = 0;
      try {
        used = parser_.put(boost::asio::buffer(pending_.data(), pending_.size()), ec);
      } catch (...) {
        ec = bhttp::error::header_limit;
      }
      pending_.erase(0, used);
      if (ec == bhttp::error::need_more) break;
      if (ec) {
        refuse();
        return State::kBroken;
      }
      if (used == 0) break;
    }
    if (pending_.size() > kHeaderLimit + kBodyLimit) {
      refuse();
      return State::kBroken;
    }
    return parser_.is_done() ? State::kDone : State::kReading;
  }

  std::string target() const {
    const auto t = parser_.get().target();
    return std::string(t.data(), t.size());
  }

  void answer(std::string_view text) { send_best_effort(fd_, text); }

 private:
  void refuse() { answer(plain_answer(400, "Bad Request", "", "")); }

  int fd_;
  bhttp::request_parser<bhttp::string_body> parser_;
  std::string pending_;
};

}  // namespace

Result<SignInListener> SignInListener::open() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return make_error(os_text(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    const int code = errno;
    ::close(fd);
    return make_error(os_text(code));
  }
  return SignInListener(fd, ntohs(addr.sin_port));
}

SignInListener::SignInListener(SignInListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}

SignInListener& SignInListener::operator=(SignInListener&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    port_ = other.port_;
  }
  return *this;
}

SignInListener::~SignInListener() { close(); }

void SignInListener::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {

Result<FormFields> wait_for_request(const SignInListener& listener,
                                    std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  std::deque<std::unique_ptr<Connection>> connections;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return make_error("Timed out waiting for sign-in to complete in the browser");
    std::vector<pollfd> fds;
    fds.push_back(pollfd{
        listener.fd(), static_cast<short>(connections.size() < kMostConnections ? POLLIN : 0), 0});
    for (const auto& c : connections) fds.push_back(pollfd{c->fd(), POLLIN, 0});
    const int ready =
        ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return make_error(os_text(errno));
    }
    if (fds[0].revents & (POLLERR | POLLNVAL)) return make_error("The sign-in listener failed");
    // Only the connections that were polled have an entry in `fds`; one accepted now waits for
    // the next round.
    const std::size_t polled = connections.size();
    if (fds[0].revents & POLLIN) {
      const int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) connections.push_back(std::make_unique<Connection>(fd));
    }
    for (std::size_t i = polled; i-- > 0;) {
      if (!(fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Connection& c = *connections[i];
      const Connection::State state = c.on_readable();
      if (state == Connection::State::kBroken) {
        connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      if (state != Connection::State::kDone) continue;
      // Only the query counts; the path is whatever the browser asked for.
      auto url = net::parse_absolute_url("http://localhost" + c.target());
      if (!url) {
        c.answer(plain_answer(500, "Internal Server Error", "", ""));
        return std::move(url).error();
      }
      c.answer(plain_answer(200, "OK", "text/html; charset=utf-8", kSignedInPage));
      return form_urldecode(url->query);
    }
  }
}

}  // namespace

Result<FormFields> wait_for_sign_in_redirect(SignInListener listener,
                                             std::chrono::milliseconds limit) {
  // Nothing a request does may end the program: what escapes the wait ends the sign-in only.
  try {
    return wait_for_request(listener, limit);
  } catch (const std::exception& e) {
    return make_error(fmt::format("The sign-in listener failed: {}", e.what()));
  }
}

std::optional<std::string> find_code_param(const FormFields& pairs) {
  for (const auto& [name, value] : pairs) {
    if (name == "code") return value;
  }
  return std::nullopt;
}

}  // namespace vorn::remote
