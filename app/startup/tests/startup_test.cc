/*
 * Checks the log, the argument search, the pending path and the setup order against real files in
 * temporary folders. Most log tests build their own DiagLog, some with a fixed clock so that
 * output can be compared byte for byte. The setup test goes through the process-wide log instead,
 * whose path can be set just once per process. The pending path is process-wide too, so the tests
 * that store one also take it out again.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "app/startup/startup.h"
#include "tests/support/vorn_test_support.h"

namespace vorn::startup {
namespace {
namespace fs = std::filesystem;
using std::chrono::system_clock;

using vorn::test_support::slurp;
using vorn::test_support::TempDir;

void write_size(const fs::path& p, std::size_t size, char fill = 'x') {
  // The temporary stream is closed at the end of the statement, so the full size is on disk before
  // the caller goes on.
  std::ofstream(p, std::ios::binary) << std::string(size, fill);
}

system_clock::time_point at(std::int64_t secs, std::int64_t nanos = 0) {
  // The cast is needed because the clock's own tick may be coarser than a nanosecond, and such a
  // conversion is not implicit.
  return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
      std::chrono::seconds(secs) + std::chrono::nanoseconds(nanos)));
}

// 2024-03-05T07:08:09.010Z
constexpr std::int64_t kExampleSecs = 1'709'622'489;

TEST(DiagTimestamp, Formats) {
  struct Case {
    std::int64_t secs, nanos;
    const char* text;
  };
  // The dates sit on the edges of the leap rules: 2000-02-29 is the last day of a 400-year era
  // (doe 146,096), and 2100-03-01 follows a February without a leap day.
  const Case cases[] = {
      {0, 0, "1970-01-01T00:00:00.000Z"},
      {0, -1, "1970-01-01T00:00:00.000Z"},  // before 1970
      {-86'400, 5'000'000, "1970-01-01T00:00:00.000Z"},
      {kExampleSecs, 10'000'000, "2024-03-05T07:08:09.010Z"},
      {kExampleSecs, 10'999'999, "2024-03-05T07:08:09.010Z"},  // cut off, not rounded
      {951'782'400, 999'000'000, "2000-02-29T00:00:00.999Z"},
      {951'868'799, 0, "2000-02-29T23:59:59.000Z"},
      {4'107'542'400, 0, "2100-03-01T00:00:00.000Z"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_diag_timestamp(at(c.secs, c.nanos)), c.text) << c.secs;
}

TEST(DiagLog, SanitizeDetail) {
  EXPECT_EQ(sanitize_diag_detail("a\r\nb"), "a  b");
  EXPECT_EQ(sanitize_diag_detail("\n"), " ");
  EXPECT_EQ(sanitize_diag_detail(""), "");
  EXPECT_EQ(sanitize_diag_detail("tab\tstays"), "tab\tstays");
}

TEST(DiagLog, LinesHaveTheirFormat) {
  TempDir dir;
  DiagLog log([] { return at(kExampleSecs, 10'000'000); });
  log.append("before.init", "lost");  // off until init
  EXPECT_FALSE(log.path().has_value());
  log.init(dir.path() / "logs");
  ASSERT_EQ(log.path(), dir.path() / "logs" / "vorn-diag.log");
  log.append("ui.grid.render", "rows=12");
  log.append("evt", "one\r\ntwo");
  // An empty detail still leaves the space after the event name.
  log.append("empty", "");
  // Line breaks are replaced in the detail alone; the event is written as given, so this entry
  // spans two lines.
  log.append("multi\nline", "d");
  const std::string pid = "[" + std::to_string(::getpid()) + "] ";
  const std::string ts = "2024-03-05T07:08:09.010Z ";
  // Comparing the whole file also proves that the line appended before init was dropped, not kept
  // for later.
  EXPECT_EQ(slurp(*log.path()), ts + pid + "app.start version=0.5.0 os=linux\n" +  //
                                    ts + pid + "ui.grid.render rows=12\n" +        //
                                    ts + pid + "evt one  two\n" +                  //
                                    ts + pid + "empty \n" +                        //
                                    ts + pid + "multi\nline d\n");
}

TEST(DiagLog, PathIsSetOnce) {
  TempDir dir;
  DiagLog log;
  log.init(dir.path() / "first");
  // This call still creates and rotates its own folder, but its "app.start" line goes to the first
  // log.
  log.init(dir.path() / "second");
  EXPECT_EQ(log.path(), dir.path() / "first" / "vorn-diag.log");
}

TEST(DiagLog, Rotation) {
  struct Case {
    const char* what;
    std::size_t size;
    bool older_copies;
    bool rotates;
  };
  const Case cases[] = {
      {"one byte above 2 MiB", 2'097'153, false, true},
      {"exactly 2 MiB", 2'097'152, false, false},
      {"all three copies present", 2'097'153, true, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path logs = dir.path();
    write_size(logs / "vorn-diag.log", c.size, 'm');
    if (c.older_copies) {
      // Each copy has its own length and fill character, so the checks below can tell which file
      // ended up under which name.
      write_size(logs / "vorn-diag.1.log", 1, '1');
      write_size(logs / "vorn-diag.2.log", 2, '2');
      write_size(logs / "vorn-diag.3.log", 3, '3');
    }
    DiagLog log([] { return at(0); });
    log.init(logs);
    const std::string current = slurp(logs / "vorn-diag.log");
    if (c.rotates) {
      EXPECT_EQ(fs::file_size(logs / "vorn-diag.1.log"), c.size) << c.what;
      EXPECT_EQ(current.rfind("1970-01-01T00:00:00.000Z [", 0), 0u) << c.what;
      EXPECT_NE(current.find("app.start"), std::string::npos) << c.what;
      EXPECT_EQ(current.back(), '\n');
      // The old content has no newline, so a count of one means the fresh log holds just the start
      // line.
      EXPECT_EQ(std::count(current.begin(), current.end(), '\n'), 1) << c.what;
    } else {
      // Kept whole, with the start line appended.
      EXPECT_EQ(current.substr(0, c.size), std::string(c.size, 'm')) << c.what;
      // The 28 is the 24-character timestamp, a space and "[" before the process id, then "]" and
      // a space after it.
      EXPECT_EQ(current.find("app.start"), c.size + 28 + std::to_string(::getpid()).size())
          << c.what;
      EXPECT_FALSE(fs::exists(logs / "vorn-diag.1.log")) << c.what;
    }
    if (c.older_copies) {
      // Old copy 1 is now copy 2, and old copy 2 is now copy 3.
      EXPECT_EQ(slurp(logs / "vorn-diag.2.log"), "1") << c.what;
      EXPECT_EQ(slurp(logs / "vorn-diag.3.log"), "22") << c.what;  // the old copy 3 is gone
    } else {
      EXPECT_FALSE(fs::exists(logs / "vorn-diag.2.log")) << c.what;
    }
  }
}

TEST(DiagLog, ConcurrentWritersWriteWholeLines) {
  TempDir dir;
  DiagLog log;
  log.init(dir.path());
  constexpr int kThreads = 4, kLines = 300;
  const std::string long_detail(3000, 'd');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Details of 3,000 characters make mixed output easy to notice: a line broken into by
      // another thread fails the full match below.
      for (int i = 0; i < kLines; ++i) log.append("t" + std::to_string(t), long_detail);
    });
  for (auto& t : threads) t.join();
  std::ifstream in(*log.path());
  std::string line;
  int count = 0;
  const std::regex whole(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \[\d+\] t\d d{3000})");
  // Skipped because the start line has another form and would not match the pattern.
  std::getline(in, line);  // app.start
  while (std::getline(in, line)) {
    ++count;
    EXPECT_TRUE(std::regex_match(line, whole)) << line.substr(0, 80);
  }
  // 4 threads with 300 lines each give 1,200, so a lost line shows up even when the remaining ones
  // are whole.
  EXPECT_EQ(count, kThreads * kLines);
}

TEST(DiagLog, UnwritableFolderLosesLinesQuietly) {
  TempDir dir;
  // A regular file where a parent folder is needed makes creation fail whatever rights the test
  // runs with.
  write_size(dir.path() / "file", 1);
  DiagLog log;
  log.init(dir.path() / "file" / "logs");  // cannot be created
  // The path is set even though the folder could not be made; it is the open in append that fails,
  // and the line is dropped.
  EXPECT_TRUE(log.path().has_value());
  log.append("x", "y");
  EXPECT_FALSE(fs::exists(dir.path() / "file" / "logs"));
}

TEST(WorkbookArgument, FirstExistingVornArgument) {
  TempDir dir;
  const auto p = [&](const char* name) { return (dir.path() / name).string(); };
  write_size(p("a.VORN"), 1);
  write_size(p("b.vorn"), 1);
  write_size(p("c.vorn"), 1);
  fs::create_directory(p("x.vorn"));
  fs::create_symlink(p("c.vorn"), p("link.vorn"));
  // The target is never created, so stat fails on this link although its name has the right
  // suffix.
  fs::create_symlink(p("gone"), p("dangling.vorn"));
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> found;
  };
  // A name that fails either test does not end the search: with missing.vorn first, the later
  // c.vorn is still found. A link is returned under its own name, not its target's.
  const Case cases[] = {
      {{"/usr/bin/vorn", p("a.VORN"), p("b.vorn")}, p("b.vorn")},  // case-sensitive suffix
      {{"/usr/bin/vorn", p("missing.vorn"), p("c.vorn")}, p("c.vorn")},
      {{"/usr/bin/vorn", p("x.vorn")}, p("x.vorn")},  // a folder passes
      {{"/usr/bin/vorn", p("link.vorn")}, p("link.vorn")},
      {{"/usr/bin/vorn", p("dangling.vorn")}, std::nullopt},
      {{p("b.vorn")}, p("b.vorn")},  // the program path counts too
      {{"/usr/bin/vorn", "--flag", p("c.vorn") + "x"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_workbook_argument(c.args), c.found);
  EXPECT_EQ(second_instance_open_path({"vorn", p("c.vorn")}), p("c.vorn"));
  EXPECT_EQ(second_instance_open_path({"vorn"}), std::nullopt);
}

TEST(PendingOpenPath, TakenOnce) {
  TempDir dir;
  const std::string later = (dir.path() / "later.vorn").string();
  write_size(later, 1);
  // Storing does not look at the disk, so this path need not exist.
  store_pending_open_path("/w/a.vorn");
  // A second start sends its path as an event and leaves the pending one alone.
  EXPECT_EQ(second_instance_open_path({"vorn", later}), later);
  EXPECT_EQ(vorn_take_pending_open_path(), "/w/a.vorn");
  EXPECT_EQ(vorn_take_pending_open_path(), std::nullopt);
}

TEST(StaleSweep, ReportsOnlyRemovals) {
  std::ostringstream none, three;
  report_stale_sweep(0, none);
  report_stale_sweep(3, three);
  EXPECT_EQ(none.str(), "");
  EXPECT_EQ(three.str(), "vorn: removed 3 stale workbook temp director(ies)\n");
}

// Uses the process-wide log and pending path: keep it the only test that runs setup_app.
TEST(Setup, RunsItsStepsInOrder) {
  TempDir dir;
  ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  // The file has to exist before setup_app runs, or the argument search would pass it over.
  const std::string workbook = (dir.path() / "w.vorn").string();
  write_size(workbook, 1);
  std::vector<std::string> steps;
  SetupHooks hooks;
  hooks.start_external_interface = [&] {
    steps.push_back("interface");
    // Checked inside the first hook, which proves that the log's path is set before any hook runs.
    EXPECT_EQ(vorn_diag_log_path(), (dir.path() / "Vorn/logs/vorn-diag.log").string());
  };
  hooks.set_main_titlebar_dark = [&] { steps.push_back("titlebar"); };
  hooks.sweep_stale_workbook_sessions = [&] {
    steps.push_back("sweep");
    return std::size_t{2};
  };
  std::ostringstream err;
  setup_app({"/usr/bin/vorn", workbook}, hooks, err);
  // The steps are recorded by the hooks themselves, so this covers their order relative to one
  // another; the pending path is checked separately below.
  EXPECT_EQ(steps, (std::vector<std::string>{"interface", "titlebar", "sweep"}));
  EXPECT_EQ(err.str(), "vorn: removed 2 stale workbook temp director(ies)\n");
  // Taking the path also empties the process-wide slot again.
  EXPECT_EQ(vorn_take_pending_open_path(), workbook);
  vorn_diag_log("grid.render", "rows=12");
  const std::string text = slurp(dir.path() / "Vorn/logs/vorn-diag.log");
  EXPECT_NE(text.find(" app.start version=0.5.0 os=linux\n"), std::string::npos);
  EXPECT_NE(text.find(" ui.grid.render rows=12\n"), std::string::npos);
}

}  // namespace
}  // namespace vorn::startup
