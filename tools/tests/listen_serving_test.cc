// vorn-invoke --listen spoken to over loopback sockets: which files it hands out, the token, the
// page's policy, malformed requests and the connection limit.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/http_server/http_server.h"
#include "app/shell/page.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tests/support/vorn_test_support.h"

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using vorn::test_support::TempDir;

constexpr std::string_view kIndex =
    "<!doctype html><html><head><title>t</title><script>window.booted = 1;</script></head>"
    "<body><script src=\"/assets/app.js\"></script></body></html>";

struct Reply {
  // A header that is absent reads as empty text, so an empty policy means that none was sent.
  unsigned status = 0;
  std::string body;
  std::string policy;
};

// One vorn-invoke --listen serving a small page folder, stopped at the end.
class ListenServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The secret lies beside the page folder, with two links inside the folder that lead to it:
    // one straight to the file and one to the folder that holds it. A server that checked only the
    // text of a target would hand it out through either.
    const fs::path page = dir_.path() / "page";
    fs::create_directories(page / "assets");
    std::ofstream(page / "index.html") << kIndex;
    std::ofstream(page / "assets" / "app.js") << "window.app = 1;";
    std::ofstream(dir_.path() / "secret.txt") << "secret";
    fs::create_symlink(dir_.path() / "secret.txt", page / "assets" / "escape.txt");
    fs::create_directory_symlink(dir_.path(), page / "up");
    for (const char* sub : {"data", "home", "tmp"}) fs::create_directories(dir_.path() / sub);

    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    // The child must leave through execl or _exit; returning would run the rest of the test
    // program a second time. Port 0 asks the system for a free port, so the real one has to be
    // read from the line the program prints.
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      ::setenv("VORN_PAGE_DIR", page.c_str(), 1);
      ::setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
      ::setenv("HOME", (dir_.path() / "home").c_str(), 1);
      ::setenv("TMPDIR", (dir_.path() / "tmp").c_str(), 1);
      ::execl(VORN_INVOKE_PATH, VORN_INVOKE_PATH, "--listen", "0", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // Reads up to the first line break and waits as long as that takes. The parent has closed its
    // own writing end, so a child that dies early gives end of file here, and the assertion below
    // shows what was read.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    // url: http://127.0.0.1:PORT/#token=TOKEN
    const auto colon = line.find(':', line.find("127.0.0.1"));
    const auto slash = line.find('/', colon);
    const auto token = line.find("#token=");
    ASSERT_TRUE(colon != std::string::npos && slash != std::string::npos &&
                token != std::string::npos)
        << line;
    port_ = static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1, slash - colon - 1)));
    // 7 is the length of "#token=", and the token runs to the end of the line.
    token_ = line.substr(token + 7);
  }

  void TearDown() override {
    // TearDown also runs when SetUp failed, and then pid_ can still be -1; kill would take that as
    // every process it may signal. Waiting for the child makes sure it is gone before dir_ is
    // destroyed.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  std::unique_ptr<tcp::socket> connect() {
    auto socket = std::make_unique<tcp::socket>(io_);
    socket->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
    return socket;
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  // Adds only the empty line that ends the headers: each header in extra must bring its own line
  // break, and a body is appended by the caller.
  std::string request_text(const std::string& method, const std::string& target,
                           const std::string& extra = "") const {
    return method + " " + target + " HTTP/1.1\r\nHost: " + host() + "\r\n" + extra + "\r\n";
  }

  // Reads one whole response. The buffer is local, so bytes that arrived beyond that response are
  // lost, and a socket should have one request under way at a time. A failed read is recorded as a
  // test failure, but a Reply still comes back.
  static Reply read_reply(tcp::socket& socket) {
    beast::flat_buffer buffer;
    bhttp::response<bhttp::string_body> res;
    beast::error_code ec;
    bhttp::read(socket, buffer, res, ec);
    EXPECT_FALSE(ec) << ec.message();
    return {res.result_int(), res.body(), std::string(res["Content-Security-Policy"])};
  }

  // Each exchange has a connection of its own, closed on return, so one request cannot disturb the
  // next.
  Reply exchange(const std::string& text) {
    auto socket = connect();
    asio::write(*socket, asio::buffer(text));
    return read_reply(*socket);
  }

  Reply get(const std::string& target) { return exchange(request_text("GET", target)); }

  TempDir dir_{"vorn-listen"};
  asio::io_context io_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::string token_;
};

TEST_F(ListenServer, ServesOnlyFilesInsideThePageFolder) {
  EXPECT_EQ(get("/assets/app.js").body, "window.app = 1;");
  // Absolute paths behind extra slashes, parent steps, both links, a folder and a missing name all
  // get the same 404.
  for (const std::string& target : std::vector<std::string>{
           "//etc/passwd", "///etc/passwd", "/" + (dir_.path() / "secret.txt").string(),
           "/../secret.txt", "/assets/../../secret.txt", "/assets/escape.txt", "/up/secret.txt",
           "/assets/", "/nope.js"}) {
    Reply r = get(target);
    EXPECT_EQ(r.status, 404u) << target;
    // Several targets contain the word themselves, so this also fails if the error text quotes the
    // target.
    EXPECT_THAT(r.body, ::testing::Not(::testing::HasSubstr("secret"))) << target;
  }
}

TEST_F(ListenServer, EntryDocumentCarriesTheWindowsPolicy) {
  for (const std::string target : {"/", "/index.html"}) {
    Reply r = get(target);
    ASSERT_EQ(r.status, 200u);
    // The page is served after boot_document has worked on it, so the script hashes are computed
    // from the body received and not from kIndex.
    EXPECT_EQ(r.body, vorn::shell::boot_document(kIndex));
    EXPECT_EQ(r.policy,
              vorn::shell::content_security_policy(vorn::shell::inline_script_hashes(r.body)));
    EXPECT_THAT(r.policy, ::testing::HasSubstr("script-src 'self' 'sha256-"));
    EXPECT_THAT(r.policy,
                ::testing::Not(::testing::HasSubstr("script-src 'self' 'unsafe-inline'")));
  }
  EXPECT_EQ(get("/assets/app.js").policy, "");
}

TEST_F(ListenServer, EverythingButThePageNeedsTheToken) {
  const std::string body = R"({"after":0,"wait":false})";
  const std::string json =
      "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  EXPECT_EQ(exchange(request_text("POST", "/events", json) + body).status, 401u);
  EXPECT_EQ(
      exchange(request_text("POST", "/events", json + "X-Vorn-Token: wrong\r\n") + body).status,
      401u);
  // The token is looked at before the method: PUT gets 401 without it and 405 with it.
  EXPECT_EQ(exchange(request_text("PUT", "/index.html")).status, 401u);
  EXPECT_EQ(exchange(request_text("DELETE", "/events")).status, 401u);
  const std::string token = "X-Vorn-Token: " + token_ + "\r\n";
  EXPECT_EQ(exchange(request_text("PUT", "/index.html", token)).status, 405u);
  EXPECT_EQ(exchange(request_text("POST", "/events", json + token) + body).status, 200u);
}

TEST_F(ListenServer, MalformedRequestsAreAnsweredAndServingGoesOn) {
  const std::string chunked = "Transfer-Encoding: chunked\r\nConnection: close\r\n";
  // The body is one chunk of one byte, and the oversized field comes after the last chunk, as a
  // trailer. With its name and line break the second trailer is 65540 bytes long, only 4 more than
  // 65536.
  for (const std::string& trailer :
       std::vector<std::string>{"X-Long: " + std::string(70000, 'a') + "\r\n",
                                "X-Long: " + std::string(65530, 'a') + "\r\n"}) {
    Reply r = exchange(request_text("GET", "/", chunked) + "1\r\nx\r\n0\r\n" + trailer + "\r\n");
    EXPECT_EQ(r.status, 400u) << trailer.size();
    // A new connection after each bad request shows that the program is still serving.
    EXPECT_EQ(get("/assets/app.js").status, 200u);
  }
}

// True also when the other side has closed, since poll reports end of file as readable. A timeout
// gives false.
bool readable_within(tcp::socket& socket, int ms) {
  pollfd p{socket.native_handle(), POLLIN, 0};
  return ::poll(&p, 1, ms) == 1;
}

// Whether the server closed the connection within `ms` (what it sent first is read past).
bool closed_within(tcp::socket& socket, int ms) {
  // The time applies to each wait, not to the whole call, so a server that keeps sending can hold
  // it longer. A failing recv, such as on a reset connection, counts as closed.
  char buf[4096];
  for (;;) {
    if (!readable_within(socket, ms)) return false;
    if (::recv(socket.native_handle(), buf, sizeof buf, 0) <= 0) return true;
  }
}

TEST_F(ListenServer, ConnectionsBeyondTheLimitWaitForAPlace) {
  const std::string keep = request_text("GET", "/assets/app.js");
  // All at once, well within the time an idle connection is kept.
  std::vector<std::unique_ptr<tcp::socket>> open;
  for (std::size_t i = 0; i < vorn::http::kMaxConnections; ++i) open.push_back(connect());
  for (auto& socket : open) asio::write(*socket, asio::buffer(keep));
  // Every reply is read before the next connection is made. That proves that each of these
  // connections is being served, and HTTP/1.1 keeps them open afterwards.
  for (std::size_t i = 0; i < open.size(); ++i) {
    ASSERT_EQ(read_reply(*open[i]).status, 200u) << i;
  }
  // Connecting and writing succeed even with no place free, because the system completes the
  // connection before the server accepts it. Only the missing reply shows that it waits.
  auto waiting = connect();
  asio::write(*waiting, asio::buffer(keep));
  EXPECT_FALSE(readable_within(*waiting, 500));
  // Closing one connection frees the place that the waiting request, already sent, then gets.
  open.front()->close();
  ASSERT_TRUE(readable_within(*waiting, 10000));
  EXPECT_EQ(read_reply(*waiting).status, 200u);
}

TEST_F(ListenServer, ConnectionsThatSendNothingAreClosed) {
  // Three ways to be idle: nothing sent, a request cut off within its headers, and a connection
  // left open after a complete reply.
  auto silent = connect();
  auto partial = connect();
  asio::write(*partial, asio::buffer(std::string_view("GET /assets/app.js HTTP/1.1\r\nHo")));
  auto after_reply = connect();
  asio::write(*after_reply, asio::buffer(request_text("GET", "/assets/app.js")));
  EXPECT_EQ(read_reply(*after_reply).status, 200u);
  // An idle connection must get some time first; a server that closed at once would fail here.
  EXPECT_FALSE(closed_within(*silent, 1000));
  for (auto* socket : {silent.get(), partial.get(), after_reply.get()}) {
    EXPECT_TRUE(closed_within(*socket, 20000));
  }
  EXPECT_EQ(get("/assets/app.js").status, 200u);
}

}  // namespace
