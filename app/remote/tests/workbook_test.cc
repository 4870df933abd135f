// Remote workbooks against the fake Graph server: new workbook files, the open into a working
// copy, and the save with its ETag check, conflict staging and unreviewable changes.
#include <filesystem>
#include <map>

#include "app/commands/commands.h"
#include "app/commands/services.h"
#include "app/remote/tests/remote_fixture.h"
#include "app/workbook/zip_container.h"

namespace vorn::remote {
namespace {

namespace fs = std::filesystem;
using testing::RemoteTest;

// Runs remote workbooks end to end against the fake Graph server in graph_: a test places a file
// there, opens it into a session folder, edits that folder through the local workbook calls,
// saves, and checks the server's bytes, ETag and request log. Two sessions opened from the same
// path play two users, so saving one leaves the other's recorded version stale. The handle below
// collects the events the workbook environment emits, so a test can count them and read the last.
// The log is cleared just before the step being measured, since seeding makes requests too.
class Events final : public commands::AppHandle {
 public:
  void emit(std::string_view event, const commands::ReplyJson& payload) override {
    std::lock_guard lock(lock_);
    seen_.push_back(fmt::format("{} {}", event, payload.dump()));
  }
  // Hands out a copy taken under the lock, so a test can keep the list while later saves emit more
  // events.
  std::vector<std::string> seen() {
    std::lock_guard lock(lock_);
    return seen_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> seen_;
};

class RemoteWorkbook : public RemoteTest {
 protected:
  void SetUp() override { sign_in(); }
  // Runs while events_ is still alive. The sessions are closed through env(), which is given the
  // address of events_, so closing them after the fixture's members are gone would leave a
  // dangling handle.
  void TearDown() override { workbook::vorn_close_all_workbooks(env()); }

  workbook::WorkbookEnv env() { return commands::workbook_env(&events_); }

  // A workbook with one note, put on the fake under `path`; answers the note's id.
  std::string put_workbook_with_note(const std::string& path, const std::string& text,
                                     const std::optional<std::string>& password = std::nullopt) {
    // Seeding goes through a scratch item, which is deleted at the end. Creation refuses a name
    // that exists, so without that delete a second call in the same test would fail.
    auto item = vorn_remote_create_workbook(*ctx_, app(), library(), "", "Seed");
    EXPECT_TRUE(item) << item.message();
    auto session = vorn_remote_open_workbook(*ctx_, app(), library(), item->id, std::nullopt);
    EXPECT_TRUE(session) << session.message();
    auto note =
        workbook::vorn_create_workbook_document(env(), *session, "note", std::string("Plan"));
    EXPECT_TRUE(note) << note.message();
    DocumentPayload doc;
    doc.markdown = text;
    EXPECT_TRUE(workbook::vorn_update_workbook_document(env(), *session, note->id, doc));
    // The folder is packed directly instead of being saved, so the caller chooses both the path
    // and the password. Without a password the archive is plain.
    auto bytes = workbook::pack_session_folder(*session, password);
    EXPECT_TRUE(bytes);
    graph_.put_file(path, *bytes);
    workbook::vorn_close_workbook(env(), *session);
    (void)vorn_remote_delete_item(*ctx_, app(), library(), item->id);
    return note->id;
  }

  std::string open(const std::string& path,
                   const std::optional<std::string>& password = std::nullopt) {
    auto session = vorn_remote_open_workbook(*ctx_, app(), library(), path, password);
    EXPECT_TRUE(session) << session.message();
    return session ? *session : std::string();
  }

  // Changes the session folder and nothing on the server until save runs. ASSERT_TRUE leaves this
  // helper but not the calling test, which goes on with the failure recorded.
  void edit(const std::string& session, const std::string& doc_id, const std::string& text) {
    DocumentPayload doc;
    doc.markdown = text;
    ASSERT_TRUE(workbook::vorn_update_workbook_document(env(), session, doc_id, doc));
  }

  // Flattens both outcomes into one string, so a test can compare the whole reply: the JSON on
  // success, or the message after "error: ".
  std::string save(const std::string& session) {
    auto saved = vorn_remote_save_workbook(*ctx_, env(), session);
    if (!saved) return "error: " + saved.message();
    return workbook::remote_workbook_save_result_json(*saved).dump();
  }

  Events events_;
};

TEST_F(RemoteWorkbook, NewWorkbookFilesNeverReplaceAnItem) {
  // The folder loses its trailing slashes, the name is trimmed, and the colon, which SharePoint
  // does not allow in names, becomes an underscore. So "Plans//" and " Q1: plan " give "Plans/Q1_
  // plan.vorn".
  auto made = vorn_remote_create_workbook(*ctx_, app(), library(), "Plans//", " Q1: plan ");
  ASSERT_TRUE(made) << made.message();
  EXPECT_EQ(made->id, "Plans/Q1_ plan.vorn");
  EXPECT_EQ(made->name, "Q1_ plan");
  EXPECT_EQ(made->kind, ItemKind::kWorkbook);
  const std::string bytes = *graph_.file("Plans/Q1_ plan.vorn");
  auto manifest = workbook::read_plain_zip_entry(bytes, ".vorn/manifest.json");
  ASSERT_TRUE(manifest && *manifest);
  // Matches the manifest's exact spacing, so a change in how its JSON is written fails here even
  // if the list is still empty.
  EXPECT_NE((*manifest)->find("\"documents\": []"), std::string::npos) << **manifest;

  // A different spelling of the folder and name leads to the same path, so the clash must be found
  // after both are normalised. The bytes compared next show that the refusal came before any
  // write.
  EXPECT_EQ(vorn_remote_create_workbook(*ctx_, app(), library(), "Plans", "Q1: plan").message(),
            "Workbook already exists");
  EXPECT_EQ(*graph_.file("Plans/Q1_ plan.vorn"), bytes);
  // The extension is added even when the name already ends in it, giving "T.vorn.vorn". The two
  // bytes are no zip archive, yet they are stored as given.
  auto copied = vorn_remote_write_workbook_bytes(*ctx_, app(), library(), "", "T.vorn",
                                                 std::vector<std::uint8_t>{1, 2});
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->id, "T.vorn.vorn");
  EXPECT_EQ(graph_.file("T.vorn.vorn"), std::string("\x01\x02"));
  EXPECT_EQ(vorn_remote_write_workbook_bytes(*ctx_, app(), library(), "", "T.vorn", {}).message(),
            "Workbook already exists");
}

TEST_F(RemoteWorkbook, OpenTakesTheVersionBeforeTheContent) {
  const std::string doc = put_workbook_with_note("Budget.vorn", "v1");
  graph_.clear_log();
  const std::string session = open("Budget.vorn");
  std::vector<std::string> ops;
  // Other requests may be logged as well, so just these two kinds are kept, in order. If the file
  // changes between them, the session holds an old ETag with newer content, and the next save
  // notices the mismatch. The reverse order would pair a new ETag with old content, and a save
  // could then overwrite the change unseen.
  for (const std::string& op : graph_ops()) {
    if (op == "GetItem" || op == "DownloadContent") ops.push_back(op);
  }
  ASSERT_GE(ops.size(), 2u);
  EXPECT_EQ(ops.front(), "GetItem");
  EXPECT_EQ(ops.back(), "DownloadContent");
  EXPECT_TRUE(workbook::session_folder_registered(session));
  EXPECT_FALSE(workbook::session_workbook_path(session));  // not a local workbook
  auto remote = workbook::remote_workbook_session(session);
  ASSERT_TRUE(remote);
  EXPECT_EQ(remote->path, "Budget.vorn");
  EXPECT_EQ(remote->version().etag, graph_.etag("Budget.vorn"));
  EXPECT_FALSE(doc.empty());

  // The lookup comes first, so a missing file is reported at the stat step and not as a failed
  // download.
  EXPECT_TRUE(vorn_remote_open_workbook(*ctx_, app(), library(), "Gone.vorn", std::nullopt)
                  .message()
                  .starts_with("NotFound (permanent) at stat"));
  graph_.put_file("junk.vorn", "not a zip");
  EXPECT_FALSE(vorn_remote_open_workbook(*ctx_, app(), library(), "junk.vorn", std::nullopt));
}

TEST_F(RemoteWorkbook, EditSaveConflictAndSaveAgain) {
  const std::string doc = put_workbook_with_note("Budget.vorn", "v1");
  const std::string mine = open("Budget.vorn");
  edit(mine, doc, "mine 1");
  EXPECT_EQ(save(mine), R"({"status":"saved"})");
  // The session must adopt the ETag its own upload produced. Otherwise its next save would take
  // that upload for someone else's change.
  EXPECT_EQ(workbook::remote_workbook_session(mine)->version().etag, graph_.etag("Budget.vorn"));

  // Someone else changes the note and saves.
  const std::string theirs = open("Budget.vorn");
  edit(theirs, doc, "theirs");
  ASSERT_EQ(save(theirs), R"({"status":"saved"})");
  const std::string their_bytes = *graph_.file("Budget.vorn");
  const std::string their_etag = graph_.etag("Budget.vorn");

  // This session still holds the ETag of its first save, while the server has moved on to the
  // other session's version.
  edit(mine, doc, "mine 2");
  graph_.clear_log();
  const auto before = events_.seen().size();
  EXPECT_EQ(save(mine), R"({"status":"conflictStaged","conflictedDocIds":[")" + doc + R"("]})");
  // Content can reach the server by a single upload or by an upload session, so both logs must be
  // empty to show that nothing was sent.
  EXPECT_TRUE(graph_.log_of("UploadContent").empty());
  EXPECT_TRUE(graph_.log_of("CreateUploadSession").empty());
  EXPECT_EQ(*graph_.file("Budget.vorn"), their_bytes);
  const auto seen = events_.seen();
  // One conflicting document gives exactly one event, which carries the document's id and this
  // session's folder.
  ASSERT_EQ(seen.size(), before + 1);
  EXPECT_EQ(seen.back(),
            R"(vorn://remote-change {"docId":")" + doc + R"(","contentDir":")" + mine + R"("})");
  // Staging moves the session on to the version it was just compared with. That is why the next
  // save finds no newer version and uploads, replacing the other user's bytes.
  EXPECT_EQ(workbook::remote_workbook_session(mine)->version().etag, their_etag);

  EXPECT_EQ(save(mine), R"({"status":"saved"})");
  EXPECT_NE(*graph_.file("Budget.vorn"), their_bytes);
}

TEST_F(RemoteWorkbook, OnlyDocumentsTheOtherCopyChangedAreFiled) {
  const std::string a = put_workbook_with_note("Two.vorn", "a1");
  const std::string seed = open("Two.vorn");
  auto b_item = workbook::vorn_create_workbook_document(env(), seed, "note", std::string("B"));
  ASSERT_TRUE(b_item);
  const std::string b = b_item->id;
  edit(seed, b, "b1");
  ASSERT_EQ(save(seed), R"({"status":"saved"})");

  // Both sessions start from the same version, with notes a1 and b1, before either is edited.
  const std::string mine = open("Two.vorn");
  const std::string theirs = open("Two.vorn");
  edit(theirs, a, "a2 (theirs)");
  ASSERT_EQ(save(theirs), R"({"status":"saved"})");
  edit(mine, b, "b2 (mine)");  // not offered back as their change
  // Note b differs between this session and the server, but the server's copy is still b1, as it
  // was at open, so it is not filed. Note a is filed although this session never touched it,
  // because the server's copy went from a1 to a2.
  EXPECT_EQ(save(mine), R"({"status":"conflictStaged","conflictedDocIds":[")" + a + R"("]})");
  EXPECT_EQ(save(mine), R"({"status":"saved"})");
}

// A colleague's document added on SharePoint used to make every save fail, so the user's edits
// could only be thrown away. It is taken into the session and both reach the server.
TEST_F(RemoteWorkbook, ADocumentAddedRemotelyIsTakenIntoTheSession) {
  const std::string doc = put_workbook_with_note("Budget.vorn", "v1");
  const std::string mine = open("Budget.vorn");
  const std::string theirs = open("Budget.vorn");
  auto added =
      workbook::vorn_create_workbook_document(env(), theirs, "note", std::string("Theirs"));
  ASSERT_TRUE(added);
  edit(theirs, added->id, "their new note");
  ASSERT_EQ(save(theirs), R"({"status":"saved"})");

  edit(mine, doc, "mine");
  // The added document has no counterpart here to conflict with, so a single save takes it in and
  // uploads. The reply carries a message in place of the conflictStaged status.
  const std::string saved = save(mine);
  EXPECT_TRUE(saved.starts_with(R"({"status":"saved","message":"Changes another program made)"))
      << saved;
  // Reads the server's file back, not the session folder, to prove that the merged result was
  // uploaded.
  auto uploaded = workbook::extract_to_temp_dir(*graph_.file("Budget.vorn"), std::nullopt);
  ASSERT_TRUE(uploaded);
  auto docs = workbook::vorn_list_workbook_documents(env(), uploaded->path().string());
  ASSERT_TRUE(docs);
  std::map<std::string, std::string> texts;
  // Keyed by id, so listing order does not matter. A document missing from the upload reads as
  // empty text and fails the comparison below.
  for (const auto& d : *docs) texts[d.id] = d.document.markdown;
  EXPECT_EQ(texts[doc], "mine");
  EXPECT_EQ(texts[added->id], "their new note");

  // A remote rewrite with the same content is no change at all.
  const std::string third = open("Budget.vorn");
  graph_.put_file("Budget.vorn", *graph_.file("Budget.vorn"));  // new ETag, same content
  edit(third, doc, "third");
  // The ETag differs from the one taken at open, so this plain reply, without a message, shows
  // that content decides what counts as a change.
  EXPECT_EQ(save(third), R"({"status":"saved"})");
}

// The upload names the version it was compared with; one that moved on in between (412) is
// taken in and the upload tried again, never overwritten.
// A part both changed (a view): the session's is uploaded, and the colleague's whole file is
// kept beside it on SharePoint as a conflicted copy, named in the reply's message.
TEST_F(RemoteWorkbook, APartBothChangedKeepsTheServersFileBeside) {
  const std::string doc = put_workbook_with_note("Budget.vorn", "v1");
  const std::string mine = open("Budget.vorn");
  const std::string theirs = open("Budget.vorn");
  // Views are stored in views.json in the document's folder, apart from the note's text, which
  // neither session edits here.
  ASSERT_TRUE(workbook::vorn_write_workbook_views(theirs, doc, Json::array({"theirs"})));
  ASSERT_EQ(save(theirs), R"({"status":"saved"})");
  const std::string their_bytes = *graph_.file("Budget.vorn");
  ASSERT_TRUE(workbook::vorn_write_workbook_views(mine, doc, Json::array({"mine"})));
  const std::string saved = save(mine);
  EXPECT_NE(saved.find("conflicted copy"), std::string::npos) << saved;
  std::vector<std::string> copies;
  // The rest of the copy's name varies, so it is found by its prefix. The exact name is then
  // looked for in the reply, which must tell the user where the other version went.
  for (const auto& name : graph_.children("")) {
    if (name.starts_with("Budget (conflicted copy ")) copies.push_back(name);
  }
  ASSERT_EQ(copies.size(), 1u);
  // The copy is their file byte for byte, not a merge.
  EXPECT_EQ(*graph_.file(copies[0]), their_bytes);
  EXPECT_NE(saved.find(copies[0]), std::string::npos) << saved;
  auto uploaded = workbook::extract_to_temp_dir(*graph_.file("Budget.vorn"), std::nullopt);
  ASSERT_TRUE(uploaded);
  EXPECT_EQ(
      read_file(uploaded->path() / doc / "views.json").value().find("mine") != std::string::npos,
      true);
}

TEST_F(RemoteWorkbook, TheUploadIsConditionalOnTheComparedVersion) {
  const std::string doc = put_workbook_with_note("Budget.vorn", "v1");
  const std::string mine = open("Budget.vorn");
  edit(mine, doc, "mine");
  graph_.clear_log();
  // The fault answers one upload with 412 although the file has not changed. The save must compare
  // again, find nothing to take in and retry, which makes two uploads in the log.
  graph_.add_fault(
      fakes::Fault{"UploadContent", 412, R"({"error":{"code":"preconditionFailed"}})"});
  EXPECT_EQ(save(mine), R"({"status":"saved"})");
  const auto uploads = graph_.log_of("UploadContent");
  ASSERT_EQ(uploads.size(), 2u);
  // The retry needs its own If-Match header as well, or it could overwrite a version that arrived
  // after the second comparison.
  for (const auto& u : uploads) EXPECT_FALSE(u.header("if-match").empty());
}

TEST_F(RemoteWorkbook, PasswordProtectedWorkbooksKeepTheirPassword) {
  const std::string doc = put_workbook_with_note("Secret.vorn", "hidden", std::string("pw"));
  // A missing password and a wrong one give different codes, so a caller can tell a first prompt
  // from a failed attempt.
  EXPECT_EQ(
      vorn_remote_open_workbook(*ctx_, app(), library(), "Secret.vorn", std::nullopt).message(),
      "WORKBOOK_PASSWORD_REQUIRED");
  EXPECT_EQ(vorn_remote_open_workbook(*ctx_, app(), library(), "Secret.vorn", std::string("no"))
                .message(),
            "WORKBOOK_BAD_PASSWORD");
  const std::string session = open("Secret.vorn", std::string("pw"));
  edit(session, doc, "still hidden");
  // No password is passed to the save, so the session has to keep the one given at open. The check
  // below would fail if the file were repacked as a plain archive.
  EXPECT_EQ(save(session), R"({"status":"saved"})");
  auto encrypted = workbook::zip_has_encrypted_entries(*graph_.file("Secret.vorn"));
  ASSERT_TRUE(encrypted);
  EXPECT_TRUE(*encrypted);
}

TEST_F(RemoteWorkbook, SaveFailures) {
  EXPECT_EQ(save("/tmp/not-a-session"), "error: Remote workbook session not found");
  put_workbook_with_note("Budget.vorn", "v1");
  const std::string session = open("Budget.vorn");
  // Sessions are looked up by their exact string. A trailing slash names the same folder on disk
  // but matches no session.
  EXPECT_EQ(save(session + "/"), "error: Remote workbook session not found");
  ASSERT_TRUE(vorn_remote_delete_item(*ctx_, app(), library(), "Budget.vorn"));
  // The save looks the item up before uploading, so a deleted file stops it at that step.
  EXPECT_TRUE(save(session).starts_with("error: NotFound (permanent) at stat"));
  EXPECT_FALSE(graph_.exists("Budget.vorn"));  // a deleted item is never recreated
}

TEST_F(RemoteWorkbook, EntriesThatWouldLeaveTheSessionFolderAreSkipped) {
  auto zip = workbook::ZipWriter::to_memory();
  ASSERT_TRUE(zip);
  ASSERT_TRUE(zip->add_dir(".vorn/"));
  // A valid manifest lets the open succeed, so the test exercises the handling of single entries
  // and not the rejection of a whole archive.
  ASSERT_TRUE(
      zip->add_file(".vorn/manifest.json", R"({"version":1,"id":"abcdefgh","documents":[]})", {}));
  // Two ways out of the folder: a parent reference, which would land beside the session folder,
  // and an absolute path, which replaces the base when paths are joined.
  ASSERT_TRUE(zip->add_file("../escaped.txt", "out", {}));
  ASSERT_TRUE(zip->add_file("/abs.txt", "out", {}));
  auto bytes = zip->finish();
  ASSERT_TRUE(bytes);
  graph_.put_file("Evil.vorn", *bytes);
  const std::string session = open("Evil.vorn");
  const fs::path folder(session);
  EXPECT_FALSE(fs::exists(folder.parent_path() / "escaped.txt"));
  EXPECT_FALSE(fs::exists("/abs.txt"));
  // The remaining entries are still extracted, so a skipped entry does not fail the open.
  EXPECT_TRUE(fs::exists(folder / ".vorn" / "manifest.json"));
}

}  // namespace
}  // namespace vorn::remote
