// The integration commands through the real command table (vorn-invoke), against loopback fakes
// of the services, with the session's Secret Service keeping the chat key. Run by
// contract_test.sh inside a private session bus with gnome-keyring; without it every test skips.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/integrations/tests/test_env.h"
#include "core/json.h"

namespace vorn::integrations::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class ContractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* mode = std::getenv("VORN_SECRET_SERVICE_MODE");
    if (mode == nullptr || std::string(mode) != "live")
      GTEST_SKIP() << "runs under contract_test.sh (a private Secret Service)";
    for (const char* d : {"home", "data", "config", "tmp", "lib", "stand-in"})
      fs::create_directories(root.path() / d);
    write_text(root.path() / "stand-in" / "xdg-open",
               "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$XDG_OPEN_LOG\"\n");
    fs::permissions(root.path() / "stand-in" / "xdg-open", fs::perms::owner_all);
  }

  std::string app() const { return (root.path() / "app").string(); }

  // Runs one conversation: each line a command, each answer a line.
  std::vector<std::string> invoke(const std::vector<Json>& calls) {
    std::string input;
    for (const Json& call : calls) input += to_compact(call) + "\n";
    const char* path = std::getenv("PATH");
    test_support::ChildEnv env{
        {{"HOME", (root.path() / "home").string()},
         {"XDG_DATA_HOME", (root.path() / "data").string()},
         {"XDG_CONFIG_HOME", (root.path() / "config").string()},
         {"TMPDIR", (root.path() / "tmp").string()},
         {"PATH", (root.path() / "stand-in").string() + ":" + (path ? path : "/usr/bin:/bin")},
         {"XDG_OPEN_LOG", (root.path() / "xdg-open.log").string()},
         {"VORN_CHAT_API_BASE", chat.base()},
         {"VORN_SLACK_API_BASE", slack.base()},
         {"VORN_AIRTABLE_API_BASE", airtable.base()}},
        {}};
    auto r = test_support::run_program(root.path(), VORN_INVOKE_PATH, "", input, env);
    EXPECT_EQ(r.status, 0) << r.err;
    all_output += r.out;
    return test_support::lines_of(r.out);
  }
  static Json call(std::string cmd, Json args) { return Json{{"cmd", cmd}, {"args", args}}; }

  test_support::TempDir root{"vorn-contract"};
  FakeService chat, slack, airtable, feedback;
  std::string all_output;
};

TEST_F(ContractTest, ChatSettingsAndCommands) {
  chat.script(
      "/v1/chat/completions",
      {FakeReply::json(
          R"({"choices":[{"message":{"content":"<<<SUMMARY>>>\nDone.\n<<<CONTENT>>>\nNew"}}]})")});
  const std::string key = "sk-contract-secret-9876";
  auto out = invoke({
      call("vorn_set_chat_settings",
           {{"appDir", app()}, {"settings", {{"apiKey", key}, {"model", "m"}}}}),
      call("vorn_get_chat_settings", {{"appDir", app()}}),
      call("vorn_set_chat_settings",
           {{"appDir", app()},
            {"settings", {{"apiKey", std::string(kSecretMask) + "9876"}, {"model", "m2"}}}}),
      call("vorn_chat_completion", {{"appDir", app()},
                                    {"prompt", "p"},
                                    {"context", "c"},
                                    {"requireWholeDocument", false},
                                    {"headingTrail", nullptr}}),
      call("vorn_set_chat_settings", {{"appDir", app()}, {"settings", {{"model", 5}}}}),
      call("vorn_extract_rows_from_messages",
           {{"appDir", app()},
            {"domainObject", "task"},
            {"columns", Json::array()},
            {"messages", {{{"sender", "a"}, {"timestamp", 5}, {"text", "t"}}}}}),
  });
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[0], R"({"ok":null})");
  EXPECT_EQ(out[1], R"({"ok":{"provider":"openai","apiKey":")" + std::string(kSecretMask) +
                        R"(9876","model":"m"}})");
  EXPECT_EQ(out[2], R"({"ok":null})");
  EXPECT_EQ(out[3], R"({"ok":{"summary":"Done.","content":"New"}})");
  EXPECT_EQ(
      out[4],
      R"({"err":"invalid args `settings` for command `vorn_set_chat_settings`: invalid type: integer, expected a string"})");
  EXPECT_EQ(
      out[5],
      R"({"err":"invalid args `messages` for command `vorn_extract_rows_from_messages`: invalid type: integer `5`, expected a string"})");
  // The key the masked save kept went out; it is nowhere in a file or an answer.
  EXPECT_EQ(chat.requests().at(0).header("Authorization"),
            std::optional<std::string>("Bearer " + key));
  EXPECT_EQ(read_text(fs::path(app()) / "chat-settings.json"),
            "{\n  \"provider\": \"openai\",\n  \"model\": \"m2\"\n}");
  EXPECT_THAT(all_output, Not(HasSubstr(key)));
}

TEST_F(ContractTest, SlackAirtableAndFeedbackCommands) {
  slack.script("/api/users.list", {FakeReply::json(R"({"ok":true,"members":[{"id":"U1"}]})")});
  airtable.script("/v0/app1/tbl1/recGONE", {FakeReply::json("{}", 404)});
  airtable.script("/v0/app1/tbl1", {FakeReply::json(R"({"records":[{"id":"r1"}]})")});
  const std::string token = "xoxb-contract-token-4321";
  auto out = invoke({
      call("vorn_set_slack_settings", {{"appDir", app()}, {"settings", {{"token", token}}}}),
      call("vorn_get_slack_settings", {{"appDir", app()}}),
      call("vorn_slack_list_users", {{"appDir", app()}}),
      call("vorn_slack_get_history",
           {{"appDir", app()}, {"channelId", "C1"}, {"oldest", ""}, {"filter", Json::object()}}),
      call("vorn_set_airtable_settings", {{"appDir", app()}, {"settings", {"patTOKEN-0001"}}}),
      call("vorn_airtable_get_record",
           {{"appDir", app()}, {"baseId", "app1"}, {"tableId", "tbl1"}, {"recordId", "recGONE"}}),
      call("vorn_airtable_get_records_scoped", {{"appDir", app()},
                                                {"baseId", "app1"},
                                                {"tableId", "tbl1"},
                                                {"view", nullptr},
                                                {"filterByFormula", nullptr}}),
      call("vorn_airtable_create_record",
           {{"appDir", app()}, {"baseId", "app1"}, {"tableId", "tbl1"}, {"fields", nullptr}}),
      call("vorn_set_slack_settings", {{"appDir", app()}, {"settings", "xoxb-as-plain-text"}}),
      call("vorn_feedback_submit", {{"submission", {{"bridgeUrl", feedback.base()}}}}),
  });
  ASSERT_EQ(out.size(), 10u);
  EXPECT_EQ(out[0], R"({"ok":null})");
  EXPECT_EQ(out[1], R"({"ok":{"token":")" + std::string(kSecretMask) + R"(4321"}})");
  EXPECT_EQ(out[2], R"({"ok":[{"id":"U1"}]})");
  EXPECT_EQ(
      out[3],
      R"({"err":"invalid args `isDm` for command `vorn_slack_get_history`: command vorn_slack_get_history missing required key isDm"})");
  EXPECT_EQ(out[4], R"({"ok":null})");
  EXPECT_EQ(out[5], R"({"ok":null})");
  EXPECT_EQ(out[6], R"({"ok":[{"id":"r1"}]})");
  EXPECT_EQ(out[7], R"({"ok":{"id":"r1"}})");
  EXPECT_EQ(
      out[8],
      R"({"err":"invalid args `settings` for command `vorn_set_slack_settings`: invalid type: string, expected struct SlackSettings"})");
  EXPECT_EQ(
      out[9],
      R"({"err":"invalid args `submission` for command `vorn_feedback_submit`: missing field `configUrl`"})");
  EXPECT_EQ(airtable.requests().at(1).target, "/v0/app1/tbl1?pageSize=100");
  EXPECT_EQ(airtable.requests().at(2).body, R"({"records":[{"fields":null}],"typecast":true})");
  EXPECT_EQ(feedback.request_count(), 0u);
  EXPECT_THAT(all_output, Not(HasSubstr(token)));
  EXPECT_THAT(all_output, Not(HasSubstr("xoxb-as-plain-text")));
}

TEST_F(ContractTest, ConnectorInstallOpensTheClientThroughXdgOpen) {
  Json library = {{"id", "LIB1"}, {"name", "L"}, {"path", (root.path() / "lib").string()}};
  auto out = invoke({
      call("vorn_set_app_dir", {{"path", app()}}),
      call("vorn_write_libraries", {{"appDir", app()}, {"libraries", {library}}}),
      call("vorn_claude_desktop_install", {{"libraryId", " LIB1 "}}),
      call("vorn_claude_desktop_status", Json::object()),
  });
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], R"({"ok":null})");
  EXPECT_EQ(out[1], R"({"ok":null})");
  const Json installed = parse_json(out[2]).value();
  ASSERT_TRUE(installed.contains("ok")) << out[2];
  EXPECT_TRUE(installed["ok"]["bundlePresent"].get<bool>());
  EXPECT_TRUE(installed["ok"]["serverPresent"].get<bool>());
  EXPECT_EQ(installed["ok"]["bundlePath"], app() + "/Claude Desktop/vorn.mcpb");
  const fs::path log = root.path() / "xdg-open.log";
  for (int i = 0; i < 1000 && read_text(log).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(read_text(log), "claude://\n");
}

}  // namespace
}  // namespace vorn::integrations::testing
