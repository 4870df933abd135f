// Save with conflict detection against the real review queue: what an outside change leaves in
// the session, and the save that follows.
#include <utime.h>

#include <variant>

#include "app/review/review.h"
#include "app/workbook/internal.h"
#include "app/workbook/tests/review_env.h"
#include "app/workbook/tests/test_util.h"

namespace vorn::workbook::testing {
namespace {

void set_mtime(const fs::path& p, std::time_t t) {
  struct utimbuf times {
    t, t
  };
  ASSERT_EQ(::utime(p.c_str(), &times), 0);
}

class SaveReviewTest : public WorkbookTest {
 protected:
  void SetUp() override {
    WorkbookTest::SetUp();
    env_ = rec_.env();
    env_.submit_update = queue_.submit();
  }
  static std::vector<std::pair<std::string, std::string>> files(const std::string& note,
                                                                const std::vector<Json>& rows) {
    return {{"doc-n/content.md", note}, {"doc-l/content.json", list_text(rows)}};
  }
  static WorkbookManifest manifest() {
    return manifest_of({{"doc-n", "Note", "note"}, {"doc-l", "List", "list"}});
  }

  ReviewQueue queue_;
  WorkbookEnv env_;
};

TEST_F(SaveReviewTest, OutsideChangeIsFiledInTheSessionAndTheNextSaveWrites) {
  const Json r1 = {{"id", "r1"}, {"name", "a"}}, r2 = {{"id", "r2"}, {"name", "b"}};
  const fs::path path = make_workbook("Book.vorn", manifest(), files("ours v1", {r1}));
  set_mtime(path, 1'700'000'000);
  auto key = vorn_open_workbook(env_, path.string(), std::nullopt);
  ASSERT_TRUE(key.ok()) << key.message();
  const std::string opened_mtime = file_mtime_text(path);
  ASSERT_EQ(opened_mtime, "1700000000");

  // A plain save writes the file and answers its new time.
  write_text(fs::path(*key) / "doc-n/content.md", "ours v2");
  auto saved = vorn_save_workbook(env_, *key, path.string(), opened_mtime);
  ASSERT_TRUE(saved.ok()) << saved.message();
  EXPECT_EQ(saved->status, WorkbookSaveResult::Status::kSaved);
  EXPECT_NE(saved->new_mtime, opened_mtime);
  EXPECT_EQ(saved->new_mtime, file_mtime_text(path));

  // Another program rewrites the note and adds a row.
  make_workbook("Book.vorn", manifest(), files("theirs", {r1, r2}));
  set_mtime(path, std::stol(saved->new_mtime) + 30);
  const std::string theirs = read_text(path);
  auto staged = vorn_save_workbook(env_, *key, path.string(), saved->new_mtime);
  ASSERT_TRUE(staged.ok()) << staged.message();
  EXPECT_EQ(staged->status, WorkbookSaveResult::Status::kConflictStaged);
  EXPECT_EQ(staged->conflicted_doc_ids, (std::vector<std::string>{"doc-n", "doc-l"}));
  EXPECT_EQ(staged->new_mtime, file_mtime_text(path));
  EXPECT_EQ(read_text(path), theirs);  // the file on disk is left as it was
  EXPECT_TRUE(temp_files_beside(path).empty());

  // Their versions wait for review inside the session; the session's own content is unchanged.
  auto pending = review::read_pending_update(*key, "doc-n");
  ASSERT_TRUE(pending.ok()) << pending.message();
  ASSERT_TRUE(pending->has_value());
  EXPECT_EQ((*pending)->source, "remote");
  EXPECT_EQ((*pending)->content.markdown, "theirs");
  auto ops = review::read_staged_row_ops(*key, "doc-l");
  ASSERT_TRUE(ops.ok()) << ops.message();
  ASSERT_EQ(ops->size(), 1u);
  ASSERT_TRUE(std::holds_alternative<review::RowOpAdd>((*ops)[0]));
  EXPECT_EQ(std::get<review::RowOpAdd>((*ops)[0]).row_id, "r2");
  EXPECT_EQ(read_text(fs::path(*key) / "doc-n/content.md"), "ours v2");

  // The next save with the reported time writes the session, review queue included.
  auto again = vorn_save_workbook(env_, *key, path.string(), staged->new_mtime);
  ASSERT_TRUE(again.ok()) << again.message();
  EXPECT_EQ(again->status, WorkbookSaveResult::Status::kSaved);
  EXPECT_EQ(again->new_mtime, file_mtime_text(path));
  EXPECT_EQ(session_file_state(*key)->seen, file_stamp(path));
  auto dir = extract_to_temp_dir(read_text(path), std::nullopt);
  ASSERT_TRUE(dir.ok());
  EXPECT_EQ(read_text(dir->path() / "doc-n/content.md"), "ours v2");
  EXPECT_TRUE(fs::exists(review::pending_update_path(dir->path(), "doc-n")));
  EXPECT_TRUE(fs::exists(review::staging_file_path(dir->path(), "doc-l")));

  // A poll now finds nothing new.
  auto poll = vorn_check_workbook_for_external_changes(env_, path.string(), *key, again->new_mtime);
  ASSERT_TRUE(poll.ok());
  EXPECT_EQ(workbook_poll_result_json(*poll).dump(),
            R"({"changed":false,"newMtime":null,"conflictedDocIds":[]})");
}

// Poll answers for each kind of outside change, in their exact JSON form.
TEST_F(SaveReviewTest, PollAnswers) {
  const Json r1 = {{"id", "r1"}, {"name", "a"}};
  const fs::path path = make_workbook("Book.vorn", manifest(), files("v1", {r1}));
  set_mtime(path, 1'700'000'000);
  auto key = vorn_open_workbook(env_, path.string(), std::nullopt);
  ASSERT_TRUE(key.ok());
  struct Case {
    std::string label;
    std::function<void()> change;
    std::string reply;  // with NEW for the file's time
  };
  const std::vector<Case> cases = {
      {"unchanged", [] {}, R"({"changed":false,"newMtime":null,"conflictedDocIds":[]})"},
      {"touched", [&] { set_mtime(path, 1'700'000'100); },
       R"({"changed":true,"newMtime":"NEW","conflictedDocIds":[]})"},
      {"rewritten",
       [&] {
         make_workbook("Book.vorn", manifest(), files("v2", {r1}));
         set_mtime(path, 1'700'000'200);
       },
       R"({"changed":true,"newMtime":"NEW","conflictedDocIds":["doc-n"]})"},
  };
  std::string known = "1700000000";
  for (const auto& c : cases) {
    c.change();
    const std::string before = read_text(path);
    auto poll = vorn_check_workbook_for_external_changes(env_, path.string(), *key, known);
    ASSERT_TRUE(poll.ok()) << c.label << ": " << poll.message();
    std::string expected = c.reply;
    const auto at = expected.find("NEW");
    if (at != std::string::npos) expected.replace(at, 3, file_mtime_text(path));
    EXPECT_EQ(workbook_poll_result_json(*poll).dump(), expected) << c.label;
    EXPECT_EQ(read_text(path), before) << c.label;  // a poll never writes
    if (poll->new_mtime) known = *poll->new_mtime;
  }
  EXPECT_TRUE(review::read_pending_update(*key, "doc-n")->has_value());
}

}  // namespace
}  // namespace vorn::workbook::testing
