// The library listing (vorn_list_items) on a large library against the floor of reading every
// file of the library with cat, measured in the same run; prints medians and ratios. Four
// figures per library state: the listing until it returns its records, the same with the caller
// freeing the records inside the timing, the command as the page waits for it (dispatched by
// name until its reply text is written, as the shell writes it), and until the caller's thread
// (the page's event loop in the shell) is free again. The earlier way of answering (the reply text
// written on one thread, the value freed on the caller's thread) is timed in the same run.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/commands.h"
#include "app/documents/documents.h"
#include "bench/bench_timing.h"
#include "core/files.h"
#include "core/json.h"
#include "core/records.h"

namespace {

namespace fs = std::filesystem;
using vorn::bench::median;
using vorn::bench::time_command;
using vorn::bench::time_secs;

constexpr int kNotes = 10000;
constexpr int kNoteBytes = 5 * 1024;
constexpr int kFolders = 50;
constexpr int kLists = 200;
constexpr int kRowsPerList = 2000;

std::string note_text(int n) {
  std::string text = "# Note " + std::to_string(n) + "\n\n";
  int line = 0;
  while (text.size() < kNoteBytes) {
    text += "Line " + std::to_string(line++) + " of note " + std::to_string(n) +
            ": some **markdown** text with a [link](https://example.com/" + std::to_string(n) +
            ") and more words.\n";
  }
  text.resize(kNoteBytes - 1);
  return text + "\n";
}

std::string list_text(int n) {
  vorn::DocumentPayload p;
  p.tags = {"bench"};
  p.markdown = "# List " + std::to_string(n) + "\n";
  static const char* kStatus[] = {"open", "in progress", "blocked", "done"};
  p.rows.reserve(kRowsPerList);
  for (int i = 0; i < kRowsPerList; ++i) {
    vorn::Json row = vorn::Json::object();
    row["id"] = "r" + std::to_string(n) + "-" + std::to_string(i);
    row["title"] = "Row " + std::to_string(i) + " of list " + std::to_string(n);
    row["status"] = kStatus[i % 4];
    row["priority"] = i % 5;
    row["estimate"] = (i % 37) * 0.25;
    row["done"] = i % 4 == 3;
    row["owner"] = "person" + std::to_string(i % 17) + "@example.com";
    p.rows.push_back(std::move(row));
  }
  return vorn::serialize_list_table(p);
}

void write_plain(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// Generates the library once; a finished library (marked by .vorn/bench-complete) is reused.
void ensure_library(const fs::path& lib) {
  const fs::path marker = lib / ".vorn" / "bench-complete";
  if (fs::exists(marker)) return;
  fs::remove_all(lib);
  for (int f = 0; f < kFolders; ++f) fs::create_directories(lib / ("Folder " + std::to_string(f)));
  fs::create_directories(lib / ".vorn");
  for (int n = 0; n < kNotes; ++n) {
    write_plain(
        lib / ("Folder " + std::to_string(n % kFolders)) / ("Note " + std::to_string(n) + ".md"),
        note_text(n));
  }
  for (int n = 0; n < kLists; ++n) {
    write_plain(lib / ("Folder " + std::to_string(n % kFolders)) /
                    ("List " + std::to_string(n) + ".table.json"),
                list_text(n));
  }
  write_plain(marker, "");
}

vorn::Result<std::vector<vorn::LibraryItem>> list_checked(const std::string& lib) {
  auto items = vorn::vorn_list_items(lib, false);
  if (!items) {
    std::fprintf(stderr, "vorn_list_items failed: %s\n", items.error().message.c_str());
    std::exit(1);
  }
  return items;
}

std::size_t list_once(const std::string& lib) { return list_checked(lib)->size(); }

// Until the listing returns; its records are freed after the timing.
double time_list_returns(const std::string& lib) {
  vorn::Result<std::vector<vorn::LibraryItem>> items = vorn::make_error("not run");
  const double took = time_secs([&] { items = list_checked(lib); });
  return took;
}

struct CommandTimes {
  double reply = 0;     // until the reply text exists
  double returned = 0;  // until the caller's thread is free again
};

// The command through the command table, answered as the shell answers the page: the reply text
// ({"ok":<value>}), then the value given up. What is freed elsewhere after that is not waited for;
// a pause lets it end before the next measurement. `earlier`: answered the earlier way, the text
// written on one thread and the value freed before the caller goes on.
CommandTimes time_command_reply(const std::string& lib, std::size_t& reply_bytes,
                                bool earlier = false) {
  vorn::commands::Call call;
  call.name = "vorn_list_items";
  call.args = vorn::Json{{"libraryPath", lib}, {"seedIfEmpty", false}};
  CommandTimes times;
  std::string error;
  std::string text;
  call.answer = vorn::commands::Answer([&](vorn::Result<vorn::commands::ReplyJson> result) {
    if (!result) {
      error = result.message();
      return;
    }
    if (earlier) {
      text = "{\"ok\":";
      vorn::append_compact(text, *result, 1);
      text += '}';
      times.reply = vorn::bench::now_secs();
      *result = nullptr;
      return;
    }
    text = vorn::commands::ok_reply_text(*result);
    times.reply = vorn::bench::now_secs();
    vorn::commands::release_reply(std::move(*result));
  });
  const double start = vorn::bench::now_secs();
  if (!vorn::commands::dispatch_command(std::move(call)) || !error.empty()) {
    std::fprintf(stderr, "vorn_list_items command failed: %s\n", error.c_str());
    std::exit(1);
  }
  times.returned = vorn::bench::now_secs() - start;
  times.reply -= start;
  reply_bytes = text.size();
  text.clear();
  text.shrink_to_fit();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  return times;
}

// Medians and their ratio, and the worst of the repetitions' ratios to the cat run just before
// them (the load moves within a run).
void print_row(const char* what, const std::vector<double>& ours,
               const std::vector<double>& floor) {
  double worst = 0;
  for (std::size_t i = 0; i < ours.size() && i < floor.size(); ++i)
    if (floor[i] > 0) worst = std::max(worst, ours[i] / floor[i]);
  const double f = median(floor);
  std::printf("%-44s %10.1f ms %10.1f ms %8.2fx %8.2fx\n", what, median(ours) * 1e3, f * 1e3,
              f > 0 ? median(ours) / f : 0.0, worst);
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = vorn::bench::reps_arg(argc, argv, 5);
  const fs::path lib = vorn::bench::string_arg(
      argc, argv, "dir", (fs::temp_directory_path() / "vorn-bench-library").string());
  std::printf("library: %s (%d notes of %d bytes, %d lists of %d rows)\n", lib.c_str(), kNotes,
              kNoteBytes, kLists, kRowsPerList);
  ensure_library(lib);

  std::uintmax_t bytes = 0;
  for (const auto& e : fs::recursive_directory_iterator(lib)) {
    if (e.is_regular_file()) bytes += e.file_size();
  }
  const std::string cat_cmd =
      "find " + vorn::bench::shell_quote(lib.string()) + " -type f -exec cat {} + > /dev/null";

  // Warm the page cache and the allocator.
  time_command(cat_cmd);
  const std::size_t count = list_once(lib.string());
  std::printf("items listed: %zu, bytes in library: %.1f MB, repetitions: %d\n", count, bytes / 1e6,
              reps);

  const fs::path changed_note = lib / "Folder 7" / "Note 7.md";
  std::size_t reply_bytes = 0;
  time_command_reply(lib.string(), reply_bytes);
  std::vector<double> floor, returns, freed, reply, back, after_returns, after_freed, after_reply,
      after_back, earlier_reply, earlier_back;
  for (int r = 0; r < reps; ++r) {
    floor.push_back(time_command(cat_cmd));
    returns.push_back(time_list_returns(lib.string()));
    freed.push_back(time_secs([&] { list_once(lib.string()); }));
    const CommandTimes warm = time_command_reply(lib.string(), reply_bytes);
    reply.push_back(warm.reply);
    back.push_back(warm.returned);
    const CommandTimes earlier = time_command_reply(lib.string(), reply_bytes, true);
    earlier_reply.push_back(earlier.reply);
    earlier_back.push_back(earlier.returned);
    auto st = vorn::write_file_atomic(changed_note,
                                      note_text(7) + "Changed in run " + std::to_string(r) + ".\n");
    if (!st) {
      std::fprintf(stderr, "write failed: %s\n", st.error().message.c_str());
      return 1;
    }
    after_returns.push_back(time_list_returns(lib.string()));
    after_freed.push_back(time_secs([&] { list_once(lib.string()); }));
    const CommandTimes changed = time_command_reply(lib.string(), reply_bytes);
    after_reply.push_back(changed.reply);
    after_back.push_back(changed.returned);
  }
  std::printf("reply text: %.1f MB\n", reply_bytes / 1e6);
  std::printf("\n%-44s %13s %13s %9s %9s\n", "path (medians)", "ours", "cat floor", "ratio",
              "worst");
  print_row("vorn_list_items, warm: returns", returns, floor);
  print_row("  and the caller frees the records", freed, floor);
  print_row("  command reply text", reply, floor);
  print_row("  the caller's thread free again", back, floor);
  print_row("  before: reply text on one thread", earlier_reply, floor);
  print_row("  before: thread free after freeing inline", earlier_back, floor);
  print_row("after one note changed: returns", after_returns, floor);
  print_row("  and the caller frees the records", after_freed, floor);
  print_row("  command reply text", after_reply, floor);
  print_row("  the caller's thread free again", after_back, floor);
  std::printf("\ngoal: at most 1.50x the cat floor\n");
  return 0;
}
