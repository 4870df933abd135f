// Moves files into a trash inside a temporary folder: XDG_DATA_HOME points there before GLib
// first looks it up, so the user's own trash is never touched.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "app/platform/trash.h"

namespace vorn::platform {
namespace {

namespace fs = std::filesystem;

fs::path& test_root() {
  static fs::path root = [] {
    std::string templ = (fs::temp_directory_path() / "vorn-trash-XXXXXX").string();
    return fs::path(::mkdtemp(templ.data()));
  }();
  return root;
}

class TrashHome : public ::testing::Environment {
 public:
  void SetUp() override { ::setenv("XDG_DATA_HOME", (test_root() / "data").c_str(), 1); }
  void TearDown() override { fs::remove_all(test_root()); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TrashHome);

class Trash : public ::testing::Test {
 protected:
  void SetUp() override {
    // GLib keeps the first data folder it saw; never trash anywhere but the test's folder.
    if (fs::path(g_get_user_data_dir()) != test_root() / "data") {
      GTEST_SKIP() << "user data folder was fixed before the test set it";
    }
    fs::create_directories(test_root() / "lib");
  }
};

TEST_F(Trash, MovesFilesAndFoldersIntoTheTrash) {
  const fs::path file = test_root() / "lib" / "note.md";
  std::ofstream(file) << "hello";
  const fs::path folder = test_root() / "lib" / "Folder";
  fs::create_directories(folder / "inner");
  std::ofstream(folder / "inner" / "a.md") << "a";

  ASSERT_TRUE(move_to_trash(file).ok());
  ASSERT_TRUE(move_to_trash(folder).ok());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(folder));
  const fs::path trash = test_root() / "data" / "Trash";
  EXPECT_TRUE(fs::exists(trash / "files" / "note.md"));
  EXPECT_TRUE(fs::exists(trash / "files" / "Folder" / "inner" / "a.md"));
  EXPECT_TRUE(fs::exists(trash / "info" / "note.md.trashinfo"));
}

TEST_F(Trash, MissingPathFailsWithGiosMessage) {
  auto st = move_to_trash(test_root() / "lib" / "missing.md");
  ASSERT_FALSE(st.ok());
  EXPECT_FALSE(st.message().empty());
}

}  // namespace
}  // namespace vorn::platform
