// Reading and writing a large list file against the floor of a plain nlohmann parse and dump
// of the same bytes, measured in the same run; prints the ratios at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/records.h"

namespace {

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
    row["id"] = "r" + std::to_string(100000 + i);
    row["title"] = "Task number " + std::to_string(i) + " with a moderately long title";
    row["status"] = kStatus[i % 4];
    row["priority"] = i % 5;
    row["estimate"] = (i % 37) * 0.25 + 0.1;
    row["done"] = i % 4 == 3;
    row["due"] = "2026-" + std::to_string(1 + i % 12) + "-" + std::to_string(1 + i % 28);
    row["owner"] = kOwners[i % 3];
    row["notes"] = "Line one\nline \"two\" with a tab\tand a path a/b/c, ok " + std::to_string(i);
    row["created"] = 1700000000 + i * 17;
    row["score"] = -(i % 1000) / 7.0;
    row["labels"] = vorn::Json::array({"x", i % 9});
    p.rows.push_back(std::move(row));
  }
  return p;
}

const vorn::DocumentPayload& payload() {
  static const vorn::DocumentPayload p = make_payload();
  return p;
}

const std::string& file_text() {
  static const std::string text = vorn::serialize_list_table(payload());
  return text;
}

const nlohmann::json& floor_value() {
  static const nlohmann::json v = nlohmann::json::parse(file_text());
  return v;
}

void BM_ParseListTable(benchmark::State& state) {
  for (auto _ : state) {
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
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file_text().size()));
}

BENCHMARK(BM_ParseListTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorNlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerializeListTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorNlohmannDump)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's mean time so that the ratios can be printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median") {
        times_[r.run_name.function_name] = r.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void print_ratios() const {
    std::printf("\nfile: %zu bytes, %d rows x 12 columns\n", file_text().size(), kRows);
    ratio("parse_list_table / nlohmann parse", "BM_ParseListTable", "BM_FloorNlohmannParse");
    ratio("serialize_list_table / nlohmann dump", "BM_SerializeListTable", "BM_FloorNlohmannDump");
  }

 private:
  void ratio(const char* what, const char* ours, const char* floor) const {
    auto a = times_.find(ours), b = times_.find(floor);
    if (a == times_.end() || b == times_.end()) return;
    std::printf("%-40s %.2fx  (%.1f ms vs %.1f ms)\n", what, a->second / b->second, a->second,
                b->second);
  }
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  file_text();
  floor_value();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
