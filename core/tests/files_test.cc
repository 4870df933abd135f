/*
 * Exercises the file helpers in two ways. The rename retry loop runs against scripted callbacks
 * that return errno codes and record the pauses, so it touches no file and does not wait. The
 * atomic writes, their temporary files and the reads run on real files in a scratch directory,
 * which the fixture makes before each of those tests and removes afterwards. Many of them end by
 * listing that directory, because a leftover temporary file would show up there as an extra name.
 */
#include "core/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vorn {
namespace fs = std::filesystem;
namespace {

// The rename callback returns an errno code, with 0 for success. Attempts 1 and 2 give EBUSY and
// attempt 3 gives 0, so there is one 100 ms pause after each failure and none after the success.
TEST(RenameWithRetry, SucceedsAtTheThirdAttemptAfterTwoPauses) {
  int attempts = 0;
  std::vector<int> sleeps;
  auto status = rename_with_retry(
      "a", "b", [&](const fs::path&, const fs::path&) { return ++attempts < 3 ? EBUSY : 0; },
      [&](int ms) { sleeps.push_back(ms); });
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(sleeps, (std::vector<int>{100, 100}));
}

// Attempts 1 to 19 return ETXTBSY and the 20th EBUSY, so the message shows which failure was kept.
// Twenty attempts have 19 pauses between them: giving up is not preceded by another wait.
TEST(RenameWithRetry, TwentyFailuresReportTheLastOne) {
  int attempts = 0;
  std::vector<int> sleeps;
  auto status = rename_with_retry(
      "a", "b", [&](const fs::path&, const fs::path&) { return ++attempts < 20 ? ETXTBSY : EBUSY; },
      [&](int ms) { sleeps.push_back(ms); });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(attempts, 20);
  EXPECT_EQ(sleeps, std::vector<int>(19, 100));
  // Spelled out by hand instead of through os_error_text, which pins the format of the message.
  EXPECT_EQ(status.message(),
            std::string(std::strerror(EBUSY)) + " (os error " + std::to_string(EBUSY) + ")");
}

// A failure that no wait can cure is answered at the first attempt, without a pause.
TEST(RenameWithRetry, LastingFailuresAreAnsweredAtOnce) {
  for (const int code : {EISDIR, EACCES, ENOENT, EXDEV, ENOTDIR, EROFS}) {
    int attempts = 0;
    std::vector<int> sleeps;
    auto status = rename_with_retry(
        "a", "b", [&](const fs::path&, const fs::path&) { return ++attempts, code; },
        [&](int ms) { sleeps.push_back(ms); });
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(attempts, 1) << code;
    EXPECT_TRUE(sleeps.empty()) << code;
    EXPECT_EQ(status.message(), os_error_text(code));
  }
}

// A name counts when it has a leading dot, a non-empty middle part, ".tmp-" and exactly six
// letters or digits. The refused cases each break one of these: five or seven characters, an
// underscore, no leading dot, nothing before ".tmp-", no suffix.
TEST(AtomicTempName, RecognisesOnlyTheWritersOwnNames) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {".3.md.tmp-a1B2c3", true}, {".Budget.vorn.tmp-ZZZZZZ", true}, {".x.tmp-abc12", false},
      {".x.tmp-abc1234", false},  {"x.tmp-abc123", false},           {".x.tmp-abc_12", false},
      {".tmp-abc123", false},     {"Budget.vorn.tmp", false},
  };
  for (const auto& [name, ours] : cases) EXPECT_EQ(is_atomic_temp_name(name), ours) << name;
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, and dir_ is
    // set from it only after the call.
    std::string templ = (fs::temp_directory_path() / "vorn-core-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Directory order is unspecified, so sort the result before comparing more than one name.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
    return out;
  }
  fs::path dir_;
};

TEST_F(TempDir, WriteFileAtomicReplacesTheWholeFile) {
  fs::path p = dir_ / "list.table.json";
  // The second text is far shorter than the first, so overwriting in place without truncation
  // would leave a tail of "a" characters.
  ASSERT_TRUE(write_file_atomic(p, std::string(5000, 'a')).ok());
  ASSERT_TRUE(write_file_atomic(p, "short").ok());
  auto back = read_file(p);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, "short");
  EXPECT_EQ(names(), std::vector<std::string>{"list.table.json"});
}

TEST_F(TempDir, FailedWriteLeavesTheOldFileAndNoTempFile) {
  fs::path p = dir_ / "note.md";
  ASSERT_TRUE(write_file_atomic(p, "old text").ok());
  // Make the write itself fail: a file size limit turns the big write into EFBIG.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write fails with EFBIG instead.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Lowers the soft limit alone, so the process can raise it again afterwards without privileges.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The status is checked only after the limit and handler are restored, since a failing ASSERT
  // leaves the test at once and would pass the small limit on to later tests.
  auto status = write_file_atomic(p, std::string(100000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.message().find("(os error " + std::to_string(EFBIG) + ")"), std::string::npos)
      << status.message();
  EXPECT_EQ(*read_file(p), "old text");
  EXPECT_EQ(names(), std::vector<std::string>{"note.md"});
}

TEST_F(TempDir, NewFilesFollowTheUmaskAndOldFilesKeepTheirMode) {
  // 0666 without the bits of 027 gives the 0640 expected below.
  mode_t saved = ::umask(027);
  fs::path fresh = dir_ / "fresh.json";
  auto status = write_file_atomic(fresh, "{}");
  ::umask(saved);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(fs::status(fresh).permissions(), fs::perms(0640));
  fs::permissions(fresh, fs::perms(0600));
  ASSERT_TRUE(write_file_atomic(fresh, "[]").ok());
  EXPECT_EQ(fs::status(fresh).permissions(), fs::perms(0600));
}

TEST_F(TempDir, TemporaryFilesHaveUniqueNamesOfTheirOwnKind) {
  const fs::path target = dir_ / "note.md";
  auto first = AtomicFile::create(target);
  auto second = AtomicFile::create(target);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(first->temp_path(), second->temp_path());
  // The temporary file sits beside its target, which keeps the final rename within one file
  // system; across two it would fail with EXDEV.
  EXPECT_EQ(first->temp_path().parent_path(), dir_);
  EXPECT_TRUE(is_atomic_temp_name(first->temp_path().filename().string()));
  ASSERT_TRUE(first->write("one").ok());
  ASSERT_TRUE(first->commit().ok());
  EXPECT_EQ(*read_file(target), "one");
  // A rewrite dropped before its commit leaves nothing behind.
  { auto dropped = std::move(*second); }
  // The first temporary file became the target at its commit, and the second went away with the
  // object it was moved into.
  EXPECT_EQ(names(), std::vector<std::string>{"note.md"});
}

// A file the user may not change is not replaced, and a folder in the target's place is
// answered at once.
TEST_F(TempDir, ReadOnlyTargetsAndFoldersAreRefused) {
  const fs::path locked = dir_ / "locked.md";
  ASSERT_TRUE(write_file_atomic(locked, "kept").ok());
  // Renaming over a file depends on the directory's permissions, not the file's, so this mode
  // would not stop a replacement by itself.
  fs::permissions(locked, fs::perms(0444));
  EXPECT_EQ(write_file_atomic(locked, "new").message(), os_error_text(EACCES));
  EXPECT_EQ(*read_file(locked), "kept");
  fs::create_directory(dir_ / "folder.md");
  EXPECT_EQ(write_file_atomic(dir_ / "folder.md", "x").message(), os_error_text(EISDIR));
  std::vector<std::string> left = names();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"folder.md", "locked.md"}));
}

// Without a library, a link at the target is replaced, never written through; with one, a link
// into the library is written through and one leading out of it refused.
TEST_F(TempDir, LinksAtTheTarget) {
  const fs::path library = dir_ / "lib";
  fs::create_directories(library / "sub");
  const fs::path outside = dir_ / "outside.md";
  ASSERT_TRUE(write_file_atomic(outside, "private").ok());
  ASSERT_TRUE(write_file_atomic(library / "sub/real.md", "real").ok());
  fs::create_symlink(outside, library / "out.md");
  // A relative link resolves from the folder that holds it, here the library.
  fs::create_symlink("sub/real.md", library / "in.md");
  const AtomicWriteOptions in_library{library, std::nullopt};

  EXPECT_EQ(write_file_atomic(library / "out.md", "x", in_library).message(), "Invalid file path");
  EXPECT_EQ(*read_file(outside), "private");
  EXPECT_TRUE(fs::is_symlink(library / "out.md"));

  ASSERT_TRUE(write_file_atomic(library / "in.md", "through", in_library).ok());
  EXPECT_TRUE(fs::is_symlink(library / "in.md"));
  EXPECT_EQ(*read_file(library / "sub/real.md"), "through");

  // The same link that was refused above, now written without a library: it becomes a regular file
  // and the outside file keeps its text.
  ASSERT_TRUE(write_file_atomic(library / "out.md", "replaced").ok());
  EXPECT_FALSE(fs::is_symlink(library / "out.md"));
  EXPECT_EQ(*read_file(outside), "private");
}

TEST_F(TempDir, CommitIfAbsentKeepsWhatIsThere) {
  const fs::path key = dir_ / "key";
  auto first = AtomicFile::create(key, AtomicWriteOptions{std::nullopt, 0600});
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(first->write("first").ok());
  EXPECT_TRUE(*first->commit_if_absent());
  EXPECT_EQ(fs::status(key).permissions(), fs::perms(0600));
  auto second = AtomicFile::create(key);
  ASSERT_TRUE(second->write("second").ok());
  // An existing target is an ordinary false, not an error.
  EXPECT_FALSE(*second->commit_if_absent());
  EXPECT_EQ(*read_file(key), "first");
  // `second` is still alive here, so the declined commit has itself removed the temporary file.
  EXPECT_EQ(names(), std::vector<std::string>{"key"});
}

TEST_F(TempDir, ReadFileReportsTheOsError) {
  auto r = read_file(dir_ / "missing");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), os_error_text(ENOENT));
}

}  // namespace
}  // namespace vorn
