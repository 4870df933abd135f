#include <fmt/format.h>

#include <algorithm>
#include <utility>  // before Asio: Boost 1.74's awaitable.hpp uses std::exchange unincluded

#include <malloc.h>

#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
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

// Commands that wait on outside services run on a small pool per service, never on the shared
// runtime: a stalled service then holds only the threads of its own feature, while local commands
// and the HTTP interface go on. Each pool is bounded; calls beyond its threads wait their turn.
struct ServicePool {
  std::array<std::string_view, 3> prefixes;
  unsigned threads;
};

constexpr ServicePool kServicePools[] = {
    // The sign-in waits up to two minutes for the browser: apart from the library commands.
    {{"vorn_sharepoint_sign_in"}, 2},
    {{"vorn_remote_", "vorn_sharepoint_"}, 8},
    {{"vorn_chat_", "vorn_classify_chat_intent", "vorn_extract_rows_from_messages"}, 4},
    {{"vorn_slack_"}, 4},
    {{"vorn_airtable_"}, 4},
    {{"vorn_feedback_"}, 2},
};
constexpr std::size_t kPoolCount = std::size(kServicePools);

// The pool of a command, or kPoolCount for one that sends nothing.
std::size_t pool_index(std::string_view name) {
  for (std::size_t i = 0; i < kPoolCount; ++i) {
    for (std::string_view prefix : kServicePools[i].prefixes) {
      if (!prefix.empty() && name.starts_with(prefix)) return i;
    }
  }
  return kPoolCount;
}

boost::asio::thread_pool& service_pool(std::size_t index) {
  // Created on first use and kept for the life of the process, as the runtime is.
  static std::array<std::once_flag, kPoolCount> once;
  static std::array<boost::asio::thread_pool*, kPoolCount> pools{};
  std::call_once(once[index], [index] {
    pools[index] = new boost::asio::thread_pool(kServicePools[index].threads);
  });
  return *pools[index];
}

template <class Task>
void post_command(std::string_view name, Task&& task) {
  const std::size_t pool = pool_index(name);
  if (pool == kPoolCount) {
    boost::asio::post(async_runtime(), std::forward<Task>(task));
  } else {
    boost::asio::post(service_pool(pool), std::forward<Task>(task));
  }
}

// A call that carried or answered this much leaves a heap of freed blocks behind.
constexpr std::size_t kLargeCall = std::size_t{1} << 20;

std::size_t args_size_hint(const CallArgs& args) {
  if (const auto* bytes = std::get_if<Bytes>(&args)) return bytes->size();
  if (const auto* ordered = std::get_if<OrderedJson>(&args))
    return json_size_hint(*ordered, kLargeCall);
  return json_size_hint(std::get<Json>(args), kLargeCall);
}

// The allocator keeps the blocks of a large call's arguments and reply once they are freed, so a
// list of 100,000 rows opened and saved once left the process hundreds of megabytes larger for
// good. After such a call has been answered, its free memory goes back to the system: once when
// the caller has most likely dropped the values, and once more later for a reply still being
// written out; calls close together share the trims.
void trim_after(std::chrono::milliseconds delay, std::atomic<bool>& pending) {
  if (pending.exchange(true)) return;
  auto timer = std::make_shared<boost::asio::steady_timer>(async_runtime(), delay);
  timer->async_wait([timer, &pending](const boost::system::error_code&) {
    pending = false;
    malloc_trim(0);
  });
}

void return_free_memory_soon() {
  static std::atomic<bool> soon{false};
  static std::atomic<bool> later{false};
  trim_after(std::chrono::milliseconds(500), soon);
  trim_after(std::chrono::milliseconds(3000), later);
}

// The call's answer, followed by the trims when its arguments or its reply were large.
Answer trimming_answer(Answer answer, bool large_args) {
  auto inner = std::make_shared<Answer>(std::move(answer));
  return Answer([inner, large_args](Result<ReplyJson> result) {
    const bool large =
        large_args || (result.ok() && json_size_hint(*result, kLargeCall) >= kLargeCall);
    inner->settle(std::move(result));
    if (large) return_free_memory_soon();
  });
}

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
  // A reply already written as text (megabytes for a long list) is copied once, not twice.
  if (value.is_binary()) out.reserve(out.size() + value.get_binary().size() + 1);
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
  call.answer = trimming_answer(std::move(call.answer), args_size_hint(call.args) >= kLargeCall);
  if (entry->mode == Mode::kSync) {
    call.answer.settle(run_entry(*entry, call.args, call.context));
    return true;
  }
  // Nothing is decoded here: the task decodes on its pool and answers when the body ends.
  post_command(entry->name, [entry, task = std::move(call)]() mutable {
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
