// Command dispatch: the table of named commands the page calls, argument decoding, answers, and the
// shared asynchronous runtime that runs the network-bound commands.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace boost::asio {
class io_context;
}

namespace vorn::commands {

using Bytes = std::vector<std::uint8_t>;

// A reply or event payload. Records keep their declared key order; free-form JSON values keep the
// byte order of their keys, as they come.
using ReplyJson = OrderedJson;

// The running application as the commands see it. The shell implements it; so do headless tools.
// emit() may be called from any thread (runtime tasks emit too); the implementation hands the event
// to the page's thread itself.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Sends `event` with `payload` to every page. Failures are the implementation's to swallow.
  virtual void emit(std::string_view event, const ReplyJson& payload) = 0;
};

// The window that hosts the calling page.
class Window {
 public:
  virtual ~Window() = default;
  virtual void set_titlebar_theme(bool dark) = 0;
};

// Settles the page's pending call exactly once: a value resolves it, an error rejects it with the
// error's text. Later settles are ignored. The owner of `settle` writes the value as JSON; a value
// that cannot be written is rejected with the writer's message.
class Answer {
 public:
  using SettleFn = std::function<void(Result<ReplyJson>)>;

  Answer() = default;
  explicit Answer(SettleFn settle) : settle_(std::move(settle)) {}
  Answer(Answer&&) noexcept = default;
  Answer& operator=(Answer&&) noexcept = default;
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;

  void settle(Result<ReplyJson> result) {
    if (!settle_) return;
    auto fn = std::move(settle_);
    settle_ = nullptr;
    fn(std::move(result));
  }
  void resolve(ReplyJson value) { settle(std::move(value)); }
  void reject(std::string text) { settle(make_error(std::move(text))); }
  bool settled() const { return !settle_; }

 private:
  SettleFn settle_;
};

// Where a call came from. `window` is empty when the caller is not hosted in a window; commands
// that need the calling window then fail with `not_a_window_error`, the shell's text for such a
// caller.
struct CallingContext {
  std::shared_ptr<AppHandle> app;
  std::shared_ptr<Window> window;
  std::string not_a_window_error = "caller is not a webview window";
};

// The page's arguments: a JSON object keyed by argument name, or a raw byte body. Transports that
// parse the page's text themselves hand over an OrderedJson, so arguments whose member order is
// data (list schemas) keep it; every other argument is read as a plain Json value.
using CallArgs = std::variant<Json, Bytes, OrderedJson>;

// One call as the shell hands it over.
struct Call {
  std::string name;
  CallArgs args = Json::object();
  CallingContext context;
  Answer answer;
};

enum class Mode : std::uint8_t { kSync, kAsync };

// Most keys any command decodes.
inline constexpr std::size_t kMaxKeys = 8;

// One row of the command table. `keys` are the argument keys in decoding order (handles read none).
struct CommandEntry {
  std::string_view name;
  Mode mode = Mode::kSync;
  std::array<std::string_view, kMaxKeys> keys{};
  std::size_t key_count = 0;
  // Decodes the arguments and runs the body; the result is the answer.
  Result<ReplyJson> (*run)(const CommandEntry& entry, const CallArgs& args,
                           const CallingContext& ctx) = nullptr;
};

// Every registered command, grouped by the area its bodies belong to.
std::span<const CommandEntry* const> command_table();

// The row of `name`, or null. Exact, case-sensitive; allocates nothing.
const CommandEntry* find_command(std::string_view name);

// Runs a matched call: event-loop commands before returning, asynchronous ones as a task on the
// runtime (decoded there). Returns false, leaving `call` untouched, when no command has that name;
// the caller then answers with not_found_text().
bool dispatch_command(Call&& call);

// The handler the shell registers: hands the call to dispatch_command.
bool invoke_handler(Call&& call);

// "Command {} not found".
std::string not_found_text(std::string_view name);

// invoke_handler, then the not-found answer when no command matched.
void handle_call(Call call);

// The page's reply text for a value: {"ok":VALUE}, written into one string; the elements of a
// large array (a library listing is a hundred megabytes) are written on several threads.
std::string ok_reply_text(const ReplyJson& value);

// Drops a reply value once it is answered. A large one (millions of nodes for a library listing)
// is freed on the runtime, so the caller's thread, the page's event loop, goes on at once.
void release_reply(ReplyJson&& value);

// The shared multi-threaded runtime, created on first use and kept until the process ends.
boost::asio::io_context& async_runtime();
// Runs `task` on the runtime, detached.
void spawn_task(std::function<void()> task);

}  // namespace vorn::commands
