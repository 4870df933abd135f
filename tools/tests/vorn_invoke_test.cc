// Contract tests through the real vorn-invoke program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/commands/tests/expected_commands.h"
#include "tests/support/vorn_test_support.h"

namespace {
namespace fs = std::filesystem;

using vorn::test_support::ChildEnv;
using vorn::test_support::lines_of;
using vorn::test_support::RunResult;
using vorn::test_support::slurp;
using vorn::test_support::TempDir;

// Runs vorn-invoke in `dir` with XDG_DATA_HOME=<dir>/data, TMPDIR=<dir> and `input` on standard
// input.
RunResult invoke(const TempDir& dir, const std::string& args, const std::string& input) {
  // TMPDIR too: the start-up sweep of stale workbook sessions must stay inside the test.
  const ChildEnv env{
      {{"TMPDIR", dir.path().string()}, {"XDG_DATA_HOME", (dir.path() / "data").string()}}, {}};
  return vorn::test_support::run_program(dir.path(), VORN_INVOKE_PATH, args, input, env);
}

TEST(VornInvoke, ListsTheCommandTable) {
  TempDir dir("vorn-invoke");
  RunResult r = invoke(dir, "--list-commands", "");
  ASSERT_EQ(r.status, 0);
  std::set<std::string> expected, actual;
  // Each table row becomes name, tab and "async" or "sync", the text the program prints, so the
  // two sets compare without any parsing.
  for (const auto& [name, async] : vorn::testing::kExpectedCommands)
    expected.insert(std::string(name) + (async ? "\tasync" : "\tsync"));
  const auto lines = lines_of(r.out);
  actual.insert(lines.begin(), lines.end());
  // A set folds duplicates, so the line count is checked as well: a command printed twice would
  // leave the sets equal but give one line too many.
  EXPECT_EQ(lines.size(), std::size(vorn::testing::kExpectedCommands));
  // The number is written out by hand, apart from the table, so turning a command from sync to
  // async in both the table and the program still fails here until it is changed too.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.ends_with("\tasync"); }),
            33);
  EXPECT_EQ(actual, expected);
}

TEST(VornInvoke, AnswersInOrder) {
  TempDir dir("vorn-invoke");
  // Just b.vorn is created. The other two names on the command line have no file behind them,
  // which is why the first reply below is "b.vorn" although it comes last.
  std::ofstream(dir.path() / "b.vorn") << "x";
  // Ten lines go in and nine replies come out, because the blank line gets none. From the sixth
  // line on, a reply's index is therefore two less than its line's position counted from one.
  const std::string input =
      "{\"cmd\":\"vorn_take_pending_open_path\"}\n"
      "{\"cmd\":\"vorn_take_pending_open_path\",\"args\":{}}\n"
      "{\"cmd\":\"vorn_nope\"}\n"
      "not json\n"
      "\n"
      "{\"cmd\":\"vorn_remote_list_items\",\"args\":{\"appDir\":\"/a\"}}\n"
      "{\"cmd\":\"vorn_has_storage_permission\",\"bytes\":[1,2]}\n"
      "{\"cmd\":\"vorn_list_items\",\"bytes\":[]}\n"
      "{\"cmd\":\"vorn_set_titlebar_theme\",\"args\":{\"dark\":false}}\n"
      "{\"cmd\":\"vorn_list_items\",\"args\":{\"libraryPath\":\"\",\"seedIfEmpty\":null}}\n";
  RunResult r = invoke(dir, "A.VORN missing.vorn b.vorn", input);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 9u) << r.out;
  EXPECT_EQ(lines[0], R"({"ok":"b.vorn"})");
  // The first take uses up the pending path, so the same command answers null the second time.
  // Swapping or dropping one of the two requests changes both replies.
  EXPECT_EQ(lines[1], R"({"ok":null})");
  EXPECT_EQ(lines[2], R"({"err":"Command vorn_nope not found"})");
  // The prefix alone is compared; the rest of the message may vary with the JSON parser.
  EXPECT_EQ(lines[3].rfind(R"({"err":"invalid request line: )", 0), 0u) << lines[3];
  EXPECT_EQ(lines[4],
            R"({"err":"invalid args `remote` for command `vorn_remote_list_items`: command )"
            R"(vorn_remote_list_items missing required key remote"})");
  EXPECT_EQ(lines[5], R"({"ok":true})");
  // An empty bytes array still counts as a bytes payload, so the error differs from the
  // missing-key one above.
  EXPECT_EQ(lines[6],
            R"({"err":"invalid args `libraryPath` for command `vorn_list_items`: command )"
            R"(vorn_list_items expected a value for key libraryPath but the IPC call used a )"
            R"(bytes payload"})");
  EXPECT_EQ(lines[7], R"({"ok":null})");
  // A null seedIfEmpty passes the argument check, so the call gets as far as the command's own
  // error about the path.
  EXPECT_EQ(lines[8], R"({"err":"Library path is required"})");
  EXPECT_EQ(r.err, "");
}

TEST(VornInvoke, DiagnosticsLogUnderTheDataFolder) {
  TempDir dir("vorn-invoke");
  RunResult r = invoke(dir, "",
                       "{\"cmd\":\"vorn_diag_log\",\"args\":{\"event\":\"grid.render\",\"detail\":"
                       "\"rows=12\\r\\nmore\"}}\n"
                       "{\"cmd\":\"vorn_diag_log_path\"}\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const fs::path log = dir.path() / "data" / "Vorn" / "logs" / "vorn-diag.log";
  const auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], R"({"ok":null})");
  // The path is pasted in unescaped, which holds as long as the temporary folder's name has no
  // quote or backslash.
  EXPECT_EQ(lines[1], "{\"ok\":\"" + log.string() + "\"}");
  const auto logged = lines_of(slurp(log));
  // The end of input closes the workbook sessions, as quitting does.
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_TRUE(logged[0].ends_with(" app.start version=0.5.0 os=linux")) << logged[0];
  // The JSON escapes decode to a real carriage return and line feed. Each comes out as one space,
  // hence the two spaces, and the entry stays on one line.
  EXPECT_TRUE(logged[1].ends_with(" ui.grid.render rows=12  more")) << logged[1];
  EXPECT_TRUE(logged[2].ends_with(" workbook.close-all open_sessions=0")) << logged[2];
}

TEST(VornInvoke, UnknownOptionIsAUsageError) {
  TempDir dir("vorn-invoke");
  RunResult r = invoke(dir, "--bogus", "");
  // A usage error has its own status and writes to standard error, leaving standard output, where
  // replies go, empty.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("unknown option --bogus"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

}  // namespace
