/*
 * Checks that protected content can be read back only with its own key, that plain content passes
 * through unchanged, and where the key is kept. The fixture's protector and the tests share one
 * in-memory credential store, so a test can switch it off and count its entries. With the store
 * reachable the key goes there; without it, the key goes to a file in the settings folder.
 */
#include "app/platform/data_protection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/files.h"
#include "tests/support/vorn_test_support.h"

namespace vorn::platform {
namespace {
namespace fs = std::filesystem;

using vorn::test_support::TempDir;

// Members are built in declaration order: settings needs dir, and protector needs both store and
// settings.
class DataProtectionTest : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path settings = dir.path() / "Vorn";
  std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
  DataProtector protector{store, settings};
};

TEST_F(DataProtectionTest, RoundTripKeepsTheKeyInTheCredentialStore) {
  const std::string plain = "{\n  \"slack\": {\"token\": \"xoxb-secret\"}\n}";
  auto sealed = protector.protect(plain);
  ASSERT_TRUE(sealed) << sealed.message();
  EXPECT_TRUE(DataProtector::is_protected(*sealed));
  EXPECT_EQ(sealed->find("xoxb-secret"), std::string::npos);
  // Sealing adds a fixed 37 bytes (8 + 1 + 12 + 16), so this 39-byte text becomes 76 bytes.
  EXPECT_EQ(sealed->size(), 8 + 1 + 12 + plain.size() + 16);
  EXPECT_EQ(store->size(), 1u);
  EXPECT_FALSE(fs::exists(settings / "data-protection.key"));

  auto opened = protector.unprotect(*sealed);
  ASSERT_TRUE(opened) << opened.message();
  EXPECT_EQ(*opened, plain);

  // A new nonce each time.
  auto again = protector.protect(plain);
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *sealed);
}

TEST_F(DataProtectionTest, PlainContentPassesThrough) {
  for (std::string plain : {"{\"version\":1}", "", "[]", "VORNSEA"}) {
    auto opened = protector.unprotect(plain);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, plain);
  }
  // Reading plain content must not create a key.
  EXPECT_EQ(store->size(), 0u);
}

TEST_F(DataProtectionTest, TamperedOrTruncatedContentIsRefused) {
  auto sealed = protector.protect("{\"a\":1}");
  ASSERT_TRUE(sealed);
  // The 7-byte text seals to 44 bytes, so the last position is 43. One flipped bit at any of these
  // offsets must make the whole content unreadable.
  for (size_t pos : {size_t{8}, size_t{10}, size_t{22}, sealed->size() - 1}) {
    std::string bad = *sealed;
    bad[pos] = static_cast<char>(bad[pos] ^ 1);
    EXPECT_FALSE(protector.unprotect(bad)) << "flipped byte " << pos;
  }
  // 20 bytes is less than the 37 that sealing adds even to an empty text.
  EXPECT_FALSE(protector.unprotect(sealed->substr(0, 20)));
}

TEST_F(DataProtectionTest, WithoutCredentialStoreTheKeyLivesInAPrivateFile) {
  store->set_reachable(false);
  auto sealed = protector.protect("secret text");
  ASSERT_TRUE(sealed) << sealed.message();
  const fs::path key_file = settings / "data-protection.key";
  struct stat st {};
  ASSERT_EQ(::stat(key_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Still readable once the credential store is back, and later writes keep using the file.
  store->set_reachable(true);
  auto opened = protector.unprotect(*sealed);
  ASSERT_TRUE(opened) << opened.message();
  EXPECT_EQ(*opened, "secret text");
  ASSERT_TRUE(protector.protect("x"));
  EXPECT_EQ(store->size(), 0u);
}

TEST_F(DataProtectionTest, ContentOfAnotherKeyOrWithoutKeyIsRefused) {
  auto sealed = protector.protect("secret text");
  ASSERT_TRUE(sealed);
  auto other_store = std::make_shared<MemoryCredentialStore>();
  // A separate store and folder, so neither place holds the first protector's key.
  TempDir other_dir;
  DataProtector other(other_store, other_dir.path());
  auto no_key = other.unprotect(*sealed);
  ASSERT_FALSE(no_key);
  EXPECT_EQ(no_key.message(), "Unable to unprotect data: the protection key is not available");
  // Protecting something gives other a key of its own, which turns the failure from a missing key
  // into a wrong one.
  ASSERT_TRUE(other.protect("mine"));
  auto wrong_key = other.unprotect(*sealed);
  ASSERT_FALSE(wrong_key);
  EXPECT_EQ(wrong_key.message(),
            "Unable to unprotect data: the content is damaged or was protected with another key");
}

TEST_F(DataProtectionTest, KeyFileThatIsALinkIsNotTrusted) {
  store->set_reachable(false);
  fs::create_directories(settings);
  TempDir elsewhere;
  // The link leads to an existing file, so the refusal cannot be put down to a dangling link.
  std::ofstream(elsewhere.path() / "k") << std::string(64, 'a');
  fs::create_symlink(elsewhere.path() / "k", settings / "data-protection.key");
  EXPECT_FALSE(protector.protect("x"));
}

}  // namespace
}  // namespace vorn::platform
