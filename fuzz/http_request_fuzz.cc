// The HTTP interface's request reader: each input is what one client sends on one connection
// to the real listener on a loopback port, so header and body framing (chunked bodies and their
// trailers), the size limits, the guard, routing, body decoding and the routes of a small library
// run as for any client. The client sends, half-closes and reads until the server closes; an
// exception that leaves a session ends the run as it would end the program.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/http_server/http_server.h"
#include "app/platform/credential_store.h"
#include "app/settings/settings.h"
#include "boost/asio/io_context.hpp"
#include "boost/asio/ip/tcp.hpp"
#include "boost/asio/write.hpp"
#include "core/records.h"
#include "fuzz/support.h"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using boost::system::error_code;

void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The library "lib1": a note and a list with one row. Writes through the interface are filed
// for review inside it; the harness lays it out anew whenever an input changed it, so that every
// input meets the same library.
class LibraryFolder {
 public:
  explicit LibraryFolder(fs::path root) : root_(std::move(root)) { lay_out(); }
  const fs::path& root() const { return root_; }

  void restore_if_changed() {
    if (listing() != original_) {
      std::error_code ec;
      fs::remove_all(root_, ec);
      lay_out();
    }
  }

 private:
  void lay_out() {
    write_text(root_ / "Plan.md", "# Plan\n\nFirst steps.\n");
    vorn::DocumentPayload list;
    list.markdown = "# Tasks\n";
    list.rows = {vorn::Json{{"id", "r1"}, {"title", "One"}, {"done", false}}};
    write_text(root_ / "Tasks.table.json", vorn::serialize_list_table(list));
    original_ = listing();
  }

  // Every path below the library with its size and modification time.
  std::vector<std::string> listing() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code stat_ec;
      const auto size = it->is_regular_file(stat_ec) ? it->file_size(stat_ec) : 0;
      const auto time = it->last_write_time(stat_ec).time_since_epoch().count();
      out.push_back(it->path().string() + "|" + std::to_string(size) + "|" + std::to_string(time));
    }
    return out;
  }

  fs::path root_;
  std::vector<std::string> original_;
};

// Drops what is written to it: the server's own failure lines.
class NullStream : public std::ostream {
 public:
  NullStream() : std::ostream(nullptr) {}
};

struct Harness {
  asio::io_context io;
  NullStream err;
  std::unique_ptr<LibraryFolder> library;
  std::shared_ptr<vorn::http::HttpServer> server;
  tcp::endpoint endpoint;

  Harness() {
    const fs::path& scratch = vorn::fuzz::scratch_folder();
    const fs::path app_dir = scratch / "appdir";
    fs::create_directories(app_dir);
    library = std::make_unique<LibraryFolder>(scratch / "lib");
    vorn::SettingsEnv env;
    env.paths.local_app_data = scratch / "local";
    env.credentials = std::make_shared<vorn::platform::MemoryCredentialStore>();
    VORN_FUZZ_CHECK(vorn::vorn_set_app_dir(app_dir.string(), env.paths).ok(), "app dir");
    vorn::Library lib;
    lib.id = "lib1";
    lib.name = "Fuzz";
    lib.path = library->root().string();
    VORN_FUZZ_CHECK(vorn::vorn_write_libraries(app_dir.string(), {lib}).ok(), "libraries");

    vorn::http::HttpServerDeps deps;
    deps.settings = env;
    deps.io = &io;
    deps.err = &err;
    // Every connection counts as the user's own, so that key-less requests reach the routes.
    deps.peer_user = [](const tcp::endpoint&, const tcp::endpoint&) {
      return std::optional<std::uint32_t>(::geteuid());
    };
    auto started = vorn::http::start_http_server(0, std::move(deps));
    VORN_FUZZ_CHECK(started.ok(), started.ok() ? "" : started.message());
    server = *started;
    endpoint = tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), server->port());
  }

  // Sends the bytes on a new connection and reads what comes back until the server closes.
  void exchange(std::string_view bytes) {
    tcp::socket client(io);
    bool done = false;
    std::vector<char> buffer(64 * 1024);
    std::function<void()> read_more = [&] {
      client.async_read_some(asio::buffer(buffer), [&](error_code ec, std::size_t) {
        if (ec) {
          done = true;
          return;
        }
        read_more();
      });
    };
    // Asynchronous throughout: a blocking call would fail when libFuzzer's timer signal comes.
    client.async_connect(endpoint, [&](error_code ec) {
      VORN_FUZZ_CHECK(!ec, "connect: " + ec.message());
      read_more();
      asio::async_write(client, asio::buffer(bytes.data(), bytes.size()),
                        [&](error_code, std::size_t) {
                          error_code ignored;
                          client.shutdown(tcp::socket::shutdown_send, ignored);
                        });
    });
    while (!done) io.run_one();
    error_code ignored;
    client.close(ignored);
    // Lets the server's side of the connection see the close and end.
    while (io.poll() > 0) {
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vorn::fuzz::scratch_folder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Kept for the whole run and left to the end of the process: sessions may still hold it.
  static Harness* harness = new Harness();
  harness->exchange(std::string_view(reinterpret_cast<const char*>(data), size));
  harness->library->restore_if_changed();
  return 0;
}
