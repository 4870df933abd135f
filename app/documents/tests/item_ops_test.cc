/*
 * Tests for copying, moving, renaming, deleting and revealing single items of a library. Each
 * works on real files in a TempDir, passes item ids, which are paths relative to the library, and
 * then checks the new id or message and the files on disk. FakeTrash and a reveal lambda stand in
 * for the desktop, so the tests can make those steps fail and see which paths reach them.
 */
#include <gtest/gtest.h>

#include "app/documents/documents.h"
#include "app/documents/tests/temp_library.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using testing::read;
using testing::TempDir;
using testing::write;

// A trash that moves paths into a folder of the test, or that leaves them where they are.
struct FakeTrash {
  // Set this before a call that is to move something, and keep it on the same file system as the
  // library, since the move is a plain rename.
  fs::path bin;
  // Checked before leave_in_place, so it wins when both are set.
  bool refuse = false;
  bool leave_in_place = false;
  std::vector<fs::path> asked;

  // The returned function holds a pointer to this object, so the object must outlive it. The flags
  // are read at each call, which lets a test change them between deletions.
  TrashFn fn() {
    return [this](const fs::path& p) -> Status {
      asked.push_back(p);
      if (refuse) return make_error("Unable to trash file: Permission denied");
      if (leave_in_place) return {};
      fs::create_directories(bin);
      fs::rename(p, bin / p.filename());
      return {};
    };
  }
};

TEST(CopyItem, NamesCopiesAndKeepsContent) {
  TempDir dir;
  // Saving to an id that does not exist creates the file, which gives the copy a source in the
  // form the application writes.
  ASSERT_TRUE(
      vorn_update_document(dir.str(), "Plan.table.json", default_list_payload("Plan")).ok());
  auto first = vorn_copy_item(dir.str(), "Plan.table.json", "");
  ASSERT_TRUE(first.ok()) << first.message();
  EXPECT_EQ(first->id, "Plan copy.table.json");
  EXPECT_EQ(first->name, "Plan copy");
  EXPECT_EQ(read(dir.path() / "Plan copy.table.json"), read(dir.path() / "Plan.table.json"));
  // "Plan copy" is taken by now, and the numbering goes on with 2. Copying the copy adds a second
  // " copy" instead, because its whole stem is taken as the name.
  EXPECT_EQ(vorn_copy_item(dir.str(), "Plan.table.json", "")->id, "Plan copy 2.table.json");
  EXPECT_EQ(vorn_copy_item(dir.str(), "Plan copy.table.json", "")->id, "Plan copy copy.table.json");

  write(dir.path() / "Notes" / "Idea.md", "idea");
  // The copy gets its suffix even in another folder, where Idea.md would be free. Archive is
  // created on the way.
  auto moved = vorn_copy_item(dir.str(), "Notes/Idea.md", "Archive");
  ASSERT_TRUE(moved.ok());
  EXPECT_EQ(moved->id, "Archive/Idea copy.md");
  EXPECT_EQ(moved->document.markdown, "idea");
}

TEST(CopyItem, Refusals) {
  TempDir dir;
  write(dir.path() / "readme.txt", "x");
  write(dir.path() / "a.md", "x");
  EXPECT_EQ(vorn_copy_item(dir.str(), "readme.txt", "").message(), "Unsupported file type");
  EXPECT_EQ(vorn_copy_item(dir.str(), "missing.md", "").message(), "Source file does not exist");
  EXPECT_EQ(vorn_copy_item(dir.str(), "a.md", "/tmp").message(), "Invalid folder path");
  EXPECT_EQ(vorn_copy_item(dir.str(), "../a.md", "").message(), "Invalid file path");
}

TEST(CopyItem, APipeIsRefusedWithoutWaiting) {
  TempDir dir;
  const fs::path pipe = dir.path() / "Plan.md";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  Result<LibraryItem> copied = make_error("not run");
  // A plain open of a pipe waits for a writer. The helper tells whether the call came back without
  // one, so a blocking open shows up as a failure here.
  EXPECT_TRUE(testing::ends_without_a_writer(
      pipe, [&] { copied = vorn_copy_item(dir.str(), "Plan.md", ""); }));
  EXPECT_FALSE(copied.ok());
  EXPECT_FALSE(fs::exists(dir.path() / "Plan copy.md"));
}

TEST(MoveItem, MovesIntoFoldersAndKeepsOthersIntact) {
  TempDir dir;
  write(dir.path() / "Plan.md", "mine");
  EXPECT_EQ(*vorn_move_item(dir.str(), "Plan.md", ""), "Plan.md");
  EXPECT_EQ(*vorn_move_item(dir.str(), "Plan.md", "Projects/2024"), "Projects/2024/Plan.md");
  EXPECT_EQ(read(dir.path() / "Projects/2024/Plan.md"), "mine");
  // When the item is already in the target folder, the id comes back exactly as given, with its
  // leading "./".
  EXPECT_EQ(*vorn_move_item(dir.str(), "./Projects/2024/Plan.md", "Projects/2024"),
            "./Projects/2024/Plan.md");

  write(dir.path() / "Plan.md", "other");
  auto clash = vorn_move_item(dir.str(), "Projects/2024/Plan.md", "");
  ASSERT_FALSE(clash.ok());
  EXPECT_EQ(read(dir.path() / "Plan.md"), "other");
  EXPECT_EQ(read(dir.path() / "Projects/2024/Plan.md"), "mine");

  EXPECT_EQ(vorn_move_item(dir.str(), "nothing.md", "").message(), "Source file does not exist");
  EXPECT_EQ(vorn_move_item(dir.str(), "", "Projects").message(), "Invalid file path");
}

TEST(RenameItem, KeepsTheKindsExtension) {
  TempDir dir;
  write(dir.path() / "Plan.md", "# Plan");
  ASSERT_TRUE(vorn_rename_item(dir.str(), "Plan.md", "Budget").ok());
  EXPECT_EQ(read(dir.path() / "Budget.md"), "# Plan");
  // The new name is taken as a stem and the extension is added regardless, so typing "Budget.md"
  // gives Budget.md.md.
  ASSERT_TRUE(vorn_rename_item(dir.str(), "Budget.md", "Budget.md").ok());
  EXPECT_TRUE(fs::exists(dir.path() / "Budget.md.md"));
  write(dir.path() / "L.table.json", "{}");
  // The slash becomes an underscore, so a rename cannot move the item into another folder.
  ASSERT_TRUE(vorn_rename_item(dir.str(), "L.table.json", "a/b").ok());
  EXPECT_TRUE(fs::exists(dir.path() / "a_b.table.json"));
  // A blank name falls back to Untitled, whereas renaming a folder to a blank name is an error.
  ASSERT_TRUE(vorn_rename_item(dir.str(), "a_b.table.json", "   ").ok());
  EXPECT_TRUE(fs::exists(dir.path() / "Untitled.table.json"));
  write(dir.path() / "Budget.vorn", "PK");
  ASSERT_TRUE(vorn_rename_item(dir.str(), "Budget.vorn", "Q1").ok());
  EXPECT_TRUE(fs::exists(dir.path() / "Q1.vorn"));
  // Renaming an item to its present name succeeds; it must not be taken for a clash with itself.
  ASSERT_TRUE(vorn_rename_item(dir.str(), "Q1.vorn", "Q1").ok());
  EXPECT_TRUE(fs::exists(dir.path() / "Q1.vorn"));
  write(dir.path() / "readme.txt", "x");
  EXPECT_EQ(vorn_rename_item(dir.str(), "readme.txt", "y").message(), "Unsupported file type");
}

TEST(RenameItem, NeverReplacesAnotherItem) {
  TempDir dir;
  write(dir.path() / "a.md", "A");
  write(dir.path() / "b.md", "B");
  // The POSIX rename call would replace b.md without a word, so the clash has to be caught apart
  // from it.
  EXPECT_FALSE(vorn_rename_item(dir.str(), "a.md", "b").ok());
  EXPECT_EQ(read(dir.path() / "a.md"), "A");
  EXPECT_EQ(read(dir.path() / "b.md"), "B");
}

TEST(DeleteItem, TrashesAndChecksThatTheFileIsGone) {
  TempDir dir;
  FakeTrash trash;
  trash.bin = dir.path() / "bin";
  write(dir.path() / "lib" / "a.md", "A");
  const std::string lib = (dir.path() / "lib").string();
  ASSERT_TRUE(vorn_delete_item(lib, "a.md", trash.fn()).ok());
  EXPECT_EQ(read(dir.path() / "bin" / "a.md"), "A");
  // Already gone: nothing is asked of the trash.
  ASSERT_TRUE(vorn_delete_item(lib, "a.md", trash.fn()).ok());
  EXPECT_EQ(trash.asked.size(), 1u);

  write(dir.path() / "lib" / "open.md", "x");
  trash.leave_in_place = true;
  // The trash reports success, yet the file is still there, and the deletion must say so instead
  // of passing the success on.
  EXPECT_EQ(vorn_delete_item(lib, "open.md", trash.fn()).message(),
            "The file is still there \u2014 it may be open in another program.");
  trash.refuse = true;
  // The error of the trash comes through unchanged and takes precedence over the message about the
  // remaining file.
  EXPECT_EQ(vorn_delete_item(lib, "open.md", trash.fn()).message(),
            "Unable to trash file: Permission denied");
  // The library folder itself is never trashed.
  for (const char* id : {"", ".", "./"}) {
    EXPECT_EQ(vorn_delete_item(lib, id, trash.fn()).message(), "Invalid file path") << id;
  }
  EXPECT_TRUE(fs::exists(dir.path() / "lib" / "open.md"));
}

TEST(RevealItem, ShowsTheNormalisedPath) {
  TempDir dir;
  write(dir.path() / "sub" / "a.md", "A");
  std::vector<fs::path> shown;
  RevealFn reveal = [&](const fs::path& p) -> Status {
    shown.push_back(p);
    return {};
  };
  // The dots are taken out before the callback runs, so it receives a plain path.
  ASSERT_TRUE(vorn_reveal_item(dir.str(), "./sub/./a.md", reveal).ok());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], dir.path() / "sub" / "a.md");
  EXPECT_EQ(vorn_reveal_item(dir.str(), "missing.md", reveal).message(), "File does not exist");
  RevealFn failing = [](const fs::path&) -> Status { return make_error("No file manager"); };
  EXPECT_EQ(vorn_reveal_item(dir.str(), "sub/a.md", failing).message(), "No file manager");
}

}  // namespace
}  // namespace vorn
