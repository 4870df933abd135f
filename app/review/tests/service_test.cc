/*
 * Exercises the submit, get, accept, reject and adopt calls of the review service on files in a
 * temporary folder. A submitted note is held as one pending file per document, while a submitted
 * list is compared with its current rows and staged as a log of row operations. The tests then
 * read those queues, the documents and the recorded events to see what a call changed and what it
 * left alone. The same calls take a library folder or a workbook session as base path, and the
 * manifest in the folder decides which one it is.
 */
#include <gtest/gtest.h>

#include <thread>

#include "app/review/review.h"
#include "app/review/tests/fakes.h"

namespace vorn::review {
namespace {

using testing::FakeLibrary;
using testing::FakeWorkbooks;
using testing::slurp;
using testing::spit;
using testing::TempDir;
namespace fs = std::filesystem;

// The tag differs from the tags a test stores in a document, so a test can tell whether accepting
// a proposal also took over its tags.
DocumentPayload note(std::string markdown) {
  return DocumentPayload{{"proposed-tag"}, std::nullopt, std::move(markdown), {}};
}
DocumentPayload list(std::vector<Json> rows) {
  return DocumentPayload{{}, std::nullopt, "# L\n", std::move(rows)};
}

// GoogleTest builds a new fixture for each test, so files, events and fakes never carry over. The
// lib folder has no manifest and is treated as a library, while the session folder gets one and is
// treated as a workbook session.
class ReviewServiceTest : public ::testing::Test {
 protected:
  ReviewServiceTest() {
    fs::create_directories(lib);
    // One document of each kind is listed: the note and the list take the two submission paths,
    // and the form is there to be refused by RefusalTest.
    spit(
        session / ".vorn" / "manifest.json",
        R"({"version":1,"id":"wb1","documents":[{"id":"doc-note","name":"N","kind":"note"},)"
        R"({"id":"doc-list","name":"L","kind":"list"},{"id":"doc-form","name":"F","kind":"form"}]})");
  }

  // Goes through the serializer so that the file has the form that parse_list_table reads back in
  // list_rows.
  void write_list(const std::string& id, std::vector<Json> rows) {
    spit(lib / id, serialize_list_table(list(std::move(rows))));
  }
  std::vector<Json> list_rows(const std::string& id) {
    return parse_list_table(slurp(lib / id)).value().rows;
  }
  std::vector<RowOp> staged(const fs::path& base, const std::string& id) {
    return read_staged_row_ops(base, id).value();
  }
  std::string L() const { return lib.string(); }
  std::string S() const { return session.string(); }

  // Must stay declared before lib and session, because members are initialised in declaration
  // order and both call tmp.path().
  TempDir tmp;
  fs::path lib = tmp.path() / "lib";
  fs::path session = tmp.path() / "sess";
  FakeLibrary library;
  FakeWorkbooks workbooks;
  // Starts as a successful read that finds no user. Tests assign a name to it, or an error to
  // imitate a user setting that cannot be read.
  Result<std::optional<std::string>> current_user = std::optional<std::string>{};
  std::vector<std::pair<std::string, Json>> events;
  // The first lambda reads current_user when it is called, so a value assigned in the middle of a
  // test counts for the next acceptance.
  ReviewContext ctx{library, workbooks, [this] { return current_user; },
                    [this](std::string_view name, const Json& payload) {
                      // The name arrives as a view and the payload by reference, so both are
                      // copied to remain usable after the callback returns.
                      events.emplace_back(std::string(name), payload);
                    }};
};

TEST_F(ReviewServiceTest, SubmittedNoteReplacesEarlierProposalAndAnnounces) {
  spit(lib / "Projects" / "Q1 plan.md", "a\n");
  ASSERT_TRUE(
      vorn_submit_document_update(ctx, L(), "lib-1", "Projects/Q1 plan.md", note("x\n"), "Chat"));
  ASSERT_TRUE(
      vorn_submit_document_update(ctx, L(), "lib-1", "Projects/Q1 plan.md", note("y\n"), "Chat"));
  // The slash in the id becomes two underscores, which keeps all pending files in one flat folder.
  // The name depends on the document alone, so the second submission lands on the same file and
  // replaces the first.
  const fs::path file = lib / ".vorn" / "Pending" / "Projects__Q1 plan.md.json";
  ASSERT_TRUE(fs::exists(file));
  auto pending = read_pending_update(lib, "Projects/Q1 plan.md").value();
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ(pending->content.markdown, "y\n");
  EXPECT_EQ(pending->source, "Chat");
  // One event per submission is expected, even though only one pending file is left.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "vorn://remote-change");
  // The event carries ids but no content, so a listener has to fetch the review itself.
  EXPECT_EQ(events[0].second, (Json{{"libraryId", "lib-1"}, {"docId", "Projects/Q1 plan.md"}}));
}

TEST_F(ReviewServiceTest, SubmittedListIsStagedAsRowOperations) {
  // Against the submitted rows, a changes v from 1 to 2, c is new and b is gone. That gives an
  // update, an add and a delete, and the checks below rely on this order.
  write_list("Tasks.table.json", {Json{{"id", "a"}, {"v", 1}}, Json{{"id", "b"}}});
  ASSERT_TRUE(vorn_submit_document_update(ctx, L(), "lib-1", "Tasks.table.json",
                                          list({Json{{"id", "a"}, {"v", 2}}, Json{{"id", "c"}}}),
                                          "Airtable sync"));
  auto ops = staged(lib, "Tasks.table.json");
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<RowOpUpdate>(ops[0]));
  EXPECT_TRUE(std::holds_alternative<RowOpAdd>(ops[1]));
  EXPECT_TRUE(std::holds_alternative<RowOpDelete>(ops[2]));
  // Each line is compact JSON ending in one line feed.
  const std::string log = slurp(lib / ".vorn" / "Staging" / "Tasks.table.json.jsonl");
  // Three line feeds for three operations show that the last line is terminated too and that no
  // record spans lines. A later append can therefore start writing at the end of the file.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3);
  EXPECT_EQ(log.find('\r'), std::string::npos);
}

TEST_F(ReviewServiceTest, SubmittingAnUnchangedListStagesNothingButStillAnnounces) {
  write_list("Tasks.table.json", {Json{{"id", "a"}}});
  ASSERT_TRUE(vorn_submit_document_update(ctx, L(), "lib-1", "Tasks.table.json",
                                          list({Json{{"id", "a"}}}), "Chat"));
  EXPECT_TRUE(staged(lib, "Tasks.table.json").empty());
  // Not even the folder may appear, since there was no operation to write.
  EXPECT_FALSE(fs::exists(lib / ".vorn" / "Staging"));
  EXPECT_EQ(events.size(), 1u);
}

TEST_F(ReviewServiceTest, UnreadableListIsNotTakenForAnEmptyOne) {
  // If this text were read as a table without rows, row a would be staged as an addition to a list
  // whose real content is unknown. The submission has to fail before anything is staged or
  // announced.
  spit(lib / "Broken.table.json", "{not json");
  auto st = vorn_submit_document_update(ctx, L(), "lib-1", "Broken.table.json",
                                        list({Json{{"id", "a"}}}), "Chat");
  EXPECT_FALSE(st.ok());
  EXPECT_TRUE(staged(lib, "Broken.table.json").empty());
  EXPECT_TRUE(events.empty());
}

struct RefusalCase {
  // Becomes the last part of the test name, so it has to be unique in the table and use only
  // letters, digits and underscores.
  const char* name;
  // Chooses the session folder instead of the library folder as base path; it has no effect when
  // library_path is empty.
  bool in_session;
  std::string library_path;  // "" for the empty path; otherwise replaced by the fixture's
  std::string id;
  std::string error;
};

class RefusalTest : public ReviewServiceTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, SubmitRefuses) {
  const auto& c = GetParam();
  // The table is built before any fixture exists, so it cannot hold the temporary paths. Its "lib"
  // and "s" entries only mean not empty and are exchanged for the real folder here.
  const std::string base = c.library_path.empty() ? "" : (c.in_session ? S() : L());
  auto st = vorn_submit_document_update(ctx, base, "lib-1", c.id, note("x"), "Chat");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.message(), c.error);
  EXPECT_TRUE(events.empty());
}

// Library ids are judged by their path and extension, whereas session ids are looked up in the
// manifest. That is why doc-zzz fails as not found, while doc-form is found and then refused for
// its kind.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusalTest,
    ::testing::Values(
        RefusalCase{"empty_path", false, "", "a.md", "Library path is required"},
        RefusalCase{"escaping_id", false, "lib", "../a.md", "Invalid file path"},
        RefusalCase{"workbook_file", false, "lib", "Reports/Q1.vorn",
                    "Workbooks cannot be updated via the external interface"},
        RefusalCase{"plain_text_file", false, "lib", "notes.txt", "Unsupported file type"},
        RefusalCase{"session_unknown_doc", true, "s", "doc-zzz", "Document not found: doc-zzz"},
        RefusalCase{"session_form", true, "s", "doc-form",
                    "Unsupported workbook document kind: form"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReviewServiceTest, BrokenManifestMeansALibraryFolder) {
  // The file exists but does not parse, so the folder must not count as a session. As a session it
  // would look up a.md in the manifest instead of filing it by its path.
  spit(lib / ".vorn" / "manifest.json", "{broken");
  spit(lib / "a.md", "a\n");
  ASSERT_TRUE(vorn_submit_document_update(ctx, L(), "lib-1", "a.md", note("b\n"), "Chat"));
  EXPECT_TRUE(fs::exists(lib / ".vorn" / "Pending" / "a.md.json"));
}

TEST_F(ReviewServiceTest, SessionDocumentsAreFiledUnderTheSession) {
  // The current rows of a session list come from the workbook fake, not from a file in the folder.
  // Submitting an empty list against this single row must therefore stage one delete for a.
  workbooks.documents["doc-list"] = list({Json{{"id", "a"}}});
  ASSERT_TRUE(vorn_submit_document_update(ctx, S(), "lib-1", "doc-note", note("n\n"), "remote"));
  ASSERT_TRUE(vorn_submit_document_update(ctx, S(), "lib-1", "doc-list", list({}), "remote"));
  EXPECT_TRUE(fs::exists(session / ".vorn" / "Pending" / "doc-note.json"));
  auto ops = staged(session, "doc-list");
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(std::get<RowOpDelete>(ops[0]).row_id, "a");
}

TEST_F(ReviewServiceTest, UnreadableSessionListFailsTheSubmission) {
  // Staging a list needs its current rows, so a failed read ends the submission. The reader's
  // message is passed on unchanged, and neither a log nor an event may be left behind.
  workbooks.unreadable.insert("doc-list");
  EXPECT_EQ(vorn_submit_document_update(ctx, S(), "l", "doc-list", list({}), "remote").message(),
            "expected value at line 1 column 1");
  EXPECT_FALSE(fs::exists(staging_file_path(session, "doc-list")));
  EXPECT_TRUE(events.empty());
}

TEST_F(ReviewServiceTest, ReviewOfANote) {
  spit(lib / "n.md", "a\nb\n");
  auto none = vorn_get_pending_review(ctx, L(), "n.md");
  ASSERT_TRUE(none.ok());
  // A successful result holding an empty optional means that nothing is pending, which is
  // different from a failed read.
  EXPECT_FALSE(none->has_value());
  EXPECT_FALSE(fs::exists(lib / ".vorn"));  // reading creates nothing

  ASSERT_TRUE(vorn_submit_document_update(ctx, L(), "l", "n.md", note("a\nB\n"), "Chat"));
  auto review = vorn_get_pending_review(ctx, L(), "n.md");
  ASSERT_TRUE(review.ok()) << review.message();
  ASSERT_TRUE(review->has_value());
  EXPECT_TRUE((*review)->row_ops.empty());
  ASSERT_EQ((*review)->hunks.size(), 1u);
  // Both b and B carry the number 2, so the numbers are line positions and not a running count of
  // the changes, which would give 2 and 3.
  EXPECT_EQ((*review)->hunks[0].changes,
            (std::vector<ReviewChange>{{ChangeKind::kUnchanged, "a\n", 1},
                                       {ChangeKind::kRemoved, "b\n", 2},
                                       {ChangeKind::kAdded, "B\n", 2}}));
}

TEST_F(ReviewServiceTest, ProposalEqualToTheNoteIsAnEmptyReviewNotNull) {
  spit(lib / "n.md", "same\n");
  ASSERT_TRUE(vorn_submit_document_update(ctx, L(), "l", "n.md", note("same\n"), "Chat"));
  auto review = vorn_get_pending_review(ctx, L(), "n.md");
  ASSERT_TRUE(review.ok());
  // The review exists but has no hunks. A caller can so tell a proposal that changes nothing,
  // which still waits to be accepted or rejected, from no proposal at all.
  ASSERT_TRUE(review->has_value());
  EXPECT_TRUE((*review)->hunks.empty());
}

TEST_F(ReviewServiceTest, ReviewOfAMissingNoteShowsEveryLineAdded) {
  // The file gone.md is never created. Its text counts as empty, so the lines x and y turn into
  // two changes within a single hunk.
  ASSERT_TRUE(vorn_submit_document_update(ctx, L(), "l", "gone.md", note("x\ny\n"), "Chat"));
  auto review = vorn_get_pending_review(ctx, L(), "gone.md").value();
  ASSERT_TRUE(review.has_value());
  ASSERT_EQ(review->hunks.size(), 1u);
  EXPECT_EQ(review->hunks[0].changes.size(), 2u);
  EXPECT_EQ(review->hunks[0].changes[0].kind, ChangeKind::kAdded);
}

TEST_F(ReviewServiceTest, ReviewOfListsAndOtherFiles) {
  write_list("t.table.json", {});
  EXPECT_FALSE(vorn_get_pending_review(ctx, L(), "t.table.json").value().has_value());
  ASSERT_TRUE(vorn_submit_document_update(ctx, L(), "l", "t.table.json", list({Json{{"id", "a"}}}),
                                          "Chat"));
  auto review = vorn_get_pending_review(ctx, L(), "t.table.json").value();
  ASSERT_TRUE(review.has_value());
  // Lists report their changes through row_ops and notes through hunks; the other member stays
  // empty.
  EXPECT_TRUE(review->hunks.empty());
  EXPECT_EQ(review->row_ops.size(), 1u);

  // A workbook file gives a successful empty review, while an unsupported extension is an error.
  EXPECT_FALSE(vorn_get_pending_review(ctx, L(), "w.vorn").value().has_value());
  EXPECT_EQ(vorn_get_pending_review(ctx, L(), "x.txt").message(), "Unsupported file type");

  // The line is valid JSON with an operation name the reader does not know. The review has to fail
  // instead of skipping the line, or the user would decide on an incomplete list.
  spit(staging_file_path(lib, "t.table.json"), "{\"op\":\"move\"}\n");
  EXPECT_NE(vorn_get_pending_review(ctx, L(), "t.table.json").message().find("unknown variant"),
            std::string::npos);
}

TEST_F(ReviewServiceTest, AcceptingNoteHunks) {
  // The seven unchanged lines keep the changes to A and B in separate hunks, so that one can be
  // accepted without the other.
  const std::string current = "A\nl1\nl2\nl3\nl4\nl5\nl6\nl7\nB\n";
  spit(lib / "n.md", current);
  ASSERT_TRUE(vorn_submit_document_update(ctx, L(), "l", "n.md",
                                          note("a\nl1\nl2\nl3\nl4\nl5\nl6\nl7\nb\n"), "Chat"));
  // Index 0 takes the change from A to a. Index 9 matches no hunk and is ignored, and the hunk for
  // B is not selected, so B stays.
  ASSERT_TRUE(vorn_accept_pending_review(ctx, L(), "n.md", {0, 9}, {}, 0, ""));
  EXPECT_EQ(slurp(lib / "n.md"), "a\nl1\nl2\nl3\nl4\nl5\nl6\nl7\nB\n");
  // One acceptance settles the whole proposal: the hunk that was not selected is dropped with it,
  // and a second call finds nothing pending.
  EXPECT_FALSE(read_pending_update(lib, "n.md").value().has_value());
  EXPECT_EQ(vorn_accept_pending_review(ctx, L(), "n.md", {0}, {}, 0, "").message(),
            "No pending update");
}

TEST_F(ReviewServiceTest, AcceptingEveryHunkKeepsTheNotesOtherMembers) {
  spit(lib / "n.md", "old\n");
  ASSERT_TRUE(vorn_submit_document_update(ctx, L(), "l", "n.md", note("new\n"), "Chat"));
  ASSERT_TRUE(vorn_accept_pending_review(ctx, L(), "n.md", {0}, {}, 0, ""));
  EXPECT_EQ(slurp(lib / "n.md"), "new\n");
}

TEST_F(ReviewServiceTest, AcceptingInAWorkbookSession) {
  // The stored tag differs from the one note() proposes. Accepting hunks changes the markdown
  // alone, so the stored tag must survive.
  workbooks.documents["doc-note"] = DocumentPayload{{"kept"}, std::nullopt, "old\n", {}};
  ASSERT_TRUE(vorn_submit_document_update(ctx, S(), "l", "doc-note", note("new\n"), "Chat"));
  ASSERT_TRUE(vorn_accept_pending_review(ctx, S(), "doc-note", {0}, {}, 0, ""));
  EXPECT_EQ(workbooks.documents["doc-note"].markdown, "new\n");
  EXPECT_EQ(workbooks.documents["doc-note"].tags, std::vector<std::string>{"kept"});
}

TEST_F(ReviewServiceTest, AcceptingRowsKeepsOperationsFiledAfterTheSnapshot) {
  write_list("t.table.json", {});
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(append_row_op(lib, "t.table.json",
                              RowOpAdd{"r" + std::to_string(i), Json::object(), "s", {}, "1"}));
  }
  // The snapshot of 3 covers r0, r1 and r2, the operations the user had seen. Index 0 is applied
  // once although it is given twice, and index 4 lies outside the snapshot and is ignored. The
  // unselected r1 and r2 are dropped as declined, while r3 and r4 stay in the log.
  ASSERT_TRUE(vorn_accept_pending_review(ctx, L(), "t.table.json", {}, {0, 4, 0}, 3, ""));
  auto rows = list_rows("t.table.json");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["id"], "r0");
  auto kept = staged(lib, "t.table.json");
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(std::get<RowOpAdd>(kept[0]).row_id, "r3");
  EXPECT_EQ(std::get<RowOpAdd>(kept[1]).row_id, "r4");
}

TEST_F(ReviewServiceTest, SnapshotZeroAppliesNothingButRewritesTheList) {
  write_list("t.table.json", {Json{{"id", "a"}}});
  ASSERT_TRUE(append_row_op(lib, "t.table.json", RowOpDelete{"a", "s", "1"}));
  // With a snapshot of 0, index 0 is already out of range. The row and its staged delete both
  // remain, yet the list is still written once.
  ASSERT_TRUE(vorn_accept_pending_review(ctx, L(), "t.table.json", {}, {0}, 0, ""));
  EXPECT_EQ(list_rows("t.table.json").size(), 1u);
  EXPECT_EQ(staged(lib, "t.table.json").size(), 1u);
  EXPECT_EQ(library.writes.size(), 1u);
}

TEST_F(ReviewServiceTest, LargeSnapshotCountsAsAllAndEmptiesTheLog) {
  write_list("t.table.json", {Json{{"id", "a"}}});
  ASSERT_TRUE(append_row_op(lib, "t.table.json", RowOpDelete{"a", "s", "1"}));
  // Only one operation is staged, so 99 is taken as all of them. Nothing is left over, and the log
  // file is removed instead of being left empty.
  ASSERT_TRUE(vorn_accept_pending_review(ctx, L(), "t.table.json", {}, {0}, 99, ""));
  EXPECT_TRUE(list_rows("t.table.json").empty());
  EXPECT_FALSE(fs::exists(staging_file_path(lib, "t.table.json")));
}

TEST_F(ReviewServiceTest, AcceptStampsWithSourceIdOrCurrentUser) {
  // The schema is keyed by t, the file name without its .table.json ending. Its created-by column
  // makes the acceptance fill Owner in added rows.
  library.schemas["t"] =
      OrderedJson{{"properties", {{"Owner", {{"computed", {{"kind", "created-by"}}}}}}}};
  write_list("t.table.json", {});
  // The first operation names p1 as its source, which wins over the current user. The second has
  // no source and falls back to the current user, which gives an empty string while none is set.
  ASSERT_TRUE(append_row_op(lib, "t.table.json", RowOpAdd{"a", {}, "s", std::string("p1"), "1"}));
  ASSERT_TRUE(append_row_op(lib, "t.table.json", RowOpAdd{"b", {}, "s", std::nullopt, "1"}));
  auto st = vorn_accept_pending_review(ctx, L(), "t.table.json", {}, {0, 1}, 2, "2025-01-01");
  ASSERT_TRUE(st.ok()) << st.message();
  auto rows = list_rows("t.table.json");
  EXPECT_EQ(rows[0]["Owner"], "p1");
  EXPECT_EQ(rows[1]["Owner"], "");  // no current user set

  current_user = std::optional<std::string>("me");
  ASSERT_TRUE(append_row_op(lib, "t.table.json", RowOpAdd{"c", {}, "s", std::nullopt, "1"}));
  ASSERT_TRUE(vorn_accept_pending_review(ctx, L(), "t.table.json", {}, {0}, 1, "2025-01-02"));
  // Index 0 is the new row c, which goes in front of the rows from the earlier acceptance.
  EXPECT_EQ(list_rows("t.table.json")[0]["Owner"], "me");
}

TEST_F(ReviewServiceTest, AcceptFailsBeforeAnythingWhenTheUserCannotBeRead) {
  spit(lib / "n.md", "old\n");
  ASSERT_TRUE(vorn_submit_document_update(ctx, L(), "l", "n.md", note("new\n"), "Chat"));
  // The user is read before any change is made. The error stops even this note, which has no rows
  // to stamp, and leaves both the proposal and the text as they were.
  current_user = make_error("expected value at line 1 column 1");
  EXPECT_EQ(vorn_accept_pending_review(ctx, L(), "n.md", {0}, {}, 0, "").message(),
            "expected value at line 1 column 1");
  EXPECT_TRUE(read_pending_update(lib, "n.md").value().has_value());
  EXPECT_EQ(slurp(lib / "n.md"), "old\n");
}

TEST_F(ReviewServiceTest, FailedWriteKeepsTheDecidedProposalForAnotherAttempt) {
  spit(lib / "n.md", "old\n");
  write_list("t.table.json", {Json{{"id", "a"}}});
  ASSERT_TRUE(vorn_submit_document_update(ctx, L(), "l", "n.md", note("new\n"), "Chat"));
  ASSERT_TRUE(append_row_op(lib, "t.table.json", RowOpDelete{"a", "s", "1"}));
  // Lies beyond the snapshot of 1 used below, so it must still be in the log after the successful
  // retry.
  ASSERT_TRUE(append_row_op(lib, "t.table.json", RowOpDelete{"b", "s", "1"}));
  const std::string log_before = slurp(staging_file_path(lib, "t.table.json"));
  library.fail_writes = true;

  // The document has to be written before its queue is cleared. In the opposite order a failed
  // write would lose the proposal and the user's decision with it.
  EXPECT_FALSE(vorn_accept_pending_review(ctx, L(), "n.md", {0}, {}, 0, "").ok());
  EXPECT_TRUE(read_pending_update(lib, "n.md").value().has_value());
  EXPECT_FALSE(vorn_accept_pending_review(ctx, L(), "t.table.json", {}, {0}, 1, "").ok());
  EXPECT_EQ(slurp(staging_file_path(lib, "t.table.json")), log_before);

  library.fail_writes = false;
  // The same arguments work again because the failed attempt left the log byte for byte unchanged,
  // so index 0 still means the delete of a.
  ASSERT_TRUE(vorn_accept_pending_review(ctx, L(), "t.table.json", {}, {0}, 1, ""));
  EXPECT_TRUE(list_rows("t.table.json").empty());
  EXPECT_EQ(staged(lib, "t.table.json").size(), 1u);
}

TEST_F(ReviewServiceTest, AcceptRefusals) {
  EXPECT_EQ(vorn_accept_pending_review(ctx, L(), "w.vorn", {}, {}, 0, "").message(),
            "Workbooks not supported");
  EXPECT_EQ(vorn_accept_pending_review(ctx, L(), "x.txt", {}, {}, 0, "").message(),
            "Unsupported file type");
  // The current rows cannot be read, so there is nothing to apply the delete to. Both the damaged
  // file and the staged operation must stay as they are.
  spit(lib / "Broken.table.json", "{");
  ASSERT_TRUE(append_row_op(lib, "Broken.table.json", RowOpDelete{"a", "s", "1"}));
  EXPECT_FALSE(vorn_accept_pending_review(ctx, L(), "Broken.table.json", {}, {0}, 1, "").ok());
  EXPECT_EQ(slurp(lib / "Broken.table.json"), "{");
  EXPECT_EQ(staged(lib, "Broken.table.json").size(), 1u);
}

TEST_F(ReviewServiceTest, RejectDropsEverything) {
  spit(lib / "n.md", "a\n");
  ASSERT_TRUE(vorn_submit_document_update(ctx, L(), "l", "n.md", note("b\n"), "Chat"));
  ASSERT_TRUE(append_row_op(lib, "t.table.json", RowOpDelete{"a", "s", "1"}));
  // This log cannot be parsed. Rejecting must still remove it, since otherwise a damaged queue
  // could not be cleared by this call.
  spit(staging_file_path(lib, "bad.table.json"), "garbage\n");
  EXPECT_TRUE(vorn_reject_pending_review(ctx, L(), "n.md"));
  EXPECT_TRUE(vorn_reject_pending_review(ctx, L(), "t.table.json"));
  EXPECT_TRUE(vorn_reject_pending_review(ctx, L(), "bad.table.json"));
  // Rejecting where nothing is filed succeeds, and so does rejecting for a workbook file, although
  // accepting for one is refused.
  EXPECT_TRUE(vorn_reject_pending_review(ctx, L(), "nothing.md"));
  EXPECT_TRUE(vorn_reject_pending_review(ctx, L(), "w.vorn"));
  EXPECT_EQ(vorn_reject_pending_review(ctx, L(), "x.txt").message(), "Unsupported file type");
  EXPECT_FALSE(fs::exists(pending_update_path(lib, "n.md")));
  EXPECT_FALSE(fs::exists(staging_file_path(lib, "t.table.json")));
  EXPECT_FALSE(fs::exists(staging_file_path(lib, "bad.table.json")));
}

TEST_F(ReviewServiceTest, AdoptMovesLibraryFilingsIntoTheSession) {
  // A document inside a workbook is filed in the library under the workbook's path, two colons and
  // the document id. Inside the session the document id alone is enough.
  const std::string lib_id = "Reports/Q1.vorn::doc-list";
  ASSERT_TRUE(append_row_op(session, "doc-list", RowOpDelete{"s1", "s", "1"}));
  ASSERT_TRUE(append_row_op(lib, lib_id, RowOpDelete{"l1", "s", "1"}));
  ASSERT_TRUE(append_row_op(lib, lib_id, RowOpDelete{"l2", "s", "1"}));
  // Both places hold a proposal, and a document can have only one. The one from the library is
  // expected to replace the one in the session.
  ASSERT_TRUE(write_pending_update(session, "doc-list", PendingUpdate{"old", "1", note("o")}));
  ASSERT_TRUE(write_pending_update(lib, lib_id, PendingUpdate{"new", "2", note("n")}));
  EXPECT_TRUE(fs::exists(lib / ".vorn" / "Staging" / "Reports__Q1.vorn____doc-list.jsonl"));

  // Row operations are appended, not replaced: s1 was in the session first and stays first,
  // followed by l1 and l2 in their filed order.
  ASSERT_TRUE(vorn_adopt_workbook_pending(ctx, L(), "Reports/Q1.vorn", "doc-list", S()));
  auto ops = staged(session, "doc-list");
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(std::get<RowOpDelete>(ops[0]).row_id, "s1");
  EXPECT_EQ(std::get<RowOpDelete>(ops[2]).row_id, "l2");
  EXPECT_EQ(read_pending_update(session, "doc-list").value()->source, "new");
  // The library copies must be gone, or a second adoption would file the same operations again.
  EXPECT_FALSE(fs::exists(staging_file_path(lib, lib_id)));
  EXPECT_FALSE(fs::exists(pending_update_path(lib, lib_id)));
}

TEST_F(ReviewServiceTest, AdoptWithNothingFiledCreatesNothing) {
  const fs::path other = tmp.path() / "other-session";
  ASSERT_TRUE(vorn_adopt_workbook_pending(ctx, L(), "Q.vorn", "doc-x", other.string()));
  // The target session folder does not exist beforehand and must not be created when there is
  // nothing to move.
  EXPECT_FALSE(fs::exists(other));
  EXPECT_EQ(vorn_adopt_workbook_pending(ctx, "", "Q.vorn", "doc-x", S()).message(),
            "Library path is required");
}

TEST_F(ReviewServiceTest, ConcurrentFilingAndAcceptanceLoseNoOperation) {
  write_list("t.table.json", {});
  constexpr int kPerThread = 50;
  std::thread filer([&] {
    for (int i = 0; i < kPerThread; ++i) {
      // A failed ASSERT in here returns from the lambda only, so it ends the filing thread's loop
      // and not the test itself.
      ASSERT_TRUE(append_row_op(lib, "t.table.json",
                                RowOpAdd{"f" + std::to_string(i), Json::object(), "s", {}, "1"}));
    }
  });
  // Each acceptance applies whatever it saw; nothing filed meanwhile may vanish.
  std::size_t accepted = 0;
  for (int round = 0; round < 20; ++round) {
    // The indexes and the snapshot size both come from this one read. Operations that the other
    // thread adds before the acceptance lie past the snapshot and have to stay in the log.
    auto ops = staged(lib, "t.table.json");
    std::vector<std::uint64_t> all;
    for (std::size_t i = 0; i < ops.size(); ++i) all.push_back(i);
    ASSERT_TRUE(vorn_accept_pending_review(ctx, L(), "t.table.json", {}, all, ops.size(), ""));
    accepted += ops.size();
  }
  // Has to come before the final count, because the other thread may still be filing when the
  // twenty rounds are over.
  filer.join();
  const std::size_t left = staged(lib, "t.table.json").size();
  // Each of the 50 operations was either accepted or is still staged. As their row ids are all
  // different, the table must also hold exactly one row per accepted operation.
  EXPECT_EQ(accepted + left, static_cast<std::size_t>(kPerThread));
  EXPECT_EQ(list_rows("t.table.json").size(), accepted);
}

}  // namespace
}  // namespace vorn::review
