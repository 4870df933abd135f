/*
 * Runs a loopback HTTP server that gives a browser the built page and lets it call the command
 * table as the program's window would. Each connection has its own thread, where Server reads
 * requests, checks host and token, and routes them. Commands are posted to one main loop thread
 * and the connection waits for the reply. Events from commands or the test gather in EventHub,
 * which the page reads by long poll, while ShellState holds prepared dialog answers and a log of
 * shell operations. run_listen_server ties these together and ends the process without unwinding,
 * because detached connection threads still refer to the server.
 */
#include "tools/listen_server.h"

#include <fmt/format.h>
#include <poll.h>
#include <sys/random.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <ostream>
#include <thread>

#include "app/commands/commands.h"
#include "app/http_server/http_server.h"
#include "app/platform/notifications.h"
#include "app/shell/page.h"
#include "app/startup/startup.h"
#include "core/files.h"
#include "core/json.h"
#include "core/parallel.h"

namespace vorn::tools {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using commands::ReplyJson;

namespace {

// Exactly 64 characters, which random_token relies on, and none of them needs escaping in a URL
// fragment or a header.
constexpr std::string_view kTokenAlphabet =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_";
// Largest request body, 268,435,456 bytes; the parser reports an error beyond it and the request
// is answered 400.
constexpr std::size_t kBodyLimit = 256u * 1024u * 1024u;
constexpr std::size_t kKeptEvents = 1000;
// Longer than kIdleMs without conflict: the idle limit covers only waits for request bytes, not
// the time spent on an answer.
constexpr auto kPollWait = std::chrono::seconds(25);

// Makes 32 characters from 32 random bytes. Since 256 is a multiple of 64, b % 64 gives each
// character the same chance, so the token carries 6 bits per character, 192 in all. Another
// alphabet length could skew this.
std::string random_token() {
  unsigned char bytes[32];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    // getrandom may be interrupted or return fewer bytes than asked, so the loop continues from
    // the filled part until all 32 are there.
    ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n > 0) filled += static_cast<std::size_t>(n);
  }
  std::string token;
  for (unsigned char b : bytes) token += kTokenAlphabet[b % 64];
  return token;
}

// Back-end events, numbered, kept for the page's long poll.
class EventHub {
 public:
  void push(std::string event, ReplyJson payload) {
    {
      std::lock_guard lock(mutex_);
      // The number is taken under the same lock as the append, so events_ stays in ascending order
      // of seq.
      events_.push_back({next_++, std::move(event), std::move(payload)});
      // Dropping the oldest does not renumber the rest: after 1,500 events the queue holds 500 to
      // 1499. A reader that fell further behind gets no sign of the gap except the jump in seq.
      if (events_.size() > kKeptEvents) events_.pop_front();
    }
    // Several polls may wait at once, each with its own `after`, and reading removes nothing, so
    // all of them are woken.
    changed_.notify_all();
  }

  // Events numbered above `after`, waiting up to `wait` for one to arrive.
  ReplyJson since(std::int64_t after, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    // The newest event has number next_ - 1. With next_ = 5 and after = 4 the call waits; a push
    // makes next_ 6, and event 5 is returned with "next" 6. On a timeout or a stop the list may be
    // empty, which is a normal answer.
    changed_.wait_for(lock, wait, [&] { return stopping_ || next_ - 1 > after; });
    ReplyJson list = ReplyJson::array();
    for (const auto& e : events_)
      if (e.seq > after)
        list.push_back(ReplyJson{{"seq", e.seq}, {"event", e.event}, {"payload", e.payload}});
    return ReplyJson{{"next", next_}, {"events", std::move(list)}};
  }

  // Ends the current waits and makes later calls to since() return at once; the flag is never
  // cleared.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
  }

 private:
  struct Event {
    std::int64_t seq;
    std::string event;
    ReplyJson payload;
  };
  // Guards events_, next_ and stopping_, which connection threads and event senders use at the
  // same time.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Event> events_;
  std::int64_t next_ = 0;
  bool stopping_ = false;
};

// The application handle given to each command: what a command emits goes into the hub instead of
// a window. It holds only a reference, so the hub must outlive it.
class ListenApp final : public commands::AppHandle {
 public:
  explicit ListenApp(EventHub& hub) : hub_(hub) {}
  void emit(std::string_view event, const ReplyJson& payload) override {
    hub_.push(std::string(event), payload);
  }

 private:
  EventHub& hub_;
};

// Stands in for the window "main": the title bar theme is only remembered.
class ListenWindow final : public commands::Window {
 public:
  void set_titlebar_theme(bool) override {}
};

// Answers for operations that need a person, queued by the test in advance, and a record of the
// shell operations the page asked for.
class ShellState {
 public:
  // Answers queue up separately for each key such as "dialog.open" and are used in the order they
  // were queued, each one once.
  void queue(std::string key, ReplyJson answer) {
    std::lock_guard lock(mutex_);
    queued_[std::move(key)].push_back(std::move(answer));
  }
  std::optional<ReplyJson> take(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = queued_.find(key);
    // A key whose answers are used up stays in the map with an empty queue, so both cases mean
    // that nothing is prepared.
    if (it == queued_.end() || it->second.empty()) return std::nullopt;
    ReplyJson answer = std::move(it->second.front());
    it->second.pop_front();
    return answer;
  }
  void record(const std::string& key, const ReplyJson& args) {
    std::lock_guard lock(mutex_);
    log_.push_back(ReplyJson{{"op", key}, {"args", args}});
  }
  // Returns a copy, so the caller can serialize it without the lock. Reading does not clear the
  // log.
  ReplyJson log() {
    std::lock_guard lock(mutex_);
    return log_;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::deque<ReplyJson>> queued_;
  ReplyJson log_ = ReplyJson::array();
};

std::string app_version() {
  // The start-up line carries "version=X.Y.Z ...".
  std::string detail = startup::diag_start_detail();
  auto start = detail.find("version=");
  if (start == std::string::npos) return "";
  start += 8;
  // If no space follows the version, find gives npos and the count becomes so large that substr
  // takes the rest of the text.
  return detail.substr(start, detail.find(' ', start) - start);
}

// Chooses by the extension exactly as written, in lower case; an unknown or missing one gives the
// generic binary type.
std::string_view content_type(const std::filesystem::path& path) {
  static const std::map<std::string, std::string_view> types = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"},
  };
  auto it = types.find(path.extension().string());
  return it == types.end() ? "application/octet-stream" : it->second;
}

// What waits unparsed in a connection's buffer (a header, a chunk header, a trailer) may not
// grow past this: body bytes are taken as they come, so it bounds trailers as headers.
constexpr std::size_t kFramingLimit = 64u * 1024u;
// A connection that sends nothing for this long, between requests or within one, is closed.
constexpr int kIdleMs = 5000;

// Reads one request into `parser`, each wait for more of it bounded by kIdleMs.
beast::error_code read_request(tcp::socket& socket, beast::flat_buffer& buffer,
                               http::request_parser<http::string_body>& parser) {
  beast::error_code ec;
  for (;;) {
    // Bytes left from an earlier read are parsed before waiting for the socket: they may already
    // hold the whole next request, and then the client would send nothing more.
    if (buffer.size() > 0) {
      const std::size_t used = parser.put(buffer.data(), ec);
      buffer.consume(used);
      // need_more only says that the buffered bytes do not complete the current element, so it is
      // cleared and more is read.
      if (ec && ec != http::error::need_more) return ec;
      ec = {};
      if (parser.is_done()) return ec;
      // The parser can stop after the header while body bytes are still in the buffer. As long as
      // it makes progress it is called again, and only a call that uses nothing leads to a wait.
      if (used > 0) continue;
    }
    pollfd ready{socket.native_handle(), POLLIN, 0};
    // The limit applies to each wait, not to the whole request, so a slow upload goes on as long
    // as bytes keep arriving within five seconds of each other.
    const int polled = ::poll(&ready, 1, kIdleMs);
    if (polled == 0) return asio::error::timed_out;
    if (polled < 0) {
      if (errno == EINTR) continue;
      return beast::error_code(errno, beast::system_category());
    }
    // When unparsed bytes have filled the buffer to kFramingLimit, read_size_or_throw throws;
    // serve_connection catches that and answers 400.
    const std::size_t n =
        socket.read_some(buffer.prepare(beast::read_size_or_throw(buffer, 65536)), ec);
    if (ec == asio::error::eof) {
      // A close before the first byte of a request is the normal end of a kept-alive connection. A
      // close after it is a cut-off request and is reported as an error.
      if (!parser.got_some()) return http::error::end_of_stream;
      parser.put_eof(ec);
      return ec ? ec : beast::error_code(http::error::partial_message);
    }
    if (ec) return ec;
    buffer.commit(n);
  }
}

class Server {
 public:
  Server(ListenOptions options, std::string token, std::string host)
      : options_(std::move(options)), token_(std::move(token)), host_(std::move(host)) {}

  EventHub& hub() { return hub_; }
  asio::io_context& main_loop() { return main_loop_; }
  bool destroyed() const { return destroyed_.load(); }
  // Must be called before the first connection thread starts, as on_destroy_ is read without a
  // lock.
  void set_on_destroy(std::function<void()> fn) { on_destroy_ = std::move(fn); }

  // Runs on the connection's own thread until the connection ends. The buffer outlives each
  // parser, so bytes of a following request that arrived early are kept for the next round.
  void serve_connection(tcp::socket socket) {
    beast::error_code ec;
    beast::flat_buffer buffer(kFramingLimit);
    for (;;) {
      // Nothing raised while reading or answering a request may leave the connection's thread
      // (it would end the process): the request is answered 400 or 500 and the connection ends.
      std::optional<Response> response;
      bool keep_alive = false;
      bool reading = true;
      try {
        http::request_parser<http::string_body> parser;
        parser.body_limit(kBodyLimit);
        ec = read_request(socket, buffer, parser);
        // The peer is gone or idle in these cases, so the connection closes without an answer.
        // Other read errors get a 400.
        if (ec == http::error::end_of_stream || ec == asio::error::eof ||
            ec == asio::error::connection_reset || ec == asio::error::operation_aborted ||
            ec == asio::error::timed_out)
          break;
        if (ec) {
          response = text_response(http::status::bad_request, "Bad request\n");
        } else {
          // From here an exception counts as a failure of the server, so the catch below answers
          // 500 instead of 400.
          reading = false;
          auto request = parser.release();
          keep_alive = request.keep_alive();
          response = handle(request);
        }
      } catch (const std::exception& e) {
        response =
            text_response(reading ? http::status::bad_request : http::status::internal_server_error,
                          fmt::format("{}\n", e.what()));
        keep_alive = false;
      }
      try {
        response->keep_alive(keep_alive);
        // Sets Content-Length from the body, without which the client could not tell where the
        // answer ends on a kept connection. It must come after the body is in place.
        response->prepare_payload();
        http::write(socket, *response, ec);
      } catch (const std::exception&) {
        break;
      }
      if (ec || !keep_alive || destroyed_.load()) break;
    }
    socket.shutdown(tcp::socket::shutdown_both, ec);
    // The window was destroyed: the answer has gone out, now the program ends.
    if (destroyed_.load() && on_destroy_) on_destroy_();
  }

 private:
  using Request = http::request<http::string_body>;
  using Response = http::response<http::string_body>;

  static Response text_response(http::status status, std::string body,
                                std::string_view type = "text/plain; charset=utf-8") {
    Response response{status, 11};
    response.set(http::field::content_type, beast::string_view(type.data(), type.size()));
    response.set(http::field::cache_control, "no-store");
    response.body() = std::move(body);
    return response;
  }

  static Response json_response(const ReplyJson& value, http::status status = http::status::ok) {
    std::string body;
    append_compact(body, value, worker_threads());
    return text_response(status, std::move(body), "application/json");
  }
  // The window's reply text; the value is freed off this thread when it is large.
  static Response ok(ReplyJson value) {
    // The text is made before the value is handed over for release, since the value is moved from
    // afterwards.
    Response response =
        text_response(http::status::ok, commands::ok_reply_text(value), "application/json");
    commands::release_reply(std::move(value));
    return response;
  }
  // With the default status 200 this is a command's own failure, told to the page as {"err": ...}.
  // Requests refused before they reach a command or operation pass a 4xx status.
  static Response err(std::string text, http::status status = http::status::ok) {
    return json_response(ReplyJson{{"err", std::move(text)}}, status);
  }

  // Host names other than the loopback address are refused (a page of another site that
  // rebinds its name to 127.0.0.1 must not reach even the static files).
  bool host_ok(const Request& request) const {
    auto host = request[http::field::host];
    return host == host_ || host == "localhost" + host_.substr(host_.find(':'));
  }

  Response handle(const Request& request) {
    if (!host_ok(request)) return text_response(http::status::forbidden, "Forbidden host\n");
    const std::string target(request.target());
    auto query = target.find('?');
    // Without a query, find gives npos and the whole target is the path; "/index.html?v=2" becomes
    // "/index.html".
    const std::string path = target.substr(0, query);

    // The page's own files are the one thing served without the token: the page reads the
    // token from its address and sends it with everything else.
    if (request.method() == http::verb::get || request.method() == http::verb::head)
      return serve_file(path, request.method() == http::verb::head);

    const auto given = request["X-Vorn-Token"];
    // A missing header gives an empty value, which fails on its length.
    if (!token_matches(token_, std::string_view(given.data(), given.size())))
      return err("Missing or wrong token", http::status::unauthorized);
    if (request.method() != http::verb::post)
      return text_response(http::status::method_not_allowed, "Method not allowed\n");

    if (path == "/invoke") {
      // Order-keeping, as in the window: a list schema's columns arrive in their order.
      Result<OrderedJson> ordered = parse_ordered_json(request.body());
      if (!ordered.ok())
        return err("invalid request body: " + ordered.message(), http::status::bad_request);
      if (!ordered->is_object())
        return err("invalid request body: expected a JSON object", http::status::bad_request);
      return invoke(std::move(*ordered));
    }
    Json body;
    try {
      body = Json::parse(request.body());
    } catch (const Json::exception& e) {
      return err(fmt::format("invalid request body: {}", e.what()), http::status::bad_request);
    }
    if (!body.is_object())
      return err("invalid request body: expected a JSON object", http::status::bad_request);

    if (path == "/events") return events(body);
    if (path == "/shell") return shell(body);
    if (path == "/harness/queue") return queue(body);
    // emit gets the raw text and parses it again to keep the member order. The checks above have
    // already shown that it is a JSON object.
    if (path == "/harness/emit") return emit(request.body());
    if (path == "/harness/log") return ok(state_.log());
    if (path == "/harness/notifications") return ok(recorded_notifications());
    return err("Not found", http::status::not_found);
  }

  Response serve_file(const std::string& path, bool head_only) {
    std::string relative = path;
    if (relative.empty() || relative == "/") relative = "/index.html";
    const auto not_found = [] { return text_response(http::status::not_found, "Not found\n"); };
    // Only a file that lies inside the page folder once every link is followed.
    if (relative.find('\0') != std::string::npos) return not_found();
    // relative_path drops the leading slash; joining an absolute path would replace page_dir
    // altogether. "/app.js" becomes page_dir/app.js.
    std::filesystem::path file =
        options_.page_dir / std::filesystem::path(relative).relative_path();
    // The content is read through the handle opened here, not by opening the path a second time.
    auto opened = open_file_within(options_.page_dir, file);
    if (!opened) return not_found();
    auto read = read_open_file(opened->get());
    if (!read) return text_response(http::status::internal_server_error, "Read failed\n");
    std::string body = std::move(*read);
    std::string policy;
    if (file.extension() == ".html") {
      // The entry document as the window serves it, under the window's policy.
      if (relative == "/index.html") body = shell::boot_document(body);
      // The hashes are taken after boot_document has changed the text, because the browser
      // compares them with the scripts it receives.
      policy = shell::content_security_policy(shell::inline_script_hashes(body));
    }
    Response response =
        text_response(http::status::ok, head_only ? "" : std::move(body), content_type(file));
    if (!policy.empty()) response.set("Content-Security-Policy", policy);
    return response;
  }

  // Runs one command on the main loop (event-loop commands one at a time, as in the window) and
  // waits for its answer.
  // The body is taken whole: its arguments move into the call instead of being copied (a list of
  // 100,000 rows is a hundred megabytes of values).
  Response invoke(OrderedJson body) {
    auto cmd = body.find("cmd");
    if (cmd == body.end() || !cmd->is_string())
      return err("invalid request: \"cmd\" must be a string");
    commands::Call call;
    call.name = cmd->get<std::string>();
    auto args = body.find("args");
    auto bytes = body.find("bytes");
    // "bytes" wins when both are present, and "args" is then ignored.
    if (bytes != body.end()) {
      commands::Bytes raw;
      if (!bytes->is_array()) return err("invalid request: \"bytes\" must be an array of 0 to 255");
      for (const OrderedJson& b : *bytes) {
        // The range is checked before the narrowing below, so 256 is refused instead of turning
        // into 0.
        if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255)
          return err("invalid request: \"bytes\" must be an array of 0 to 255");
        raw.push_back(static_cast<std::uint8_t>(b.get<std::int64_t>()));
      }
      call.args = std::move(raw);
    } else if (args != body.end() && !args->is_null()) {
      if (!args->is_object()) return err("invalid request: \"args\" must be a JSON object");
      call.args = std::move(*args);
    } else {
      call.args = Json::object();
    }
    call.context.app = app_;
    call.context.window = window_;
    // Shared because a promise cannot be copied: the callback holds one reference and this frame
    // the other.
    auto answered = std::make_shared<std::promise<Result<ReplyJson>>>();
    auto reply = answered->get_future();
    call.answer = commands::Answer(
        [answered](Result<ReplyJson> result) { answered->set_value(std::move(result)); });
    asio::post(main_loop_, [call = std::make_shared<commands::Call>(std::move(call))]() mutable {
      commands::handle_call(std::move(*call));
    });
    // Blocks only this connection's thread. The main loop stays free to run the command, and other
    // connections can go on polling for events.
    auto result = reply.get();
    if (!result.ok()) return err(result.message());
    return ok(std::move(result).value());
  }

  // Without a usable "after" the page gets all events still kept, since numbers start at 0 and the
  // default is -1. "wait": false returns at once with what is there.
  Response events(const Json& body) {
    std::int64_t after = -1;
    if (auto it = body.find("after"); it != body.end() && it->is_number_integer())
      after = it->get<std::int64_t>();
    bool wait = true;
    if (auto it = body.find("wait"); it != body.end() && it->is_boolean()) wait = it->get<bool>();
    return ok(hub_.since(
        after, wait ? std::chrono::milliseconds(kPollWait) : std::chrono::milliseconds(0)));
  }

  Response queue(const Json& body) {
    auto key = body.find("op");
    if (key == body.end() || !key->is_string() || body.find("answer") == body.end())
      return err("invalid request: needs \"op\" (for example \"dialog.open\") and \"answer\"");
    // The key must match the "plugin.op" form that shell() builds, or the answer is never found.
    state_.queue(key->get<std::string>(), ReplyJson(body.at("answer")));
    return ok(nullptr);
  }

  // The payload keeps the member order the test wrote, as a back-end record would.
  Response emit(const std::string& text) {
    auto body = ReplyJson::parse(text, nullptr, false);
    auto event = body.find("event");
    if (event == body.end() || !event->is_string())
      return err("invalid request: \"event\" must be a string");
    ReplyJson payload = body.contains("payload") ? body.at("payload") : ReplyJson();
    app_->emit(event->get<std::string>(), payload);
    return ok(nullptr);
  }

  ReplyJson recorded_notifications() const {
    ReplyJson list = ReplyJson::array();
    for (const auto& n : notifier_.sent())
      list.push_back(ReplyJson{{"title", n.title}, {"body", n.body}});
    return list;
  }

  // Plays the part of the desktop shell: the operation is checked or recorded and answered from
  // prepared data, and no dialog or outside program is opened here. Operations not listed are
  // refused.
  Response shell(const Json& body) {
    auto plugin = body.find("plugin");
    auto op = body.find("op");
    if (plugin == body.end() || !plugin->is_string() || op == body.end() || !op->is_string())
      return err("invalid request: \"plugin\" and \"op\" must be strings");
    const std::string key = plugin->get<std::string>() + "." + op->get<std::string>();
    Json args =
        body.contains("args") && body.at("args").is_object() ? body.at("args") : Json::object();
    auto text_arg = [&](const char* name) -> std::string {
      auto it = args.find(name);
      return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
    };

    if (key == "dialog.open" || key == "dialog.save" || key == "dialog.message") {
      // Recorded before the answer is looked up, so the log also shows a dialog for which the test
      // had queued nothing.
      state_.record(key, ReplyJson(args));
      auto answer = state_.take(key);
      if (!answer) return err(fmt::format("No answer queued for {}", key));
      return ok(std::move(*answer));
    }
    if (key == "opener.open_url") {
      const std::string url = text_arg("url");
      // A refused address returns before the record, so the log holds only the openings that were
      // allowed.
      if (!url_allowed(url)) return err(fmt::format("Not allowed to open URL {}", url));
      state_.record(key, ReplyJson(args));
      return ok(nullptr);
    }
    if (key == "opener.open_path") {
      const std::string path = text_arg("path");
      const char* home = std::getenv("HOME");
      if (!home || !path_allowed(path, home))
        return err(fmt::format("Not allowed to open path {}", path));
      state_.record(key, ReplyJson(args));
      return ok(nullptr);
    }
    if (key == "opener.reveal_item_in_dir") {
      state_.record(key, ReplyJson(args));
      return ok(nullptr);
    }
    // Notifications go to the platform layer's recorder, which the test reads back.
    if (key == "notification.notify") {
      state_.record(key, ReplyJson(args));
      Status sent = notifier_.send({text_arg("title"), text_arg("body")});
      return sent.ok() ? ok(nullptr) : err(sent.message());
    }
    if (key == "notification.is_permission_granted") return ok(notifier_.permission_granted());
    if (key == "notification.request_permission") return ok(notifier_.request_permission());
    if (key == "app.version") return ok(app_version());
    if (key == "window.destroy") {
      state_.record(key, ReplyJson(args));
      // Only the flag is set here. serve_connection writes this answer first, then leaves its loop
      // and calls on_destroy_.
      destroyed_ = true;
      return ok(nullptr);
    }
    return err(fmt::format("{} not allowed", key));
  }

  ListenOptions options_;
  std::string token_;
  std::string host_;
  EventHub hub_;
  ShellState state_;
  platform::NotificationRecorder notifier_;
  asio::io_context main_loop_;
  // Initialized from hub_, so hub_ must stay declared above it.
  std::shared_ptr<ListenApp> app_ = std::make_shared<ListenApp>(hub_);
  std::shared_ptr<ListenWindow> window_ = std::make_shared<ListenWindow>();
  // Set on one connection's thread and read on the others, which end after their current answer
  // once it is true.
  std::atomic<bool> destroyed_{false};
  std::function<void()> on_destroy_;
};

}  // namespace

bool token_matches(std::string_view expected, std::string_view given) {
  // An empty expected token never matches; otherwise a request without the header would pass.
  if (expected.empty() || given.size() != expected.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < expected.size(); ++i)
    diff |= static_cast<unsigned char>(expected[i] ^ given[i]);
  return diff == 0;
}

bool url_allowed(std::string_view url) {
  for (std::string_view prefix : {"http://", "https://", "mailto:", "tel:", "claude://"})
    if (url.size() > prefix.size() && url.substr(0, prefix.size()) == prefix) return true;
  return false;
}

bool path_allowed(const std::filesystem::path& path, const std::filesystem::path& home) {
  if (!path.is_absolute()) return false;
  std::error_code ec;
  // Links and ".." are resolved before comparing, so a link inside the home folder that leads
  // outside is judged by its target. The last parts of the path need not exist.
  auto resolved = std::filesystem::weakly_canonical(path, ec);
  if (ec) return false;
  auto root = std::filesystem::weakly_canonical(home, ec);
  if (ec) return false;
  auto r = resolved.begin();
  for (auto h = root.begin(); h != root.end(); ++h, ++r) {
    if (h->empty()) continue;  // a trailing separator
    // Whole components are compared, not text: with home /home/u, the path /home/u/a passes and
    // /home/u2/a does not. The home folder itself passes.
    if (r == resolved.end() || *r != *h) return false;
  }
  return true;
}

std::filesystem::path default_page_dir() {
  if (const char* dir = std::getenv("VORN_PAGE_DIR"); dir && *dir) return dir;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "ui/dist";
  // Strips the file name and two folders: build/bin/vorn-invoke leads to ui/dist beside build.
  return exe.parent_path().parent_path().parent_path() / "ui" / "dist";
}

int run_listen_server(const ListenOptions& options, std::ostream& out, std::ostream& err) {
  unsigned long port_number = 0;
  try {
    std::size_t used = 0;
    port_number = std::stoul(options.port, &used);
    // stoul stops at the first character that is not a digit, so "80x" uses 2 of 3 characters and
    // is refused. "-1" wraps to a huge number and fails the range check.
    if (used != options.port.size() || port_number > 65535) throw std::out_of_range("port");
  } catch (const std::exception&) {
    err << "vorn-invoke: --listen needs a port from 0 to 65535\n";
    return 2;
  }
  if (!std::filesystem::is_regular_file(options.page_dir / "index.html")) {
    err << "vorn-invoke: no built page at " << options.page_dir.string()
        << " (build ui/ first, or set VORN_PAGE_DIR)\n";
    return 1;
  }

  asio::io_context accept_loop;
  tcp::acceptor socket(accept_loop);
  if (const auto ec =
          vorn::http::listen_on_loopback(socket, static_cast<std::uint16_t>(port_number))) {
    err << "vorn-invoke: cannot listen on 127.0.0.1:" << options.port << ": " << ec.message()
        << "\n";
    return 1;
  }
  // Read back from the socket, because port "0" lets the system choose; the host check and the
  // printed address need the real number.
  const unsigned short port = socket.local_endpoint().port();
  const std::string token = random_token();
  Server server(options, token, fmt::format("127.0.0.1:{}", port));

  if (options.attach_events) {
    // The sink refers to this frame's server. That holds for the life of the process, since once
    // serving has begun this function ends in _Exit and not in a return.
    options.attach_events([&server](std::string_view event, const ReplyJson& payload) {
      server.hub().push(std::string(event), payload);
    });
  }

  // Event-loop commands run on this one thread, as on the window's thread.
  auto work = asio::make_work_guard(server.main_loop());
  // The work guard keeps run() from returning while no command is queued.
  std::thread main_thread([&] { server.main_loop().run(); });

  asio::signal_set signals(accept_loop, SIGINT, SIGTERM);
  signals.async_wait([&](const beast::error_code&, int) { accept_loop.stop(); });
  // Called on a connection's thread, so the stop is posted to the accept loop. More than one
  // connection may call it, and repeated stops do no harm.
  server.set_on_destroy([&] { asio::post(accept_loop, [&] { accept_loop.stop(); }); });

  // Each connection has a thread of its own, which holds the connection's slot.
  auto acceptor = std::make_shared<vorn::http::ConnectionAcceptor>(
      accept_loop, std::move(socket),
      [&server](tcp::socket connection, vorn::http::ConnectionSlot slot) {
        // Detached, so nothing joins these threads at the end. The slot moves into the thread with
        // the socket and is held until the thread finishes.
        std::thread([&server, s = std::move(connection), slot = std::move(slot)]() mutable {
          server.serve_connection(std::move(s));
        }).detach();
      },
      [&](const beast::error_code& failed) {
        err << "vorn-invoke: stopped accepting connections: " << failed.message() << "\n";
        accept_loop.stop();
      });
  acceptor->start();

  // Printed once connections are being accepted, so whoever reads the line can connect at once.
  // The token sits in the fragment, which browsers do not send in requests, and endl flushes the
  // line even into a pipe.
  out << "url: http://127.0.0.1:" << port << "/#token=" << token << std::endl;
  accept_loop.run();

  // Connection threads may still wait in a long poll or a read: end the process without
  // unwinding state they use.
  server.hub().stop();
  // No command runs while open sessions are closed.
  work.reset();
  server.main_loop().stop();
  // Waits for a command that is already running; those still queued are dropped. Only then may
  // before_exit touch the state that commands use.
  main_thread.join();
  if (options.before_exit) options.before_exit();
  std::fflush(stdout);
  std::fflush(stderr);
  // _Exit runs no destructors and flushes no streams, hence the two flushes above.
  std::_Exit(0);
}

}  // namespace vorn::tools
