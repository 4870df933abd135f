#include "core/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vorn {
namespace fs = std::filesystem;
namespace {

TEST(RenameWithRetry, SucceedsAtTheThirdAttemptAfterTwoPauses) {
  int attempts = 0;
  std::vector<int> sleeps;
  auto status = rename_with_retry(
      "a", "b", [&](const fs::path&, const fs::path&) { return ++attempts < 3 ? EACCES : 0; },
      [&](int ms) { sleeps.push_back(ms); });
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(sleeps, (std::vector<int>{100, 100}));
}

TEST(RenameWithRetry, TwentyFailuresReportTheLastOne) {
  int attempts = 0;
  std::vector<int> sleeps;
  auto status = rename_with_retry(
      "a", "b", [&](const fs::path&, const fs::path&) { return ++attempts < 20 ? EACCES : EBUSY; },
      [&](int ms) { sleeps.push_back(ms); });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(attempts, 20);
  EXPECT_EQ(sleeps, std::vector<int>(19, 100));
  EXPECT_EQ(status.message(),
            std::string(std::strerror(EBUSY)) + " (os error " + std::to_string(EBUSY) + ")");
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "vorn-core-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
    return out;
  }
  fs::path dir_;
};

TEST_F(TempDir, WriteFileAtomicReplacesTheWholeFile) {
  fs::path p = dir_ / "list.table.json";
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
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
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

TEST_F(TempDir, ReadFileReportsTheOsError) {
  auto r = read_file(dir_ / "missing");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), os_error_text(ENOENT));
}

}  // namespace
}  // namespace vorn
