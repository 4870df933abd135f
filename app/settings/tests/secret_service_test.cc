// The credential store and the settings that lean on it, against the session's real Secret
// Service. Run by tools/tests/secret_service_test.sh, which sets VORN_SECRET_SERVICE_MODE:
// "live" inside a private session bus with gnome-keyring, "absent" with a bus address that
// leads nowhere. Without the variable every test skips.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "app/platform/credential_store.h"
#include "app/platform/data_protection.h"
#include "app/settings/settings.h"
#include "app/settings/tests/test_support.h"

namespace vorn {
namespace {

using settings_test::read_text;
using settings_test::TempDir;

// An unset variable reads as empty text, which equals neither "live" nor "absent", so both kinds
// of test skip.
std::string mode() {
  const char* m = std::getenv("VORN_SECRET_SERVICE_MODE");
  return m ? m : "";
}

// GTEST_SKIP returns from the function it stands in, so this belongs in the test body itself,
// ahead of the first use of a store. The do-while makes it one statement that takes a closing
// semicolon.
#define REQUIRE_MODE(wanted)                                                           \
  do {                                                                                 \
    if (mode() != (wanted))                                                            \
      GTEST_SKIP() << "runs only under tools/tests/secret_service_test.sh (" << wanted \
                   << " Secret Service)";                                              \
  } while (0)

// Points the settings at a temporary data folder, as a user's XDG_DATA_HOME.
class DataHome {
 public:
  // The member dir_ is built before this body runs, so its path is ready here. A test creates its
  // DataHome before it calls SettingsEnv::from_system(), so that the environment already names the
  // temporary folder.
  DataHome() { ::setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1); }
  std::filesystem::path settings() const { return dir_.path() / "data" / "Vorn"; }
  std::string app_dir() const { return (dir_.path() / "app").string(); }

 private:
  TempDir dir_;
};

TEST(LiveSecretService, RoundTripsASecret) {
  REQUIRE_MODE("live");
  auto store = platform::make_secret_service_store();
  // Spaces and a two-byte UTF-8 character show that the bytes come back unchanged.
  const std::string secret = "s3cret with spaces and \xc3\xa9";
  ASSERT_TRUE(store->set_secret("vorn-test", "round-trip", secret));
  auto got = store->get_secret("vorn-test", "round-trip");
  ASSERT_TRUE(got.ok()) << got.message();
  EXPECT_EQ(got.value(), std::optional<std::string>(secret));

  // A second write under the same service and account replaces the first value.
  ASSERT_TRUE(store->set_secret("vorn-test", "round-trip", "replaced"));
  EXPECT_EQ(store->get_secret("vorn-test", "round-trip").value(),
            std::optional<std::string>("replaced"));
  // A missing entry is a successful result holding no value, not an error; callers can tell it
  // from a store that failed.
  EXPECT_EQ(store->get_secret("vorn-test", "other-account").value(), std::nullopt);

  ASSERT_TRUE(store->delete_secret("vorn-test", "round-trip"));
  EXPECT_EQ(store->get_secret("vorn-test", "round-trip").value(), std::nullopt);
  // Deleting what is already gone succeeds, so a delete can be repeated.
  EXPECT_TRUE(store->delete_secret("vorn-test", "round-trip"));
}

TEST(LiveSecretService, ProtectionKeyIsKeptInTheSecretService) {
  REQUIRE_MODE("live");
  DataHome home;
  const SettingsEnv env = SettingsEnv::from_system();
  ASSERT_TRUE(
      vorn_set_service_credential(home.app_dir(), "slack", Json{{"token", "xoxb-live"}}, env));
  auto got = vorn_get_service_credential(home.app_dir(), "slack", env);
  ASSERT_TRUE(got.ok()) << got.message();
  EXPECT_EQ(*got, (Json{{"token", "xoxb-live"}}));

  // The file is read raw, past the getter, to see the form that lies on disk.
  const std::string bytes =
      read_text(std::filesystem::path(home.app_dir()) / "service-credentials.json");
  EXPECT_TRUE(platform::DataProtector::is_protected(bytes));
  EXPECT_FALSE(std::filesystem::exists(home.settings() / platform::kProtectionKeyFileName))
      << "the key went to a file although a Secret Service was reachable";
  // The key is fetched straight from the store to prove where the setter above left it.
  auto key =
      env.credentials->get_secret(platform::kProtectionKeyService, platform::kProtectionKeyAccount);
  ASSERT_TRUE(key.ok()) << key.message();
  ASSERT_TRUE(key->has_value());
  // regex_match covers the whole text: exactly 64 lower-case hex digits, which spell 32 bytes.
  EXPECT_TRUE(std::regex_match(**key, std::regex("[0-9a-f]{64}")));

  // Without the Secret Service the content cannot be opened: the key is nowhere else.
  const platform::DataProtector no_store(nullptr, home.settings());
  // The bytes and the settings folder are the same as before; the credential store is the one
  // thing taken away.
  auto opened = no_store.unprotect(bytes);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.message(), "Unable to unprotect data: the protection key is not available");
}

TEST(AbsentSecretService, FailsWithAClearTextAndNoSecret) {
  REQUIRE_MODE("absent");
  auto store = platform::make_secret_service_store();
  auto set = store->set_secret("vorn-test", "absent", "hunter2");
  ASSERT_FALSE(set.ok());
  EXPECT_TRUE(set.message().starts_with("Credential store unavailable: ")) << set.message();
  // The error text may end up in front of a user or in a log, so it must not repeat the secret.
  EXPECT_EQ(set.message().find("hunter2"), std::string::npos);
  // With no service a read fails instead of answering "no value", which would look like a secret
  // never stored.
  auto got = store->get_secret("vorn-test", "absent");
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.message().starts_with("Credential store unavailable: ")) << got.message();
  auto removed = store->delete_secret("vorn-test", "absent");
  ASSERT_FALSE(removed.ok());
  EXPECT_TRUE(removed.message().starts_with("Credential store unavailable: "));
}

TEST(AbsentSecretService, ProtectedFilesFallBackToTheUsersKeyFile) {
  REQUIRE_MODE("absent");
  DataHome home;
  const SettingsEnv env = SettingsEnv::from_system();
  // The same call as in the live test succeeds here too, so callers need not know where the key is
  // kept.
  ASSERT_TRUE(vorn_set_service_credential(home.app_dir(), "airtable", Json{{"token", "pat"}}, env));
  EXPECT_EQ(vorn_get_service_credential(home.app_dir(), "airtable", env).value(),
            (Json{{"token", "pat"}}));
  const auto key_file = home.settings() / platform::kProtectionKeyFileName;
  ASSERT_TRUE(std::filesystem::exists(key_file));
  // Masking with perms::all drops the set-id and sticky bits. What is left must equal 0600: read
  // and write for the owner, nothing for group or others.
  EXPECT_EQ(std::filesystem::status(key_file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace vorn
