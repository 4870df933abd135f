/*
 * Tests for listing, counting, creating, moving, renaming and deleting the folders of a library.
 * Each builds a real directory tree in its own TempDir, calls the vorn_ functions with the library
 * path and a relative folder path, and checks both the returned value or message and the tree left
 * on disk. Deletion goes through a trash callback, which the test replaces with a lambda that
 * records the paths it is given.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/documents/documents.h"
#include "app/documents/tests/temp_library.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::TempDir;
using testing::write;

TEST(Folders, MissingLibraryIsCreatedAndEmpty) {
  TempDir dir;
  const std::string lib = (dir.path() / "a" / "lib").string();
  // Listing is what creates the library here, missing parent folders included, so the checks below
  // depend on this call having run.
  EXPECT_TRUE(vorn_list_folders(lib)->empty());
  EXPECT_TRUE(fs::is_directory(dir.path() / "a" / "lib" / ".vorn"));
  auto contents = vorn_list_folder_contents(lib, "");
  ASSERT_TRUE(contents.ok());
  EXPECT_TRUE(contents->items.empty());
  EXPECT_TRUE(contents->subfolders.empty());
  EXPECT_EQ(*vorn_count_folder_children(lib, ""), (FolderChildCounts{0, 0}));
  EXPECT_EQ(vorn_list_folders("").message(), "Library path is required");
}

TEST(Folders, TreeIsSortedLowerCasedWithoutHiddenFolders) {
  TempDir dir;
  // The folder .vorn and everything below it stay out of the tree, while .VORN in capitals is an
  // ordinary folder.
  for (const char* f : {"A/child", "a b", "x/.vorn/inner", "x/.VORN", "Real"}) {
    fs::create_directories(dir.path() / f);
  }
  fs::create_directory_symlink(dir.path() / "Real", dir.path() / "Linked");
  // This link leads back to the library. Links to folders are listed but not entered, as the
  // absence of Linked/up shows; entering this one would bring the walk back to its start.
  fs::create_directory_symlink(dir.path(), dir.path() / "Real" / "up");
  fs::create_symlink(dir.path() / "gone", dir.path() / "dangling");
  auto folders = vorn_list_folders(dir.str());
  ASSERT_TRUE(folders.ok()) << folders.message();
  // The order compares lower-cased paths byte by byte, so "a b" comes before "A/child" because a
  // space sorts before a slash.
  EXPECT_THAT(*folders,
              ElementsAre("A", "a b", "A/child", "Linked", "Real", "Real/up", "x", "x/.VORN"));
}

TEST(Folders, UnreadableFolderFailsTheTree) {
  // Permission bits do not stop root, so the listing would succeed and the expectation would fail.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  TempDir dir;
  fs::create_directories(dir.path() / "locked");
  fs::permissions(dir.path() / "locked", fs::perms::none);
  // One folder that cannot be read fails the whole call, so a caller does not take a partial tree
  // for the full one.
  EXPECT_FALSE(vorn_list_folders(dir.str()).ok());
}

TEST(Folders, AReadOnlyLibraryWithoutItsHiddenFolderIsListed) {
  TempDir dir;
  const fs::path lib = dir.path() / "lib";
  // The results start as errors, and the flag below as true, so the checks fail if the second
  // lambda never fills them in.
  Result<std::vector<LibraryItem>> items = make_error("not run");
  Result<std::vector<ItemSummary>> summaries = make_error("not run");
  Result<std::vector<std::string>> folders = make_error("not run");
  Result<FolderContents> contents = make_error("not run");
  Result<FolderChildCounts> counts = make_error("not run");
  bool hidden_folder_made = true;
  // The first lambda fills the folder while it can still be written; the second makes the calls
  // once it is read-only. A false return means that state could not be had, and the test is
  // skipped.
  const bool ran = testing::with_read_only_folder(
      lib,
      [&] {
        write(lib / "a.md", "A");
        write(lib / "P" / "b.md", "B");
      },
      [&] {
        items = vorn_list_items(lib.string(), false);
        summaries = vorn_list_item_summaries(lib.string(), false);
        folders = vorn_list_folders(lib.string());
        contents = vorn_list_folder_contents(lib.string(), "P");
        counts = vorn_count_folder_children(lib.string(), "");
        hidden_folder_made = fs::exists(lib / ".vorn");
      });
  if (!ran) GTEST_SKIP() << "no read-only folder to be had here";
  ASSERT_TRUE(items.ok()) << items.message();
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[1].id, "P/b.md");
  ASSERT_TRUE(summaries.ok()) << summaries.message();
  EXPECT_EQ(summaries->size(), 2u);
  ASSERT_TRUE(folders.ok()) << folders.message();
  EXPECT_EQ(*folders, std::vector<std::string>{"P"});
  ASSERT_TRUE(contents.ok()) << contents.message();
  EXPECT_EQ(contents->items.size(), 1u);
  ASSERT_TRUE(counts.ok()) << counts.message();
  // Only direct children count: a.md is one, P/b.md is not.
  EXPECT_EQ(counts->files, 1u);
  EXPECT_FALSE(hidden_folder_made);
  // A library that does not exist and cannot be made still fails.
  EXPECT_FALSE(vorn_list_items("/proc/self/nothing/lib", false).ok());
}

TEST(Folders, ContentsAndCounts) {
  TempDir dir;
  write(dir.path() / "P" / "b.md", "B");
  write(dir.path() / "P" / "A.table.json", "{}");
  write(dir.path() / "P" / "pic.png", "png");
  fs::create_directories(dir.path() / "P" / "Sub");
  fs::create_directories(dir.path() / "P" / ".vorn");
  fs::create_symlink(dir.path() / "P" / "b.md", dir.path() / "P" / "link.md");
  fs::create_directory_symlink(dir.path() / "P" / "Sub", dir.path() / "P" / "sublink");
  auto contents = vorn_list_folder_contents(dir.str(), "P");
  ASSERT_TRUE(contents.ok()) << contents.message();
  ASSERT_EQ(contents->items.size(), 2u);
  EXPECT_EQ(contents->items[0].id, "P/A.table.json");
  EXPECT_EQ(contents->items[1].id, "P/b.md");
  EXPECT_THAT(contents->subfolders, ElementsAre("P/Sub", "P/sublink"));
  // The three files are b.md, A.table.json and pic.png, so a count takes in files that are not
  // items, unlike the contents above. The link link.md is left out of both, whereas the folder
  // link sublink counts beside Sub.
  EXPECT_EQ(*vorn_count_folder_children(dir.str(), "P"), (FolderChildCounts{3, 2}));
  EXPECT_EQ(vorn_list_folder_contents(dir.str(), "nope").message(), "Folder does not exist");
  EXPECT_FALSE(vorn_count_folder_children(dir.str(), "nope").ok());
  EXPECT_EQ(vorn_list_folder_contents(dir.str(), "../x").message(), "Invalid folder path");
}

TEST(Folders, CreateMoveRename) {
  TempDir dir;
  ASSERT_TRUE(vorn_create_folder(dir.str(), "Notes/2024").ok());
  // Creating a folder that exists succeeds, so callers need not check first.
  ASSERT_TRUE(vorn_create_folder(dir.str(), "Notes/2024").ok());
  EXPECT_EQ(vorn_create_folder(dir.str(), "").message(), "Invalid folder path");

  // Moving a folder to the parent it already has changes nothing and returns its path, rather than
  // reporting a clash with itself.
  EXPECT_EQ(*vorn_move_folder(dir.str(), "Notes/2024", "Notes"), "Notes/2024");
  EXPECT_EQ(*vorn_move_folder(dir.str(), "Notes/2024", ""), "2024");
  // The destination Archive/Old does not exist before this call; the move creates it.
  EXPECT_EQ(*vorn_move_folder(dir.str(), "2024", "Archive/Old"), "Archive/Old/2024");
  EXPECT_EQ(vorn_move_folder(dir.str(), "missing", "").message(), "Folder does not exist");
  EXPECT_EQ(vorn_move_folder(dir.str(), ".", "Archive").message(), "Invalid folder path");
  EXPECT_FALSE(vorn_move_folder(dir.str(), "Archive", "Archive/Old").ok());  // into itself
  EXPECT_TRUE(fs::is_directory(dir.path() / "Archive" / "Old" / "2024"));

  EXPECT_EQ(*vorn_rename_folder(dir.str(), "Notes", "Notes"), "Notes");
  // A change of case alone has to work, also on file systems where the new name already finds the
  // same folder.
  EXPECT_EQ(*vorn_rename_folder(dir.str(), "Notes", "notes"), "notes");
  EXPECT_TRUE(fs::is_directory(dir.path() / "notes"));
  // The returned path can differ from the name asked for, as with the replaced colon here, so
  // callers must go on with the returned one.
  EXPECT_EQ(*vorn_rename_folder(dir.str(), "notes", "Q3: plans"), "Q3_ plans");
  EXPECT_EQ(vorn_rename_folder(dir.str(), "Q3_ plans", "   ").message(), "Folder name is required");
  EXPECT_EQ(vorn_rename_folder(dir.str(), "gone", "x").message(), "Folder does not exist");
}

TEST(Folders, MovesAndRenamesNeverReplaceAnotherFolder) {
  TempDir dir;
  write(dir.path() / "A" / "a.md", "A");
  // B and T/A are empty on purpose: the POSIX rename call silently replaces an empty directory, so
  // relying on it to fail would lose them.
  fs::create_directories(dir.path() / "B");
  fs::create_directories(dir.path() / "T" / "A");
  EXPECT_FALSE(vorn_rename_folder(dir.str(), "A", "B").ok());
  EXPECT_FALSE(vorn_move_folder(dir.str(), "A", "T").ok());
  EXPECT_TRUE(fs::exists(dir.path() / "A" / "a.md"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "B"));
}

TEST(Folders, DeleteGoesToTheTrash) {
  TempDir dir;
  const fs::path lib = dir.path() / "lib";
  write(lib / "F" / "a.md", "A");
  std::vector<fs::path> asked;
  bool stays = false;
  TrashFn trash = [&](const fs::path& p) -> Status {
    asked.push_back(p);
    // With stays set, the callback reports success and leaves the folder where it is.
    if (!stays) fs::rename(p, dir.path() / "binned");
    return {};
  };
  ASSERT_TRUE(vorn_delete_folder(lib.string(), "F", trash).ok());
  EXPECT_TRUE(fs::exists(dir.path() / "binned" / "a.md"));
  // F is already gone, so this succeeds without calling the trash, and asked keeps its single
  // entry.
  ASSERT_TRUE(vorn_delete_folder(lib.string(), "F", trash).ok());
  EXPECT_EQ(asked.size(), 1u);
  fs::create_directories(lib / "G");
  stays = true;
  // A success from the trash is not taken on its word; the folder is looked for again afterwards.
  EXPECT_EQ(vorn_delete_folder(lib.string(), "G", trash).message(),
            "The folder is still there \u2014 something in it may be open in another program.");
  EXPECT_EQ(vorn_delete_folder(lib.string(), "", trash).message(), "Invalid folder path");
  EXPECT_EQ(vorn_delete_folder(lib.string(), "./.", trash).message(), "Invalid folder path");
  // The two entries are F and G: the paths that mean the library itself were refused before the
  // trash was called.
  EXPECT_EQ(asked.size(), 2u);
}

}  // namespace
}  // namespace vorn
