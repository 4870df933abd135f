// The external HTTP interface under load, with a throw-away application directory:
//   http_bench serve [--dir=LIB]      serves on the shared runtime until standard input ends
//                                     (bench/run_http.sh points wrk at it);
//   http_bench documents [--dir=LIB]  times GET /documents on the large library against
//                                     vorn_list_items in the same run;
//   http_bench peers                  times the look-up of a key-less caller's socket owner with
//                                     266, 4,461 and 9,811 TCP sockets open, against reading the
//                                     kernel's TCP table once (what each look-up cost before).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/documents/documents.h"
#include "app/http_server/http_server.h"
#include "app/platform/credential_store.h"
#include "app/settings/settings.h"
#include "bench/bench_timing.h"
#include "boost/asio/connect.hpp"
#include "boost/asio/io_context.hpp"
#include "boost/beast/core.hpp"
#include "boost/beast/http.hpp"

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using vorn::bench::median;
using vorn::bench::time_secs;

// The note comes out at exactly this size, 5,120 bytes, because note_text() trims and tops up its
// text to it.
constexpr int kNoteBytes = 5 * 1024;

// The same text as a note of the documents benchmark's library.
std::string note_text() {
  std::string text = "# Note 0\n\n";
  int line = 0;
  while (text.size() < kNoteBytes) {
    text += "Line " + std::to_string(line++) +
            " of note 0: some **markdown** text with a [link](https://example.com/0) and more "
            "words.\n";
  }
  // The loop stops at the first line that reaches kNoteBytes, so the text usually overshoots.
  // Cutting it to 5,119 bytes leaves room for the closing newline, which brings the note to 5,120
  // whatever the last line held.
  text.resize(kNoteBytes - 1);
  return text + "\n";
}

void write_plain(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// An application directory under `scratch` registering "note" (one 5 KB note) and, when given,
// "bench" (the large library).
vorn::SettingsEnv make_settings(const fs::path& scratch, const fs::path& large) {
  // Starts from an empty directory, so nothing left under the same name by an earlier run gets
  // registered or served. The caller must own `scratch`, since all of it goes.
  fs::remove_all(scratch);
  const fs::path app_dir = scratch / "appdir", small = scratch / "note-library";
  fs::create_directories(app_dir);
  fs::create_directories(small);
  write_plain(small / "Note.md", note_text());
  vorn::SettingsEnv env;
  env.paths.local_app_data = scratch / "local";
  env.credentials = std::make_shared<vorn::platform::MemoryCredentialStore>();
  std::vector<vorn::Library> libs(1);
  libs[0].id = "note";
  libs[0].name = "Note";
  libs[0].path = small.string();
  // An empty path means "no large library": serve() is given one when the directory is absent, and
  // then only "note" is registered.
  if (!large.empty()) {
    libs.emplace_back();
    libs[1].id = "bench";
    libs[1].name = "Bench";
    libs[1].path = large.string();
  }
  if (auto st = vorn::vorn_set_app_dir(app_dir.string(), env.paths); !st.ok()) {
    std::fprintf(stderr, "cannot set the application directory: %s\n", st.message().c_str());
    std::exit(1);
  }
  if (auto st = vorn::vorn_write_libraries(app_dir.string(), libs); !st.ok()) {
    std::fprintf(stderr, "cannot register the libraries: %s\n", st.message().c_str());
    std::exit(1);
  }
  return env;
}

// Asks for port 0 and leaves the choice to the system, so callers must read the real port from
// server->port(). Ends the process when the server cannot start, so the pointer returned is one
// from a successful start.
std::shared_ptr<vorn::http::HttpServer> start(vorn::SettingsEnv env) {
  vorn::http::HttpServerDeps deps;
  deps.settings = std::move(env);
  auto server = vorn::http::start_http_server(0, std::move(deps));
  if (!server) std::exit(1);
  return *server;
}

// One keep-alive connection issuing GETs; answers the body of each.
class Client {
 public:
  explicit Client(std::uint16_t port) : port_(port), socket_(io_) {
    socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  }
  std::string get(const std::string& target) {
    // The 11 stands for HTTP/1.1, where a connection stays open unless one side says otherwise.
    // That lets one Client send request after request without a Connection header.
    bhttp::request<bhttp::empty_body> req(bhttp::verb::get, target, 11);
    req.set(bhttp::field::host, "127.0.0.1:" + std::to_string(port_));
    bhttp::write(socket_, req);
    // A Beast parser reads a single message, so each call needs a new one, while the socket and
    // buffer_ carry over.
    bhttp::response_parser<bhttp::string_body> parser;
    // Beast's default limit for a response body is 8 MB, and a listing of a large library may pass
    // it, which would fail the read.
    parser.body_limit(256 * 1024 * 1024);
    bhttp::read(socket_, buffer_, parser);
    // Anything but 200 ends the run, so an error reply can't be timed as if it were a quick
    // listing.
    if (parser.get().result_int() != 200) {
      std::fprintf(stderr, "GET %s: %u %s\n", target.c_str(), parser.get().result_int(),
                   parser.get().body().c_str());
      std::exit(1);
    }
    return parser.release().body();
  }

 private:
  std::uint16_t port_;
  // Declared before socket_, which is built from it: members are constructed in this order and
  // destroyed in reverse, so the context outlives the socket.
  asio::io_context io_;
  tcp::socket socket_;
  // Kept between calls because a read may take in more bytes than the current reply needs;
  // whatever is left over belongs to the next one.
  beast::flat_buffer buffer_;
};

std::size_t list_once(const std::string& lib) {
  auto items = vorn::vorn_list_items(lib, false);
  if (!items) {
    std::fprintf(stderr, "vorn_list_items failed: %s\n", items.error().message.c_str());
    std::exit(1);
  }
  return items->size();
}

int serve(const fs::path& scratch, const fs::path& large) {
  auto server = start(make_settings(scratch, large));
  std::printf("port %u\n", server->port());
  // When standard output is a pipe it is fully buffered, and a script waiting for the port would
  // see nothing until the process ended.
  std::fflush(stdout);
  char buf[256];
  // Input is thrown away; only its end matters. read() gives 0 at end of file and -1 on an error,
  // and both end the loop and stop the server.
  while (::read(0, buf, sizeof buf) > 0) {
  }
  server->stop();
  return 0;
}

int documents(const fs::path& scratch, const fs::path& large, int reps) {
  // Looks for the marker file and not just the directory, and returns before any server or scratch
  // directory is made.
  if (!fs::exists(large / ".vorn" / "bench-complete")) {
    std::fprintf(stderr, "no library at %s: run bench/run_documents.sh first\n", large.c_str());
    return 1;
  }
  auto server = start(make_settings(scratch, large));
  Client client(server->port());
  // "bench" is the id that make_settings() gives the large library.
  const std::string target = "/libraries/bench/documents";
  // Warm the page cache and the allocator.
  const std::size_t count = list_once(large.string());
  const std::size_t bytes = client.get(target).size();
  std::printf("library: %s, items listed: %zu, reply: %.1f KB, repetitions: %d\n", large.c_str(),
              count, bytes / 1e3, reps);
  std::vector<double> ours, listing;
  // Both sides are timed in every repetition, so a slow spell of the machine weighs on both
  // medians and not on one alone.
  for (int r = 0; r < reps; ++r) {
    listing.push_back(time_secs([&] { list_once(large.string()); }));
    ours.push_back(time_secs([&] { client.get(target); }));
  }
  std::printf("\n%-44s %13s %13s %9s\n", "path (medians)", "ours", "list_items", "ratio");
  vorn::bench::print_row("GET /documents, keep-alive", median(ours), median(listing));
  std::printf("\ngoal: under 1.50x vorn_list_items\n");
  server->stop();
  return 0;
}

// Reads /proc/net/tcp whole, as the look-up did for every connection before it asked the kernel
// for the one socket.
std::size_t read_tcp_table() {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  // Counts the table's heading line too, so the result is one more than the sockets listed.
  std::size_t lines = 0;
  while (std::getline(in, line)) ++lines;
  return lines;
}

int peers(int reps) {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const tcp::endpoint at = acceptor.local_endpoint();
  // Keeps every socket open until the function returns. The sizes below build on one another, so
  // they must stay in ascending order, and the largest needs an open-file limit to match.
  std::vector<std::unique_ptr<tcp::socket>> held;
  std::printf("%-18s %14s %14s %9s\n", "sockets (medians)", "sock_diag", "read table", "ratio");
  for (const std::size_t sockets : {266u, 4461u, 9811u}) {
    // Each connection is two sockets in the table (which holds the machine's other sockets too).
    while (held.empty() || read_tcp_table() < sockets) {
      // With 12 lines in the table at the start, 127 pairs bring it to 266. The held.empty() test
      // makes at least one pair even on a machine already past the first size, because held.back()
      // below needs an element.
      auto client = std::make_unique<tcp::socket>(io);
      // The kernel completes the connection into the acceptor's backlog, so connect() returns
      // before accept() is called and one thread can play both ends.
      client->connect(at);
      held.push_back(std::move(client));
      held.push_back(std::make_unique<tcp::socket>(acceptor.accept()));
    }
    // The last element is an accepted socket, as each pair is pushed client first. Its remote
    // endpoint is therefore the client whose owner is looked up.
    const tcp::socket& served = *held.back();
    const auto peer = served.remote_endpoint();
    const auto local = served.local_endpoint();
    std::vector<double> ours, table;
    for (int r = 0; r < reps; ++r) {
      ours.push_back(time_secs([&] {
        // This process owns both ends, so the answer must be its own user id; any other answer
        // ends the run.
        if (vorn::http::socket_peer_user(peer, local) != ::geteuid()) std::exit(1);
      }));
      table.push_back(time_secs([&] { read_tcp_table(); }));
    }
    const double a = median(ours), b = median(table);
    // Prints the table's actual length, which can differ from the size aimed at.
    std::printf("%-18zu %11.1f us %11.1f us %8.3fx\n", read_tcp_table(), a * 1e6, b * 1e6, a / b);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const fs::path large = vorn::bench::string_arg(
      argc, argv, "dir", (fs::temp_directory_path() / "vorn-bench-library").string());
  // The process id in the name keeps runs at the same time out of each other's directories.
  const fs::path scratch =
      fs::temp_directory_path() / ("vorn-http-bench-" + std::to_string(getpid()));
  // Stays 2 when no mode matches, so a usage error can be told from a failed run, which gives 1.
  int rc = 2;
  if (mode == "serve") {
    rc = serve(scratch, fs::exists(large) ? large : fs::path());
  } else if (mode == "documents") {
    rc = documents(scratch, large, vorn::bench::reps_arg(argc, argv, 9));
  } else if (mode == "peers") {
    rc = peers(vorn::bench::reps_arg(argc, argv, 101));
  } else {
    std::fprintf(stderr, "usage: http_bench serve|documents|peers [--dir=LIB] [--reps=N]\n");
  }
  // Runs after the chosen mode has returned, when its server is already stopped. For peers, which
  // makes no such directory, it does nothing.
  fs::remove_all(scratch);
  return rc;
}
