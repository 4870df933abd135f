// The integrations against hostile and broken services: bodies that never end, answers far too
// large, huge error pages, endless paging and waits that a service asks for without bound.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "app/integrations/tests/test_env.h"
#include "core/json.h"

namespace vorn::integrations::testing {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// More than a service's reply may hold, as one JSON answer of the chat service.
FakeReply oversized_completion() {
  return FakeReply::repeated(R"({"choices":[{"message":{"content":")", std::string(1 << 20, 'a'),
                             17, R"("}}]})");
}

class HostileTest : public IntegrationTest {
 protected:
  void SetUp() override {
    IntegrationTest::SetUp();
    ChatSettings s;
    s.apiKey = "sk-hostile-key-123";
    ASSERT_TRUE(vorn_set_chat_settings(app_dir(), s, env()).ok());
    ASSERT_TRUE(vorn_set_slack_settings(app_dir(), SlackSettings{"xoxb-token"}, env()).ok());
    ASSERT_TRUE(vorn_set_airtable_settings(app_dir(), AirtableSettings{"pat-token"}, env()).ok());
  }
};

TEST_F(HostileTest, RepliesPastTheLimitFailWhileTheyAreRead) {
  struct Case {
    std::string name;
    FakeReply reply;
  };
  const Case cases[] = {
      {"endless", FakeReply::endless(false)},
      {"endless chunked", FakeReply::endless(true)},
      {"a 17 MiB answer", oversized_completion()},
      {"a 17 MiB length announced", FakeReply::json(std::string((17 << 20) + 1, ' '))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    chat.reset();
    slack.reset();
    airtable.reset();
    chat.script("/v1/chat/completions", {c.reply});
    slack.script("/api/users.list", {c.reply});
    airtable.script("/v0/meta/bases", {c.reply});

    auto edit = vorn_chat_completion(app_dir(), ChatEditRequest{}, env());
    EXPECT_THAT(edit.message(), StartsWith("Failed to parse OpenAI response: the response is too "
                                           "large: POST http://127.0.0.1:"));
    EXPECT_THAT(edit.message(), HasSubstr("/v1/chat/completions: more than 16 MiB"));
    EXPECT_THAT(vorn_slack_list_users(app_dir(), env()).message(),
                StartsWith("Slack sent a response we could not read: the response is too large"));
    EXPECT_THAT(
        vorn_airtable_list_bases(app_dir(), env()).message(),
        StartsWith("Airtable sent a response we could not read: the response is too large"));
    // Not retried: the answer arrived, it was only too large.
    EXPECT_EQ(slack.request_count(), 1u);
  }
}

TEST_F(HostileTest, FeedbackRepliesPastTheLimitFail) {
  chat.script("/feedback/config/", {FakeReply::endless(true)});
  EXPECT_THAT(vorn_feedback_config(chat.base() + "/feedback", "https://x/form", env()).message(),
              StartsWith("The feedback service sent an unreadable form: the response is too "
                         "large"));
}

// An error page shows as its first 500 characters, whatever its size or form.
TEST_F(HostileTest, ErrorBodiesAppearAsTheirFirstFiveHundredCharacters) {
  const std::string no_spaces(200'000, 'e');
  std::string html = "<html><body>";
  while (html.size() < 10'000) html += "<p>Gateway error \xC3\xA9 detail</p>";
  struct Case {
    std::string name;
    FakeReply reply;
    std::string shown;
  };
  std::string shown_html;
  {
    std::size_t chars = 0, i = 0;
    for (; i < html.size() && chars < 500; ++i)
      if ((static_cast<unsigned char>(html[i]) & 0xC0) != 0x80) ++chars;
    while (i < html.size() && (static_cast<unsigned char>(html[i]) & 0xC0) == 0x80) ++i;
    shown_html = html.substr(0, i);
  }
  const Case cases[] = {
      {"200 KB without spaces", FakeReply::text(no_spaces, 502), no_spaces.substr(0, 500)},
      {"an HTML page", FakeReply::text(html, 502), shown_html},
      {"an endless error", FakeReply::endless(true, 502), std::string(500, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    chat.reset();
    chat.script("/v1/chat/completions", {c.reply});
    EXPECT_EQ(vorn_chat_completion(app_dir(), ChatEditRequest{}, env()).message(),
              "OpenAI returned 502 Bad Gateway: " + c.shown);
    chat.script("/feedback/config/", {c.reply});
    const std::string feedback =
        vorn_feedback_config(chat.base() + "/feedback", "https://x/form", env()).message();
    EXPECT_LE(feedback.size(), 500u * 4);
  }
  // A feedback error message of the service's own is cut the same way.
  chat.reset();
  chat.script("/feedback/config/",
              {FakeReply::json(R"({"message":")" + std::string(30'000, 'm') + R"("})", 400)});
  EXPECT_EQ(vorn_feedback_config(chat.base() + "/feedback", "https://x/form", env()).message(),
            std::string(500, 'm'));
}

// The key is masked before the body is cut: no piece of it stays at the cut.
TEST_F(HostileTest, TheKeyIsMaskedBeforeTheErrorIsCut) {
  const std::string body = std::string(490, '.') + "sk-hostile-key-123" + std::string(100, '.');
  chat.script("/v1/chat/completions", {FakeReply::text(body, 401)});
  const std::string text = vorn_chat_completion(app_dir(), ChatEditRequest{}, env()).message();
  EXPECT_EQ(text.find("sk-host"), std::string::npos) << text;
}

TEST_F(HostileTest, EndlessPagingStops) {
  // A new cursor on every page: stopped after 10,000 pages.
  std::mutex mutex;
  int served = 0;
  slack.handle("/api/users.list", [&](const RecordedRequest&) {
    std::lock_guard lock(mutex);
    ++served;
    return FakeReply::json(fmt::format(
        R"({{"ok":true,"members":[],"response_metadata":{{"next_cursor":"c{}"}}}})", served));
  });
  EXPECT_EQ(vorn_slack_list_users(app_dir(), env()).message(),
            "Slack kept sending more pages of users.list: stopped after 10000 pages");
  EXPECT_EQ(slack.request_count(), 10'000u);

  airtable.handle("/v0/meta/bases", [&](const RecordedRequest&) {
    std::lock_guard lock(mutex);
    ++served;
    return FakeReply::json(fmt::format(R"({{"bases":[],"offset":"o{}"}})", served));
  });
  EXPECT_EQ(vorn_airtable_list_bases(app_dir(), env()).message(),
            "Airtable kept sending more pages: stopped after 10000 pages");
  EXPECT_EQ(airtable.request_count(), 10'000u);
}

TEST_F(HostileTest, APageTokenThatComesAgainStopsTheListing) {
  slack.script("/api/conversations.list", {FakeReply::json(R"({"ok":true,"channels":[{"id":"C1"}],
                                    "response_metadata":{"next_cursor":"a"}})"),
                                           FakeReply::json(R"({"ok":true,"channels":[{"id":"C2"}],
                                    "response_metadata":{"next_cursor":"b"}})"),
                                           FakeReply::json(R"({"ok":true,"channels":[{"id":"C3"}],
                                    "response_metadata":{"next_cursor":"a"}})")});
  EXPECT_EQ(vorn_slack_list_channels(app_dir(), env()).message(),
            "Slack sent a page of conversations.list that it had sent before: stopped so as not "
            "to go round in circles");
  EXPECT_EQ(slack.request_count(), 3u);

  airtable.script("/v0/meta/bases",
                  {FakeReply::json(R"({"bases":[{"id":"app1"}],"offset":"o1"})")});
  EXPECT_EQ(vorn_airtable_list_bases(app_dir(), env()).message(),
            "Airtable sent a page that it had sent before: stopped so as not to go round in "
            "circles");
  EXPECT_EQ(airtable.request_count(), 2u);
}

TEST_F(HostileTest, RetryAfterWaitsAreCappedAtAMinute) {
  slack.script("/api/users.list", {FakeReply::text("", 429).with_header("Retry-After", "999999999"),
                                   FakeReply::json(R"({"ok":true,"members":[{"id":"U1"}]})")});
  airtable.script("/v0/meta/bases",
                  {FakeReply::text("", 429).with_header("Retry-After", "18446744073709551615"),
                   FakeReply::json(R"({"bases":[]})")});
  ASSERT_TRUE(vorn_slack_list_users(app_dir(), env()).ok());
  EXPECT_THAT(clock.sleeps(), ElementsAre(milliseconds(60'000)));
  ASSERT_TRUE(vorn_airtable_list_bases(app_dir(), env()).ok());
  // Airtable paces each attempt by 220 ms.
  EXPECT_THAT(clock.sleeps(), ElementsAre(milliseconds(60'000), milliseconds(220),
                                          milliseconds(60'000), milliseconds(220)));
}

// A call that waits out a rate limit holds no turn at the gate: other calls go on meanwhile.
TEST_F(HostileTest, AWaitForARateLimitHoldsUpNoOtherSlackCall) {
  ManualClock manual(false);
  IntegrationEnv e = env();
  e.clock = &manual;
  slack.script("/api/users.list", {FakeReply::text("", 429).with_header("Retry-After", "999999999"),
                                   FakeReply::json(R"({"ok":true,"members":[{"id":"U1"}]})")});
  slack.script("/api/conversations.list",
               {FakeReply::json(R"({"ok":true,"channels":[{"id":"C1"}]})")});
  Result<std::vector<Json>> users = std::vector<Json>{};
  std::thread waiting([&] { users = vorn_slack_list_users(app_dir(), e); });
  ASSERT_TRUE(manual.wait_for_sleepers(1));  // the users call sleeps out its Retry-After
  Result<std::vector<Json>> channels = std::vector<Json>{};
  std::thread other([&] { channels = vorn_slack_list_channels(app_dir(), e); });
  ASSERT_TRUE(manual.wait_for_sleepers(2));  // the channels call waits its second at the gate
  manual.advance(milliseconds(1000));
  other.join();
  ASSERT_TRUE(channels.ok()) << channels.message();
  EXPECT_EQ(slack.request_count(), 2u);
  manual.advance(milliseconds(60'000));
  waiting.join();
  ASSERT_TRUE(users.ok()) << users.message();
  EXPECT_THAT(manual.sleeps(), ElementsAre(milliseconds(60'000), milliseconds(1000)));
}

}  // namespace
}  // namespace vorn::integrations::testing
