// The sign-in's redirect listener: bound to 127.0.0.1 on a port the system picks, it waits for
// the redirect that carries this sign-in's state, answers it with the signed-in page and closes.
// Any local process can reach the port: a request with another state (or none) is answered 400
// and the wait goes on, so nobody but the browser of this sign-in can end it. Every connection
// is read at once (browsers open idle spare connections); one that has not sent a whole request
// within 5 s is closed, so that idle connections cannot hold every place; none of them can end
// the process.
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
// Connections read at the same time; a further one waits in the backlog.
constexpr std::size_t kMostConnections = 16;
// How long a connection may take to send its whole request.
constexpr auto kRequestTime = std::chrono::seconds(5);

constexpr std::string_view kSignedInPage =
    "<html><body><p>Signed in \xE2\x80\x94 you can close this tab and return to "
    "Vorn.</p></body></html>";
constexpr std::string_view kOtherSignIn =
    "This address does not belong to the sign-in that Vorn is waiting for.";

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
  Connection(int fd, Clock::time_point deadline) : fd_(fd), deadline_(deadline) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (fd_ >= 0) ::close(fd_);
  }

  int fd() const { return fd_; }
  Clock::time_point deadline() const { return deadline_; }

  // Reads what has arrived and hands it to the reader. A request that cannot be parsed is
  // answered 400; a connection closed early is dropped.
  RedirectRequestReader::Progress on_readable() {
    char chunk[4096];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        return RedirectRequestReader::Progress::kMore;
      }
      return RedirectRequestReader::Progress::kRefused;
    }
    const auto progress =
        n == 0 ? reader_.end() : reader_.take(std::string_view(chunk, static_cast<size_t>(n)));
    if (progress == RedirectRequestReader::Progress::kRefused && reader_.answer_refusal()) {
      refuse();
    }
    return progress;
  }

  const RedirectRequestReader& reader() const { return reader_; }
  void answer(std::string_view text) { send_best_effort(fd_, text); }
  void refuse(std::string_view text = "") {
    answer(plain_answer(400, "Bad Request", text.empty() ? "" : "text/plain; charset=utf-8", text));
  }

 private:
  int fd_;
  Clock::time_point deadline_;
  RedirectRequestReader reader_;
};

}  // namespace

struct RedirectRequestReader::Parser : bhttp::request_parser<bhttp::string_body> {};

RedirectRequestReader::RedirectRequestReader() : parser_(std::make_unique<Parser>()) {
  parser_->header_limit(kHeaderLimit);
}

RedirectRequestReader::~RedirectRequestReader() = default;
RedirectRequestReader::RedirectRequestReader(RedirectRequestReader&&) noexcept = default;

RedirectRequestReader::Progress RedirectRequestReader::take(std::string_view bytes) {
  if (progress_ != Progress::kMore) return progress_;
  pending_.append(bytes);
  got_some_ = got_some_ || !bytes.empty();
  while (!pending_.empty() && !parser_->is_header_done()) {
    boost::system::error_code ec;
    std::size_t used = 0;
    try {
      used = parser_->put(boost::asio::buffer(pending_.data(), pending_.size()), ec);
    } catch (...) {
      // A field too large for the parser's storage is refused as its limits refuse one.
      ec = bhttp::error::header_limit;
    }
    pending_.erase(0, used);
    if (ec == bhttp::error::need_more) break;
    if (ec) return progress_ = Progress::kRefused;
    if (used == 0) break;
  }
  if (parser_->is_header_done()) {
    const auto t = parser_->get().target();
    target_.assign(t.data(), t.size());
    return progress_ = Progress::kComplete;
  }
  if (pending_.size() > kHeaderLimit) return progress_ = Progress::kRefused;
  return progress_;
}

RedirectRequestReader::Progress RedirectRequestReader::end() {
  if (progress_ != Progress::kMore) return progress_;
  ended_quietly_ = !got_some_;
  return progress_ = Progress::kRefused;
}

std::optional<FormFields> redirect_pairs_for_state(std::string_view target,
                                                   std::string_view state) {
  auto url = net::parse_absolute_url("http://localhost" + std::string(target));
  if (!url) return std::nullopt;
  FormFields pairs = form_urldecode(url->query);
  for (const auto& [name, value] : pairs) {
    if (name != "state") continue;
    // Compared in full whatever the first difference, so that the time taken tells nothing.
    if (value.size() != state.size()) return std::nullopt;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < state.size(); ++i) {
      diff |= static_cast<unsigned char>(value[i] ^ state[i]);
    }
    if (diff != 0) return std::nullopt;
    return pairs;
  }
  return std::nullopt;
}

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

Result<FormFields> wait_for_request(const SignInListener& listener, std::string_view state,
                                    std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  std::deque<std::unique_ptr<Connection>> connections;
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      return make_error("Timed out waiting for sign-in to complete in the browser");
    }
    // A connection that did not send its request in time gives its place up.
    std::erase_if(connections, [&](const auto& c) { return c->deadline() <= now; });
    Clock::time_point wake = std::min(deadline, now + std::chrono::seconds(1));
    for (const auto& c : connections) wake = std::min(wake, c->deadline());
    std::vector<pollfd> fds;
    fds.push_back(pollfd{
        listener.fd(), static_cast<short>(connections.size() < kMostConnections ? POLLIN : 0), 0});
    for (const auto& c : connections) fds.push_back(pollfd{c->fd(), POLLIN, 0});
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
    const int ready =
        ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait, 0)));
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
      if (fd >= 0)
        connections.push_back(std::make_unique<Connection>(fd, Clock::now() + kRequestTime));
    }
    for (std::size_t i = polled; i-- > 0;) {
      if (!(fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Connection& c = *connections[i];
      const auto progress = c.on_readable();
      if (progress == RedirectRequestReader::Progress::kMore) continue;
      if (progress == RedirectRequestReader::Progress::kComplete) {
        // Only the query counts; the path is whatever the browser asked for.
        if (auto pairs = redirect_pairs_for_state(c.reader().target(), state)) {
          c.answer(plain_answer(200, "OK", "text/html; charset=utf-8", kSignedInPage));
          return std::move(*pairs);
        }
        c.refuse(kOtherSignIn);
      }
      connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

}  // namespace

Result<FormFields> wait_for_sign_in_redirect(SignInListener listener, std::string_view state,
                                             std::chrono::milliseconds limit) {
  // Nothing a request does may end the program: what escapes the wait ends the sign-in only.
  try {
    return wait_for_request(listener, state, limit);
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
