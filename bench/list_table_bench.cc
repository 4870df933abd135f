// Reading and writing a large list file against the floor of a plain nlohmann parse and dump
// of the same bytes, and the reply document of a long list on workers against one thread,
// measured in the same run; prints the ratios at the end.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/parallel.h"
#include "core/records.h"

namespace {

// The row count of the first list only; page_list_text() has its own, 100,000.
constexpr int kRows = 50000;

// 50,000 rows of 12 columns of mixed kinds, about 10 MB as a list file.
vorn::DocumentPayload make_payload() {
  vorn::DocumentPayload p;
  p.tags = {"bench", "tasks"};
  p.metadata = vorn::Json{{"view", "grid"}, {"version", 1}};
  p.markdown = "# Tasks\n\nA \"large\" list used for measuring.\n";
  static const char* kStatus[] = {"open", "in progress", "blocked", "done"};
  static const char* kOwners[] = {"ana@example.com", "björn@example.com", "chen@example.com"};
  p.rows.reserve(kRows);
  for (int i = 0; i < kRows; ++i) {
    vorn::Json row = vorn::Json::object();
    // Starting at 100000 gives every id six digits, from r100000 to r149999.
    row["id"] = "r" + std::to_string(100000 + i);
    row["title"] = "Task number " + std::to_string(i) + " with a moderately long title";
    row["status"] = kStatus[i % 4];
    row["priority"] = i % 5;
    // The added 0.1 leaves fractions that binary cannot hold exactly, such as 0.85 for row 3, so
    // number formatting and parsing get real work.
    row["estimate"] = (i % 37) * 0.25 + 0.1;
    // True exactly where the status above is "done": row 3 has index 3 in kStatus, and so has
    // every fourth row after it.
    row["done"] = i % 4 == 3;
    row["due"] = "2026-" + std::to_string(1 + i % 12) + "-" + std::to_string(1 + i % 28);
    row["owner"] = kOwners[i % 3];
    // The newline, quotes and tab must be escaped on writing and unescaped on reading, so the
    // string paths are not measured on plain text alone.
    row["notes"] = "Line one\nline \"two\" with a tab\tand a path a/b/c, ok " + std::to_string(i);
    // The arithmetic is in int: the last row gives 1,700,849,983, which still fits in 32 bits.
    row["created"] = 1700000000 + i * 17;
    row["score"] = -(i % 1000) / 7.0;
    row["labels"] = vorn::Json::array({"x", i % 9});
    p.rows.push_back(std::move(row));
  }
  return p;
}

// Built on the first call and shared after that, so the file text and the serialize benchmark work
// from the same rows.
const vorn::DocumentPayload& payload() {
  static const vorn::DocumentPayload p = make_payload();
  return p;
}

// The input of both parse benchmarks is what serialize_list_table() writes, so a change to the
// writer's format changes what they read.
const std::string& file_text() {
  static const std::string text = vorn::serialize_list_table(payload());
  return text;
}

// The list the page's own bench opens: 100,000 rows of texts, single and multi select, integer,
// currency, percentage, duration, date, date-time and boolean cells, written on one line as that
// bench writes it, or a row a line as list files are saved.
const std::string& page_list_text(bool one_line) {
  static const std::string text = [] {
    constexpr int n = 100000;
    static const char* kWords[] = {"alpha", "bravo",   "charlie", "delta",
                                   "echo",  "foxtrot", "golf",    "hotel"};
    static const char* kStatus[] = {"open", "doing", "done"};
    double seed = 7;
    // A linear congruential generator whose state is a double. The first call turns 7 into
    // 1,282,168,116 and returns about 0.597. Later products pass 2^53 and get rounded, so integer
    // arithmetic would give a different list. Results stay below 1, which keeps rnd() * 8 within
    // kWords.
    auto rnd = [&] {
      seed = std::fmod(seed * 1103515245 + 12345, 2147483648.0);
      return seed / 2147483648.0;
    };
    // Pads to two digits, so 3 becomes "03", as the date and time texts need.
    auto two = [](int v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    nlohmann::json rows = nlohmann::json::array();
    for (int i = 0; i < n; ++i) {
      const std::string title = std::string(kWords[static_cast<int>(rnd() * 8)]) + " item " +
                                std::to_string(static_cast<int>(rnd() * n));
      const int count = static_cast<int>(rnd() * 1000);
      const double price = std::round(rnd() * 100000) / 100;
      const int share = static_cast<int>(rnd() * 100);
      const int effort = static_cast<int>(rnd() * 3000);
      // Cells go by position and must follow the order of the "columns" names below. Row 0 has
      // status "open", tags green and blue, due "2026-01-01", done true and owner "alpha".
      rows.push_back(
          {"r" + std::to_string(i), title, "note " + std::to_string(i) + " " + kWords[i % 8],
           kStatus[i % 3],
           i % 2 ? nlohmann::json::array({"red"}) : nlohmann::json::array({"green", "blue"}), count,
           price, share, effort, "2026-" + two(i % 12 + 1) + "-" + two(i % 28 + 1),
           "2026-03-" + two(i % 28 + 1) + "T10:30", i % 5 == 0, kWords[(i * 3) % 8]});
    }
    // nlohmann::json keeps object keys sorted, so the text has columns, markdown, rows, tags in
    // that order; dump() without an indent puts it all on one line.
    return nlohmann::json{{"tags", nlohmann::json::array()},
                          {"markdown", ""},
                          {"columns",
                           {"id", "title", "notes", "status", "tags", "count", "price", "share",
                            "effort", "due", "at", "done", "owner"}},
                          {"rows", std::move(rows)}}
        .dump();
  }();
  // Made by reading the one-line text and saving it again, so both forms hold the same list. The
  // first call builds both, whichever one is asked for.
  static const std::string saved = vorn::serialize_list_table(*vorn::parse_list_table(text));
  return one_line ? text : saved;
}

// Parsed once and kept, so that the dump floor times only the dump.
const nlohmann::json& floor_value() {
  static const nlohmann::json v = nlohmann::json::parse(file_text());
  return v;
}

void BM_ParseListTable(benchmark::State& state) {
  for (auto _ : state) {
    // The result is destroyed within the loop, here as in the floor below, so freeing the rows
    // counts on both sides.
    auto r = vorn::parse_list_table(file_text());
    if (!r.ok()) state.SkipWithError(r.message().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file_text().size()));
}

void BM_FloorNlohmannParse(benchmark::State& state) {
  for (auto _ : state) {
    auto v = nlohmann::json::parse(file_text());
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file_text().size()));
}

void BM_SerializeListTable(benchmark::State& state) {
  for (auto _ : state) {
    std::string s = vorn::serialize_list_table(payload());
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file_text().size()));
}

void BM_FloorNlohmannDump(benchmark::State& state) {
  for (auto _ : state) {
    std::string s = floor_value().dump();
    benchmark::DoNotOptimize(s);
  }
  // Counts the file's bytes and not the length of the dump, so the rate can be set beside that of
  // BM_SerializeListTable.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file_text().size()));
}

// The reply document of the page's list, converted on one thread and on workers.
void BM_AppendListTableDocument(benchmark::State& state) {
  // The first argument picks the threshold for using workers. For 0 it is the largest size_t,
  // which no list reaches, so the conversion stays on one thread.
  const std::size_t parallel_from =
      state.range(0) ? vorn::kParallelListReadFrom : std::numeric_limits<std::size_t>::max();
  const std::string& text = page_list_text(state.range(1) != 0);
  for (auto _ : state) {
    // A new string for each iteration, because the function appends to what it is given.
    std::string out;
    if (!vorn::append_list_table_document(out, text, parallel_from))
      state.SkipWithError("not taken");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// Makes four runs, from workers 0 and 1 with one_line 1 and 0. The argument names become part of
// the keys that print_ratios() looks up, so renaming one here means renaming it there.
BENCHMARK(BM_AppendListTableDocument)
    ->ArgNames({"workers", "one_line"})
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseListTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorNlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerializeListTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorNlohmannDump)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's mean time so that the ratios can be printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // A plain run stores its own time. With repetitions, the median arrives after the single
      // runs and replaces what they stored under the same key; other aggregates are passed over.
      if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median") {
        const auto& name = r.run_name;
        // Gives keys such as "BM_ParseListTable" or
        // "BM_AppendListTableDocument/workers:1/one_line:1". The time is in the unit the benchmark
        // was registered with, and ratio() prints it as ms, so every benchmark it compares must
        // keep kMillisecond.
        times_[name.function_name + (name.args.empty() ? "" : "/" + name.args)] =
            r.GetAdjustedRealTime();
      }
    }
    // The base class still prints the usual table.
    ConsoleReporter::ReportRuns(runs);
  }
  void print_ratios() const {
    std::printf("\nfile: %zu bytes, %d rows x 12 columns\n", file_text().size(), kRows);
    ratio("parse_list_table / nlohmann parse", "BM_ParseListTable", "BM_FloorNlohmannParse");
    ratio("serialize_list_table / nlohmann dump", "BM_SerializeListTable", "BM_FloorNlohmannDump");
    std::printf(
        "page list: %zu bytes on one line, %zu a row a line; 100000 rows x 13 columns, "
        "%zu workers\n",
        page_list_text(true).size(), page_list_text(false).size(), vorn::worker_threads());
    ratio("append_list_table_document workers / one thread, one line",
          "BM_AppendListTableDocument/workers:1/one_line:1",
          "BM_AppendListTableDocument/workers:0/one_line:1");
    ratio("append_list_table_document workers / one thread, a row a line",
          "BM_AppendListTableDocument/workers:1/one_line:0",
          "BM_AppendListTableDocument/workers:0/one_line:0");
  }

 private:
  void ratio(const char* what, const char* ours, const char* floor) const {
    auto a = times_.find(ours), b = times_.find(floor);
    // A benchmark left out by a filter has no entry; its ratio is skipped without a message.
    if (a == times_.end() || b == times_.end()) return;
    // Below 1 means the first is faster: 40 ms against 50 ms prints 0.80x.
    std::printf("%-62s %.2fx  (%.1f ms vs %.1f ms)\n", what, a->second / b->second, a->second,
                b->second);
  }
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Builds the lazily made inputs before any clock starts; otherwise the first benchmark to touch
  // one would be charged for making it.
  file_text();
  floor_value();
  page_list_text(true);
  page_list_text(false);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
