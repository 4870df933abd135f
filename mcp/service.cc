// The JSON-RPC 2.0 service on standard input and output: initialisation, dispatch of each
// request as its own task, one writer for the answers, cancellation; and the program's entry.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "boost/asio/post.hpp"
#include "boost/asio/thread_pool.hpp"
#include "fmt/format.h"
#include "mcp/mcp.h"

namespace vorn::mcp {
namespace {

// Reads one JSON-RPC message per line, answers the simple methods on the reading thread and hands
// each tools/call to a thread pool, so answers may leave in another order than their requests
// came. The reading thread alone moves the stage, from `initialize` through
// `notifications/initialized` to running, and input that ends earlier is a failed start. Pool
// tasks share two things with it: the output, written under one mutex, and the map of calls in
// flight, under another, through which a cancellation reaches a running call.
enum class LineRead { kLine, kTooLong, kEnd };

// One line of the input into `line`, without its line feed. A line longer than
// kMaxMessageBytes is read to its end without being kept.
LineRead read_line(std::istream& in, std::string& line) {
  line.clear();
  bool too_long = false;
  bool any = false;
  std::array<char, 64 * 1024> chunk;
  for (;;) {
    // Takes at most one character less than the array holds and leaves the line feed in the
    // stream. For an empty line it extracts nothing and sets failbit, which has to be cleared
    // before the peek below can work.
    in.get(chunk.data(), static_cast<std::streamsize>(chunk.size()), '\n');
    const auto n = static_cast<std::size_t>(in.gcount());
    any = any || n > 0;
    // Checked before appending, so `line` never grows past the limit; a line of exactly
    // kMaxMessageBytes still passes. Swapping with an empty string gives the memory back, which
    // clear() need not do.
    if (!too_long && line.size() + n > kMaxMessageBytes) {
      too_long = true;
      std::string().swap(line);
    }
    if (!too_long) line.append(chunk.data(), n);
    if (in.eof()) break;
    // Nothing read: the line feed comes next (or the input failed).
    if (in.fail()) in.clear();
    // Tells a finished line from a full chunk. Any character other than a line feed means the line
    // goes on, and the loop reads the next piece.
    const int next = in.peek();
    if (next == '\n') {
      in.ignore();
      return too_long ? LineRead::kTooLong : LineRead::kLine;
    }
    if (next == std::char_traits<char>::eof()) break;
  }
  // Input that stops without a final line feed still yields its last line; only an end with
  // nothing read reports kEnd.
  if (!any) return LineRead::kEnd;
  return too_long ? LineRead::kTooLong : LineRead::kLine;
}

class Service {
 public:
  Service(const ConnectorHandler& handler, std::ostream& out, unsigned threads)
      : handler_(handler), out_(out), pool_(threads) {}

  Status run(std::istream& in) {
    std::string line;
    for (LineRead read; (read = read_line(in, line)) != LineRead::kEnd;) {
      if (read == LineRead::kTooLong) {
        // The id is null because the message was thrown away before it could be parsed.
        reply_error(
            nullptr, kParseError,
            fmt::format("Parse error: a message may not exceed {} bytes", kMaxMessageBytes));
        continue;
      }
      // Accepts lines ended by a carriage return and line feed; lines left blank are skipped
      // without an answer.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.find_first_not_of(" \t") == std::string::npos) continue;
      handle_line(line);
    }
    if (stage_ != Stage::kRunning) {
      // Failing to start ends the program at once: abandon whatever was begun.
      {
        // Calls can already be running here, as tools/call is accepted once `initialize` has been
        // answered. The flags ask them to stop, and the join then waits until they have.
        std::lock_guard lock(in_flight_mutex_);
        for (auto& [id, cancel] : in_flight_) cancel->store(true);
      }
      // The tasks use this object, so the pool has to be empty before run returns and the service
      // is destroyed. The normal end joins for the same reason.
      pool_.join();
      return make_error(stage_ == Stage::kAwaitInitialize
                            ? "the input ended before the client sent initialize"
                            : "the input ended before the client confirmed initialisation");
    }
    // The client has gone: finish the calls still running, then stop.
    pool_.join();
    return {};
  }

 private:
  enum class Stage { kAwaitInitialize, kAwaitInitialized, kRunning };

  void write(const Json& message) {
    // Serialised before taking the lock. The line, its line feed and the flush then go out under
    // it, so answers from different threads cannot mix within a line.
    std::string text = to_compact(message);
    text += '\n';
    std::lock_guard lock(write_mutex_);
    out_.write(text.data(), static_cast<std::streamsize>(text.size()));
    out_.flush();
  }
  void reply(const Json& id, Json result) {
    write(Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
  }
  void reply_error(const Json& id, int code, std::string message) {
    write(Json{{"jsonrpc", "2.0"},
               {"id", id},
               {"error", Json{{"code", code}, {"message", std::move(message)}}}});
  }

  void handle_line(const std::string& line) {
    auto parsed = parse_json(line);
    if (!parsed) return reply_error(nullptr, kParseError, "Parse error: " + parsed.message());
    const Json& msg = *parsed;
    if (!msg.is_object()) return reply_error(nullptr, kInvalidRequest, "Invalid Request");
    auto method = msg.find("method");
    auto id = msg.find("id");
    // Only strings and numbers count as ids. An id of another type, null included, does not turn
    // the message into a notification: it is refused below and answered with a null id.
    bool has_id = id != msg.end() && (id->is_string() || id->is_number());
    if (method == msg.end()) {
      // An answer from the client: the connector never sends requests, so nothing waits for it.
      if (msg.contains("result") || msg.contains("error")) return;
      return reply_error(has_id ? *id : Json(nullptr), kInvalidRequest, "Invalid Request");
    }
    auto version = msg.find("jsonrpc");
    if (!method->is_string() || version == msg.end() || *version != "2.0" ||
        (id != msg.end() && !has_id)) {
      return reply_error(has_id ? *id : Json(nullptr), kInvalidRequest, "Invalid Request");
    }
    const std::string& name = method->get_ref<const std::string&>();
    // Missing params become an empty object, but an array or a plain value passes through as it
    // is, so the handlers test is_object themselves.
    Json params = msg.value("params", Json::object());
    if (!has_id) return handle_notification(name, params);
    handle_request(*id, name, params);
  }

  void handle_notification(const std::string& method, const Json& params) {
    if (method == "notifications/initialized") {
      // Has an effect only straight after `initialize`; sent too early or twice, it is ignored.
      if (stage_ == Stage::kAwaitInitialized) stage_ = Stage::kRunning;
    } else if (method == "notifications/cancelled" && params.is_object()) {
      auto id = params.find("requestId");
      if (id == params.end()) return;
      std::lock_guard lock(in_flight_mutex_);
      // The key has to be made just as start_tool_call makes it. The compact form keeps the number
      // 1 and the string "1" apart, since the string retains its quotes. An id that is unknown or
      // already finished is passed over.
      auto it = in_flight_.find(to_compact(*id));
      if (it != in_flight_.end()) it->second->store(true);
    }
  }

  void handle_request(const Json& id, const std::string& method, const Json& params) {
    if (method == "initialize") {
      if (stage_ != Stage::kAwaitInitialize) {
        return reply_error(id, kInvalidRequest, "the connection is already initialised");
      }
      Json info = handler_.server_info();
      info["protocolVersion"] = negotiate_protocol_revision(
          params.is_object() ? params.value("protocolVersion", Json()) : Json());
      if (params.is_object()) peer_ = params.value("clientInfo", Json());
      stage_ = Stage::kAwaitInitialized;
      return reply(id, std::move(info));
    }
    if (method == "ping") return reply(id, Json::object());
    // Only the stage before `initialize` is refused. `ping` is answered earlier still, and the
    // other methods do not wait for the client's confirmation.
    if (stage_ == Stage::kAwaitInitialize) {
      return reply_error(id, kInvalidRequest, "the connection is not initialised yet");
    }
    if (method == "tools/call") return start_tool_call(id, params);
    if (method == "tools/list") return reply(id, Json{{"tools", handler_.list_all_tools()}});
    if (method == "server/discover") {
      // The single negotiated revision is replaced by the list of supported ones, as nothing is
      // negotiated here. The stage stays as it was.
      Json info = handler_.server_info();
      info.erase("protocolVersion");
      Json versions = Json::array();
      for (auto v : kSupportedProtocolRevisions) versions.push_back(std::string(v));
      info["supportedVersions"] = std::move(versions);
      return reply(id, std::move(info));
    }
    if (method == "completion/complete") {
      return reply(id, Json{{"completion", Json{{"values", Json::array()}}}});
    }
    if (method == "prompts/list") return reply(id, Json{{"prompts", Json::array()}});
    if (method == "resources/list") return reply(id, Json{{"resources", Json::array()}});
    if (method == "resources/templates/list") {
      return reply(id, Json{{"resourceTemplates", Json::array()}});
    }
    // The message of this error is just the method's name.
    reply_error(id, kMethodNotFound, method);
  }

  void start_tool_call(const Json& id, const Json& params) {
    auto name = params.is_object() ? params.find("name") : params.end();
    if (!params.is_object() || name == params.end() || !name->is_string()) {
      return reply_error(id, kInvalidParams, "tools/call needs the tool's `name`");
    }
    std::optional<Json> arguments;
    auto args = params.find("arguments");
    // A null `arguments` is treated like a missing one; any other value that is not an object is
    // an error.
    if (args != params.end() && !args->is_null()) {
      if (!args->is_object()) {
        return reply_error(id, kInvalidParams, "tools/call `arguments` must be an object");
      }
      arguments = *args;
    }
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    std::string key = to_compact(id);
    {
      std::lock_guard lock(in_flight_mutex_);
      // Registered before the task is posted, so a cancellation on the very next line finds the
      // call and the task cannot try to remove its entry before it exists. If an id is used again
      // while its call runs, the newer flag takes the entry.
      in_flight_[key] = cancel;
    }
    // The task gets its own copies of the id, key, name and arguments, because the parsed message
    // is gone once handle_line returns.
    boost::asio::post(pool_, [this, id, key, tool = name->get<std::string>(),
                              arguments = std::move(arguments), cancel] {
      ToolOutcome outcome = RpcError{kInternalError, "internal error"};
      try {
        outcome = handler_.dispatch_tool_call(tool, arguments, cancel);
      } catch (const std::exception& e) {
        outcome = RpcError{kInternalError, fmt::format("internal error: {}", e.what())};
      }
      {
        std::lock_guard lock(in_flight_mutex_);
        auto it = in_flight_.find(key);
        // Comparing the flags keeps an older call from removing the entry of a newer one with the
        // same id. Once the entry is gone no cancellation can reach this flag, so the test that
        // follows is final.
        if (it != in_flight_.end() && it->second == cancel) in_flight_.erase(it);
      }
      // A cancelled request gets no answer.
      if (cancel->load()) return;
      // A tool that failed still answers with a result, its isError set; only an RpcError becomes
      // a JSON-RPC error.
      if (auto* result = std::get_if<ToolResult>(&outcome)) {
        reply(id, result->to_json());
      } else {
        const auto& error = std::get<RpcError>(outcome);
        reply_error(id, error.code, error.message);
      }
    });
  }

  const ConnectorHandler& handler_;
  std::ostream& out_;
  std::mutex write_mutex_;
  boost::asio::thread_pool pool_;
  Stage stage_ = Stage::kAwaitInitialize;  // only the reading thread touches it
  Json peer_;
  std::mutex in_flight_mutex_;
  std::map<std::string, CancelFlag> in_flight_;
};

}  // namespace

Status serve(const ConnectorHandler& handler, std::istream& in, std::ostream& out,
             unsigned worker_threads) {
  // hardware_concurrency may return 0 when the count is unknown; the lower bound then gives 8
  // threads. With 16 hardware threads the pool gets 32.
  if (worker_threads == 0) worker_threads = std::max(8u, 2 * std::thread::hardware_concurrency());
  // Reading must never flush the output behind the writer's back.
  in.tie(nullptr);
  Service service(handler, out, worker_threads);
  return service.run(in);
}

// Returns 2 for an unknown argument or a bad configuration, 1 when the service cannot start or
// stops on an exception, and 0 otherwise. Diagnostics go to `err`, because `out` carries the
// protocol. Only the first argument is looked at.
int connector_main(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err) {
  if (argc > 1) {
    std::string_view arg = argv[1];
    if (arg == "-V" || arg == "--version") {
      out << "vorn-mcp " << kConnectorVersion << "\n";
      out.flush();
      return 0;
    }
    if (arg == "-h" || arg == "--help") {
      out << usage_text();
      out.flush();
      return 0;
    }
    err << "vorn-mcp: unknown argument " << quote_argument(arg) << " (try --help)\n";
    return 2;
  }
  auto config = ConnectorConfig::from_env([](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  });
  if (!config) {
    err << "vorn-mcp: " << config.message() << "\n";
    return 2;
  }
  auto http = HttpClient::create();
  if (!http) {
    err << "vorn-mcp: " << http.message() << "\n";
    return 1;
  }
  // Declared outside the try block and kept until the end, since the service holds only a
  // reference to it.
  ConnectorHandler handler(std::move(*config), std::move(*http));
  try {
    Status served = serve(handler, in, out);
    if (!served) {
      err << "vorn-mcp: failed to start: " << served.message() << "\n";
      return 1;
    }
  } catch (const std::exception& e) {
    err << "vorn-mcp: stopped: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace vorn::mcp
