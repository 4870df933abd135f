/*
 * Compares two views of the same folder on real files, links and time stamps. vorn_list_files
 * shows all entries with their full names, while vorn_list_workbooks keeps folders and workbooks
 * and cuts the extension off. Both put out entries sorted by lower-cased name, answer a missing
 * folder with an empty list and fail on a path that is a file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include "app/settings/tests/test_support.h"

namespace vorn::settings_test {
namespace {

class ListingsTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string folder() const { return dir.path().string(); }
  void file(const char* name) { write_text(dir.path() / name, "x"); }
  void folder_named(const char* name) { fs::create_directories(dir.path() / name); }
};

// The parameter is `auto` because the two listings return different entry types; all that is
// needed is a `name` member.
std::vector<std::string> names_of(const auto& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

TEST_F(ListingsTest, FilesAreListedFoldersFirstByLowerCasedName) {
  file("b.md");
  folder_named("A");
  file("C.md");
  folder_named("zeta");
  file("Alpha.md");
  folder_named(".vorn");
  auto got = vorn_list_files(folder());
  ASSERT_TRUE(got) << got.message();
  // Folders form the first group, and each group is sorted without regard to case. Comparing bytes
  // would place "C.md" before "b.md", since capitals come first in ASCII.
  EXPECT_EQ(names_of(*got),
            (std::vector<std::string>{".vorn", "A", "zeta", "Alpha.md", "b.md", "C.md"}));
  EXPECT_TRUE((*got)[0].is_directory);
  EXPECT_FALSE((*got)[0].is_workbook);
  EXPECT_FALSE((*got)[3].is_directory);
  EXPECT_EQ((*got)[1].path, (dir.path() / "A").string());
}

TEST_F(ListingsTest, WorkbookTestAndNames) {
  file("Plan.vorn");
  file("Plan.VORN");
  file("a.b.vorn");
  file("notes.md");
  folder_named("old.vorn");
  folder_named("Reports.2024");
  folder_named(".vorn");

  auto files = vorn_list_files(folder());
  ASSERT_TRUE(files);
  for (const auto& e : *files) {
    // The extension is compared with case, so "Plan.VORN" does not count, while a folder such as
    // "old.vorn" does. In ".vorn" the leading dot belongs to the name, so there is no extension.
    const bool expected = e.name == "Plan.vorn" || e.name == "a.b.vorn" || e.name == "old.vorn";
    EXPECT_EQ(e.is_workbook, expected) << e.name;
  }

  auto books = vorn_list_workbooks(folder());
  ASSERT_TRUE(books) << books.message();
  // The last extension is cut from folders too: "a.b.vorn" gives "a.b" and "Reports.2024" gives
  // "Reports". "Plan.VORN" and "notes.md" are left out, being neither workbooks nor folders.
  EXPECT_EQ(names_of(*books), (std::vector<std::string>{".vorn", "a.b", "old", "Plan", "Reports"}));
  for (const auto& e : *books) {
    EXPECT_EQ(e.is_workbook, e.name == "a.b" || e.name == "old" || e.name == "Plan") << e.name;
    EXPECT_FALSE(e.updated_at.empty());
  }
}

TEST_F(ListingsTest, ModificationTimes) {
  file("ten.md");
  file("old.vorn");
  // utimes takes the access time and then the modification time, each as seconds and microseconds
  // since 1970, so the listing must answer "10".
  const timeval ten[2] = {{10, 0}, {10, 0}};
  ASSERT_EQ(::utimes((dir.path() / "ten.md").c_str(), ten), 0);
  const timeval before[2] = {{-100, 0}, {-100, 0}};
  ASSERT_EQ(::utimes((dir.path() / "old.vorn").c_str(), before), 0);

  auto files = vorn_list_files(folder());
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[0].updated_at, std::nullopt);  // old.vorn, before 1970
  EXPECT_EQ((*files)[1].updated_at, std::optional<std::string>("10"));
  auto books = vorn_list_workbooks(folder());
  ASSERT_TRUE(books);
  ASSERT_EQ(books->size(), 1u);
  // The file's own time of -100 cannot be given here, and this view has no null for it. The large
  // value shows that a recent time is put in its place.
  EXPECT_GT(std::stoll(books->at(0).updated_at), 1'600'000'000);
}

TEST_F(ListingsTest, MissingFolderIsEmptyAFileIsAnError) {
  // A folder that does not exist is a normal state; a path that leads to a file is a mistake of
  // the caller and gives the system's error text.
  EXPECT_TRUE(vorn_list_files((dir.path() / "nope").string())->empty());
  EXPECT_TRUE(vorn_list_workbooks((dir.path() / "nope").string())->empty());
  file("plain.txt");
  auto got = vorn_list_files((dir.path() / "plain.txt").string());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.message(), "Not a directory (os error 20)");
  EXPECT_FALSE(vorn_list_workbooks((dir.path() / "plain.txt").string()));
}

TEST_F(ListingsTest, TrailingSeparatorGivesTheSamePaths) {
  file("a.md");
  // Without this, the same file could appear under two paths, one of them with a double slash.
  EXPECT_EQ(vorn_list_files(folder())->at(0).path, vorn_list_files(folder() + "/")->at(0).path);
}

TEST_F(ListingsTest, LinksAndNamesThatAreNotText) {
  folder_named("real");
  // Links are followed: one that leads to a folder is sorted among the folders, while a dangling
  // one stays in the list as a file without a time.
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  fs::create_symlink(dir.path() / "missing", dir.path() / "dangling");
  write_text(dir.path() / "bad\xff.md", "x");
  auto got = vorn_list_files(folder());
  ASSERT_TRUE(got);
  EXPECT_EQ(names_of(*got), (std::vector<std::string>{"link", "real", "dangling", "Unknown"}));
  EXPECT_TRUE((*got)[0].is_directory);
  EXPECT_FALSE((*got)[2].is_directory);
  EXPECT_EQ((*got)[2].updated_at, std::nullopt);
  // A name that is not valid UTF-8 is shown as "Unknown", but its path keeps the readable part;
  // these three bytes are U+FFFD, which stands in for the bad byte.
  EXPECT_NE((*got)[3].path.find("\xEF\xBF\xBD"), std::string::npos);
}

}  // namespace
}  // namespace vorn::settings_test
