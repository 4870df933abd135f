// Two writers of one workbook file: the page's session and another program (a second copy of the
// program on a synced folder, a script's row comment). Nothing either of them made may be missing
// from the file, and the review queue holds only the other writer's changes.
#include <atomic>
#include <thread>
#include <variant>

#include "app/workbook/internal.h"
#include "app/workbook/tests/review_env.h"
#include "app/workbook/tests/test_util.h"

namespace vorn::workbook::testing {
namespace {

Json row(const char* id, const char* name) { return Json{{"id", id}, {"name", name}}; }

Json comment(const char* id, const char* text, Json replies = Json::array()) {
  return Json{{"author", "x"}, {"content", text},    {"createdAt", "2024-01-01T00:00:00Z"},
              {"id", id},      {"replies", replies}, {"targetId", "r1"}};
}

Json comments_doc(std::vector<Json> list) {
  Json doc = new_comments_document("doc-l");
  for (auto& c : list) doc["comments"].push_back(c);
  return doc;
}

class WritersTest : public WorkbookTest {
 protected:
  void SetUp() override {
    WorkbookTest::SetUp();
    env_ = rec_.env();
    env_.submit_update = queue_.submit();
    path_ = make_workbook("Book.vorn", manifest(),
                          {{"doc-a/content.md", "# A\n\nfirst\nsecond\n"},
                           {"doc-b/content.md", "# B\n\none\ntwo\n"},
                           {"doc-l/content.json", list_text({row("r1", "a"), row("r2", "b")})},
                           {"doc-l/schema.json", R"({"properties":{"name":{"type":"string"}}})"},
                           {"doc-l/views.json", R"([{"id":"v1"}])"},
                           {"doc-l/comments.json", comments_doc({}).dump(2)},
                           {"doc-f/content.json", R"({"data":{"q":1}})"}});
    auto key = vorn_open_workbook(env_, path_.string(), std::nullopt);
    ASSERT_TRUE(key.ok()) << key.message();
    key_ = *key;
    known_ = file_mtime_text(path_);
  }

  static WorkbookManifest manifest() {
    return manifest_of({{"doc-a", "A", "note"},
                        {"doc-b", "B", "note"},
                        {"doc-l", "L", "list"},
                        {"doc-f", "F", "form"}});
  }

  // Another program's read-modify-replace of the file, as a second copy of the program does it.
  void other_writer(const std::function<void(const fs::path&)>& change) {
    auto dir = extract_to_temp_dir(read_text(path_), std::nullopt);
    ASSERT_TRUE(dir.ok());
    change(dir->path());
    auto bytes = pack_session_folder(dir->path(), std::nullopt);
    ASSERT_TRUE(bytes.ok());
    ASSERT_TRUE(write_file_atomic(path_, *bytes));
  }

  Result<WorkbookSaveResult> save() {
    auto saved = vorn_save_workbook(env_, key_, path_.string(), known_);
    if (saved) known_ = saved->new_mtime;
    return saved;
  }

  // The file's entry, read straight from its bytes.
  std::string in_file(const std::string& entry) {
    auto dir = extract_to_temp_dir(read_text(path_), std::nullopt);
    EXPECT_TRUE(dir.ok());
    return dir ? read_text(dir->path() / entry) : std::string();
  }

  std::string in_session(const std::string& entry) { return read_text(fs::path(key_) / entry); }

  // The user's edit in the session, written as the program writes (a new file renamed over it).
  void edit(const std::string& entry, const std::string& text) {
    ASSERT_TRUE(write_file_atomic(fs::path(key_) / entry, text));
  }

  ReviewQueue queue_;
  WorkbookEnv env_;
  fs::path path_;
  std::string key_;
  std::string known_;
};

// 1. What another writer put into the file survives the session's save.
TEST_F(WritersTest, OtherWritersPartsSurviveTheSave) {
  struct Case {
    const char* name;
    std::string entry;  // written by the other program
    std::string theirs;
  };
  const std::vector<Case> cases = {
      {"a column", "doc-l/schema.json",
       R"({"properties":{"name":{"type":"string"},"due":{"type":"string"}}})"},
      {"a view", "doc-l/views.json", R"([{"id":"v1"},{"id":"v2"}])"},
      {"form data", "doc-f/content.json", R"({"data":{"q":2}})"},
      {"the list's text", "doc-l/content.json",
       [] {
         DocumentPayload p;
         p.markdown = "# L\n\nTheir intro.";
         p.rows = {row("r1", "a"), row("r2", "b")};
         return serialize_list_table(p);
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The user edits a note; the other program writes its part and saves first.
    edit("doc-a/content.md", std::string("# A\n\nmine: ") + c.name + "\n");
    other_writer([&](const fs::path& dir) { write_text(dir / c.entry, c.theirs); });
    auto saved = save();
    ASSERT_TRUE(saved.ok()) << saved.message();
    EXPECT_EQ(saved->status, WorkbookSaveResult::Status::kSaved);
    EXPECT_NE(saved->message.find("taken into it"), std::string::npos) << saved->message;
    EXPECT_EQ(in_file(c.entry), c.theirs);
    EXPECT_EQ(in_file("doc-a/content.md"), std::string("# A\n\nmine: ") + c.name + "\n");
    EXPECT_EQ(in_session(c.entry), c.theirs);
  }
  EXPECT_TRUE(rec_.submitted.empty());
}

// 1. Comments merge by id: the user's and the other writer's, replies too.
TEST_F(WritersTest, CommentsOfBothWritersAreKept) {
  // The page adds a comment in the session; a script adds one to the file (a second process, so
  // it writes the file) and a reply to an earlier comment arrives the same way.
  ASSERT_TRUE(
      vorn_write_workbook_comments(env_, key_, "doc-l", comments_doc({comment("c-mine", "mine")})));
  other_writer([&](const fs::path& dir) {
    write_text(dir / "doc-l/comments.json", comments_doc({comment("c-theirs", "theirs")}).dump());
  });
  auto saved = save();
  ASSERT_TRUE(saved.ok()) << saved.message();
  EXPECT_EQ(saved->status, WorkbookSaveResult::Status::kSaved);
  Json stored = Json::parse(in_file("doc-l/comments.json"));
  ASSERT_EQ(stored["comments"].size(), 2u);
  EXPECT_EQ(stored["comments"][0]["id"], "c-mine");
  EXPECT_EQ(stored["comments"][1]["id"], "c-theirs");

  // Replies: each side answers the same comment.
  Json mine = stored;
  mine["comments"][1]["replies"].push_back(comment("re-mine", "my reply"));
  ASSERT_TRUE(vorn_write_workbook_comments(env_, key_, "doc-l", mine));
  other_writer([&](const fs::path& dir) {
    Json theirs = stored;
    theirs["comments"][1]["replies"].push_back(comment("re-theirs", "their reply"));
    write_text(dir / "doc-l/comments.json", theirs.dump());
  });
  saved = save();
  ASSERT_TRUE(saved.ok()) << saved.message();
  stored = Json::parse(in_file("doc-l/comments.json"));
  const Json& replies = stored["comments"][1]["replies"];
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0]["id"], "re-mine");
  EXPECT_EQ(replies[1]["id"], "re-theirs");
}

// 1. A part both changed: the session's is written, the other writer's whole file kept beside.
TEST_F(WritersTest, APartBothChangedKeepsTheOtherFileBeside) {
  edit("doc-l/views.json", R"([{"id":"mine"}])");
  other_writer(
      [](const fs::path& dir) { write_text(dir / "doc-l/views.json", R"([{"id":"x"}])"); });
  const std::string theirs = read_text(path_);
  auto saved = save();
  ASSERT_TRUE(saved.ok()) << saved.message();
  EXPECT_EQ(saved->status, WorkbookSaveResult::Status::kSaved);
  EXPECT_EQ(in_file("doc-l/views.json"), R"([{"id":"mine"}])");
  std::vector<fs::path> copies;
  for (const auto& e : fs::directory_iterator(dir_)) {
    if (e.path().filename().string().starts_with("Book (conflicted copy ")) {
      copies.push_back(e.path());
    }
  }
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_text(copies[0]), theirs);
  EXPECT_NE(saved->message.find(copies[0].filename().string()), std::string::npos)
      << saved->message;
}

// 2. The user's own edits are never filed; the review offers exactly the other writer's change.
TEST_F(WritersTest, OwnEditsAreNeverOfferedAsIncomingChanges) {
  edit("doc-a/content.md", "# A\n\nfirst\nMY OWN EDIT IN A\n");
  other_writer([](const fs::path& dir) {
    write_text(dir / "doc-b/content.md", "# B\n\none\ntwo\nTHEIR EDIT IN B\n");
  });
  auto staged = save();
  ASSERT_TRUE(staged.ok()) << staged.message();
  EXPECT_EQ(staged->status, WorkbookSaveResult::Status::kConflictStaged);
  EXPECT_EQ(staged->conflicted_doc_ids, (std::vector<std::string>{"doc-b"}));
  EXPECT_FALSE(review::read_pending_update(key_, "doc-a")->has_value());
  auto pending = review::read_pending_update(key_, "doc-b");
  ASSERT_TRUE(pending.ok() && pending->has_value());
  const auto hunks =
      review::build_review_hunks(in_session("doc-b/content.md"), (*pending)->content.markdown);
  ASSERT_EQ(hunks.size(), 1u);
  std::vector<review::ReviewChange> changed;
  for (const auto& c : hunks[0].changes) {
    if (c.kind != review::ChangeKind::kUnchanged) changed.push_back(c);
  }
  EXPECT_EQ(
      changed,
      (std::vector<review::ReviewChange>{{review::ChangeKind::kAdded, "THEIR EDIT IN B\n", 5}}));
  EXPECT_EQ(read_text(path_).empty(), false);
  EXPECT_EQ(in_file("doc-b/content.md"), "# B\n\none\ntwo\nTHEIR EDIT IN B\n");  // not written
}

// 2. Both edited one note: only the other writer's lines are proposed, against the user's text.
TEST_F(WritersTest, BothEditedOneNoteProposesOnlyTheirLines) {
  edit("doc-a/content.md", "# A\n\nMINE\nsecond\n");
  other_writer([](const fs::path& dir) {
    write_text(dir / "doc-a/content.md", "# A\n\nfirst\nsecond\nTHEIRS\n");
  });
  auto staged = save();
  ASSERT_TRUE(staged.ok()) << staged.message();
  ASSERT_EQ(staged->conflicted_doc_ids, (std::vector<std::string>{"doc-a"}));
  auto pending = review::read_pending_update(key_, "doc-a");
  ASSERT_TRUE(pending.ok() && pending->has_value());
  EXPECT_EQ((*pending)->content.markdown, "# A\n\nMINE\nsecond\nTHEIRS\n");
}

// 2. Rows: the user's accepted and edited rows are not listed; only the other writer's row is.
TEST_F(WritersTest, RowsTheUserChangedAreNotOfferedBack) {
  DocumentPayload mine;
  mine.markdown = "# L";
  mine.rows = {row("r1", "MINE"), row("r2", "b"), row("r3", "accepted earlier")};
  ASSERT_TRUE(vorn_update_workbook_document(env_, key_, "doc-l", mine));
  other_writer([](const fs::path& dir) {
    write_text(dir / "doc-l/content.json", list_text({row("r1", "a"), row("r2", "THEIRS")}));
  });
  auto staged = save();
  ASSERT_TRUE(staged.ok()) << staged.message();
  ASSERT_EQ(staged->conflicted_doc_ids, (std::vector<std::string>{"doc-l"}));
  auto ops = review::read_staged_row_ops(key_, "doc-l");
  ASSERT_TRUE(ops.ok());
  ASSERT_EQ(ops->size(), 1u);
  const auto* update = std::get_if<review::RowOpUpdate>(&(*ops)[0]);
  ASSERT_NE(update, nullptr);
  EXPECT_EQ(update->row_id, "r2");
  EXPECT_EQ(update->fields["name"], "THEIRS");
}

// 3. A row comment to the closed file and an encryption of it, in every order: the file ends
// encrypted, and every acknowledged comment is in it.
TEST_F(WritersTest, CommentAndEncryptionRaceNeverLeavesThePlainFileOrDropsAComment) {
  vorn_close_workbook(env_, key_);
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    const fs::path file = make_workbook(
        "Race.vorn", manifest_of({{"doc-l", "L", "list"}}),
        {{"doc-l/content.json", list_text({row("r1", "a")})},
         {"doc-l/big.bin", std::string(400000 + run * 1000, static_cast<char>('a' + run))}});
    std::vector<std::string> acknowledged;
    std::atomic<bool> go{false};
    std::thread commenter([&] {
      while (!go) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::microseconds(run * 150));
      auto added = add_workbook_row_comment(env_, file, "doc-l", "r1", "script", "c");
      if (added) acknowledged.push_back(added->comment["id"]);
    });
    go = true;
    if (run % 2) std::this_thread::sleep_for(std::chrono::microseconds(run * 100));
    ASSERT_TRUE(vorn_encrypt_workbook(file.string(), "pw"));
    commenter.join();
    // A comment that came after the encryption is refused (the file needs its password) and was
    // never acknowledged; one before it is in the encrypted file.
    EXPECT_TRUE(*vorn_is_workbook_encrypted(file.string()));
    auto dir = extract_to_temp_dir(read_text(file), std::string("pw"));
    ASSERT_TRUE(dir.ok()) << dir.message();
    for (const auto& id : acknowledged) {
      EXPECT_NE(read_text(dir->path() / "doc-l/comments.json").find(id), std::string::npos);
    }
  }
}

// 3. A rename happens only over the version that was read: another process's replacement in
// between is never overwritten.
TEST_F(WritersTest, TheReplacementRefusesAFileThatMovedOn) {
  const auto stamp = file_stamp(path_);
  other_writer([](const fs::path& dir) { write_text(dir / "doc-b/content.md", "theirs"); });
  const std::string theirs = read_text(path_);
  auto bytes = pack_session_folder(key_, std::nullopt);
  ASSERT_TRUE(bytes.ok());
  auto replaced = replace_workbook_file_if_unchanged(path_, *bytes, stamp);
  ASSERT_TRUE(replaced.ok()) << replaced.message();
  EXPECT_FALSE(*replaced);
  EXPECT_EQ(read_text(path_), theirs);
  EXPECT_TRUE(temp_files_beside(path_).empty());
}

// 3. A comment that finishes while the workbook is being opened is in the next save.
TEST_F(WritersTest, ACommentDuringTheOpenReachesTheNextSave) {
  vorn_close_workbook(env_, key_);
  std::string added_id;
  std::thread commenter([&] {
    auto added = add_workbook_row_comment(env_, path_, "doc-l", "r1", "script", "during open");
    ASSERT_TRUE(added.ok()) << added.message();
    added_id = added->comment["id"];
  });
  auto key = vorn_open_workbook(env_, path_.string(), std::nullopt);
  commenter.join();
  ASSERT_TRUE(key.ok());
  key_ = *key;
  edit("doc-a/content.md", "edited");
  auto saved = save();
  ASSERT_TRUE(saved.ok()) << saved.message();
  EXPECT_NE(in_file("doc-l/comments.json").find(added_id), std::string::npos);
  EXPECT_EQ(in_file("doc-a/content.md"), "edited");
}

}  // namespace
}  // namespace vorn::workbook::testing
