/*
 * Saves and polls an open workbook while its file on disk is touched, rewritten, encrypted with
 * another password or removed, and checks what ends up in the file, in the session and in the
 * recorder. The fixture opens a plain workbook and keeps the file time the session last knew. A
 * test then edits the session folder, or replaces the archive as another program would, and passes
 * that time to the save or the poll. Code that goes on after a successful save has to use the time
 * it returned, because a stale one makes the session's own write look like an outside change.
 */
#include <signal.h>
#include <sys/resource.h>
#include <utime.h>

#include <map>
#include <random>

#include "app/workbook/internal.h"
#include "app/workbook/tests/test_util.h"

namespace vorn::workbook::testing {
namespace {

// Moves the time relative to the file's present one, so the result differs from any earlier
// reading without waiting for the clock. The access time is set to the same value. An ASSERT here
// returns from this helper only; the calling test runs on.
void shift_mtime(const fs::path& p, long seconds) {
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  struct utimbuf t {
    st.st_mtime + seconds, st.st_mtime + seconds
  };
  ASSERT_EQ(::utime(p.c_str(), &t), 0);
}

// Bytes that do not compress.
std::string random_bytes(std::size_t n) {
  // The seed is fixed, so two calls with the same length give the same bytes. A test can therefore
  // call this again for the expected content instead of keeping a copy.
  std::mt19937_64 rng(11);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

// Fixture with one open, unencrypted session on "book.vorn": a note, a list with the single row
// r1, and an empty form.
class SaveTest : public WorkbookTest {
 protected:
  void SetUp() override {
    WorkbookTest::SetUp();
    path_ = make_workbook("book.vorn", manifest(), files("note v1", {row("r1", "a")}, "{}"));
    env_ = rec_.env();
    auto key = vorn_open_workbook(env_, path_.string(), std::nullopt);
    ASSERT_TRUE(key.ok());
    key_ = *key;
    // Read only once the workbook is written and opened, so it is the time of the version the
    // session holds.
    known_ = file_mtime_text(path_);
  }

  // With `extra` the manifest also names doc-x; the caller has to supply "doc-x/content.md" in the
  // file list to go with it.
  static WorkbookManifest manifest(bool extra = false) {
    std::vector<DocumentEntry> docs = {
        {"doc-n", "Note", "note"}, {"doc-l", "List", "list"}, {"doc-f", "Form", "form"}};
    if (extra) docs.push_back({"doc-x", "Extra", "note"});
    return manifest_of(docs);
  }
  static Json row(const std::string& id, const std::string& v) { return {{"id", id}, {"v", v}}; }
  // The paths must match the ids and kinds in manifest(): a note is stored as content.md, a list
  // or a form as content.json.
  static std::vector<std::pair<std::string, std::string>> files(const std::string& note,
                                                                const std::vector<Json>& rows,
                                                                const std::string& form) {
    return {{"doc-n/content.md", note},
            {"doc-l/content.json", list_text(rows)},
            {"doc-f/content.json", form}};
  }
  // Another program rewrites the file; its time moves on by ten seconds.
  void replace_on_disk(const WorkbookManifest& m,
                       const std::vector<std::pair<std::string, std::string>>& f,
                       const std::optional<std::string>& password = std::nullopt) {
    // Writes over path_, since SetUp made the workbook under the same name.
    make_workbook("book.vorn", m, f, password);
    struct utimbuf t {
      // Counted from known_, not from the clock: a rewrite within the same second as the last save
      // could otherwise keep the old time and go unnoticed. With known_ "1700000000" the file gets
      // 1700000010.
      std::stol(known_) + 10, std::stol(known_) + 10
    };
    ASSERT_EQ(::utime(path_.c_str(), &t), 0);
  }

  fs::path path_;
  WorkbookEnv env_;
  std::string key_;
  // The file time as the caller last saw it, in whole seconds as decimal text; replace_on_disk
  // parses it as a number.
  std::string known_;
};

TEST_F(SaveTest, WithoutKnownTimeTheSessionIsWritten) {
  write_text(fs::path(key_) / "doc-n/content.md", "edited");
  // Without a known time there is nothing to hold the file's time against, so no conflict can be
  // reported.
  auto saved = vorn_save_workbook(env_, key_, path_.string(), std::nullopt);
  ASSERT_TRUE(saved.ok()) << saved.message();
  EXPECT_EQ(saved->status, WorkbookSaveResult::Status::kSaved);
  EXPECT_EQ(saved->new_mtime, file_mtime_text(path_));
  // The file written is known by its stamp: what was written is not read again to hash it.
  EXPECT_EQ(session_file_state(key_)->seen, file_stamp(path_));
  EXPECT_FALSE(session_content_hash(key_).has_value());
  EXPECT_TRUE(temp_files_beside(path_).empty());
  auto dir = extract_to_temp_dir(read_text(path_), std::nullopt);
  EXPECT_EQ(read_text(dir->path() / "doc-n/content.md"), "edited");
  auto begin = rec_.events_named("workbook.save.begin");
  ASSERT_EQ(begin.size(), 1u);
  // rfind with position 0 tests for a prefix only. The text stops at "disk_mtime=" because the
  // value after it changes from run to run.
  EXPECT_EQ(begin[0].rfind("dest=\"" + path_.string() + "\" session=\"" + key_ +
                               "\" known_mtime=none disk_mtime=",
                           0),
            0u);
  EXPECT_NE(begin[0].find("exists=true"), std::string::npos);
  EXPECT_EQ(rec_.events_named("workbook.save.done").size(), 1u);
  EXPECT_EQ(workbook_save_result_json(*saved).dump(),
            R"({"status":"saved","newMtime":")" + saved->new_mtime + "\"}");
}

TEST_F(SaveTest, ATouchedFileIsOverwritten) {
  // Only the time moves, the bytes stay the same. The save has to look at the content to tell this
  // from a real change.
  shift_mtime(path_, 10);
  auto saved = vorn_save_workbook(env_, key_, path_.string(), known_);
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->status, WorkbookSaveResult::Status::kSaved);
  EXPECT_EQ(rec_.events_named("workbook.save.mtime-only-change").size(), 1u);
  EXPECT_TRUE(rec_.submitted.empty());
}

TEST_F(SaveTest, ChangedDocumentsAreFiledAndTheFileIsKept) {
  // The note differs and the list gains r2, while the form is the same, so two documents are
  // expected, in manifest order.
  replace_on_disk(manifest(), files("note v2", {row("r1", "a"), row("r2", "b")}, "{}"));
  const std::string theirs = read_text(path_);
  auto saved = vorn_save_workbook(env_, key_, path_.string(), known_);
  ASSERT_TRUE(saved.ok()) << saved.message();
  EXPECT_EQ(saved->status, WorkbookSaveResult::Status::kConflictStaged);
  EXPECT_EQ(saved->conflicted_doc_ids, (std::vector<std::string>{"doc-n", "doc-l"}));
  EXPECT_EQ(saved->new_mtime, file_mtime_text(path_));
  EXPECT_EQ(read_text(path_), theirs);
  // Filing their version does not make it the session's base: the recorded hash is still not that
  // of the file on disk.
  EXPECT_NE(session_content_hash(key_), workbook_content_hash(theirs));

  ASSERT_EQ(rec_.submitted.size(), 2u);
  EXPECT_EQ(rec_.submitted[0].session, key_);
  EXPECT_EQ(rec_.submitted[0].doc_id, "doc-n");
  EXPECT_EQ(rec_.submitted[0].document.markdown, "note v2");
  EXPECT_EQ(rec_.submitted[0].source, "remote");
  // The whole list from their file is handed over, r1 and r2, not just the added row.
  EXPECT_EQ(rec_.submitted[1].document.rows.size(), 2u);
  ASSERT_EQ(rec_.events.size(), 2u);
  EXPECT_EQ(rec_.events[0].first, "vorn://remote-change");
  EXPECT_EQ(rec_.events[0].second.dump(), R"({"docId":"doc-n","contentDir":")" + key_ + "\"}");
  EXPECT_EQ(rec_.events_named("workbook.save.conflict-check"),
            (std::vector<std::string>{"conflicted=[\"doc-n\", \"doc-l\"]"}));
  EXPECT_EQ(rec_.events_named("workbook.save.NOT-WRITTEN"),
            (std::vector<std::string>{"reason=conflict-staged"}));
  EXPECT_EQ(workbook_save_result_json(*saved).dump(),
            R"({"status":"conflictStaged","conflictedDocIds":["doc-n","doc-l"],"newMtime":")" +
                saved->new_mtime + "\"}");
  // The session stays open, and a save with the reported time writes it.
  EXPECT_TRUE(session_folder_registered(key_));
  // The reported time is that of their file, so this save no longer sees an outside change and
  // writes over it.
  auto again = vorn_save_workbook(env_, key_, path_.string(), saved->new_mtime);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->status, WorkbookSaveResult::Status::kSaved);
  EXPECT_NE(read_text(path_), theirs);
}

// Changes the comparison ignores: the file is overwritten.
TEST_F(SaveTest, ChangesThatAreNotComparedDoNotBlockTheSave) {
  // The first case changes only the form's data; the second adds doc-x and leaves the three known
  // documents as they were.
  const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>
      cases = {
          {"form only", files("note v1", {row("r1", "a")}, R"({"data":{"q":1}})")},
          {"added document",
           [] {
             auto f = files("note v1", {row("r1", "a")}, "{}");
             f.push_back({"doc-x/content.md", "new"});
             return f;
           }()},
      };
  for (const auto& [label, f] : cases) {
    // The label also selects the manifest, so renaming the second case means changing this
    // comparison too.
    replace_on_disk(manifest(label == "added document"), f);
    auto saved = vorn_save_workbook(env_, key_, path_.string(), known_);
    ASSERT_TRUE(saved.ok()) << label << ": " << saved.message();
    EXPECT_EQ(saved->status, WorkbookSaveResult::Status::kSaved) << label;
    // Carried over so that the next rewrite is dated ten seconds after this save, not after the
    // first opening.
    known_ = saved->new_mtime;
  }
  EXPECT_TRUE(rec_.submitted.empty());
  // One entry per case, each with an empty list: the comparison did run and found nothing, rather
  // than being skipped.
  EXPECT_EQ(rec_.events_named("workbook.save.conflict-check"),
            (std::vector<std::string>{"conflicted=[]", "conflicted=[]"}));
}

TEST_F(SaveTest, AMissingFileIsWrittenAnew) {
  // A known time is still passed below, yet a file that is gone counts as neither a conflict nor
  // an error.
  fs::remove(path_);
  auto saved = vorn_save_workbook(env_, key_, path_.string(), known_);
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->status, WorkbookSaveResult::Status::kSaved);
  EXPECT_TRUE(fs::exists(path_));
}

TEST_F(SaveTest, OtherPasswordOnDiskFailsTheSave) {
  // The session was opened without a password, so the rewritten file cannot be read for the
  // comparison and the save stops with an error.
  replace_on_disk(manifest(), files("x", {}, "{}"), std::string("theirs"));
  auto saved = vorn_save_workbook(env_, key_, path_.string(), known_);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.message(), "WORKBOOK_PASSWORD_REQUIRED");
}

TEST_F(SaveTest, EncryptedSessionSavesWithItsPassword) {
  auto enc = make_workbook("enc.vorn", manifest(), files("n", {}, "{}"), std::string("pw"));
  auto key = vorn_open_workbook(env_, enc.string(), std::string("pw"));
  ASSERT_TRUE(key.ok());
  const std::string known = file_mtime_text(enc);
  make_workbook("enc.vorn", manifest(), files("changed", {}, "{}"), std::string("other"));
  // Shifted from the rewritten file's own time, so it differs from `known` even if both were
  // written in the same second.
  shift_mtime(enc, 10);
  auto saved = vorn_save_workbook(env_, *key, enc.string(), known);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.message(), "WORKBOOK_BAD_PASSWORD");
  // The same save without a known time succeeds: their file is not compared, so its password does
  // not matter, and it is replaced by one sealed with "pw".
  auto plain = vorn_save_workbook(env_, *key, enc.string(), std::nullopt);
  ASSERT_TRUE(plain.ok());
  EXPECT_TRUE(*vorn_is_workbook_encrypted(enc.string()));
  EXPECT_TRUE(extract_to_temp_dir(read_text(enc), std::string("pw")).ok());
}

TEST_F(SaveTest, FailedTempWriteLeavesTheFile) {
  const std::string before = read_text(path_);
  // Random bytes stay near 200,000 when compressed, far above the 4,096-byte limit set below.
  // Repetitive text could shrink enough to fit, and the write would succeed.
  write_text(fs::path(key_) / "doc-n/assets/big.bin", random_bytes(200000));
  // A file size limit makes the write of the temporary file fail (a full disk, in effect).
  struct rlimit saved_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
  // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the write
  // fail with an error that the save can report.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved_limit;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be restored without
  // special rights.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is checked only after the limit and the handler are back; an ASSERT that returned
  // earlier would leave both in force for later tests in this process.
  auto saved = vorn_save_workbook(env_, key_, path_.string(), std::nullopt);
  ::setrlimit(RLIMIT_FSIZE, &saved_limit);
  ::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(temp_files_beside(path_).empty());
  EXPECT_EQ(read_text(path_), before);
  auto errors = rec_.events_named("workbook.save.error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("stage=write-temp error=\"", 0), 0u);
  // The failed save leaves the session based on the version it opened.
  EXPECT_EQ(session_content_hash(key_), workbook_content_hash(before));
}

TEST_F(SaveTest, Poll) {
  auto same = vorn_check_workbook_for_external_changes(env_, path_.string(), key_, known_);
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(workbook_poll_result_json(*same).dump(),
            R"({"changed":false,"newMtime":null,"conflictedDocIds":[]})");
  // A poll that finds the known time unchanged records no diagnostic of its own.
  EXPECT_TRUE(rec_.diag.size() == 1u);  // only the open

  shift_mtime(path_, 10);
  auto touched = vorn_check_workbook_for_external_changes(env_, path_.string(), key_, known_);
  ASSERT_TRUE(touched.ok());
  EXPECT_TRUE(touched->changed);
  EXPECT_EQ(touched->new_mtime, file_mtime_text(path_));
  EXPECT_TRUE(touched->conflicted_doc_ids.empty());
  EXPECT_EQ(rec_.events_named("workbook.poll.mtime-only-change").size(), 1u);

  // known_ has not moved since the opening, so this file gets known_ + 10, the very time the
  // touched one had. Now the content differs, and the poll names the note.
  replace_on_disk(manifest(), files("note v2", {row("r1", "a")}, "{}"));
  const std::string bytes = read_text(path_);
  auto changed = vorn_check_workbook_for_external_changes(env_, path_.string(), key_, known_);
  ASSERT_TRUE(changed.ok());
  EXPECT_EQ(changed->conflicted_doc_ids, (std::vector<std::string>{"doc-n"}));
  EXPECT_EQ(read_text(path_), bytes);  // the poll never writes
  // The single event belongs to the changed note; the poll of the touched file sent none.
  EXPECT_EQ(rec_.events.size(), 1u);

  fs::remove(path_);
  // Unlike a save, which writes a missing file anew, a poll reports it as an error.
  EXPECT_FALSE(vorn_check_workbook_for_external_changes(env_, path_.string(), key_, "1").ok());
}

// Entries unchanged since the open or the last save are copied as they are stored (the same
// compressed, sealed bytes); only the changed document is compressed again.
TEST_F(SaveTest, UnchangedEntriesAreCopiedAsStored) {
  for (const std::optional<std::string> password :
       {std::optional<std::string>(), std::optional<std::string>("pw")}) {
    SCOPED_TRACE(password ? "encrypted" : "plain");
    const fs::path book = make_workbook("raw.vorn", manifest(),
                                        {{"doc-n/content.md", "note v1"},
                                         {"doc-l/content.json", list_text({row("r1", "a")})},
                                         {"doc-n/assets/a.bin", random_bytes(100000)}},
                                        password);
    auto key = vorn_open_workbook(env_, book.string(), password);
    ASSERT_TRUE(key.ok()) << key.message();
    // Maps each entry name to its data exactly as it lies in the archive, still compressed and,
    // with a password, encrypted. The book is read again on each call, so calls before and after a
    // save can be compared.
    auto stored = [&]() {
      const std::string bytes = read_text(book);
      std::map<std::string, std::string> out;
      auto entries = read_stored_entries(bytes);
      EXPECT_TRUE(entries.ok());
      for (const auto& e : *entries) {
        out[e.name] = bytes.substr(e.data_offset, e.comp_size);
      }
      return out;
    };
    const auto before = stored();
    // "note v1" and "note v2" are both 7 bytes long, so the size alone cannot show that this entry
    // has changed.
    ASSERT_TRUE(write_file_atomic(fs::path(*key) / "doc-n/content.md", "note v2"));
    auto saved = vorn_save_workbook(env_, *key, book.string(), file_mtime_text(book));
    ASSERT_TRUE(saved.ok()) << saved.message();
    const auto after = stored();
    // The encrypted round says the most here: sealing the same content again would use a new salt
    // and give other bytes, while plain entries could match even if they were compressed again.
    EXPECT_EQ(after.at("doc-n/assets/a.bin"), before.at("doc-n/assets/a.bin"));
    EXPECT_EQ(after.at("doc-l/content.json"), before.at("doc-l/content.json"));
    EXPECT_NE(after.at("doc-n/content.md"), before.at("doc-n/content.md"));
    // The copy is a whole, readable archive with the new note.
    auto dir = extract_to_temp_dir(read_text(book), password);
    ASSERT_TRUE(dir.ok()) << dir.message();
    EXPECT_EQ(read_text(dir->path() / "doc-n/content.md"), "note v2");
    EXPECT_EQ(read_text(dir->path() / "doc-n/assets/a.bin"), random_bytes(100000));
    // And again, from the archive that save wrote.
    ASSERT_TRUE(write_file_atomic(fs::path(*key) / "doc-n/content.md", "note v3"));
    ASSERT_TRUE(vorn_save_workbook(env_, *key, book.string(), saved->new_mtime).ok());
    // Compared with the first archive, not the second, so the bytes must have come through two
    // copies in a row.
    EXPECT_EQ(stored().at("doc-n/assets/a.bin"), before.at("doc-n/assets/a.bin"));
    // The next round writes "raw.vorn" again under another password and opens a session of its
    // own.
    vorn_close_workbook(env_, *key);
  }
}

// A version the session wrote itself is not hashed: touched afterwards, it is still known (by
// its entries, which the base describes) and written over without a review; changed by another
// program, it is not.
TEST_F(SaveTest, AFileTheSessionWroteIsKnownWhenTouched) {
  write_text(fs::path(key_) / "doc-n/content.md", "mine");
  auto saved = vorn_save_workbook(env_, key_, path_.string(), known_);
  ASSERT_TRUE(saved.ok()) << saved.message();
  known_ = saved->new_mtime;

  shift_mtime(path_, 10);
  auto touched = vorn_check_workbook_for_external_changes(env_, path_.string(), key_, known_);
  ASSERT_TRUE(touched.ok()) << touched.message();
  EXPECT_TRUE(touched->changed);
  EXPECT_TRUE(touched->conflicted_doc_ids.empty());
  EXPECT_EQ(rec_.events_named("workbook.poll.mtime-only-change").size(), 1u);
  // Now at known_ + 20, a time the poll above has not seen, so the save must recognise the content
  // for itself.
  shift_mtime(path_, 10);
  auto again = vorn_save_workbook(env_, key_, path_.string(), known_);
  ASSERT_TRUE(again.ok()) << again.message();
  EXPECT_EQ(again->status, WorkbookSaveResult::Status::kSaved);
  EXPECT_EQ(rec_.events_named("workbook.save.mtime-only-change").size(), 1u);
  known_ = again->new_mtime;

  replace_on_disk(manifest(), files("theirs", {row("r1", "a")}, "{}"));
  auto changed = vorn_check_workbook_for_external_changes(env_, path_.string(), key_, known_);
  ASSERT_TRUE(changed.ok()) << changed.message();
  EXPECT_EQ(changed->conflicted_doc_ids, (std::vector<std::string>{"doc-n"}));
  // Exactly one submission in the whole test: neither the touched poll nor the touched save filed
  // anything.
  EXPECT_TRUE(rec_.submitted.size() == 1u && rec_.submitted[0].document.markdown == "theirs");
}

// The flag selects the status. When it is false the list of ids is left out altogether, and
// neither form carries the newMtime that a local save reports.
TEST(SaveResults, RemoteReplyShapes) {
  EXPECT_EQ(remote_workbook_save_result_json({false, {}}).dump(), R"({"status":"saved"})");
  EXPECT_EQ(remote_workbook_save_result_json({true, {"doc-1"}}).dump(),
            R"({"status":"conflictStaged","conflictedDocIds":["doc-1"]})");
}

}  // namespace
}  // namespace vorn::workbook::testing
