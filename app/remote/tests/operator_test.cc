// The storage operator of a remote library: account checks, the access-token slot, the expired
// session and the operator cache.
#include <future>

#include "app/remote/tests/remote_fixture.h"

namespace vorn::remote {
namespace {

namespace fs = std::filesystem;
using testing::RemoteTest;

using Operator = RemoteTest;

// The checks run from cheap to costly: first the service name, which is case-sensitive
// ("SharePoint" is not "sharepoint"), then the connected account. Both fail before either server
// is contacted, and an empty path gets no exception.
TEST_F(Operator, RefusesBeforeAnyRequest) {
  RemoteLibraryInfo other = library();
  other.service = "SharePoint";
  EXPECT_EQ(open_remote_operator(*ctx_, app(), other).message(),
            "Unsupported remote storage service: SharePoint");
  EXPECT_EQ(open_remote_operator(*ctx_, app(), library()).message(), "Not signed in to SharePoint");
  EXPECT_EQ(vorn_remote_ensure_dir(*ctx_, app(), library(), "").message(),
            "Not signed in to SharePoint");
  EXPECT_EQ(identity_->token_requests(), 0);
  EXPECT_TRUE(graph_.log().empty());
}

// Moves the clock through clock_offset_ to find the exact second at which the token is renewed.
// Signing in does not fill the slot: the first open costs one request, the second none.
TEST_F(Operator, TokenIsReusedUntilFiveMinutesBeforeItsExpiry) {
  sign_in();
  const int after_sign_in = identity_->token_requests();
  ASSERT_TRUE(open_remote_operator(*ctx_, app(), library()));
  ASSERT_TRUE(open_remote_operator(*ctx_, app(), library()));
  EXPECT_EQ(identity_->token_requests(), after_sign_in + 1);
  // The numbers fit a lifetime of 3600 s: less the five minutes, the token serves for 3300 s. At
  // 3299 it is still reused, at 3300 a new one is fetched.
  clock_offset_ = std::chrono::seconds(3299);
  ASSERT_TRUE(open_remote_operator(*ctx_, app(), library()));
  EXPECT_EQ(identity_->token_requests(), after_sign_in + 1);
  clock_offset_ = std::chrono::seconds(3300);
  ASSERT_TRUE(open_remote_operator(*ctx_, app(), library()));
  EXPECT_EQ(identity_->token_requests(), after_sign_in + 2);

  // A lifetime of 300 s or less serves only the call that obtained it.
  identity_->set_expires_in(300);
  // Far beyond the second token, which was fetched at 3300 and serves until 6600. Each of the two
  // opens now makes a request of its own, because 300 s less the five minutes leaves no time for
  // reuse; that gives +3 and +4.
  clock_offset_ = std::chrono::seconds(10000);
  ASSERT_TRUE(open_remote_operator(*ctx_, app(), library()));
  ASSERT_TRUE(open_remote_operator(*ctx_, app(), library()));
  EXPECT_EQ(identity_->token_requests(), after_sign_in + 4);
  // The refresh token rotates and the store follows.
  EXPECT_EQ(load_refresh_token(*store_, "00000000-aaaa-bbbb-cccc-000000000001").value(),
            identity_->live_refresh_tokens().at(0));
}

TEST_F(Operator, FiftyCommandsOnAColdSlotAskForOneToken) {
  sign_in();
  graph_.put_file("a.md", "# A");
  // Holds the first token request open long enough for the other threads to arrive at the empty
  // slot.
  identity_->set_token_latency(std::chrono::milliseconds(200));
  const int before = identity_->token_requests();
  std::vector<std::future<Result<std::vector<LibraryItem>>>> calls;
  for (int i = 0; i < 50; ++i) {
    // launch::async forces real threads. A deferred call would run only inside get(), one after
    // the other, and nothing would be concurrent.
    calls.push_back(std::async(
        std::launch::async, [&] { return vorn_remote_list_items(*ctx_, app(), library(), ""); }));
  }
  for (auto& call : calls) {
    auto items = call.get();
    ASSERT_TRUE(items) << items.message();
    EXPECT_EQ(items->size(), 1u);
  }
  EXPECT_EQ(identity_->token_requests(), before + 1);
}

// A refused refresh token removes the account file and the store entry, and the context remembers
// the refusal for this application directory until the next sign-in.
TEST_F(Operator, RefusedSessionEndsTheSignIn) {
  const SharePointAccountInfo account = sign_in();
  identity_->revoke_refresh_tokens();
  const std::string expired =
      "Your Microsoft sign-in has expired and needs to be renewed: AADSTS700082: The "
      "refresh token has expired due to inactivity. Reconnect your account in Settings > "
      "SharePoint.";
  EXPECT_EQ(vorn_remote_list_items(*ctx_, app(), library(), "").message(), expired);
  EXPECT_FALSE(fs::exists(account_file_path(app())));
  EXPECT_EQ(store_->size(), 0u);
  // Later commands tell the same without asking the identity platform, until a new sign-in.
  const int requests = identity_->token_requests();
  EXPECT_EQ(vorn_remote_list_items(*ctx_, app(), library(), "").message(), expired);
  // The count has not moved, so the second message came from what the context remembered.
  EXPECT_EQ(identity_->token_requests(), requests);
  EXPECT_EQ(account.account_id.empty(), false);
  sign_in();
  EXPECT_TRUE(vorn_remote_list_items(*ctx_, app(), library(), ""));
  // Another application directory was never refused.
  RemoteContext fresh(make_env());
  EXPECT_EQ(open_remote_operator(fresh, (dir_.path() / "other").string(), library()).message(),
            "Not signed in to SharePoint");
}

// Commands that had read the account before the refusal wait behind the refresh: all of them
// tell the user the sign-in expired, none reports a missing store entry.
TEST_F(Operator, ConcurrentCommandsOnARefusedSessionAllSayItExpired) {
  sign_in();
  identity_->revoke_refresh_tokens();
  // Keeps the first refresh pending while the other commands read the account and queue up behind
  // it.
  identity_->set_token_latency(std::chrono::milliseconds(200));
  const int before = identity_->token_requests();
  std::vector<std::future<Result<std::vector<LibraryItem>>>> calls;
  for (int i = 0; i < 8; ++i) {
    calls.push_back(std::async(
        std::launch::async, [&] { return vorn_remote_list_items(*ctx_, app(), library(), ""); }));
  }
  for (auto& call : calls) {
    const std::string text = call.get().message();
    EXPECT_TRUE(text.starts_with("Your Microsoft sign-in has expired and needs to be renewed: "))
        << text;
  }
  // The seven that waited take over the outcome of the first refresh and do not try the revoked
  // token again.
  EXPECT_EQ(identity_->token_requests(), before + 1);
}

// Only a refusal of the token ends the session. A 503 is passed on to the user but leaves account
// file and refresh token alone, so the very next open, with the server answering again, succeeds.
TEST_F(Operator, OtherFailuresOfTheRefreshKeepTheSession) {
  sign_in();
  identity_->fail_next_token_request(503, "busy");
  EXPECT_EQ(open_remote_operator(*ctx_, app(), library()).message(),
            "Microsoft identity platform returned 503 Service Unavailable: busy");
  EXPECT_TRUE(fs::exists(account_file_path(app())));
  EXPECT_TRUE(open_remote_operator(*ctx_, app(), library()));
}

// The connected account's token serves every library, whichever account it names.
TEST_F(Operator, ALibraryOfAnotherAccountIsServedWithTheConnectedAccount) {
  const SharePointAccountInfo account = sign_in();
  graph_.put_file("n.md", "shared");
  RemoteLibraryInfo theirs = library();
  theirs.account_id = "someone-else";
  EXPECT_EQ(vorn_remote_read_note(*ctx_, app(), theirs, "n.md").value(), "shared");
  RemoteLibraryInfo mine = library();
  mine.account_id = account.account_id;
  EXPECT_EQ(vorn_remote_read_note(*ctx_, app(), mine, "n.md").value(), "shared");
}

// The cache key is the service, "::" and the configuration entries sorted by name, whatever order
// they were given in. The account id "x" does not appear in it, so libraries that differ only by
// account share an operator.
TEST_F(Operator, CacheKeysAndBuilds) {
  EXPECT_EQ(
      operator_cache_key(RemoteLibraryInfo{"x", "sharepoint", {{"folder_url", "https://a/b"}}}),
      "sharepoint::folder_url=https://a/b");
  EXPECT_EQ(operator_cache_key(RemoteLibraryInfo{"x", "sharepoint", {}}), "sharepoint::");
  EXPECT_EQ(operator_cache_key(RemoteLibraryInfo{"", "s", {{"root", "r"}, {"folder_url", "u"}}}),
            "s::folder_url=u&root=r");
  // A folder URL cannot pose as a second entry.
  EXPECT_NE(operator_cache_key(RemoteLibraryInfo{"", "s", {{"folder_url", "u&root=r"}}}),
            operator_cache_key(RemoteLibraryInfo{"", "s", {{"folder_url", "u"}, {"root", "r"}}}));

  sign_in();
  graph_.put_folder("sub");
  graph_.put_file("sub/n.md", "in sub");
  graph_.put_file("n.md", "at root");
  RemoteLibraryInfo rooted = library();
  rooted.config["root"] = "sub";
  // Joined without escaping, this key would read folder_url=U&root=sub, the same as that of
  // `rooted`. `rooted` is read first so that its operator is already cached: a clash would make
  // the forged library return "in sub" instead of failing.
  RemoteLibraryInfo forged = library();
  forged.config["folder_url"] = graph_.folder_url() + "&root=sub";
  EXPECT_EQ(vorn_remote_read_note(*ctx_, app(), rooted, "n.md").value(), "in sub");
  EXPECT_EQ(vorn_remote_read_note(*ctx_, app(), library(), "n.md").value(), "at root");
  EXPECT_FALSE(vorn_remote_read_note(*ctx_, app(), forged, "n.md"));
  // The forged library counts as well: its operator could be built and was cached, only the read
  // failed.
  EXPECT_EQ(ctx_->operators.size(), 3u);

  RemoteLibraryInfo no_url = library();
  no_url.config.clear();
  const std::string failure = open_remote_operator(*ctx_, app(), no_url).message();
  EXPECT_NE(failure.find("folder_url must be set"), std::string::npos) << failure;
  // An operator that cannot be built leaves no entry behind.
  EXPECT_EQ(ctx_->operators.size(), 3u);
}

}  // namespace
}  // namespace vorn::remote
