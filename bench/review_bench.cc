// Note review hunks against GNU diff on the same two files, and accepting a large batch of
// staged row operations on a large list; prints medians and ratios.
#include <fstream>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/review/review.h"
#include "app/review/tests/fakes.h"
#include "bench/bench_timing.h"

namespace {

namespace fs = std::filesystem;
using vorn::bench::median;
using vorn::bench::shell_quote;
using vorn::bench::time_command;
using vorn::bench::time_secs;
namespace rv = vorn::review;

constexpr int kListRows = 10000;
// Tied to the row numbers in make_staging_log(): 5,000 operations give 3,000 updates, up to
// row-5998, and deletes from row-6000. One more would be an update of row-6000, which is also
// deleted.
constexpr int kStagedOps = 5000;

std::string note_line(int i, const char* variant, const char* end = "\n") {
  return "Line " + std::to_string(i) + variant +
         ": a sentence of ordinary note text with some *markdown* in it." + end;
}

// Every `changed_every`-th line revised (0: none); `end` is every line's terminator.
std::string make_note(int lines, int changed_every, const char* end = "\n") {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    const bool hit = changed_every > 0 && i % changed_every == 0;
    text += note_line(i, hit ? " (revised)" : "", end);
  }
  return text;
}

void write_text(const fs::path& p, const std::string& text) {
  // Binary mode keeps the line ends as given, so diff reads the same bytes that the review gets as
  // strings, CRLF case included.
  std::ofstream out(p, std::ios::binary);
  out << text;
}

std::size_t review_once(const std::string& current, const std::string& proposed) {
  // Drops the kept comparison so that each call does the full work; without this, repetitions on
  // the same pair could be answered from the one before.
  rv::detail::forget_last_comparison();
  return rv::build_review_hunks(current, proposed).size();
}

// Accepting every hunk of the review just shown (the kept comparison serves it).
void accept_after_review(const std::string& current, const std::string& proposed) {
  std::set<std::uint64_t> all;
  // Building the hunks a second time is how the ids are obtained, and it is part of the "accept
  // all" time.
  for (const auto& h : rv::build_review_hunks(current, proposed)) all.insert(h.id);
  // Accepting everything must give the proposal byte for byte, so each timed run also checks the
  // merge.
  if (rv::merge_accepted_hunks(current, proposed, all) != proposed) {
    std::fprintf(stderr, "accepting every hunk did not give the proposal\n");
    std::exit(1);
  }
}

void bench_hunks(const fs::path& work, int reps) {
  std::printf("%-44s %13s %13s %9s %13s\n", "review hunks (medians)", "ours", "GNU diff", "ratio",
              "accept all");
  const fs::path a = work / "current.md";
  const fs::path b = work / "proposed.md";
  struct Case {
    const char* name;
    int every;
    const char* end;  // the proposal's line terminator
  };
  // The current text depends only on the line count, so one copy serves all four proposals of that
  // size.
  for (const int lines : {1000, 10000, 100000}) {
    const std::string current = make_note(lines, 0);
    write_text(a, current);
    // The last case revises no line (0) and changes only the terminators, so every line still
    // differs, by its carriage return.
    for (const Case c : {Case{"1% changed", 100, "\n"}, Case{"10% changed", 10, "\n"},
                         Case{"100% changed", 1, "\n"}, Case{"line ends made CRLF", 0, "\r\n"}}) {
      const std::string proposed = make_note(lines, c.every, c.end);
      write_text(b, proposed);
      // diff exits 1 when the files differ.
      const std::string cmd = "diff " + shell_quote(a.string()) + " " + shell_quote(b.string()) +
                              " > /dev/null; test $? -le 1";
      // One untimed run of each side first, so that the timed ones do not include first-use costs.
      // In the command above, `test` turns diff's 0 and 1 into success, while 2, its sign of
      // trouble, still counts as failure.
      std::size_t hunks = review_once(current, proposed);
      time_command(cmd);
      std::vector<double> ours, peer, accept;
      for (int r = 0; r < reps; ++r) {
        // This time includes starting diff and reading both files, whereas ours starts from
        // strings already in memory.
        peer.push_back(time_command(cmd));
        ours.push_back(time_secs([&] { hunks = review_once(current, proposed); }));
        // Must follow a review of the same pair, since it counts on the comparison that
        // review_once() has just left behind.
        accept.push_back(time_secs([&] { accept_after_review(current, proposed); }));
      }
      char label[96];
      std::snprintf(label, sizeof label, "%d lines, %s (%zu hunks)", lines, c.name, hunks);
      std::printf("%-44s %10.1f ms %10.1f ms %8.2fx %10.1f ms\n", label, median(ours) * 1e3,
                  median(peer) * 1e3, median(ours) / median(peer), median(accept) * 1e3);
    }
  }
  std::printf(
      "(accept all: the review's hunks again and the merge of every hunk, after a review)\n");
}

std::string make_list_file() {
  vorn::DocumentPayload p;
  p.markdown = "# Big list\n";
  p.rows.reserve(kListRows);
  for (int i = 0; i < kListRows; ++i) {
    // The ids run from row-0 to row-9999 and are what the updates and deletes in the staging log
    // refer to.
    p.rows.push_back(vorn::Json{{"id", "row-" + std::to_string(i)},
                                {"title", "Row number " + std::to_string(i)},
                                {"status", i % 2 ? "open" : "done"},
                                {"points", i % 13},
                                {"modified", "2026-01-01T00:00:00Z"}});
  }
  return vorn::serialize_list_table(p);
}

// 60% updates of rows 0..5999, 20% adds, 20% deletes of rows 6000 and up, in shuffled order.
std::string make_staging_log() {
  std::vector<int> order(kStagedOps);
  std::iota(order.begin(), order.end(), 0);
  // The fixed seed makes every run of the same build apply the operations in the same order.
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  std::string log;
  // These advance as operations are written, not with k: the kinds come shuffled, but the updated
  // rows go 0, 2, 4 and the deleted ones 6000, 6001, 6002. No row is touched twice.
  int update = 0, del = 6000;
  for (int k : order) {
    rv::RowOp op;
    switch (k % 5) {
      case 0:
      case 1:
      case 2:
        op = rv::RowOpUpdate{"row-" + std::to_string(update++ * 2),
                             vorn::Json{{"status", "review"}, {"points", k}}, "bench", std::nullopt,
                             "2026-12-17T00:00:00Z"};
        break;
      case 3:
        // k occurs once in the order, so the ids new-3, new-8 and so on are distinct.
        op = rv::RowOpAdd{"new-" + std::to_string(k),
                          vorn::Json{{"title", "Added " + std::to_string(k)}, {"status", "open"}},
                          "bench", std::nullopt, "2026-12-17T00:00:00Z"};
        break;
      default:
        op = rv::RowOpDelete{"row-" + std::to_string(del++), "bench", "2026-12-17T00:00:00Z"};
        break;
    }
    // The log holds one operation a line.
    log += rv::write_row_op(op) + "\n";
  }
  return log;
}

void bench_accept(const fs::path& work, int reps) {
  const fs::path lib = work / "library";
  fs::create_directories(lib);
  const std::string id = "Big.table.json";
  const std::string list_text = make_list_file();
  const std::string log = make_staging_log();
  rv::testing::FakeLibrary library;
  library.schemas["Big"] = vorn::OrderedJson::parse(
      R"({"properties":{"title":{"type":"string"},"modified":{"type":"string",)"
      R"("computed":{"kind":"modified-time"}}}})");
  rv::testing::FakeWorkbooks workbooks;
  const rv::ReviewContext ctx{
      library, workbooks,
      [] { return vorn::Result<std::optional<std::string>>(std::optional<std::string>("u-1")); },
      [](std::string_view, const vorn::Json&) {}};
  // Selects every staged operation, by the numbers 0 to 4,999.
  std::vector<std::uint64_t> all(kStagedOps);
  std::iota(all.begin(), all.end(), 0);

  std::vector<double> took;
  for (int r = 0; r < reps; ++r) {
    // Accepting changes the files, so the list and its log are written afresh for each repetition,
    // outside the timed part.
    write_text(lib / id, list_text);
    const fs::path staging = rv::staging_file_path(lib, id);
    fs::create_directories(staging.parent_path());
    write_text(staging, log);
    took.push_back(time_secs([&] {
      auto st = rv::vorn_accept_pending_review(ctx, lib.string(), id, {}, all, kStagedOps,
                                               "2026-12-17T01:00:00Z");
      if (!st) {
        std::fprintf(stderr, "accept failed: %s\n", st.error().message.c_str());
        std::exit(1);
      }
    }));
  }
  // Reads the list as the last repetition left it. 1,000 adds and 1,000 deletes cancel out, so
  // 10,000 rows are expected; a list that cannot be parsed shows as 0.
  auto rows = vorn::parse_list_table(rv::testing::slurp(lib / id));
  std::printf("\n%-44s %10.1f ms   (goal: under 500 ms; %zu rows after)\n",
              "accept 5,000 staged ops on 10,000 rows", median(took) * 1e3,
              rows ? rows->rows.size() : 0);
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = vorn::bench::reps_arg(argc, argv, 9);
  const fs::path work = vorn::bench::string_arg(
      argc, argv, "dir", (fs::temp_directory_path() / "vorn-bench-review").string());
  // The working directory is emptied here and removed at the end, so --dir must name one that
  // holds nothing worth keeping.
  fs::remove_all(work);
  fs::create_directories(work);
  std::printf("repetitions: %d\n\n", reps);
  bench_hunks(work, reps);
  bench_accept(work, reps);
  std::printf(
      "\ngoal: review hunks at most 3.00x GNU diff at 1%%, 10%% and 100%% changed, 10,000 and "
      "100,000 lines\n");
  fs::remove_all(work);
  return 0;
}
