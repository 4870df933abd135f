/*
 * Tests for naming, sweeping and reaching the attachment files of a note. The sweep tests fill a
 * temporary folder, set file ages against the fixed kNow, pass the note's text to
 * sweep_note_assets and then check what stayed, what moved to .trash and what is gone. The read
 * and write tests give a base folder and a relative path, and expect a refusal once the path leads
 * out of the base.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/documents/documents.h"
#include "app/documents/tests/temp_library.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using testing::set_mtime;
using testing::TempDir;
using testing::write;

// The sweep takes the time as an argument, so ages and trash names are exact: a file trashed at
// this moment gets the prefix "2000000000-".
constexpr std::uint64_t kNow = 2000000000;

// An attachment last changed an hour before the sweep.
void old_file(const fs::path& path) {
  write(path, "x");
  set_mtime(path, static_cast<long>(kNow - 3600));
}

TEST(NoteAssets, FolderNames) {
  EXPECT_EQ(library_note_asset_folder("/lib/Plan 2025.md"), fs::path("/lib/assets/Plan 2025"));
  EXPECT_EQ(library_note_asset_folder("/lib/P/My: Note?.md"), fs::path("/lib/P/assets/My_ Note_"));
  EXPECT_EQ(library_note_asset_folder("/lib/ .md"), fs::path("/lib/assets/file"));
  // U+0085 is two bytes but one character, so it gives one underscore; the seven characters after
  // b give seven. The literal is split because the b would otherwise be read as a further hex
  // digit of \x85.
  EXPECT_EQ(note_asset_folder_name("a\xC2\x85"
                                   "b\x01\x7F\"<>|*é"),
            "a_b_______é");
}

TEST(NoteAssets, SweepWithoutAFolderCreatesNothing) {
  TempDir dir;
  sweep_note_assets(dir.path() / "assets" / "n", "", kNow);
  EXPECT_FALSE(fs::exists(dir.path() / "assets"));
}

TEST(NoteAssets, SweepKeepsWhatTheNoteMentions) {
  TempDir dir;
  const fs::path a = dir.path();
  for (const char* name : {"my photo.png", "\xC3\xA9.png", "a.png", "plain.png", "gone.png"}) {
    old_file(a / name);
  }
  write(a / "fresh.png", "x");
  // No text mentions this file; only its age of 300 seconds keeps it, while files of 3600 seconds
  // are swept. A time ahead of kNow must count as recent too.
  set_mtime(a / "fresh.png", static_cast<long>(kNow - 300));
  write(a / "future.png", "x");
  set_mtime(a / "future.png", static_cast<long>(kNow + 300));
  old_file(a / "sub" / "nested.png");
  // a.png survives because "data.png" contains its name: a mention is a plain substring, which
  // errs towards keeping. Percent-encoded names count as well.
  sweep_note_assets(a, "![](my%20photo.png) ![](%C3%A9.png) data.png ![](plain.png)", kNow);
  for (const char* kept :
       {"my photo.png", "\xC3\xA9.png", "a.png", "plain.png", "fresh.png", "future.png"}) {
    EXPECT_TRUE(fs::exists(a / kept)) << kept;
  }
  EXPECT_FALSE(fs::exists(a / "gone.png"));
  EXPECT_TRUE(fs::exists(a / ".trash" / "2000000000-gone.png"));
  // The trash is flat, so the file from sub loses its folder part.
  EXPECT_TRUE(fs::exists(a / ".trash" / "2000000000-nested.png"));
  EXPECT_FALSE(fs::exists(a / "sub"));  // emptied and removed
  EXPECT_TRUE(fs::exists(a));
}

TEST(NoteAssets, SameNameInTwoFoldersLeavesOneTrashEntry) {
  TempDir dir;
  old_file(dir.path() / "s1" / "x.png");
  old_file(dir.path() / "s2" / "x.png");
  sweep_note_assets(dir.path(), "", kNow);
  // Both files map to 2000000000-x.png, as the name holds only stamp and file name.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / ".trash"), fs::directory_iterator()),
            1);
}

TEST(NoteAssets, PurgeDeletesOnlyOldStampedFiles) {
  TempDir dir;
  const fs::path trash = dir.path() / ".trash";
  // An entry exactly 604800 seconds old stays; one second more and it is deleted.
  const std::string kept_edge = std::to_string(kNow - 604800) + "-edge.png";
  const std::string expired = std::to_string(kNow - 604801) + "-old.png";
  // Names without a plain number before the dash are not stamps and stay. "+5" does read as the
  // number 5, so that entry counts as long expired.
  for (const std::string& name :
       {kept_edge, expired, std::string("x.png"), std::string("-x.png"), std::string("12a-x.png"),
        std::string("+5-x.png"), std::to_string(kNow + 50) + "-future.png"}) {
    write(trash / name, "x");
  }
  // The stamp 1 is long expired, but the purge leaves folders alone.
  fs::create_directories(trash / "1-folder");
  sweep_note_assets(dir.path(), "", kNow);
  for (const std::string& name :
       {kept_edge, std::string("x.png"), std::string("-x.png"), std::string("12a-x.png"),
        std::string("1-folder"), std::to_string(kNow + 50) + "-future.png"}) {
    EXPECT_TRUE(fs::exists(trash / name)) << name;
  }
  EXPECT_FALSE(fs::exists(trash / expired));
  EXPECT_FALSE(fs::exists(trash / "+5-x.png"));
}

TEST(NoteAssets, WriteAndReadStayBelowTheBase) {
  TempDir dir;
  ASSERT_TRUE(vorn_write_asset(dir.str(), "assets/n/p.png", {1, 2, 255}).ok());
  EXPECT_EQ(*vorn_read_asset(dir.str(), "assets/n/p.png"), (std::vector<std::uint8_t>{1, 2, 255}));
  // Backslash and drive-letter forms are refused even where the system would take them as ordinary
  // file names.
  for (const char* bad :
       {"/etc/passwd", "../x.png", "assets/../../x", "\\x", "C:x", "a\\..\\..\\x"}) {
    EXPECT_EQ(vorn_write_asset(dir.str(), bad, {1}).message(), "Invalid file path") << bad;
    EXPECT_EQ(vorn_read_asset(dir.str(), bad).message(), "Invalid file path") << bad;
  }
  EXPECT_FALSE(vorn_read_asset(dir.str(), "assets/missing.png").ok());
}

TEST(NoteAssets, ReadsOnlyRegularFilesReallyBelowTheBase) {
  TempDir outside;
  TempDir dir;
  const fs::path secret = outside.path() / "secret.png";
  write(secret, "not yours");
  ASSERT_TRUE(vorn_write_asset(dir.str(), "pics/a.png", {7}).ok());
  fs::create_symlink(secret, dir.path() / "out.png");
  fs::create_symlink(dir.path() / "pics" / "a.png", dir.path() / "in.png");
  fs::create_directory(dir.path() / "folder.png");
  // Opening a pipe for reading normally blocks until a writer comes, so the read has to refuse it
  // without waiting.
  ASSERT_EQ(mkfifo((dir.path() / "pipe.png").c_str(), 0600), 0);

  EXPECT_EQ(*vorn_read_asset(dir.str(), "in.png"), (std::vector<std::uint8_t>{7}));
  for (const char* refused : {"out.png", "folder.png", "pipe.png"}) {
    EXPECT_EQ(vorn_read_asset(dir.str(), refused).message(), "Invalid file path") << refused;
  }
}

}  // namespace
}  // namespace vorn
