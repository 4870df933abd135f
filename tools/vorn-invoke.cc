// vorn-invoke: runs the command table headlessly. Reads one JSON request per line on standard
// input,
// {"cmd": NAME, "args": {...}} or {"cmd": NAME, "bytes": [...]}, and answers each with one line,
// {"ok": VALUE} or {"err": TEXT}, in order; back-end events come as {"event": NAME, "payload":
// VALUE}. Positional arguments act as the desktop program's command line.
#include <fmt/format.h>

#include <cstdio>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/commands.h"
#include "app/commands/services.h"
#include "app/http_server/http_server.h"
#include "app/startup/startup.h"
#include "core/json.h"
#include "core/parallel.h"
#include "tools/listen_server.h"

namespace {

using vorn::Json;
using vorn::OrderedJson;
namespace commands = vorn::commands;

std::mutex out_mutex;

void write_line(const vorn::OrderedJson& line) {
  std::string text;
  vorn::append_compact(text, line, vorn::worker_threads());
  std::lock_guard lock(out_mutex);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class InvokeApp final : public commands::AppHandle {
 public:
  void emit(std::string_view event, const commands::ReplyJson& payload) override {
    {
      std::lock_guard lock(mutex_);
      if (page_) return page_(event, payload);
    }
    write_line(vorn::OrderedJson{{"event", std::string(event)}, {"payload", payload}});
  }
  // With --listen the served page receives the events instead of standard output.
  void send_to_page(vorn::tools::PageEventSink sink) {
    std::lock_guard lock(mutex_);
    page_ = std::move(sink);
  }

 private:
  std::mutex mutex_;
  vorn::tools::PageEventSink page_;
};

// Stands in for the window "main"; it has no title bar to change.
class HeadlessWindow final : public commands::Window {
 public:
  void set_titlebar_theme(bool) override {}
};

struct Options {
  bool list_commands = false;
  std::optional<std::string> http_port;    // --http PORT: the external HTTP interface
  std::optional<std::string> listen_port;  // --listen PORT: the page over loopback
  std::vector<std::string> positional;
};

constexpr std::string_view kUsage =
    "usage: vorn-invoke [--list-commands] [--http PORT] [--listen PORT] [ARG...]";

int usage_error(std::string_view message) {
  std::cerr << "vorn-invoke: " << message << "\n" << kUsage << "\n";
  return 2;
}

// Parses the command line; returns an exit status when the program should stop.
std::optional<int> parse_options(int argc, char** argv, Options& opts) {
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
      opts.positional.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--list-commands") {
      opts.list_commands = true;
    } else if (arg == "--http" || arg == "--listen") {
      if (i + 1 >= argc) return usage_error(fmt::format("{} needs a port", arg));
      (arg == "--http" ? opts.http_port : opts.listen_port) = argv[++i];
    } else {
      return usage_error(fmt::format("unknown option {}", arg));
    }
  }
  return std::nullopt;
}

// Reads one request line into a call's name and arguments; the error is the answer text.
vorn::Result<std::pair<std::string, commands::CallArgs>> parse_request(const std::string& line) {
  // Parsed keeping member order, so list schemas arrive as the caller wrote them.
  OrderedJson request;
  try {
    request = OrderedJson::parse(line);
  } catch (const OrderedJson::exception& e) {
    return vorn::make_error(fmt::format("invalid request line: {}", e.what()));
  }
  if (!request.is_object()) return vorn::make_error("invalid request line: expected a JSON object");
  auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string())
    return vorn::make_error("invalid request line: \"cmd\" must be a string");
  auto args = request.find("args");
  auto bytes = request.find("bytes");
  if (args != request.end() && bytes != request.end())
    return vorn::make_error("invalid request line: give \"args\" or \"bytes\", not both");
  if (bytes != request.end()) {
    commands::Bytes body;
    if (!bytes->is_array())
      return vorn::make_error("invalid request line: \"bytes\" must be an array of 0 to 255");
    for (const OrderedJson& b : *bytes) {
      if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255)
        return vorn::make_error("invalid request line: \"bytes\" must be an array of 0 to 255");
      body.push_back(static_cast<std::uint8_t>(b.get<std::int64_t>()));
    }
    return std::pair{cmd->get<std::string>(), commands::CallArgs{std::move(body)}};
  }
  OrderedJson object = OrderedJson::object();
  if (args != request.end()) {
    if (!args->is_object())
      return vorn::make_error("invalid request line: \"args\" must be a JSON object");
    object = std::move(*args);
  }
  return std::pair{cmd->get<std::string>(), commands::CallArgs{std::move(object)}};
}

int serve(const std::shared_ptr<InvokeApp>& app, const std::shared_ptr<HeadlessWindow>& window) {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto request = parse_request(line);
    if (!request.ok()) {
      write_line(vorn::OrderedJson{{"err", request.message()}});
      continue;
    }
    std::promise<vorn::Result<commands::ReplyJson>> answered;
    auto reply = answered.get_future();
    commands::Call call;
    call.name = std::move(request->first);
    call.args = std::move(request->second);
    call.context.app = app;
    call.context.window = window;
    call.answer = commands::Answer([&answered](vorn::Result<commands::ReplyJson> result) {
      answered.set_value(std::move(result));
    });
    commands::handle_call(std::move(call));
    // Asynchronous commands are awaited here, so replies keep the order of the requests.
    auto result = reply.get();
    if (result.ok())
      write_line(vorn::OrderedJson{{"ok", std::move(result).value()}});
    else
      write_line(vorn::OrderedJson{{"err", result.message()}});
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options opts;
  if (auto status = parse_options(argc, argv, opts)) return *status;

  if (opts.list_commands) {
    for (const commands::CommandEntry* row : commands::command_table())
      std::cout << row->name << '\t' << (row->mode == commands::Mode::kAsync ? "async" : "sync")
                << '\n';
    return 0;
  }

  std::vector<std::string> command_line{argc > 0 ? argv[0] : "vorn-invoke"};
  command_line.insert(command_line.end(), opts.positional.begin(), opts.positional.end());
  vorn::startup::SetupHooks hooks;  // No window.
  auto app = std::make_shared<InvokeApp>();
  if (opts.http_port) {
    const std::string& text = *opts.http_port;
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos || std::stoul(text) > 65535)
      return usage_error(fmt::format("invalid port {}", text));
    const auto port = static_cast<std::uint16_t>(std::stoul(text));
    // A port in use prints its line on standard error; the commands still run.
    hooks.start_external_interface = [app, port] {
      vorn::http::HttpServerDeps deps;
      deps.app = app;
      deps.settings = vorn::SettingsEnv::from_system();
      (void)vorn::http::start_external_interface(port, std::move(deps));
    };
  }
  hooks.sweep_stale_workbook_sessions = [] {
    return vorn::workbook::sweep_stale_workbook_sessions();
  };
  vorn::startup::setup_app(command_line, hooks, std::cerr);

  if (opts.listen_port)
    return vorn::tools::run_listen_server(
        {*opts.listen_port, vorn::tools::default_page_dir(),
         [] { vorn::workbook::vorn_close_all_workbooks(commands::workbook_env(nullptr)); },
         [app](vorn::tools::PageEventSink sink) { app->send_to_page(std::move(sink)); }},
        std::cout, std::cerr);

  const int status = serve(app, std::make_shared<HeadlessWindow>());
  // The end of input is the program's exit: open sessions go with it.
  vorn::workbook::vorn_close_all_workbooks(commands::workbook_env(nullptr));
  return status;
}
