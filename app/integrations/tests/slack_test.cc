// Slack against a loopback fake of the Web API: the token, the process-wide call gate on an
// injected clock, retries and their texts, cursor paging and the history with its threads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "app/integrations/tests/test_env.h"
#include "core/json.h"

namespace vorn::integrations::testing {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;

const std::string kMask = std::string(kSecretMask);

class SlackTest : public IntegrationTest {
 protected:
  void SetUp() override {
    IntegrationTest::SetUp();
    set_token(" xoxb-test-token-1\n");
  }
  void set_token(const std::string& token) {
    ASSERT_TRUE(vorn_set_slack_settings(app_dir(), SlackSettings{token}, env()).ok());
  }
  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const auto& r : slack.requests()) out.push_back(r.path);
    return out;
  }
};

std::string ids(const Result<std::vector<Json>>& r) {
  if (!r.ok()) return "error: " + r.message();
  std::string out;
  for (const Json& item : *r) {
    if (!out.empty()) out += ',';
    out += item.is_object() && item.contains("ts") ? item["ts"].get<std::string>()
                                                   : item.value("id", std::string("?"));
  }
  return out;
}

// ---- Token ----

TEST_F(SlackTest, TheTokenIsStoredAsEnteredShownMaskedAndUsedTrimmed) {
  EXPECT_EQ(read_slack_settings(app_dir(), env())->token, " xoxb-test-token-1\n");
  EXPECT_EQ(vorn_get_slack_settings(app_dir(), env())->token, kMask + "n-1\n");
  EXPECT_EQ(require_slack_token(app_dir(), env()).value(), "xoxb-test-token-1");

  // Saving the masked text back keeps the token, and other services' entries stay.
  ASSERT_TRUE(
      vorn_set_service_credential(app_dir(), "airtable", Json{{"token", "pat"}}, settings_env)
          .ok());
  ASSERT_TRUE(
      vorn_set_slack_settings(app_dir(), *vorn_get_slack_settings(app_dir(), env()), env()).ok());
  EXPECT_EQ(read_slack_settings(app_dir(), env())->token, " xoxb-test-token-1\n");
  EXPECT_EQ(vorn_get_service_credential(app_dir(), "airtable", settings_env).value(),
            Json({{"token", "pat"}}));
}

TEST_F(SlackTest, NoUsableTokenFailsBeforeAnyRequest) {
  const std::string no_token = "No Slack bot token configured. Add one in Settings > Slack.";
  for (const std::string token : {"", " \t ", "\xC2\xA0"}) {
    set_token(token);
    EXPECT_EQ(vorn_slack_list_users(app_dir(), env()).message(), no_token);
  }
  ASSERT_TRUE(vorn_set_service_credential(app_dir(), "slack", Json::object(), settings_env).ok());
  EXPECT_EQ(vorn_slack_list_channels(app_dir(), env()).message(), no_token);

  // A stored value of the wrong shape fails with the reader's text, which never quotes it.
  ASSERT_TRUE(
      vorn_set_service_credential(app_dir(), "slack", Json("xoxb-plain-secret"), settings_env)
          .ok());
  EXPECT_EQ(vorn_get_slack_settings(app_dir(), env()).message(),
            "invalid type: string, expected struct SlackSettings");
  EXPECT_EQ(vorn_slack_list_users(app_dir(), env()).message(),
            "invalid type: string, expected struct SlackSettings");
  ASSERT_TRUE(
      vorn_set_service_credential(app_dir(), "slack", Json::array({"a", "b"}), settings_env).ok());
  EXPECT_EQ(vorn_get_slack_settings(app_dir(), env()).message(),
            "invalid length 2, expected fewer elements in array");
  EXPECT_EQ(slack.request_count(), 0u);
}

// ---- The gate ----

TEST_F(SlackTest, TheGateSpacesPassesOneSecondApart) {
  pass_slack_call_gate(clock);
  EXPECT_TRUE(clock.sleeps().empty());
  clock.advance(milliseconds(300));
  pass_slack_call_gate(clock);
  EXPECT_THAT(clock.sleeps(), ElementsAre(milliseconds(700)));
  clock.advance(milliseconds(5000));
  pass_slack_call_gate(clock);
  EXPECT_EQ(clock.sleeps().size(), 1u);
}

TEST_F(SlackTest, TwoCommandsStartedTogetherSendTheirRequestsOneSecondApart) {
  ManualClock manual(false);
  IntegrationEnv e = env();
  e.clock = &manual;
  std::mutex mutex;
  std::vector<milliseconds> arrivals;
  slack.on_request([&](const RecordedRequest&) {
    std::lock_guard lock(mutex);
    arrivals.push_back(std::chrono::duration_cast<milliseconds>(manual.now().time_since_epoch()));
  });
  slack.script("/api/users.list", {FakeReply::json(R"({"ok":true,"members":[{"id":"U1"}]})")});
  slack.script("/api/conversations.list",
               {FakeReply::json(R"({"ok":true,"channels":[{"id":"C1"}]})")});

  Result<std::vector<Json>> users = std::vector<Json>{}, channels = std::vector<Json>{};
  std::thread a([&] { users = vorn_slack_list_users(app_dir(), e); });
  std::thread b([&] { channels = vorn_slack_list_channels(app_dir(), e); });
  // One passes at once; the other waits at the gate for the rest of the second. The fake counts a
  // request before it calls the hook, so wait for the hook's record before moving the clock.
  auto arrived = [&] {
    std::lock_guard lock(mutex);
    return arrivals.size();
  };
  ASSERT_TRUE(manual.wait_for_sleepers(1));
  for (int i = 0; i < 2000 && arrived() < 1; ++i) std::this_thread::sleep_for(milliseconds(5));
  EXPECT_EQ(arrived(), 1u);
  EXPECT_EQ(slack.request_count(), 1u);
  manual.advance(milliseconds(1000));
  a.join();
  b.join();
  EXPECT_EQ(ids(users), "U1");
  EXPECT_EQ(ids(channels), "C1");
  EXPECT_THAT(arrivals, ElementsAre(milliseconds(0), milliseconds(1000)));
  EXPECT_THAT(manual.sleeps(), ElementsAre(milliseconds(1000)));
}

// ---- Retries and failure texts ----

TEST_F(SlackTest, FiveServerErrorsEndWithTheAttemptsText) {
  slack.script("/api/users.list", {FakeReply::text("busy", 503)});
  auto r = vorn_slack_list_users(app_dir(), env());
  EXPECT_EQ(r.message(),
            "Slack request to users.list failed after 5 attempts (HTTP 503 Service Unavailable)");
  EXPECT_EQ(slack.request_count(), 5u);
  // Waits of about 1, 2, 4, 8 and 16 seconds, the fifth included; the gate never had to wait.
  const auto sleeps = clock.sleeps();
  ASSERT_EQ(sleeps.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_GE(sleeps[i], milliseconds(1000 << i));
    EXPECT_LE(sleeps[i], milliseconds((1000 << i) + 249));
  }
}

TEST_F(SlackTest, RetryAfterAndRateLimitReplies) {
  slack.script(
      "/api/users.list",
      {FakeReply::text("", 429).with_header("Retry-After", "+3"),
       FakeReply::json(R"({"ok":false,"error":"ratelimited"})").with_header("Retry-After", "2"),
       FakeReply::text("", 500).with_header("Retry-After", "2.5"),
       FakeReply::json(R"({"ok":true,"members":[]})")});
  ASSERT_TRUE(vorn_slack_list_users(app_dir(), env()).ok());
  const auto sleeps = clock.sleeps();
  ASSERT_EQ(sleeps.size(), 3u);
  EXPECT_EQ(sleeps[0], milliseconds(3000));
  EXPECT_EQ(sleeps[1], milliseconds(2000));
  EXPECT_GE(sleeps[2], milliseconds(4000));  // a fraction counts as absent: the back-off
  EXPECT_LE(sleeps[2], milliseconds(4249));

  slack.reset();
  slack.script("/api/users.list", {FakeReply::json(R"({"ok":false,"error":"ratelimited"})")});
  EXPECT_EQ(vorn_slack_list_users(app_dir(), env()).message(),
            "Slack request to users.list failed after 5 attempts (ratelimited)");
}

TEST_F(SlackTest, ErrorRepliesEndTheCallAtOnce) {
  std::string long_body;
  for (int i = 0; i < 600; ++i) long_body += i < 499 ? "x" : "\xC3\xA9";
  struct Case {
    FakeReply reply;
    std::string error;
  };
  const Case cases[] = {
      {FakeReply::json(R"({"ok":false,"error":"invalid_auth"})"),
       "Slack rejected the bot token. Check it in Settings > Slack."},
      {FakeReply::json(R"({"ok":false,"error":"token_revoked"})"),
       "Slack rejected the bot token. Check it in Settings > Slack."},
      {FakeReply::json(R"({"ok":false,"error":"missing_scope","needed":"users:read"})"),
       "Slack denied this request for a missing scope: users:read"},
      {FakeReply::json(R"({"ok":false,"error":"missing_scope"})"),
       "Slack denied this request for a missing scope: unknown"},
      {FakeReply::json(R"({"ok":false})"),
       "Slack returned an error from users.list: unknown_error"},
      {FakeReply::json(R"({"ok":"true","error":""})"), "Slack returned an error from users.list: "},
      {FakeReply::json(R"({"ok":false,"error":"channel_not_found"})"),
       "Slack couldn't find channel (no channel id sent) for users.list. Either that id is wrong "
       "(the channel may have been deleted or converted since this was set up), or \xE2\x80\x94 "
       "for a private channel specifically \xE2\x80\x94 Slack returns this same error instead of "
       "\"not in channel\" when the bot isn't a member, to avoid revealing the channel exists at "
       "all. Open this list's \"Edit sync config\" and pick the channel again, or re-invite the "
       "bot directly inside it."},
      {FakeReply::text(long_body, 404), "Slack request to users.list failed (404 Not Found): " +
                                            long_body.substr(0, 499) + "\xC3\xA9"},
      {FakeReply::text("<html>", 200),
       "Slack sent a response we could not read: expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    slack.reset();
    slack.script("/api/users.list", {c.reply});
    EXPECT_EQ(vorn_slack_list_users(app_dir(), env()).message(), c.error);
    EXPECT_EQ(slack.request_count(), 1u) << c.error;
  }
}

TEST_F(SlackTest, ChannelNotFoundNamesTheChannelSent) {
  slack.script("/api/conversations.history",
               {FakeReply::json(R"({"ok":false,"error":"channel_not_found"})")});
  auto r = vorn_slack_get_history(app_dir(), "C0DEAD", "", std::nullopt, false, {}, env());
  EXPECT_THAT(r.message(), ::testing::StartsWith(
                               "Slack couldn't find channel C0DEAD for conversations.history. "));
}

// ---- Paging ----

TEST_F(SlackTest, PagesFollowTheCursorWithTheParametersFirst) {
  slack.script(
      "/api/conversations.list",
      {FakeReply::json(
           R"({"ok":true,"channels":[{"id":"C1"}],"response_metadata":{"next_cursor":"dGVhbTpD+/="}})"),
       FakeReply::json(R"({"ok":true,"response_metadata":{"next_cursor":"p3"}})"),
       FakeReply::json(
           R"({"ok":true,"channels":[{"id":"C2","b":1,"a":2}],"response_metadata":{"next_cursor":""}})")});
  auto r = vorn_slack_list_channels(app_dir(), env());
  EXPECT_EQ(ids(r), "C1,C2");
  EXPECT_EQ(to_compact(r->back()), R"({"a":2,"b":1,"id":"C2"})");
  const auto sent = slack.requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].target,
            "/api/conversations.list?types=public_channel%2Cprivate_channel%2Cmpim%2Cim&limit=200");
  EXPECT_EQ(
      sent[1].query(),
      "types=public_channel%2Cprivate_channel%2Cmpim%2Cim&limit=200&cursor=dGVhbTpD%2B%2F%3D");
  EXPECT_EQ(sent[2].param("cursor"), std::optional<std::string>("p3"));
  EXPECT_EQ(sent[0].header("Authorization"),
            std::optional<std::string>("Bearer xoxb-test-token-1"));
}

// ---- History ----

// A conversation: history messages, and the replies of each thread by its ts.
void serve_conversation(FakeService& slack, const std::string& history,
                        const std::map<std::string, std::string>& replies) {
  slack.script("/api/conversations.history", {FakeReply::json(history)});
  slack.script("/api/conversations.members",
               {FakeReply::json(R"({"ok":true,"members":["U1","U2",7]})")});
  slack.handle("/api/conversations.replies", [replies](const RecordedRequest& r) {
    auto it = replies.find(r.param("ts").value_or(""));
    if (it == replies.end()) return FakeReply::json(R"({"ok":false,"error":"thread_not_found"})");
    return FakeReply::json(it->second);
  });
}

// One conversation for the history cases: the ts order of its messages is the text order, so
// "9.5" comes after "10.0".
const char* kHistory = R"({"ok":true,"messages":[
  {"ts":"9.5","user":"U1","text":"hi <@U1>"},
  {"ts":"10.0","user":"U2","text":"at cursor"},
  {"user":"U1","text":"no ts"},
  {"ts":"10.1","user":"U7","text":"<@U12> only","reply_count":2,"latest_reply":"10.3"},
  {"ts":"10.2","user":"U7","text":"<@U1|ana>","reply_count":0,"latest_reply":"10.4"},
  {"ts":"10.4","reply_count":2.0,"latest_reply":"10.5"},
  {"ts":"10.6","reply_count":1},
  {"ts":"08.0","user":"U2","reply_count":3,"latest_reply":"10.0"}]})";
const std::map<std::string, std::string> kThreads = {
    {"10.1",
     R"({"ok":true,"messages":[{"ts":"10.1","user":"U7"},{"ts":"10.3","user":"U1","text":"<@U2>"},{"user":"U9"}]})"},
    {"08.0", R"({"ok":true,"messages":[{"ts":"08.0"},{"ts":"09.0","user":"U2"}]})"}};

TEST_F(SlackTest, HistoryCollectsMessagesThenNewThreadRepliesAndFilters) {
  struct Case {
    std::optional<std::string> cursor;
    SlackHistoryFilter filter;
    std::string kept;
    std::vector<std::string> threads;  // ts of the threads fetched, in order
  };
  const Case cases[] = {
      // Without a cursor every message with a text ts counts; both threads with replies.
      {std::nullopt, {}, "9.5,10.0,10.1,10.2,10.4,10.6,08.0,10.3,?,09.0", {"10.1", "08.0"}},
      // With one: at or before it is left out; a thread whose latest reply is not after it too.
      {"10.0", {}, "9.5,10.1,10.2,10.4,10.6,10.3,?", {"10.1"}},
      {"", {}, "9.5,10.0,10.1,10.2,10.4,10.6,08.0,10.3,?,09.0", {"10.1", "08.0"}},
      {"10.0", {{"U7"}, {}}, "10.1,10.2", {"10.1"}},
      {"10.0", {{}, {"U1"}}, "9.5,10.2", {"10.1"}},
      {std::nullopt, {{"U1", "U2"}, {"U2"}}, "10.3", {"10.1", "08.0"}},
  };
  for (const auto& c : cases) {
    slack.reset();
    serve_conversation(slack, kHistory, kThreads);
    auto r = vorn_slack_get_history(app_dir(), "C1", "8.0", c.cursor, false, c.filter, env());
    EXPECT_EQ(ids(r), c.kept) << c.cursor.value_or("(none)");
    const auto sent = slack.requests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].query(), "channel=C1&oldest=8.0&inclusive=false&limit=200");
    std::vector<std::string> threads;
    for (std::size_t i = 1; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].path, "/api/conversations.replies");
      EXPECT_EQ(sent[i].param("oldest"), std::optional<std::string>(c.cursor.value_or("8.0")));
      EXPECT_EQ(sent[i].param("inclusive"), std::optional<std::string>("false"));
      threads.push_back(sent[i].param("ts").value_or(""));
    }
    EXPECT_EQ(threads, c.threads) << c.cursor.value_or("(none)");
  }
}

TEST_F(SlackTest, DirectMessagesAskForTheMembersFirst) {
  serve_conversation(
      slack, R"({"ok":true,"messages":[{"ts":"1.0","user":"U1","text":"no mention"}]})", {});
  auto none = vorn_slack_get_history(app_dir(), "D1", "", std::nullopt, true, {{}, {"U9"}}, env());
  EXPECT_EQ(ids(none), "");
  EXPECT_THAT(methods(), ElementsAre("/api/conversations.members"));

  slack.reset();
  serve_conversation(
      slack, R"({"ok":true,"messages":[{"ts":"1.0","user":"U1","text":"no mention"}]})", {});
  // A member among the recipients: the history comes, with no mention test.
  auto member =
      vorn_slack_get_history(app_dir(), "D1", "", std::nullopt, true, {{}, {"U2"}}, env());
  EXPECT_EQ(ids(member), "1.0");
  EXPECT_THAT(methods(), ElementsAre("/api/conversations.members", "/api/conversations.history"));
  EXPECT_EQ(slack.requests()[1].query(), "channel=D1&oldest=&inclusive=false&limit=200");

  slack.reset();
  serve_conversation(slack, R"({"ok":true,"messages":[]})", {});
  EXPECT_EQ(ids(vorn_slack_get_history(app_dir(), "D1", "", std::nullopt, true, {}, env())), "");
  EXPECT_THAT(methods(), ElementsAre("/api/conversations.history"));
}

TEST_F(SlackTest, AFailedThreadFailsTheWholeHistory) {
  serve_conversation(
      slack,
      R"({"ok":true,"messages":[{"ts":"1","reply_count":1,"latest_reply":"2"},{"ts":"3","reply_count":1,"latest_reply":"4"},{"ts":"5","reply_count":1,"latest_reply":"6"}]})",
      {{"1", R"({"ok":true,"messages":[]})"}, {"3", R"({"ok":true,"messages":[]})"}});
  auto r = vorn_slack_get_history(app_dir(), "C1", "0", std::nullopt, false, {}, env());
  EXPECT_EQ(r.message(), "Slack returned an error from conversations.replies: thread_not_found");
}

TEST(SlackFilter, MentionsNeedTheWholeId) {
  EXPECT_TRUE(mentions_any_user("hi <@U1>", {"U1"}));
  EXPECT_TRUE(mentions_any_user("hi <@U1|ana>", {"U2", "U1"}));
  EXPECT_FALSE(mentions_any_user("hi <@U12>", {"U1"}));
  EXPECT_FALSE(mentions_any_user("hi <@u1>", {"U1"}));
  EXPECT_FALSE(mentions_any_user("", {"U1"}));
}

}  // namespace
}  // namespace vorn::integrations::testing
