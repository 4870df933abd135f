#include <gtest/gtest.h>

#include "app/documents/documents.h"
#include "app/documents/tests/temp_library.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using testing::read;
using testing::TempDir;
using testing::write;

TEST(PlainFiles, TextAndBytes) {
  TempDir dir;
  const std::string path = (dir.path() / "a.txt").string();
  ASSERT_TRUE(vorn_write_text_file(path, "h\xC3\xA9\r\n").ok());
  EXPECT_EQ(*vorn_read_binary_file(path), (std::vector<std::uint8_t>{'h', 0xC3, 0xA9, '\r', '\n'}));
  EXPECT_EQ(*vorn_read_text_file(path), "h\xC3\xA9\r\n");
  ASSERT_TRUE(vorn_write_binary_file(path, {0xFF, 0x00}).ok());
  EXPECT_FALSE(vorn_read_text_file(path).ok());
  EXPECT_EQ(vorn_read_binary_file(path)->size(), 2u);
  ASSERT_TRUE(vorn_write_binary_file(path, {}).ok());
  EXPECT_TRUE(vorn_read_binary_file(path)->empty());
  EXPECT_FALSE(vorn_read_text_file((dir.path() / "missing").string()).ok());
}

TEST(PlainFiles, WritesNeedTheFolder) {
  TempDir dir;
  const fs::path target = dir.path() / "new" / "a.txt";
  auto st = vorn_write_text_file(target.string(), "x");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.message(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(dir.path() / "new"));
  ASSERT_TRUE(vorn_ensure_directory((dir.path() / "new").string()).ok());
  EXPECT_TRUE(vorn_write_text_file(target.string(), "x").ok());
  EXPECT_EQ(vorn_ensure_directory("relative/dir").message(), "A folder path must be absolute");
}

TEST(PlainFiles, CopyReplacesTheDestination) {
  TempDir dir;
  write(dir.path() / "src", "new content");
  write(dir.path() / "dst", "old");
  ASSERT_TRUE(vorn_copy_file((dir.path() / "src").string(), (dir.path() / "dst").string()).ok());
  EXPECT_EQ(read(dir.path() / "dst"), "new content");
  EXPECT_FALSE(vorn_copy_file((dir.path() / "nope").string(), (dir.path() / "dst").string()).ok());
  EXPECT_EQ(read(dir.path() / "dst"), "new content");
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(ListDirectory, FilesFirstSortedAndCutAt200) {
  TempDir dir;
  for (int i = 0; i < 150; ++i) write(dir.path() / ("f" + std::to_string(1000 + i)), "");
  for (int i = 0; i < 60; ++i) fs::create_directories(dir.path() / ("D" + std::to_string(100 + i)));
  write(dir.path() / ".hidden", "");
  auto listing = vorn_list_directory(dir.str());
  ASSERT_TRUE(listing.ok());
  EXPECT_TRUE(listing->exists);
  EXPECT_TRUE(listing->truncated);
  ASSERT_EQ(listing->entries.size(), 200u);
  EXPECT_EQ(listing->entries[0].name, "f1000");
  EXPECT_FALSE(listing->entries[0].is_dir);
  EXPECT_EQ(listing->entries[150].name, "D100");
  EXPECT_TRUE(listing->entries[150].is_dir);
  EXPECT_EQ(listing->entries[199].name, "D149");
}

TEST(ListDirectory, ExactlyTwoHundredIsNotTruncated) {
  TempDir dir;
  for (int i = 0; i < 200; ++i) write(dir.path() / ("f" + std::to_string(i)), "");
  write(dir.path() / ".a", "");
  auto listing = vorn_list_directory(dir.str());
  EXPECT_EQ(listing->entries.size(), 200u);
  EXPECT_FALSE(listing->truncated);
}

TEST(ListDirectory, LinksLowerCaseOrderAndMissingPaths) {
  TempDir dir;
  write(dir.path() / "b.txt", "");
  write(dir.path() / "A.txt", "");
  write(dir.path() / "bad\xff", "");
  fs::create_directories(dir.path() / "real");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  fs::create_symlink(dir.path() / "gone", dir.path() / "dangling");
  auto listing = vorn_list_directory(dir.str());
  ASSERT_TRUE(listing.ok());
  std::vector<std::pair<std::string, bool>> got;
  for (const auto& e : listing->entries) got.emplace_back(e.name, e.is_dir);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{{"A.txt", false},
                                                            {"b.txt", false},
                                                            {"bad\xEF\xBF\xBD", false},
                                                            {"dangling", false},
                                                            {"link", true},
                                                            {"real", true}}));
  EXPECT_EQ(vorn_list_directory("rel").message(), "A folder path must be absolute");
  auto file = vorn_list_directory((dir.path() / "b.txt").string());
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(*file, DirectoryListing{});
}

}  // namespace
}  // namespace vorn
