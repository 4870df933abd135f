/*
 * Exercises the plain file calls on real files: text and byte reads and writes, copying, creating
 * folders and listing them. Each test works in a TempDir of its own, so no test sees another's
 * files, and inside a test the steps build on each other because later calls overwrite or reread
 * what earlier ones left. Results are checked through their value, their ok() state or their exact
 * message, and the folder is then inspected for leftovers. The test on pipes and devices runs each
 * read on a second thread, so a read that blocks shows up as a failed expectation.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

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
  // C3 A9 is one character in UTF-8 and has to come back as two bytes. The CR LF pair must survive
  // too, which rules out any line-end translation on the way.
  EXPECT_EQ(*vorn_read_binary_file(path), (std::vector<std::uint8_t>{'h', 0xC3, 0xA9, '\r', '\n'}));
  EXPECT_EQ(*vorn_read_text_file(path), "h\xC3\xA9\r\n");
  // The byte FF cannot occur in UTF-8, so the same file now fails as text while it still reads as
  // two bytes.
  ASSERT_TRUE(vorn_write_binary_file(path, {0xFF, 0x00}).ok());
  EXPECT_FALSE(vorn_read_text_file(path).ok());
  EXPECT_EQ(vorn_read_binary_file(path)->size(), 2u);
  // Writing nothing empties the file, and reading an empty file is a success with no bytes, not an
  // error.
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
  // The failed write must not have created the parent folder; only vorn_ensure_directory makes it,
  // after which the same write succeeds.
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
  // A missing source has to be noticed before the destination is touched, so the content copied
  // earlier must still be there.
  EXPECT_FALSE(vorn_copy_file((dir.path() / "nope").string(), (dir.path() / "dst").string()).ok());
  EXPECT_EQ(read(dir.path() / "dst"), "new content");
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

template <class T>
Status as_status(const Result<T>& r) {
  // Drops the value and keeps only the outcome, so that the text read, the byte read and the copy
  // fit one function type in the table below.
  return r ? Status() : Status(r.error());
}

TEST(PlainFiles, PipesDevicesAndSocketsAreRefusedWithoutWaiting) {
  TempDir dir;
  const fs::path fifo = dir.path() / "Plan.md";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path socket_file = dir.path() / "s.md";
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_file.c_str());
  // Binding is what creates the socket file on disk; the descriptor stays open until all cases
  // have run.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string copy = (dir.path() / "copy.md").string();

  struct Case {
    fs::path path;
    std::string text;  // empty: any failure
  };
  const std::vector<Case> cases = {
      {fifo, "Not a regular file: " + fifo.string()},
      {"/dev/zero", "Not a regular file: /dev/zero"},
      {socket_file, ""},
  };
  for (const Case& c : cases) {
    const std::string path = c.path.string();
    const std::vector<std::pair<const char*, std::function<Status()>>> reads = {
        {"text", [&] { return as_status(vorn_read_text_file(path)); }},
        {"bytes", [&] { return as_status(vorn_read_binary_file(path)); }},
        {"copy", [&] { return vorn_copy_file(path, copy); }},
    };
    for (const auto& [name, run] : reads) {
      Status got;
      // Opening a pipe to read normally waits for a writer, and there is none here. `got` is set
      // on the helper's thread and read only after that thread's work has ended.
      EXPECT_TRUE(testing::ends_without_a_writer(fifo, [&] { got = run(); }))
          << name << " " << path;
      ASSERT_FALSE(got.ok()) << name << " " << path;
      if (!c.text.empty()) {
        EXPECT_EQ(got.message(), c.text) << name;
      }
    }
  }
  ::close(sock);
  EXPECT_FALSE(fs::exists(copy));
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
  // The 150 files come before the folders although "D" sorts before "f". Of 210 visible entries
  // 200 remain, so 50 folders are left, D100 to D149; the hidden file takes no place.
  EXPECT_EQ(listing->entries[0].name, "f1000");
  EXPECT_FALSE(listing->entries[0].is_dir);
  EXPECT_EQ(listing->entries[150].name, "D100");
  EXPECT_TRUE(listing->entries[150].is_dir);
  EXPECT_EQ(listing->entries[199].name, "D149");
}

TEST(ListDirectory, ExactlyTwoHundredIsNotTruncated) {
  TempDir dir;
  for (int i = 0; i < 200; ++i) write(dir.path() / ("f" + std::to_string(i)), "");
  // A 201st entry that is hidden must neither appear nor set the truncated flag.
  write(dir.path() / ".a", "");
  auto listing = vorn_list_directory(dir.str());
  EXPECT_EQ(listing->entries.size(), 200u);
  EXPECT_FALSE(listing->truncated);
}

TEST(ListDirectory, LinksLowerCaseOrderAndMissingPaths) {
  TempDir dir;
  write(dir.path() / "b.txt", "");
  write(dir.path() / "A.txt", "");
  // A name that is not UTF-8 is still listed, with the bad byte replaced by U+FFFD (EF BF BD).
  write(dir.path() / "bad\xff", "");
  fs::create_directories(dir.path() / "real");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  // A link without a target is listed as a file, while the link to a folder counts as a folder.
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
  // A path that names a file is not an error: the call succeeds with a default listing.
  EXPECT_EQ(*file, DirectoryListing{});
}

}  // namespace
}  // namespace vorn
