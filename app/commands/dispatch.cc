#include <fmt/format.h>

#include <algorithm>
#include <utility>  // before Asio: Boost 1.74's awaitable.hpp uses std::exchange unincluded

#include <boost/asio.hpp>
#include <exception>
#include <memory>
#include <thread>

#include "app/commands/command_kit.h"
#include "core/parallel.h"

namespace vorn::commands {

namespace {

constexpr std::size_t kShortestName = 13;
constexpr std::size_t kLongestName = 40;

struct Table {
  std::vector<const CommandEntry*> all;
  // Rows by name length, so a lookup compares only names of the caller's length.
  std::array<std::vector<const CommandEntry*>, kLongestName + 1> by_length;

  Table() {
    for (auto rows : {shell_command_rows(), library_command_rows(), metadata_command_rows(),
                      settings_command_rows(), workbook_command_rows(), review_command_rows(),
                      remote_command_rows(), integration_command_rows()}) {
      for (const CommandEntry& row : rows) {
        all.push_back(&row);
        by_length.at(row.name.size()).push_back(&row);
      }
    }
  }
};

const Table& table() {
  static const Table t;
  return t;
}

// Runs one matched call; a body that throws fails its own call only.
Result<ReplyJson> run_entry(const CommandEntry& entry, const CallArgs& args,
                            const CallingContext& ctx) {
  try {
    return entry.run(entry, args, ctx);
  } catch (const std::exception& e) {
    return make_error(e.what());
  }
}

class Runtime {
 public:
  Runtime() : guard_(boost::asio::make_work_guard(io_)) {
    const unsigned n = std::clamp(std::thread::hardware_concurrency(), 4u, 8u);
    for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  boost::asio::io_context& io() { return io_; }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
};

}  // namespace

std::span<const CommandEntry* const> command_table() { return table().all; }

const CommandEntry* find_command(std::string_view name) {
  if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
  for (const CommandEntry* row : table().by_length[name.size()])
    if (row->name == name) return row;
  return nullptr;
}

boost::asio::io_context& async_runtime() {
  // Kept for the life of the process: detached tasks may still run when it ends.
  static Runtime* runtime = new Runtime();
  return runtime->io();
}

void spawn_task(std::function<void()> task) { boost::asio::post(async_runtime(), std::move(task)); }

std::string ok_reply_text(const ReplyJson& value) {
  std::string out = "{\"ok\":";
  append_compact(out, value, worker_threads());
  out += '}';
  return out;
}

void release_reply(ReplyJson&& value) {
  // Below this a value is freed in well under a millisecond.
  constexpr std::size_t kFreeElsewhereFrom = 256 * 1024;
  if (json_size_hint(value, kFreeElsewhereFrom) < kFreeElsewhereFrom) {
    value = nullptr;
    return;
  }
  spawn_task([held = std::make_shared<ReplyJson>(std::move(value))] { *held = nullptr; });
}

bool dispatch_command(Call&& call) {
  const CommandEntry* entry = find_command(call.name);
  if (entry == nullptr) return false;
  if (entry->mode == Mode::kSync) {
    call.answer.settle(run_entry(*entry, call.args, call.context));
    return true;
  }
  // Nothing is decoded here: the task decodes on the runtime and answers when the body ends.
  boost::asio::post(async_runtime(), [entry, task = std::move(call)]() mutable {
    task.answer.settle(run_entry(*entry, task.args, task.context));
  });
  return true;
}

bool invoke_handler(Call&& call) { return dispatch_command(std::move(call)); }

std::string not_found_text(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

void handle_call(Call call) {
  if (invoke_handler(std::move(call))) return;
  call.answer.reject(not_found_text(call.name));
}

}  // namespace vorn::commands
