/*
 * Tests the storage layer under the review service: how document ids become queue file names, and
 * how those files are read, appended to and removed. It also covers looking up a document in a
 * workbook session's manifest. Missing queue files count as nothing filed, while damaged ones must
 * give an error. The tests call the storage functions directly, without a review context.
 */
#include <gtest/gtest.h>

#include <thread>

#include "app/review/review.h"
#include "app/review/tests/fakes.h"

namespace vorn::review {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::spit;
using testing::TempDir;

TEST(FlattenDocumentId, ReplacesSeparators) {
  EXPECT_EQ(flatten_document_id("Projects/Q1 plan.md"), "Projects__Q1 plan.md");
  // Each separator character turns into two underscores, so the two colons become four.
  EXPECT_EQ(flatten_document_id("Reports/Q1.vorn::doc-aB3dE9fG"),
            "Reports__Q1.vorn____doc-aB3dE9fG");
  EXPECT_EQ(flatten_document_id("a\\b"), "a__b");
  // The original extension is kept and another one is added after it, so a.md and a.txt would not
  // share a file.
  EXPECT_EQ(pending_update_path("/L", "a/b.md"), fs::path("/L/.vorn/Pending/a__b.md.json"));
  EXPECT_EQ(staging_file_path("/L", "t.table.json"),
            fs::path("/L/.vorn/Staging/t.table.json.jsonl"));
}

TEST(QueueFiles, MissingFilesReadAsNothingAndRemoveQuietly) {
  TempDir tmp;
  EXPECT_FALSE(read_pending_update(tmp.path(), "a.md").value().has_value());
  EXPECT_TRUE(read_staged_row_ops(tmp.path(), "a.table.json").value().empty());
  EXPECT_TRUE(remove_pending_update(tmp.path(), "a.md"));
  EXPECT_TRUE(remove_staged_row_ops(tmp.path(), "a.table.json"));
  // Neither reading nor removing may create the queue folder.
  EXPECT_FALSE(fs::exists(tmp.path() / ".vorn"));
}

TEST(QueueFiles, DamagedPendingUpdateReportsTheReader) {
  TempDir tmp;
  // Valid JSON without its content field. It has to be reported as an error, not taken for a
  // missing proposal.
  spit(pending_update_path(tmp.path(), "a.md"), R"({"source":"s","submittedAt":"1"})");
  auto r = read_pending_update(tmp.path(), "a.md");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.message().find("missing field `content`"), std::string::npos);
}

TEST(QueueFiles, ConcurrentAppendsKeepWholeLines) {
  TempDir tmp;
  constexpr int kThreads = 4, kEach = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The loop variable t is captured by value because it changes while the threads run. The rest
    // may be captured by reference, as all threads are joined before the test ends.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Long lines with one letter per thread make mixed writes likely to show: a line broken up
        // by another would no longer parse, and the read below would fail.
        Json fields{{"text", std::string(200, static_cast<char>('a' + t))}};
        ASSERT_TRUE(append_row_op(tmp.path(), "t.table.json",
                                  RowOpAdd{std::to_string(t), fields, "s", {}, "1"}));
      }
    });
  }
  for (auto& th : threads) th.join();
  auto ops = read_staged_row_ops(tmp.path(), "t.table.json");
  ASSERT_TRUE(ops.ok()) << ops.message();
  EXPECT_EQ(ops->size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(SessionManifest, FindsEntriesAndNamesWhatIsMissing) {
  TempDir tmp;
  testing::FakeWorkbooks workbooks;
  // The empty folder is checked first, because the manifest written below turns the same folder
  // into a session.
  EXPECT_FALSE(is_workbook_session_dir(workbooks, tmp.path()));
  EXPECT_EQ(read_session_manifest(workbooks, tmp.path(), "d").message(),
            "Workbook manifest not found");
  spit(tmp.path() / ".vorn" / "manifest.json",
       R"({"version":1,"id":"w","documents":[{"id":"d","name":"D","kind":"note"}]})");
  EXPECT_TRUE(is_workbook_session_dir(workbooks, tmp.path()));
  EXPECT_EQ(read_session_manifest(workbooks, tmp.path(), "d")->name, "D");
  EXPECT_EQ(read_session_manifest(workbooks, tmp.path(), "x").message(), "Document not found: x");
}

}  // namespace
}  // namespace vorn::review
