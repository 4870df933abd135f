/*
 * Exercises reading from and commenting on a workbook file by its path, with and without a session
 * open for it. Reads are expected to come from the file itself, while a comment goes into the open
 * session when there is one and otherwise rewrites the file. Results are checked by unpacking the
 * file again or by looking into the session folder. The remaining cases cover refusals that must
 * leave the file as it was, paths that differ only in case, and many threads commenting at once.
 */
#include <set>
#include <thread>

#include "app/workbook/tests/test_util.h"

namespace vorn::workbook::testing {
namespace {

class ClosedTest : public WorkbookTest {
 protected:
  // The content is chosen for the tests: one row id is the string "r1" and one the number 7, the
  // schema lists "z" before "a" to show that key order survives, and doc-l has no views so that
  // reading them gives null.
  fs::path book(const std::optional<std::string>& password = std::nullopt) {
    return make_workbook("Plans.vorn",
                         manifest_of({{"doc-l", "Tasks", "list"}, {"doc-n", "Note", "note"}}),
                         {{"doc-l/content.json", list_text({Json{{"id", "r1"}}, Json{{"id", 7}}})},
                          {"doc-l/schema.json", R"({"properties":{"z":{},"a":{}}})"},
                          {"doc-n/content.md", "text"}},
                         password);
  }
};

TEST(CommentTime, Rfc3339WithTrimmedMilliseconds) {
  using namespace std::chrono;
  const sys_seconds base = sys_days{year{2024} / 5 / 1} + hours{12} + minutes{34} + seconds{56};
  struct Case {
    int ms;
    std::string text;
  };
  // Trailing zeros of the fraction go, leading ones stay: 120 ms becomes ".12" and 7 ms ".007".
  // With 0 ms the point disappears as well.
  const std::vector<Case> cases = {{0, "2024-05-01T12:34:56Z"},
                                   {120, "2024-05-01T12:34:56.12Z"},
                                   {780, "2024-05-01T12:34:56.78Z"},
                                   {7, "2024-05-01T12:34:56.007Z"}};
  for (const auto& c : cases) {
    EXPECT_EQ(comment_created_at(base + milliseconds{c.ms}), c.text) << c.ms;
  }
}

TEST_F(ClosedTest, ReadsComeFromTheFile) {
  const fs::path path = book();
  auto env = rec_.env();
  auto doc = read_closed_workbook_document(env, path, "doc-n");
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc->markdown, "text");
  // A missing document is an error when its content is read, but gives plain null for its schema
  // and views.
  EXPECT_EQ(read_closed_workbook_document(env, path, "doc-zz").message(),
            "Document doc-zz not found in this workbook");
  EXPECT_EQ(read_closed_workbook_schema(path, "doc-l")->dump(),
            R"({"properties":{"z":{},"a":{}}})");
  EXPECT_TRUE(read_closed_workbook_schema(path, "doc-zz")->is_null());
  EXPECT_TRUE(read_closed_workbook_views(path, "doc-l")->is_null());
  EXPECT_TRUE(read_closed_workbook_schema(dir_ / "missing.vorn", "..")->is_null());
  // Reading has left no unpacked folder behind. This must be checked before the session below is
  // opened, since that puts a folder of its own there.
  EXPECT_EQ(temp_root_entries(), 0u);

  // An open session with unsaved edits does not change what is read.
  auto key = vorn_open_workbook(env, path.string(), std::nullopt);
  write_text(fs::path(*key) / "doc-n/content.md", "unsaved");
  EXPECT_EQ(read_closed_workbook_document(env, path, "doc-n")->markdown, "text");

  // The manifest lists no documents, so getting the password error and not "not found" shows that
  // encryption is noticed before the document is looked up.
  const fs::path enc = make_workbook("Enc.vorn", manifest_of({}), {}, std::string("pw"));
  EXPECT_EQ(read_closed_workbook_document(env, enc, "doc-n").message(),
            "WORKBOOK_PASSWORD_REQUIRED");
}

TEST_F(ClosedTest, CommentOnAClosedWorkbookRewritesTheFile) {
  const fs::path path = book();
  auto env = rec_.env();
  auto added = add_workbook_row_comment(env, path, "doc-l", "r1", "Ann", "Looks good");
  ASSERT_TRUE(added.ok()) << added.message();
  // No session key in the result means that the comment went into the file.
  EXPECT_FALSE(added->session.has_value());
  EXPECT_EQ(added->comment["author"], "Ann");
  EXPECT_EQ(added->comment["targetId"], "r1");
  EXPECT_EQ(added->comment["id"].get<std::string>().size(), 8u);
  // Position 0 pins the order of the members: "author" is serialised first.
  EXPECT_EQ(added->comment.dump().find("{\"author\""), 0u);
  EXPECT_TRUE(temp_files_beside(path).empty());

  // Unpacks the rewritten file afresh, so the checks below see what was stored and not what the
  // call returned.
  auto dir = extract_to_temp_dir(read_text(path), std::nullopt);
  const std::string stored = read_text(dir->path() / "doc-l/comments.json");
  auto json = Json::parse(stored);
  EXPECT_EQ(json["documentId"], "doc-l");
  EXPECT_EQ(json["version"], 1);
  ASSERT_EQ(json["comments"].size(), 1u);
  EXPECT_EQ(json["comments"][0], added->comment);
  EXPECT_EQ(stored.find("{\n  \"comments\""), 0u);
}

TEST_F(ClosedTest, CommentRefusals) {
  const fs::path path = book();
  auto env = rec_.env();
  struct Case {
    std::string doc, row, error;
  };
  const std::vector<Case> cases = {
      {"doc-zz", "r1", "Document doc-zz not found in this workbook"},
      {"doc-n", "r1", "Row comments are only supported on lists"},
      {"doc-l", "r9", "Row r9 not found in this list"},
      {"doc-l", "7", "Row 7 not found in this list"},  // a numeric id never matches
  };
  // Compared after the loop: a refused comment must leave the file byte for byte the same.
  const std::string before = read_text(path);
  for (const auto& c : cases) {
    EXPECT_EQ(add_workbook_row_comment(env, path, c.doc, c.row, "A", "B").message(), c.error);
  }
  EXPECT_EQ(read_text(path), before);
  EXPECT_EQ(add_workbook_row_comment(env, dir_ / "none.vorn", "doc-l", "r1", "A", "B").message(),
            "Workbook not found");
  const fs::path enc = make_workbook("Enc.vorn", manifest_of({}), {}, std::string("pw"));
  EXPECT_EQ(add_workbook_row_comment(env, enc, "doc-l", "r1", "A", "B").message(),
            "WORKBOOK_PASSWORD_REQUIRED");
}

// The workbook is encrypted and the comment call gets no password; it can succeed because the open
// session already holds the unpacked content.
TEST_F(ClosedTest, CommentGoesIntoTheOpenSession) {
  const fs::path path = book(std::string("pw"));
  auto env = rec_.env();
  auto key = vorn_open_workbook(env, path.string(), std::string("pw"));
  ASSERT_TRUE(key.ok());
  // Here "comments" is an object where a list belongs, and "zeta" is an unknown member. The call
  // has to replace the first with a list holding the new comment and keep the second.
  write_text(fs::path(*key) / "doc-l/comments.json", R"({"comments":{"odd":1},"zeta":1})");
  // An unchanged time at the end shows that the comment stayed in the session and the file was not
  // rewritten.
  const auto mtime = fs::last_write_time(path);
  // The path written another way, through a link and a ".", still finds the session.
  fs::create_directory_symlink(path.parent_path(), dir_ / "via-link");
  const fs::path other = dir_ / "via-link" / "." / path.filename();
  auto added = add_workbook_row_comment(env, other, "doc-l", "r1", "A", "B");
  ASSERT_TRUE(added.ok()) << added.message();
  EXPECT_EQ(added->session, *key);
  EXPECT_EQ(fs::last_write_time(path), mtime);
  auto json = Json::parse(read_text(fs::path(*key) / "doc-l/comments.json"));
  ASSERT_TRUE(json["comments"].is_array());
  EXPECT_EQ(json["comments"].size(), 1u);
  EXPECT_EQ(json["zeta"], 1);
}

// On this system Plans.vorn and plans.vorn are two files: a comment addressed to one never goes
// into the other's open session.
TEST_F(ClosedTest, PathsThatDifferInCaseAreOtherWorkbooks) {
  const fs::path path = book();
  auto env = rec_.env();
  auto key = vorn_open_workbook(env, path.string(), std::nullopt);
  ASSERT_TRUE(key.ok());
  const fs::path lower = path.parent_path() / "plans.vorn";
  // The lower-case file does not exist yet, so neither the lookup nor the comment may fall back on
  // the open session of Plans.vorn.
  EXPECT_FALSE(find_session_for_workbook(lower.string()).has_value());
  EXPECT_EQ(add_workbook_row_comment(env, lower, "doc-l", "r1", "A", "B").message(),
            "Workbook not found");

  // Now both files exist with the same content, and only the name can decide where the comment
  // goes: into the lower-case file, with nothing appearing in the open session.
  fs::copy_file(path, lower);
  auto added = add_workbook_row_comment(env, lower, "doc-l", "r1", "A", "into lower");
  ASSERT_TRUE(added.ok()) << added.message();
  EXPECT_FALSE(added->session.has_value());
  EXPECT_FALSE(fs::exists(fs::path(*key) / "doc-l/comments.json"));
  auto dir = extract_to_temp_dir(read_text(lower), std::nullopt);
  ASSERT_TRUE(dir.ok());
  EXPECT_EQ(Json::parse(read_text(dir->path() / "doc-l/comments.json"))["comments"][0]["content"],
            "into lower");
}

// The lock serialises whole read-modify-write rounds of the file: none is lost.
TEST_F(ClosedTest, TwentyConcurrentCommentsOnAClosedFileAreAllKept) {
  const fs::path path = book();
  auto env = rec_.env();
  constexpr int kThreads = 20;
  std::vector<std::thread> threads;
  // Sized before the threads start, and each thread writes only its own element, so the vector
  // needs no lock.
  std::vector<Status> results(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    // `i` is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, i] {
      auto r = add_workbook_row_comment(env, path, "doc-l", "r1", "A", "c" + std::to_string(i));
      results[i] = r.ok() ? Status() : Status(make_error(r.message()));
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.message());
  EXPECT_TRUE(temp_files_beside(path).empty());
  auto dir = extract_to_temp_dir(read_text(path), std::nullopt);
  ASSERT_TRUE(dir.ok());
  const Json comments = Json::parse(read_text(dir->path() / "doc-l/comments.json"))["comments"];
  // The threads finish in no fixed order, so the texts are compared as sets, c0 to c19. A round
  // that overwrote another one's result would leave a text missing.
  std::set<std::string> contents;
  for (const auto& c : comments) contents.insert(c["content"].get<std::string>());
  std::set<std::string> expected;
  for (int i = 0; i < kThreads; ++i) expected.insert("c" + std::to_string(i));
  EXPECT_EQ(contents, expected);
}

}  // namespace
}  // namespace vorn::workbook::testing
