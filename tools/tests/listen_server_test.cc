/*
 * Checks three gates of the listening server: the token comparison, the URL schemes the opener
 * takes and the folder an opened path must lie in. The token and URL tests are plain calls on
 * strings, while the path test needs real folders and a real link, so its fixture builds a small
 * tree before the test and removes it afterwards.
 */
#include "tools/listen_server.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using vorn::tools::path_allowed;
using vorn::tools::token_matches;
using vorn::tools::url_allowed;

TEST(ListenServer, TokenMustMatchExactly) {
  EXPECT_TRUE(token_matches("abcDEF", "abcDEF"));
  EXPECT_FALSE(token_matches("abcDEF", "abcDEf"));
  EXPECT_FALSE(token_matches("abcDEF", "abcDE"));
  EXPECT_FALSE(token_matches("abcDEF", ""));
  EXPECT_FALSE(token_matches("", ""));  // no token configured never matches
}

TEST(ListenServer, OpenerUrlScope) {
  struct Case {
    const char* url;
    bool allowed;
  };
  for (const Case& c :
       {Case{"https://example.com", true}, Case{"http://x", true}, Case{"mailto:a@b.c", true},
        Case{"tel:+1", true}, Case{"claude://new?q=1", true}, Case{"ftp://x/f", false},
        Case{"file:///etc/passwd", false}, Case{"javascript:alert(1)", false},
        Case{"https://", false}, Case{"HTTPS-ish", false}})
    EXPECT_EQ(url_allowed(c.url), c.allowed) << c.url;
}

class OpenerPathScope : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture's address in the name keeps the folders of different fixtures apart.
    root_ = fs::temp_directory_path() /
            ("vorn-listen-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::create_directories(root_ / "home" / "docs");
    fs::create_directories(root_ / "outside");
    fs::create_directory_symlink(root_ / "outside", root_ / "home" / "escape");
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(OpenerPathScope, InsideHomeOnly) {
  const fs::path home = root_ / "home";
  EXPECT_TRUE(path_allowed(home / "docs", home));
  // The path does not have to exist: docs is created in SetUp, not-yet.md is not.
  EXPECT_TRUE(path_allowed(home / "docs" / "not-yet.md", home));
  EXPECT_TRUE(path_allowed(home, home));
  EXPECT_FALSE(path_allowed(home / ".." / "outside", home));
  EXPECT_FALSE(path_allowed(home / "escape" / "x", home));  // a link that leads out
  EXPECT_FALSE(path_allowed(root_ / "homework", home));     // a name that only starts alike
  EXPECT_FALSE(path_allowed("docs/relative", home));
}
