// The HTTP interface against other local users' clients: connections that never send a whole
// request, more connections than their share, and bodies sent before any authorisation.
#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "app/http_server/tests/server_fixture.h"

namespace vorn::http {
namespace {

using namespace testing;
using Clock = std::chrono::steady_clock;

// Peers that bind this source address count as another user of the machine.
constexpr const char* kOtherUsersAddress = "127.0.0.2";
constexpr std::uint32_t kOtherUser = 4242;

std::optional<std::uint32_t> test_users(const Endpoint& peer, const Endpoint&) {
  if (peer.address() == asio::ip::make_address(kOtherUsersAddress)) return kOtherUser;
  return ::geteuid();
}

class HostileClients : public HttpServerTest {
 protected:
  std::unique_ptr<tcp::socket> connect(const char* from = nullptr) {
    auto socket = std::make_unique<tcp::socket>(client_io_);
    if (from) {
      socket->open(tcp::v4());
      socket->bind(tcp::endpoint(asio::ip::make_address(from), 0));
    }
    socket->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
    return socket;
  }

  // Whether the server closed the connection within `ms` (what it sent first is read past).
  static bool closed_within(tcp::socket& socket, int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    char buf[4096];
    while (Clock::now() < until) {
      pollfd p{socket.native_handle(), POLLIN, 0};
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0))) != 1) return false;
      const ssize_t n = ::recv(socket.native_handle(), buf, sizeof buf, 0);
      if (n <= 0) return true;
    }
    return false;
  }

  static bool readable_within(tcp::socket& socket, int ms) {
    pollfd p{socket.native_handle(), POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
  }

  static Reply read_reply(tcp::socket& socket) {
    beast::flat_buffer buffer;
    bhttp::response<bhttp::string_body> res;
    beast::error_code ec;
    bhttp::read(socket, buffer, res, ec);
    return Reply{res.result_int(), res.body(), {}};
  }

  std::string get(const std::string& target) const {
    return "GET " + target + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
  }

  asio::io_context client_io_;
};

TEST_F(HostileClients, AConnectionWithoutAWholeRequestHeadIsClosedInTime) {
  start(test_users, std::chrono::seconds(1));
  auto idle = connect();
  auto trickling = connect();
  auto after_reply = connect();
  asio::write(*after_reply, asio::buffer(get("/openapi.yaml")));
  EXPECT_EQ(read_reply(*after_reply).status, 200u);
  // One byte of a head every 200 ms never completes it in time.
  const std::string head = get("/openapi.yaml");
  bool trickle_closed = false;
  for (std::size_t i = 0; i < head.size() - 1 && !trickle_closed; ++i) {
    asio::write(*trickling, asio::buffer(head.data() + i, 1));
    trickle_closed = closed_within(*trickling, 200);
  }
  EXPECT_TRUE(trickle_closed || closed_within(*trickling, 20000));
  EXPECT_TRUE(closed_within(*idle, 20000));
  EXPECT_TRUE(closed_within(*after_reply, 20000));
  // A client that speaks is served all the while.
  EXPECT_EQ(request("GET", "/openapi.yaml").status, 200u);
}

TEST_F(HostileClients, AnotherUserHoldsAtMostHalfThePlaces) {
  start(test_users);
  std::vector<std::unique_ptr<tcp::socket>> theirs;
  for (int i = 0; i < 300; ++i) theirs.push_back(connect(kOtherUsersAddress));
  // The first half of the places are theirs; every further connection is closed at once.
  for (std::size_t i = kMaxConnectionsPerPeerUser; i < theirs.size(); ++i) {
    EXPECT_TRUE(closed_within(*theirs[i], 10000)) << i;
  }
  for (std::size_t i = 0; i < kMaxConnectionsPerPeerUser; ++i) {
    EXPECT_FALSE(closed_within(*theirs[i], 0)) << i;
  }
  // The user's own clients are answered meanwhile, many at once.
  std::vector<std::unique_ptr<tcp::socket>> mine;
  for (std::size_t i = 0; i < kMaxConnectionsPerPeerUser; ++i) {
    mine.push_back(connect());
    asio::write(*mine.back(), asio::buffer(get("/libraries/lib1")));
  }
  for (auto& socket : mine) {
    ASSERT_TRUE(readable_within(*socket, 10000));
    EXPECT_EQ(read_reply(*socket).status, 200u);
  }
  // A place given up can be taken again.
  theirs.front()->close();
  std::unique_ptr<tcp::socket> again;
  for (int attempt = 0; attempt < 100; ++attempt) {
    again = connect(kOtherUsersAddress);
    if (!closed_within(*again, 50)) break;
  }
  asio::write(*again, asio::buffer(get("/openapi.yaml")));
  EXPECT_EQ(read_reply(*again).status, 200u);
}

TEST_F(HostileClients, AnotherUsersBodyIsReadOnlyForAGrantedKey) {
  write_text(library_ / ".vorn" / "participants.json",
             R"({"version":1,"participants":[{"id":"p1","name":"Pat","email":"p@x"}]})");
  auto key = vorn_grant_remote_access(app_dir_.string(), "lib1", "p1", env_);
  ASSERT_TRUE(key.ok()) << key.message();
  start(test_users);
  const std::string body = R"({"rowId":"a"})";
  auto head = [&](const std::string& auth) {
    std::string text =
        "POST /libraries/lib1/documents/T.table.json/rows HTTP/1.1\r\nHost: " + host() +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n";
    if (!auth.empty()) text += "Authorization: " + auth + "\r\n";
    return text + "\r\n";
  };
  struct Case {
    const char* from;
    std::string auth;
    unsigned status;  // 0: the body is waited for, then filed
    std::string text;
  };
  const std::vector<Case> cases = {
      {kOtherUsersAddress, "", 401, "Missing Authorization: Bearer <accessKey> header"},
      {kOtherUsersAddress, "Bearer nope", 403, "Not authorized for this library"},
      {kOtherUsersAddress, "Bearer " + *key, 0, ""},
      {nullptr, "", 0, ""},
  };
  for (const Case& c : cases) {
    auto socket = connect(c.from);
    asio::write(*socket, asio::buffer(head(c.auth)));
    if (c.status != 0) {
      // Answered without the body, which is never sent.
      ASSERT_TRUE(readable_within(*socket, 10000)) << c.auth;
      const Reply r = read_reply(*socket);
      EXPECT_EQ(r.status, c.status) << c.auth;
      EXPECT_EQ(r.body, c.text) << c.auth;
      EXPECT_TRUE(closed_within(*socket, 10000)) << c.auth;
      continue;
    }
    EXPECT_FALSE(readable_within(*socket, 300)) << c.auth;
    asio::write(*socket, asio::buffer(body));
    EXPECT_EQ(read_reply(*socket).status, 202u) << c.auth;
  }
  // A route that needs no authorisation answers another user without reading a body either.
  auto socket = connect(kOtherUsersAddress);
  asio::write(*socket, asio::buffer("GET /openapi.yaml HTTP/1.1\r\nHost: " + host() +
                                    "\r\nContent-Length: 100\r\n\r\n"));
  ASSERT_TRUE(readable_within(*socket, 10000));
  EXPECT_EQ(read_reply(*socket).status, 200u);
}

// ---- The owner of a peer socket ----

TEST(PeerUser, TheOnePeerSocketIsFound) {
  asio::io_context io;
  struct Case {
    std::string listen_on;
    std::string connect_to;
    asio::ip::tcp client_family;
  };
  // A dual-stack client speaks IPv4 from an IPv6 socket.
  const std::vector<Case> cases = {
      {"127.0.0.1", "127.0.0.1", tcp::v4()},
      {"::1", "::1", tcp::v6()},
      {"127.0.0.1", "::ffff:127.0.0.1", tcp::v6()},
  };
  for (const Case& c : cases) {
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address(c.listen_on), 0));
    tcp::socket client(io, c.client_family);
    client.connect(
        tcp::endpoint(asio::ip::make_address(c.connect_to), acceptor.local_endpoint().port()));
    tcp::socket served = acceptor.accept();
    EXPECT_EQ(socket_peer_user(served.remote_endpoint(), served.local_endpoint()), ::geteuid())
        << c.connect_to;
    const Endpoint gone(served.remote_endpoint().address(), 1);
    EXPECT_EQ(socket_peer_user(gone, served.local_endpoint()), std::nullopt) << c.connect_to;
  }
}

// A process of its own that becomes another user and asks the interface as that user; runs
// only as root, who may become another user.
class AnotherRealUser : public HttpServerTest {};

TEST_F(AnotherRealUser, IsRefusedWithoutAKeyAndKeepsToItsShare) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can act as another user";
  const std::string ask = "GET /libraries/lib1 HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only system calls from here on: the parent's other threads are gone in this process.
    ::close(report[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port_);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int held[kMaxConnectionsPerPeerUser + 8];
    unsigned char kept = 0;
    for (int& fd : held) {
      fd = ::socket(AF_INET, SOCK_STREAM, 0);
      if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::_exit(3);
      }
    }
    // The first of them asks; the answer goes to the parent as it came.
    if (::send(held[0], ask.data(), ask.size(), MSG_NOSIGNAL) < 0) ::_exit(4);
    char answer[512];
    ssize_t n = ::recv(held[0], answer, sizeof answer, 0);
    if (n > 0) ::write(report[1], answer, static_cast<size_t>(n));
    // Then how many the server kept: those past the share are closed, which shows as their end.
    for (std::size_t i = 0; i < sizeof held / sizeof held[0]; ++i) {
      pollfd p{held[i], POLLIN, 0};
      char byte;
      const int wait_ms = i < kMaxConnectionsPerPeerUser ? 0 : 10000;
      if (::poll(&p, 1, wait_ms) == 1 && ::recv(held[i], &byte, 1, MSG_DONTWAIT) == 0) continue;
      ++kept;
    }
    ::write(report[1], "\n#", 2);
    ::write(report[1], &kept, 1);
    ::_exit(0);
  }
  ::close(report[1]);
  std::string got;
  char buf[512];
  for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) got.append(buf, n);
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_THAT(got, ::testing::StartsWith("HTTP/1.1 401 Unauthorized\r\n"));
  EXPECT_THAT(got, ::testing::HasSubstr("Missing Authorization: Bearer <accessKey> header"));
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(got.back()), kMaxConnectionsPerPeerUser);
  // This process is the user itself.
  EXPECT_EQ(request("GET", "/libraries/lib1").status, 200u);
}

}  // namespace
}  // namespace vorn::http
