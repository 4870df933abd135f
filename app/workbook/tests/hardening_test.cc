// What a save, a write or an unpacking must never do, whatever is planted beside the workbook or
// inside the archive: follow a link, replace a workbook with an archive that cannot be opened,
// overwrite another writer's save, replace a read-only file, or unpack without bounds.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>

#include "app/workbook/internal.h"
#include "app/workbook/tests/test_util.h"
#include "app/workbook/zip_format.h"

namespace vorn::workbook::testing {
namespace {

std::uint32_t le32(const std::string& b, size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}
std::uint16_t le16(const std::string& b, size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}
void put_le32(std::string& b, size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

// The archive with the uncompressed size that entry `name` declares set to `size`, in its central
// record and its local header.
std::string with_declared_size(std::string b, const std::string& name, std::uint32_t size) {
  const size_t eocd = b.size() - 22;
  size_t at = le32(b, eocd + 16);
  for (std::uint16_t n = 0, count = le16(b, eocd + 10); n < count; ++n) {
    const size_t name_len = le16(b, at + 28);
    if (b.compare(at + 46, name_len, name) == 0) {
      put_le32(b, at + 24, size);
      put_le32(b, le32(b, at + 42) + 22, size);
      return b;
    }
    at += 46 + name_len + le16(b, at + 30) + le16(b, at + 32);
  }
  ADD_FAILURE() << "no entry " << name;
  return b;
}

// Sets a file's modification time to whole second `secs` and nanoseconds `nsec`.
void set_mtime_ns(const fs::path& p, std::int64_t secs, long nsec) {
  struct timespec t[2] = {{static_cast<time_t>(secs), nsec}, {static_cast<time_t>(secs), nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
}

class HardeningTest : public WorkbookTest {
 protected:
  void SetUp() override {
    WorkbookTest::SetUp();
    path_ = dir_ / "books" / "book.vorn";
    fs::create_directories(path_.parent_path());
    fs::rename(book("note v1"), path_);
    env_ = rec_.env();
    auto key = vorn_open_workbook(env_, path_.string(), std::nullopt);
    ASSERT_TRUE(key.ok()) << key.message();
    key_ = *key;
    known_ = file_mtime_text(path_);
  }
  // A workbook file with a note and a list; written under dir_.
  fs::path book(const std::string& note, const std::string& name = "made.vorn") {
    return make_workbook(
        name, manifest_of({{"doc-n", "Note", "note"}, {"doc-l", "List", "list"}}),
        {{"doc-n/content.md", note}, {"doc-l/content.json", list_text({Json{{"id", "r1"}}})}});
  }
  // The workbook file still opens and holds `note`.
  void expect_opens_with(const std::string& note) {
    auto dir = extract_to_temp_dir(read_text(path_), std::nullopt);
    ASSERT_TRUE(dir.ok()) << dir.message();
    EXPECT_TRUE(fs::exists(dir->path() / ".vorn/manifest.json"));
    EXPECT_EQ(read_text(dir->path() / "doc-n/content.md"), note);
  }

  fs::path path_;
  WorkbookEnv env_;
  std::string key_;
  std::string known_;
};

// The fixed name the temporary file once had, planted as a link: neither the save nor a row
// comment on the closed workbook writes through it, and the workbook stays a plain file.
TEST_F(HardeningTest, APlantedLinkBesideTheWorkbookIsNeverFollowed) {
  const fs::path victim = dir_ / "victim.txt";
  write_text(victim, "victim");
  fs::create_symlink(victim, dir_ / "books" / "book.vorn.tmp");
  write_text(fs::path(key_) / "doc-n/content.md", "saved");
  auto saved = vorn_save_workbook(env_, key_, path_.string(), known_);
  ASSERT_TRUE(saved.ok()) << saved.message();
  EXPECT_EQ(read_text(victim), "victim");
  EXPECT_FALSE(fs::is_symlink(path_));
  expect_opens_with("saved");

  vorn_close_workbook(env_, key_);
  auto added = add_workbook_row_comment(env_, path_, "doc-l", "r1", "A", "B");
  ASSERT_TRUE(added.ok()) << added.message();
  EXPECT_EQ(read_text(victim), "victim");
  EXPECT_FALSE(fs::is_symlink(path_));
  // Only the planted link is left beside the workbook: no temporary file of ours.
  EXPECT_EQ(temp_files_beside(path_), std::vector<std::string>{"book.vorn.tmp"});
}

// A closed session's folder is not made again by a late write, and saving it is refused: the
// workbook keeps what it holds and still opens.
TEST_F(HardeningTest, AClosedSessionIsNeitherWrittenNorSaved) {
  const std::string before = read_text(path_);
  vorn_close_workbook(env_, key_);
  ASSERT_FALSE(fs::exists(key_));
  const std::vector<std::pair<std::string, std::function<Status()>>> writes = {
      {"views", [&] { return vorn_write_workbook_views(key_, "doc-l", Json::object()); }},
      {"schema", [&] { return vorn_write_workbook_schema(key_, "doc-l", OrderedJson::object()); }},
      {"ui", [&] { return vorn_write_workbook_ui_schema(key_, "doc-l", Json::object()); }},
      {"history", [&] { return vorn_write_workbook_history(key_, "doc-l", Json::array()); }},
      {"comments",
       [&] { return vorn_write_workbook_comments(env_, key_, "doc-l", Json::object()); }},
      {"sync", [&] { return vorn_write_workbook_sync_config(key_, "doc-l", Json::object()); }},
      {"form", [&] { return vorn_write_workbook_form(key_, "doc-l", Json::object()); }},
      {"update", [&] { return vorn_update_workbook_document(env_, key_, "doc-n", {}); }},
      {"manifest", [&] { return vorn_write_manifest(key_, manifest_of({})); }},
      {"rename", [&] { return vorn_rename_workbook_document(key_, "doc-n", "X"); }},
      {"delete", [&] { return vorn_delete_workbook_document(key_, "doc-n"); }},
      {"create",
       [&]() -> Status {
         auto r = vorn_create_workbook_document(env_, key_, "note", std::nullopt);
         return r ? Status() : Status(r.error());
       }},
  };
  for (const auto& [label, write] : writes) {
    EXPECT_EQ(write().message(), kSessionNotOpen) << label;
    EXPECT_FALSE(fs::exists(key_)) << label;
  }
  // Even a folder made there by someone else is no session to save.
  fs::create_directories(fs::path(key_) / "doc-l");
  write_text(fs::path(key_) / "doc-l/views.json", "{}");
  EXPECT_EQ(vorn_write_workbook_views(key_, "doc-l", Json::object()).message(), kSessionNotOpen);
  auto saved = vorn_save_workbook(env_, key_, path_.string(), std::nullopt);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.message(), kSessionNotOpen);
  EXPECT_EQ(
      rec_.events_named("workbook.save.error"),
      (std::vector<std::string>{"stage=session error=\"" + std::string(kSessionNotOpen) + "\""}));
  EXPECT_EQ(read_text(path_), before);
  expect_opens_with("note v1");
}

// An open session whose manifest has gone is not packed over the workbook.
TEST_F(HardeningTest, ASessionWithoutManifestIsNotSaved) {
  const std::string before = read_text(path_);
  fs::remove(fs::path(key_) / ".vorn/manifest.json");
  auto saved = vorn_save_workbook(env_, key_, path_.string(), std::nullopt);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.message(), "Workbook manifest not found");
  EXPECT_EQ(read_text(path_), before);
}

// Another copy saves within the same whole second as the time the session knows: its change is
// found by size, nanosecond time and content hash, filed for review, and not overwritten.
TEST_F(HardeningTest, ASaveByAnotherWriterInTheSameSecondIsNotOverwritten) {
  const auto first = file_stamp(path_);
  ASSERT_TRUE(first.has_value());
  fs::rename(book("their note, same second"), path_);
  set_mtime_ns(path_, std::stoll(known_), (first->mtime_nsec + 1000) % 1000000000);
  ASSERT_EQ(file_mtime_text(path_), known_);
  const std::string theirs = read_text(path_);

  write_text(fs::path(key_) / "doc-n/content.md", "mine");
  auto saved = vorn_save_workbook(env_, key_, path_.string(), known_);
  ASSERT_TRUE(saved.ok()) << saved.message();
  EXPECT_EQ(saved->status, WorkbookSaveResult::Status::kConflictStaged);
  EXPECT_EQ(saved->conflicted_doc_ids, std::vector<std::string>{"doc-n"});
  EXPECT_EQ(saved->new_mtime, known_);
  EXPECT_EQ(read_text(path_), theirs);
  ASSERT_EQ(rec_.submitted.size(), 1u);
  EXPECT_EQ(rec_.submitted[0].document.markdown, "their note, same second");

  // Their version is accounted for now: the next save with the reported time writes.
  auto again = vorn_save_workbook(env_, key_, path_.string(), saved->new_mtime);
  ASSERT_TRUE(again.ok()) << again.message();
  EXPECT_EQ(again->status, WorkbookSaveResult::Status::kSaved);
  EXPECT_EQ(rec_.submitted.size(), 1u);
  expect_opens_with("mine");
}

TEST_F(HardeningTest, APollFindsAChangeMadeInTheSameSecond) {
  const auto first = file_stamp(path_);
  fs::rename(book("theirs"), path_);
  set_mtime_ns(path_, std::stoll(known_), (first->mtime_nsec + 1000) % 1000000000);
  auto polled = vorn_check_workbook_for_external_changes(env_, path_.string(), key_, known_);
  ASSERT_TRUE(polled.ok()) << polled.message();
  EXPECT_TRUE(polled->changed);
  EXPECT_EQ(polled->new_mtime, known_);
  EXPECT_EQ(polled->conflicted_doc_ids, std::vector<std::string>{"doc-n"});
  // Reported once: the same version polled again is no news.
  auto again = vorn_check_workbook_for_external_changes(env_, path_.string(), key_, known_);
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again->changed);
  EXPECT_EQ(rec_.submitted.size(), 1u);
}

// The same bytes written again within the second (a copy, a sync client's rewrite) are no
// change: the save writes without filing anything.
TEST_F(HardeningTest, SameBytesInTheSameSecondAreNoConflict) {
  const std::string bytes = read_text(path_);
  const auto first = file_stamp(path_);
  fs::remove(path_);
  write_text(path_, bytes);
  set_mtime_ns(path_, std::stoll(known_), (first->mtime_nsec + 1000) % 1000000000);
  write_text(fs::path(key_) / "doc-n/content.md", "mine");
  auto saved = vorn_save_workbook(env_, key_, path_.string(), known_);
  ASSERT_TRUE(saved.ok()) << saved.message();
  EXPECT_EQ(saved->status, WorkbookSaveResult::Status::kSaved);
  EXPECT_TRUE(rec_.submitted.empty());
  expect_opens_with("mine");
}

// A workbook the user may not write is not replaced: the save, the row comment and the
// encryption fail with the system's text and leave it as it is.
TEST_F(HardeningTest, AReadOnlyWorkbookIsNotReplaced) {
  const std::string before = read_text(path_);
  fs::permissions(path_, fs::perms(0444));
  auto saved = vorn_save_workbook(env_, key_, path_.string(), known_);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.message(), "Permission denied (os error 13)");
  EXPECT_EQ(rec_.events_named("workbook.save.error"),
            std::vector<std::string>{"stage=write-temp error=\"Permission denied (os error 13)\""});
  vorn_close_workbook(env_, key_);
  EXPECT_EQ(add_workbook_row_comment(env_, path_, "doc-l", "r1", "A", "B").message(),
            "Permission denied (os error 13)");
  EXPECT_EQ(vorn_encrypt_workbook(path_.string(), "pw").message(),
            "Permission denied (os error 13)");
  EXPECT_EQ(read_text(path_), before);
  EXPECT_TRUE(temp_files_beside(path_).empty());
}

// An entry that declares more than an archive of its size may unpack to is refused before
// anything is inflated or written; reads of other documents of a closed workbook inflate only
// their own entries and still answer.
TEST_F(HardeningTest, AnArchiveThatDeclaresTooMuchIsRefusedBeforeUnpacking) {
  const fs::path src = dir_ / "bomb-src";
  write_text(
      src / ".vorn/manifest.json",
      manifest_to_pretty(manifest_of({{"doc-n", "Note", "note"}, {"doc-b", "Big", "note"}})));
  write_text(src / "doc-n/content.md", "small");
  write_text(src / "doc-b/content.md", std::string(1000, 'z'));
  auto packed = pack_session_folder(src, std::nullopt);
  ASSERT_TRUE(packed.ok());
  const std::string bomb = with_declared_size(*packed, "doc-b/content.md", 1u << 30);
  const fs::path bomb_file = dir_ / "bomb.vorn";
  write_text(bomb_file, bomb);
  const std::string refusal = "The archive is too large to unpack: its entries declare";

  auto opened = vorn_open_workbook(env_, bomb_file.string(), std::nullopt);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.message().rfind(refusal, 0), 0u) << opened.message();
  const fs::path dest = dir_ / "export";
  EXPECT_EQ(vorn_export_workbook(bomb_file.string(), dest.string(), std::nullopt)
                .message()
                .rfind(refusal, 0),
            0u);
  EXPECT_TRUE(fs::is_empty(dest));
  EXPECT_EQ(add_workbook_row_comment(env_, bomb_file, "doc-n", "r1", "A", "B")
                .message()
                .rfind(refusal, 0),
            0u);
  EXPECT_EQ(read_text(bomb_file), bomb);

  auto doc = read_closed_workbook_document(env_, bomb_file, "doc-n");
  ASSERT_TRUE(doc.ok()) << doc.message();
  EXPECT_EQ(doc->markdown, "small");
  EXPECT_EQ(read_closed_workbook_document(env_, bomb_file, "doc-b").message().rfind(refusal, 0),
            0u);
  EXPECT_TRUE(read_closed_workbook_views(bomb_file, "doc-n")->is_null());
  EXPECT_EQ(temp_root_entries(), 1u);  // the fixture's own session only
}

// Unpacking refuses an archive of more than 100,000 entries before writing any; up to that, the
// Zip64 records the writer uses past 65,535 entries read back.
TEST_F(HardeningTest, EntryCountIsBounded) {
  auto many = [](std::size_t folders) {
    auto writer = ZipWriter::to_memory();
    EXPECT_TRUE(writer->add_dir(".vorn/").ok());
    EXPECT_TRUE(
        writer->add_file(".vorn/manifest.json", manifest_to_pretty(manifest_of({})), {}).ok());
    for (std::size_t i = 0; i < folders; ++i) {
      EXPECT_TRUE(writer->add_dir("d" + std::to_string(i) + "/").ok());
    }
    return *writer->finish();
  };
  const std::string zip64 = many(70000);
  auto manifest = read_plain_zip_entry(zip64, ".vorn/manifest.json");
  ASSERT_TRUE(manifest.ok()) << manifest.message();
  EXPECT_TRUE(manifest->has_value());
  const fs::path dest = dir_ / "few";
  EXPECT_TRUE(
      extract_zip_entries(zip64, std::nullopt, dest, std::set<std::string>{".vorn/manifest.json"})
          .ok());
  EXPECT_TRUE(fs::exists(dest / ".vorn/manifest.json"));
  if (std::system("command -v 7z >/dev/null 2>&1") == 0) {
    write_text(dir_ / "zip64.zip", zip64);
    const std::string cmd = "7z t '" + (dir_ / "zip64.zip").string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }

  const std::string too_many = many(100000);
  const fs::path none = dir_ / "none";
  auto refused = extract_zip_entries(too_many, std::nullopt, none);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(),
            "The archive holds too many entries to unpack: 100002, more than the 100000 allowed");
  EXPECT_FALSE(fs::exists(none));
}

// A name holding a NUL character is skipped, not written with the NUL turned into a blank.
TEST_F(HardeningTest, EntryNamesWithNulAreSkipped) {
  auto writer = ZipWriter::to_memory();
  ASSERT_TRUE(writer->add_file(std::string("a\0b.txt", 7), "hidden", {}).ok());
  ASSERT_TRUE(writer->add_file(std::string("dir\0/x.txt", 10), "hidden", {}).ok());
  ASSERT_TRUE(writer->add_file("ok.txt", "shown", {}).ok());
  auto bytes = writer->finish();
  ASSERT_TRUE(bytes.ok());
  const fs::path dest = dir_ / "nul";
  fs::create_directories(dest);
  ASSERT_TRUE(extract_zip_entries(*bytes, std::nullopt, dest).ok());
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dest)) {
    names.push_back(e.path().lexically_relative(dest).string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"ok.txt"});
}

TEST_F(HardeningTest, AnEntryUnderAnEncryptionWeCannotReadIsRefused) {
  auto writer = ZipWriter::to_memory();
  ASSERT_TRUE(writer->add_file("a.md", "plain text of the entry", {}).ok());
  auto bytes = writer->finish();
  ASSERT_TRUE(bytes.ok());
  // Mark the entry encrypted with the "strong encryption" flag, in both of its headers.
  std::string archive = *bytes;
  archive[6] = static_cast<char>(archive[6] | 0x41);
  const auto central = archive.find(std::string("PK\x01\x02", 4));
  ASSERT_NE(central, std::string::npos);
  archive[central + 8] = static_cast<char>(archive[central + 8] | 0x41);
  const fs::path dest = dir_ / "strong";
  fs::create_directories(dest);
  auto st = extract_zip_entries(archive, std::string("password"), dest);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.message(), zip_error_text_code(ZIP_ER_ENCRNOTSUPP));
}

}  // namespace
}  // namespace vorn::workbook::testing
