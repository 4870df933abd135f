// The SharePoint settings files and the sign-in session in the credential store.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/remote/remote.h"
#include "tests/support/vorn_test_support.h"

namespace vorn::remote {
namespace {

namespace fs = std::filesystem;
using test_support::slurp;
using test_support::TempDir;

// Mixing upper and lower case hex digits lets the accepted cases cover both.
constexpr const char* kGuid = "0a1B2c3D-4e5F-6789-abcd-EF0123456789";
constexpr const char* kGuidMessage =
    "The Application (client) ID must be a GUID like 00000000-0000-0000-0000-000000000000.";
constexpr const char* kTenantMessage =
    "The Directory (tenant) ID must be a GUID or a domain such as contoso.onmicrosoft.com.";

// GoogleTest builds a new fixture object for each test, so no test sees another's settings. The
// "app" folder inside the temporary directory is not made here: the first test saves into a folder
// that does not exist yet, so the setter has to create it.
class Settings : public ::testing::Test {
 protected:
  std::string app() const { return (dir_.path() / "app").string(); }
  // Binary mode keeps the bytes exactly as given. The stream is a temporary, closed at the end of
  // the statement, so the text is on disk before the next command reads it.
  void put(std::string_view name, std::string_view text) {
    fs::create_directories(app());
    std::ofstream(fs::path(app()) / name, std::ios::binary) << text;
  }
  TempDir dir_{"vorn-sp-settings"};
};

TEST_F(Settings, ConfigIsStoredTrimmedPrettyAndReadBack) {
  auto set = vorn_sharepoint_set_config(app(), std::string("  ") + kGuid + " \t",
                                        std::string(" contoso.onmicrosoft.com "));
  ASSERT_TRUE(set) << set.message();
  EXPECT_EQ(set->client_id, kGuid);  // upper-case digits kept as entered
  EXPECT_EQ(set->tenant_id, "contoso.onmicrosoft.com");
  // The whole file is compared, which pins the key order, the two-space indent and the lack of a
  // final newline.
  EXPECT_EQ(slurp(fs::path(app()) / "sharepoint-config.json"),
            std::string("{\n  \"clientId\": \"") + kGuid +
                "\",\n  \"tenantId\": \"contoso.onmicrosoft.com\"\n}");
  EXPECT_EQ(vorn_sharepoint_get_config(app()), *set);

  // Blank values are stored as null and read back as absent.
  auto cleared = vorn_sharepoint_set_config(app(), std::string("   "), std::nullopt);
  ASSERT_TRUE(cleared) << cleared.message();
  EXPECT_EQ(*cleared, SharePointConfig{});
  EXPECT_EQ(slurp(fs::path(app()) / "sharepoint-config.json"),
            "{\n  \"clientId\": null,\n  \"tenantId\": null\n}");
  // With both IDs absent, the message asks for the client ID first.
  EXPECT_EQ(require_sharepoint_config(app()).message(),
            "SharePoint sign-in is not configured: enter the Application (client) ID in "
            "Settings > SharePoint.");
}

TEST_F(Settings, ClientAndTenantForms) {
  struct Case {
    std::optional<std::string> client, tenant;
    const char* error;  // nullptr: accepted
  };
  // All cases share one folder. An accepted pair replaces the one before it, which works because
  // no account file exists here. In the case starting "0a1B2c3-D4e5F" the first hyphen is one
  // place early but the length is still 36, so a length check alone would let it through; the case
  // after it ends in "g", which is no hex digit.
  const Case cases[] = {
      {std::string(kGuid), std::string("contoso"), nullptr},
      {std::string(kGuid), std::string(kGuid), nullptr},
      {std::string(kGuid), std::string("a-b.example.com"), nullptr},
      {std::string("{") + kGuid + "}", std::nullopt, kGuidMessage},
      {std::string(kGuid).substr(1), std::nullopt, kGuidMessage},  // 35 characters
      {std::string(kGuid) + "0", std::nullopt, kGuidMessage},      // 37 characters
      {std::string("0a1B2c3-D4e5F-6789-abcd-EF0123456789"), std::nullopt, kGuidMessage},
      {std::string("0a1B2c3D-4e5F-6789-abcd-EF012345678g"), std::nullopt, kGuidMessage},
      {std::nullopt, std::string("con_toso"), kTenantMessage},
      {std::nullopt, std::string("con toso"), kTenantMessage},
      {std::nullopt, std::string("contoso:1"), kTenantMessage},
      {std::nullopt, std::string("cöntoso"), kTenantMessage},
      {std::string("nope"), std::string("con_toso"), kGuidMessage},  // the client ID first
  };
  for (const Case& c : cases) {
    auto set = vorn_sharepoint_set_config(app(), c.client, c.tenant);
    if (c.error) {
      // A wrongly accepted pair becomes the text "accepted", so the comparison fails readably
      // instead of asking a successful result for its message.
      EXPECT_EQ(set.ok() ? std::string("accepted") : set.message(), c.error)
          << c.client.value_or("-") << " / " << c.tenant.value_or("-");
    } else {
      EXPECT_TRUE(set) << set.message();
    }
  }
}

TEST_F(Settings, ChangingTheIdsWhileConnectedIsRefused) {
  ASSERT_TRUE(vorn_sharepoint_set_config(app(), std::string(kGuid), std::string("contoso")));
  // The account file's presence is enough to block the change: "{}" lacks the required connectedAt
  // field, and the IDs sent next are the same as the stored ones, yet the call is still refused.
  put("sharepoint-account.json", "{}");
  auto again = vorn_sharepoint_set_config(app(), std::string(kGuid), std::string("contoso"));
  EXPECT_EQ(again.message(),
            "Disconnect the Microsoft account before changing the tenant or application ID.");
  // Validation comes first.
  EXPECT_EQ(vorn_sharepoint_set_config(app(), std::string("x"), std::nullopt).message(),
            kGuidMessage);
  // Neither refused call touched the stored values.
  EXPECT_EQ(vorn_sharepoint_get_config(app()).tenant_id, "contoso");
}

TEST_F(Settings, UnreadableConfigReadsAsEmptyAndExtraKeysAreKept) {
  EXPECT_EQ(vorn_sharepoint_get_config(app()), SharePointConfig{});
  put("sharepoint-config.json", "not json");
  EXPECT_EQ(vorn_sharepoint_get_config(app()), SharePointConfig{});
  // Reading trims as saving does, so " abc " comes back as "abc". It does not repeat the GUID
  // check, so a hand-edited ID is returned as it stands.
  put("sharepoint-config.json", R"({"clientId":" abc ","other":1,"tenantId":null})");
  EXPECT_EQ(vorn_sharepoint_get_config(app()),
            (SharePointConfig{std::string("abc"), std::nullopt}));
  EXPECT_EQ(require_sharepoint_config(app()).message(),
            "SharePoint sign-in is not configured: enter the Directory (tenant) ID in Settings > "
            "SharePoint.");
}

TEST_F(Settings, AccountFileReadsAndSignOut) {
  platform::MemoryCredentialStore store;
  // A missing account file is a success that holds no account, hence one check on the result and
  // another on the optional inside it.
  auto none = vorn_sharepoint_get_account(app());
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  store.set_reachable(false);  // a sign-out without an account never touches the store
  EXPECT_TRUE(vorn_sharepoint_sign_out(store, app()));
  store.set_reachable(true);

  // An empty file is an error for the reader, but sign-out must still get past it and remove it,
  // or the user could not leave that state.
  put("sharepoint-account.json", "");
  EXPECT_FALSE(vorn_sharepoint_get_account(app()));  // the JSON reader's error
  EXPECT_TRUE(vorn_sharepoint_sign_out(store, app()));
  EXPECT_FALSE(fs::exists(fs::path(app()) / "sharepoint-account.json"));

  put("sharepoint-account.json", R"({"accountId":"a1"})");
  // The first 26 characters end just after the field name, which leaves the rest of the JSON
  // reader's wording out of the test.
  EXPECT_EQ(vorn_sharepoint_get_account(app()).message().substr(0, 26),
            "missing field `connectedAt");
  put("sharepoint-account.json", R"({"accountId":"a1","connectedAt":"17"})");
  auto read = vorn_sharepoint_get_account(app());
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(**read, (SharePointAccountInfo{"a1", std::nullopt, std::nullopt, "17"}));

  // 700 characters make chunks of 500 and 200 plus the count, so sign-out has three entries to
  // delete.
  ASSERT_TRUE(store_refresh_token(store, "a1", std::string(700, 'r')));
  store.set_reachable(false);
  // The tokens go before the file. If the store fails, the file still names the account whose
  // entries remain, and the same call can be repeated once the store is back.
  EXPECT_TRUE(vorn_sharepoint_sign_out(store, app())
                  .message()
                  .starts_with("Couldn't access platform secure storage: "));
  EXPECT_TRUE(fs::exists(fs::path(app()) / "sharepoint-account.json"));  // the file stays
  store.set_reachable(true);
  EXPECT_TRUE(vorn_sharepoint_sign_out(store, app()));
  EXPECT_EQ(store.size(), 0u);
  EXPECT_FALSE(fs::exists(fs::path(app()) / "sharepoint-account.json"));
}

// Reads one raw entry, bypassing the token functions. The user part is "account:count" or
// "account:index", with indexes from 0.
std::optional<std::string> secret(platform::MemoryCredentialStore& store, const std::string& user) {
  return store.get_secret("vorn-sharepoint", user).value();
}

TEST(SessionStore, TokensAreChunkedWithACount) {
  struct Case {
    std::size_t length;
    std::vector<std::size_t> chunks;
  };
  // Chunks hold at most 500 characters: 500 fits in one, 501 needs a second for its last
  // character. An empty token has a count of 0 and no chunks, and loads back as empty.
  for (const Case& c :
       {Case{0, {}}, Case{500, {500}}, Case{501, {500, 1}}, Case{1200, {500, 500, 200}}}) {
    platform::MemoryCredentialStore store;
    std::string token;
    // The letters repeat every 26 characters, which does not divide 500: chunk 1 starts with "g"
    // where chunk 0 starts with "a". Full chunks joined in the wrong order would therefore not
    // match.
    for (std::size_t i = 0; i < c.length; ++i) token += static_cast<char>('a' + i % 26);
    ASSERT_TRUE(store_refresh_token(store, "acc", token));
    EXPECT_EQ(secret(store, "acc:count"), std::to_string(c.chunks.size()));
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
      EXPECT_EQ(secret(store, "acc:" + std::to_string(i))->size(), c.chunks[i]);
    }
    EXPECT_EQ(store.size(), c.chunks.size() + 1);
    EXPECT_EQ(load_refresh_token(store, "acc").value(), token);
  }
}

TEST(SessionStore, ShorterTokenLeavesOldChunkWhichOnlyAFailedCountDeleteReaches) {
  platform::MemoryCredentialStore store;
  // 1500 characters fill chunks 0 to 2. The 1000 stored next rewrite 0 and 1 and set the count to
  // 2, leaving chunk 2 in place; loading stops at the count and never sees it.
  ASSERT_TRUE(store_refresh_token(store, "acc", std::string(1500, 'x')));
  ASSERT_TRUE(store_refresh_token(store, "acc", std::string(1000, 'y')));
  EXPECT_TRUE(secret(store, "acc:2"));
  EXPECT_EQ(load_refresh_token(store, "acc").value(), std::string(1000, 'y'));
  ASSERT_TRUE(delete_refresh_token(store, "acc"));
  EXPECT_EQ(store.size(), 1u);  // chunk 2 is beyond the count
  // The leading space makes the count unreadable, which loading reports as corruption and which
  // sends the next delete down its fallback path.
  ASSERT_TRUE(store.set_secret("vorn-sharepoint", "acc:count", " 3"));
  EXPECT_EQ(load_refresh_token(store, "acc").message(),
            "Corrupt stored SharePoint session: invalid digit found in string");
  ASSERT_TRUE(delete_refresh_token(store, "acc"));  // tries 0 to 63
  EXPECT_EQ(store.size(), 0u);
}

TEST(SessionStore, CountForms) {
  struct Case {
    const char* count;
    const char* error;
  };
  // The count may carry a plus sign, but no minus sign or spaces. 18446744073709551616 is 2 to the
  // power 64, one more than an unsigned 64-bit integer can hold.
  const Case cases[] = {
      {"+1", nullptr},
      {"", "Corrupt stored SharePoint session: cannot parse integer from empty string"},
      {"+", "Corrupt stored SharePoint session: invalid digit found in string"},
      {"-1", "Corrupt stored SharePoint session: invalid digit found in string"},
      {"3 ", "Corrupt stored SharePoint session: invalid digit found in string"},
      {"18446744073709551616",
       "Corrupt stored SharePoint session: number too large to fit in target type"},
  };
  for (const Case& c : cases) {
    platform::MemoryCredentialStore store;
    ASSERT_TRUE(store.set_secret("vorn-sharepoint", "acc:0", "tok"));
    ASSERT_TRUE(store.set_secret("vorn-sharepoint", "acc:count", c.count));
    auto loaded = load_refresh_token(store, "acc");
    // Success and a null expected error both become "ok", so one comparison serves both kinds of
    // case.
    EXPECT_EQ(loaded ? std::string("ok") : loaded.message(), c.error ? c.error : "ok") << c.count;
  }
}

TEST(SessionStore, MissingSessionsAndChunksAndAnUnreachableStore) {
  platform::MemoryCredentialStore store;
  EXPECT_EQ(load_refresh_token(store, "nobody").message(),
            "No stored SharePoint session for this account: No matching entry found in secure "
            "storage");
  // Deleting a session that does not exist succeeds, so callers need not check for one first.
  EXPECT_TRUE(delete_refresh_token(store, "nobody"));
  ASSERT_TRUE(store_refresh_token(store, "acc", std::string(1200, 't')));
  // Removes the middle of three chunks while the count still says 3. Loading must name the gap
  // rather than return a shortened token.
  ASSERT_TRUE(store.delete_secret("vorn-sharepoint", "acc:1"));
  EXPECT_EQ(load_refresh_token(store, "acc").message(),
            "Corrupt stored SharePoint session (missing chunk 1): No matching entry found in "
            "secure storage");
  store.set_reachable(false);
  EXPECT_EQ(store_refresh_token(store, "acc", "t").message(),
            "Couldn't access platform secure storage: not reachable");
  // Loading puts the same opening words before a missing entry and an unreachable store; only the
  // store's own text at the end tells them apart.
  EXPECT_EQ(load_refresh_token(store, "acc").message(),
            "No stored SharePoint session for this account: Couldn't access platform secure "
            "storage: not reachable");
}

}  // namespace
}  // namespace vorn::remote
