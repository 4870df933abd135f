// The HTTP interface's test fixture: a server on a free loopback port of a runtime of the test's
// own, an application directory with the libraries "lib1" and "lib2", and clients that speak raw
// HTTP to it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "app/commands/commands.h"
#include "app/documents/documents.h"
#include "app/http_server/http_server.h"
#include "app/http_server/internal.h"
#include "app/review/review.h"
#include "app/settings/settings.h"
#include "app/workbook/workbook.h"
#include "boost/asio/io_context.hpp"
#include "boost/beast/core.hpp"
#include "boost/beast/http.hpp"
#include "core/core.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace vorn::http::testing {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

// Gives each test a live server over a throwaway directory tree, and blocking clients to talk to
// it. HttpServerTest::SetUp writes the settings and the library list, runs the io_context on four
// threads and then starts the server. A call to request or post_json is turned into text, goes
// through send_raw over a fresh socket and comes back as a Reply. A test may call start again to
// swap in a server with other settings, which also changes port_. TearDown stops the server and
// joins the threads before the members, and with them the temporary folder, are destroyed.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp overwrites the trailing X characters in place, so it needs a writable buffer.
    std::string templ = (fs::temp_directory_path() / "vorn-http-XXXXXX").string();
    path_ = ::mkdtemp(templ.data());
  }
  ~TempFolder() {
    // The error_code overload keeps the destructor from throwing. remove_all deletes symlinks
    // themselves and does not follow them, so planted links are harmless here.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A file that can't be opened reads as an empty string, so a missing file and an empty one look
// alike to the caller.
inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Keeps emitted events in order for a test to inspect. The mutex is needed because emit can run on
// a server thread while the test thread reads; events returns a copy, so the lock isn't held while
// the test looks at it.
class RecordingApp : public commands::AppHandle {
 public:
  void emit(std::string_view event, const commands::ReplyJson& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), to_compact(payload));
  }
  std::vector<std::pair<std::string, std::string>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> events_;
};

struct Reply {
  unsigned status = 0;
  std::string body;
  // Names are matched exactly as the server spelled them, case included, and a repeated header
  // keeps its last value.
  std::map<std::string, std::string> headers;
  bool has(const std::string& name) const { return headers.count(name) > 0; }
};

// One workbook holding a note "doc-n" and a list "doc-1" with the row "r1".
inline void make_workbook(const fs::path& file, const fs::path& scratch) {
  // The source tree has a fixed name under scratch, so two calls with the same scratch must not
  // overlap.
  const fs::path dir = scratch / "wb-src";
  // Each entry's id names a folder below: the list keeps its data in content.json, the note in
  // content.md.
  WorkbookManifest manifest{1, "WB000001", {{"doc-1", "Tasks", "list"}, {"doc-n", "Plan", "note"}}};
  write_text(dir / ".vorn" / "manifest.json", workbook::manifest_to_pretty(manifest));
  DocumentPayload list;
  list.markdown = "# Tasks\n";
  list.rows = {Json{{"id", "r1"}, {"title", "One"}}};
  write_text(dir / "doc-1" / "content.json", serialize_list_table(list));
  write_text(dir / "doc-n" / "content.md", "plan text");
  ASSERT_TRUE(workbook::pack_folder_into_zip_file(file, dir).ok());
  fs::remove_all(dir);
}

class HttpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_dir_ = tmp_.path() / "appdir";
    library_ = tmp_.path() / "lib";
    fs::create_directories(app_dir_);
    fs::create_directories(library_);
    paths_.local_app_data = tmp_.path() / "local";
    env_.paths = paths_;
    // A new store for each test, so keys granted in one test are unknown in the next.
    env_.credentials = std::make_shared<platform::MemoryCredentialStore>();
    ASSERT_TRUE(vorn_set_app_dir(app_dir_.string(), paths_).ok());
    Library lib;
    lib.id = "lib1";
    lib.name = "My Library";
    lib.path = library_.string();
    Library other;
    other.id = "lib2";
    other.name = "Other";
    // Only the path is registered; the folder itself isn't created here.
    other.path = (tmp_.path() / "lib2").string();
    ASSERT_TRUE(vorn_write_libraries(app_dir_.string(), {lib, other}).ok());

    // Without this guard run() would return as soon as the io_context had no work, so it must
    // exist before the threads start.
    work_ = std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(
        io_.get_executor());
    for (int i = 0; i < 4; ++i) threads_.emplace_back([this] { io_.run(); });
    start();
  }

  void TearDown() override {
    if (server_) server_->stop();
    work_.reset();
    // Makes run() return even if handlers are still pending; otherwise the joins below could wait
    // on them.
    io_.stop();
    for (auto& t : threads_) t.join();
  }

  // Replaces the running server. Port 0 asks the system for a free port, so port_ usually changes:
  // build request text that contains host() after this call, not before.
  void start(PeerUserLookup lookup = nullptr,
             std::chrono::steady_clock::duration head_time = std::chrono::seconds(10)) {
    if (server_) server_->stop();
    HttpServerDeps deps;
    deps.app = app_;
    deps.settings = env_;
    // The server gets plain pointers to io_ and err_, which are declared before server_ and so are
    // destroyed after it.
    deps.io = &io_;
    deps.err = &err_;
    deps.peer_user = std::move(lookup);
    deps.request_head_time = head_time;
    auto started = start_http_server(0, std::move(deps));
    ASSERT_TRUE(started.ok()) << started.message();
    server_ = *started;
    port_ = server_->port();
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  // Sends the raw request text and reads one reply.
  Reply send_raw(const std::string& text, const char* from = nullptr) {
    // Each call has its own io_context and uses only blocking operations, so it needs no runtime
    // thread and can be called from several threads at once.
    asio::io_context io;
    tcp::socket socket(io);
    if (from) {
      socket.open(tcp::v4());
      socket.bind(tcp::endpoint(asio::ip::make_address(from), 0));
    }
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
    asio::write(socket, asio::buffer(text));
    beast::flat_buffer buffer;
    bhttp::response_parser<bhttp::string_body> parser;
    // Raises the parser's default limit to 16 MiB; a longer reply ends in an error and fails the
    // check below.
    parser.body_limit(16 * 1024 * 1024);
    beast::error_code ec;
    bhttp::read(socket, buffer, parser, ec);
    EXPECT_FALSE(ec) << ec.message();
    Reply r;
    r.status = parser.get().result_int();
    r.body = parser.get().body();
    for (const auto& f : parser.get())
      r.headers[std::string(f.name_string())] = std::string(f.value());
    return r;
  }

  Reply request(const std::string& method, const std::string& target,
                std::vector<std::pair<std::string, std::string>> headers = {},
                std::optional<std::string> body = std::nullopt, bool with_host = true) {
    std::string text = method + " " + target + " HTTP/1.1\r\n";
    // Headers are written as given, without checks, and Host can be left out, so a test can send
    // requests a normal client library would refuse to build.
    if (with_host) text += "Host: " + host() + "\r\n";
    for (const auto& [n, v] : headers) text += n + ": " + v + "\r\n";
    // An empty body still sends "Content-Length: 0", while nullopt sends no length at all.
    if (body) text += "Content-Length: " + std::to_string(body->size()) + "\r\n";
    text += "Connection: close\r\n\r\n";
    if (body) text += *body;
    return send_raw(text);
  }

  Reply post_json(const std::string& method, const std::string& target, const std::string& body,
                  std::vector<std::pair<std::string, std::string>> headers = {}) {
    // Appended after the caller's headers, so a Content-Type passed in would be sent as well, not
    // replaced.
    headers.emplace_back("Content-Type", "application/json");
    return request(method, target, std::move(headers), body);
  }

  // The ids of the library's listing, in order.
  std::vector<std::string> listed_ids(const std::string& library_id = "lib1") {
    Reply r = request("GET", "/libraries/" + library_id + "/documents");
    EXPECT_EQ(r.status, 200u) << r.body;
    std::vector<std::string> ids;
    auto list = parse_json(r.body);
    // A reply that isn't a JSON array gives an empty list, so the caller's comparison fails
    // instead of the loop throwing.
    if (!list.ok() || !list->is_array()) return ids;
    for (const auto& e : *list) ids.push_back(e["id"].get<std::string>());
    return ids;
  }

  // Returns an empty string when nothing is staged for the document.
  std::string staged(const std::string& doc_id) {
    return read_text(review::staging_file_path(library_, doc_id));
  }

  // Declared first and so destroyed last, after everything that may still use files in it.
  TempFolder tmp_;
  fs::path app_dir_, library_;
  SettingsPaths paths_;
  SettingsEnv env_;
  std::shared_ptr<RecordingApp> app_ = std::make_shared<RecordingApp>();
  std::ostringstream err_;
  asio::io_context io_;
  std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::vector<std::thread> threads_;
  std::shared_ptr<HttpServer> server_;
  std::uint16_t port_ = 0;
};

}  // namespace vorn::http::testing
