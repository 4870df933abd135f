// The chat assistant against a loopback fake of the chat-completions service: settings and their
// bytes, the request, the reply texts, editing, intent classification and row extraction.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/integrations/tests/test_env.h"
#include "core/json.h"

namespace vorn::integrations::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kMask = std::string(kSecretMask);

std::string completion(std::string_view content) {
  std::string text;
  append_json_string(text, content);
  return R"({"id":"c1","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":)" +
         text + R"(},"finish_reason":"stop"}],"usage":{"total_tokens":3}})";
}

class ChatTest : public IntegrationTest {
 protected:
  void set_key(const std::string& key) {
    ChatSettings s;
    s.apiKey = key;
    ASSERT_TRUE(vorn_set_chat_settings(app_dir(), s, env()).ok());
  }
  // The one request the fake got.
  RecordedRequest only_request() {
    auto all = chat.requests();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? RecordedRequest{} : all.front();
  }
};

// ---- Settings ----

TEST_F(ChatTest, SettingsFileHoldsProviderAndModelOnlyAndTheKeyGoesToTheStore) {
  ChatSettings s{"openai", "sk-live-1234567890abcd",
                 "m\xC3\xB6"
                 "del \"4\""};
  ASSERT_TRUE(vorn_set_chat_settings(app_dir(), s, env()).ok());
  EXPECT_EQ(read_text(app_path("chat-settings.json")),
            "{\n  \"provider\": \"openai\",\n  \"model\": \"m\xC3\xB6"
            "del \\\"4\\\"\"\n}");
  EXPECT_EQ(store->get_secret("vorn-chat", app_dir()).value(),
            std::optional<std::string>("sk-live-1234567890abcd"));

  auto page = vorn_get_chat_settings(app_dir(), env());
  ASSERT_TRUE(page.ok()) << page.message();
  EXPECT_EQ(page->apiKey, kMask + "abcd");
  EXPECT_EQ(page->model, s.model);
  EXPECT_EQ(read_chat_settings(app_dir(), env())->apiKey, "sk-live-1234567890abcd");
}

TEST_F(ChatTest, SavingTheMaskedKeyKeepsTheStoredOne) {
  set_key("sk-live-1234567890abcd");
  auto page = vorn_get_chat_settings(app_dir(), env());
  ASSERT_TRUE(page.ok());
  page->model = "gpt-4o";
  ASSERT_TRUE(vorn_set_chat_settings(app_dir(), *page, env()).ok());
  auto stored = read_chat_settings(app_dir(), env());
  EXPECT_EQ(stored->apiKey, "sk-live-1234567890abcd");
  EXPECT_EQ(stored->model, "gpt-4o");

  // A short key shows as the mask alone, and the mask still keeps it.
  set_key("abc");
  EXPECT_EQ(vorn_get_chat_settings(app_dir(), env())->apiKey, kMask);
  ChatSettings masked;
  masked.apiKey = kMask;
  ASSERT_TRUE(vorn_set_chat_settings(app_dir(), masked, env()).ok());
  EXPECT_EQ(read_chat_settings(app_dir(), env())->apiKey, "abc");

  // Any other text replaces it, the empty key included.
  set_key("");
  EXPECT_EQ(read_chat_settings(app_dir(), env())->apiKey, "");
  EXPECT_EQ(vorn_get_chat_settings(app_dir(), env())->apiKey, "");
}

TEST_F(ChatTest, ReadingFallsBackToDefaultsAndToAnOlderFilesKey) {
  auto none = read_chat_settings(app_dir(), env());
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none->provider, "openai");
  EXPECT_EQ(none->apiKey, "");
  EXPECT_EQ(none->model, "gpt-4o-mini");

  write_text(app_path("chat-settings.json"), R"({"model":"m1","extra":1})");
  EXPECT_EQ(read_chat_settings(app_dir(), env())->model, "m1");
  EXPECT_EQ(read_chat_settings(app_dir(), env())->provider, "openai");

  // An older file kept the key itself: used while the store has none, moved there on save.
  write_text(app_path("chat-settings.json"),
             R"({"provider":"openai","apiKey":"sk-file-key-0042"})");
  EXPECT_EQ(read_chat_settings(app_dir(), env())->apiKey, "sk-file-key-0042");
  auto page = vorn_get_chat_settings(app_dir(), env());
  EXPECT_EQ(page->apiKey, kMask + "0042");
  ASSERT_TRUE(vorn_set_chat_settings(app_dir(), *page, env()).ok());
  EXPECT_EQ(store->get_secret("vorn-chat", app_dir()).value(),
            std::optional<std::string>("sk-file-key-0042"));
  EXPECT_THAT(read_text(app_path("chat-settings.json")), Not(HasSubstr("apiKey")));
}

TEST_F(ChatTest, UnreadableSettingsFailWithTheReadersText) {
  struct Case {
    std::string file;
    std::string error;
  };
  const Case cases[] = {
      {R"({"model":null})", "invalid type: null, expected a string at line 1 column 13"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {R"({"model":"a","model":"b"})", "duplicate field `model` at line 1 column 20"},
      // A key of the wrong type is named by its kind, never by its value.
      {R"({"apiKey":12345678})", "invalid type: integer, expected a string at line 1 column 18"},
  };
  for (const auto& c : cases) {
    write_text(app_path("chat-settings.json"), c.file);
    auto r = read_chat_settings(app_dir(), env());
    ASSERT_FALSE(r.ok()) << c.file;
    EXPECT_EQ(r.message(), c.error) << c.file;
  }
}

TEST_F(ChatTest, AnUnreachableCredentialStoreFailsReadAndSave) {
  store->set_reachable(false);
  EXPECT_FALSE(read_chat_settings(app_dir(), env()).ok());
  EXPECT_FALSE(vorn_set_chat_settings(app_dir(), ChatSettings{}, env()).ok());
  EXPECT_FALSE(fs::exists(app_path("chat-settings.json")));
}

// ---- The exchange and editing ----

TEST_F(ChatTest, EditingSendsOneRequestAndSplitsTheReply) {
  set_key(" sk-spaced-key ");
  chat.script(
      "/v1/chat/completions",
      {FakeReply::json(completion("<<<SUMMARY>>>\nFixed the typo.\n<<<CONTENT>>>\nnew text"))});
  ChatEditRequest request;
  request.prompt = "fix it";
  request.context = "old txet";
  auto reply = vorn_chat_completion(app_dir(), request, env());
  ASSERT_TRUE(reply.ok()) << reply.message();
  EXPECT_EQ(reply->summary, "Fixed the typo.");
  EXPECT_EQ(reply->content, std::optional<std::string>("new text"));

  const RecordedRequest sent = only_request();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/v1/chat/completions");
  // Untrimmed: the leading blank travels (the server drops the trailing one, as HTTP says).
  EXPECT_EQ(sent.header("Authorization"), std::optional<std::string>("Bearer  sk-spaced-key"));
  EXPECT_EQ(sent.header("Content-Type"), std::optional<std::string>("application/json"));
  std::string expected = R"({"model":"gpt-4o-mini","messages":[{"role":"system","content":)";
  append_json_string(expected, chat_edit_system_text(false));
  expected += R"(},{"role":"user","content":)";
  append_json_string(expected, "Instruction: fix it\n\nPassage:\nold txet");
  expected += "}]}";
  EXPECT_EQ(sent.body, expected);
}

// The reply is trimmed; the content ends with the line breaks the text sent ended with.
TEST_F(ChatTest, EditingKeepsTheFinalLineBreaksOfTheText) {
  set_key("sk-key");
  struct Case {
    std::string answer;
    std::string context;
    std::optional<std::string> content;
  };
  const Case cases[] = {
      {"<<<CONTENT>>>\n# Trip\n\nGo north.\n", "# Trip\n\nGo south.\n", "# Trip\n\nGo north.\n"},
      {"<<<CONTENT>>>\n# Trip\r\n\r\nGo north.", "# Trip\r\n\r\nGo south.\r\n",
       "# Trip\r\n\r\nGo north.\r\n"},
      {"<<<CONTENT>>>\n```markdown\nGo north.\n```", "Go south.", "Go north."},
      {"<<<CONTENT>>>\nGo north.", "Go south.\n\n", "Go north.\n\n"},
      {"<<<CONTENT>>>", "Go south.\n", ""},
      {"Only an answer.", "Go south.\n", std::nullopt},
  };
  for (const Case& c : cases) {
    chat.reset();
    chat.script("/v1/chat/completions", {FakeReply::json(completion(c.answer))});
    ChatEditRequest request;
    request.context = c.context;
    auto reply = vorn_chat_completion(app_dir(), request, env());
    ASSERT_TRUE(reply.ok()) << reply.message();
    EXPECT_EQ(reply->content, c.content) << c.answer;
  }
}

TEST_F(ChatTest, FailedExchangesGiveTheirTexts) {
  set_key("sk-secret-key-777");
  struct Case {
    FakeReply reply;
    std::string error;
  };
  const Case cases[] = {
      {FakeReply::json(R"({"error":{"message":"Incorrect API key provided: sk-secret-key-777"}})",
                       401),
       "OpenAI returned 401 Unauthorized: {\"error\":{\"message\":\"Incorrect API key provided: " +
           kMask + "-777\"}}"},
      {FakeReply::text("", 503), "OpenAI returned 503 Service Unavailable: "},
      {FakeReply::text("odd", 599), "OpenAI returned 599 <unknown status code>: odd"},
      {FakeReply::json(R"({"choices":[]})"), "OpenAI returned no choices"},
      {FakeReply::json(R"({"id":"x"})"),
       "Failed to parse OpenAI response: missing field `choices` at line 1 column 10"},
      {FakeReply::json(R"({"choices":[{"message":{"content":null}}]})"),
       "Failed to parse OpenAI response: invalid type: null, expected a string at line 1 column "
       "38"},
  };
  for (const auto& c : cases) {
    chat.reset();
    chat.script("/v1/chat/completions", {c.reply});
    auto reply = vorn_chat_completion(app_dir(), ChatEditRequest{}, env());
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.message(), c.error);
    EXPECT_EQ(chat.request_count(), 1u);
  }
}

TEST_F(ChatTest, AnUnreachableServiceFailsTheRequest) {
  set_key("sk-key");
  IntegrationEnv e = env();
  e.bases.chat = std::string("http://127.0.0.1:1");
  auto reply = vorn_chat_completion(app_dir(), ChatEditRequest{}, e);
  ASSERT_FALSE(reply.ok());
  EXPECT_THAT(reply.message(), StartsWith("Request to OpenAI failed: could not connect: POST "
                                          "http://127.0.0.1:1/v1/chat/completions"));
  e.bases.chat = make_error("VORN_CHAT_API_BASE is not a usable address: plain http");
  EXPECT_EQ(vorn_chat_completion(app_dir(), ChatEditRequest{}, e).message(),
            "Could not create HTTP client: VORN_CHAT_API_BASE is not a usable address: plain http");
}

TEST_F(ChatTest, WithoutAKeyNothingIsSent) {
  for (const std::string key : {"", " \t\xE3\x80\x80"}) {
    set_key(key);
    EXPECT_EQ(vorn_chat_completion(app_dir(), ChatEditRequest{}, env()).message(),
              "No API key configured for the Chat plugin. Set one in Settings > Plugins > Chat.");
    EXPECT_EQ(
        vorn_classify_chat_intent(app_dir(), "add Bob", std::nullopt, std::nullopt, env()).value(),
        "list");
    // The key is tested before the messages: an empty batch still fails.
    EXPECT_EQ(vorn_extract_rows_from_messages(app_dir(), "task", {}, {}, env()).message(),
              "No API key configured for the Chat plugin. Set one in Settings > Plugins > Chat "
              "\xE2\x80\x94 it's reused here for Slack sync's message extraction.");
  }
  EXPECT_EQ(chat.request_count(), 0u);
}

TEST(ChatReplyParser, SplitsSummaryAndContent) {
  struct Case {
    std::string reply;
    std::string summary;
    std::optional<std::string> content;
  };
  const Case cases[] = {
      {"", "", std::nullopt},
      {"  Just an answer.\n", "Just an answer.", std::nullopt},
      {"<<<SUMMARY>>>\n It is fine. ", "It is fine.", std::nullopt},
      {"<<<SUMMARY>>>\n<<<CONTENT>>>\nx", "Suggested a revision.", "x"},
      {"<<<SUMMARY>>>\nS\n<<<CONTENT>>>\n\n  indented", "S", "\n  indented"},
      {"S\n<<<CONTENT>>>\r\nwindows", "S", "windows"},
      {"S\n<<<CONTENT>>>\n```markdown\n# Title\nbody\n```", "S", "# Title\nbody\n"},
      {"S\n<<<CONTENT>>>\n```", "S", ""},
      {"S\n<<<CONTENT>>>\n```\nno closing fence", "S", "no closing fence"},
      {"S\n<<<CONTENT>>>", "S", ""},
      {"S <<<SUMMARY>>> stays\n<<<CONTENT>>>\na\n<<<CONTENT>>>\nb", "S <<<SUMMARY>>> stays",
       "a\n<<<CONTENT>>>\nb"},
  };
  for (const auto& c : cases) {
    const ChatReply r = parse_chat_reply(c.reply);
    EXPECT_EQ(r.summary, c.summary) << c.reply;
    EXPECT_EQ(r.content, c.content) << c.reply;
  }
}

TEST(ChatUserMessage, TakesOnlyThePiecesThatHoldSomething) {
  ChatEditRequest whole;
  whole.prompt = "p";
  whole.context = "doc";
  whole.requireWholeDocument = true;
  whole.headingTrail = std::vector<std::string>{"# A"};
  whole.surroundingText = "around";
  EXPECT_EQ(build_chat_user_message(whole), "Instruction: p\n\nDocument:\ndoc");
  EXPECT_THAT(chat_edit_system_text(true),
              StartsWith("You edit or answer questions about the given document."));

  ChatEditRequest passage;
  passage.documentTitle = "   ";
  passage.documentDescription = " d ";
  passage.headingTrail = std::vector<std::string>{"# A", "", "## B"};
  passage.surroundingText = "\n\n";
  EXPECT_EQ(build_chat_user_message(passage),
            "List metadata (background context \xE2\x80\x94 do NOT return this):\nDescription:  d "
            "\n\nInstruction: \n\nSection (background only):\n# A\n\n## B\n\nPassage:\n");

  passage.documentTitle = " T ";
  passage.headingTrail = std::vector<std::string>{};
  passage.surroundingText = "line";
  EXPECT_EQ(build_chat_user_message(passage),
            "List metadata (background context \xE2\x80\x94 do NOT return this):\nTitle:  T "
            "\nDescription:  d \n\nInstruction: \n\nSurrounding document text (background only "
            "\xE2\x80\x94 do NOT return any of this):\nline\n\nPassage:\n");
}

// ---- Intent classification ----

TEST(ChatIntent, RowOnlyWhenTheAnswerNamesARowAndNotTheList) {
  const std::pair<std::string, std::string> cases[] = {
      {"Row.", "row"},  {"\n ROW \n", "row"},    {"rows", "row"}, {"arrow", "row"},
      {"List", "list"}, {"row or list", "list"}, {"", "list"},    {"\xC3\x9F", "list"},
  };
  for (const auto& [answer, intent] : cases)
    EXPECT_EQ(intent_from_answer(answer), intent) << answer;

  EXPECT_EQ(build_intent_user_text("add Bob", "Tasks", std::nullopt),
            "List metadata:\nTitle: Tasks\n\nadd Bob");
  EXPECT_EQ(build_intent_user_text("x", "  ", "desc"), "List metadata:\nDescription: desc\n\nx");
  EXPECT_EQ(build_intent_user_text("x", " ", std::nullopt), "x");
}

TEST_F(ChatTest, ClassificationAsksTheServiceAndSaysListOnAnyFailure) {
  set_key("sk-key-for-intent");
  chat.script("/v1/chat/completions",
              {FakeReply::json(completion(" Row. ")), FakeReply::text("down", 500)});
  EXPECT_EQ(vorn_classify_chat_intent(app_dir(), "add Bob", "Tasks", std::nullopt, env()).value(),
            "row");
  EXPECT_EQ(vorn_classify_chat_intent(app_dir(), "add Bob", "Tasks", std::nullopt, env()).value(),
            "list");
  const auto sent = chat.requests();
  ASSERT_EQ(sent.size(), 2u);
  auto body = parse_json(sent[0].body).value();
  EXPECT_FALSE(body.contains("response_format"));
  EXPECT_EQ(body["messages"][1]["content"], "List metadata:\nTitle: Tasks\n\nadd Bob");
  EXPECT_THAT(body["messages"][0]["content"].get<std::string>(),
              StartsWith("You classify a user's instruction about a table of rows."));

  // Settings that cannot be read still fail the command.
  write_text(app_path("chat-settings.json"), "{");
  EXPECT_FALSE(vorn_classify_chat_intent(app_dir(), "x", std::nullopt, std::nullopt, env()).ok());
}

// ---- Row extraction ----

TEST_F(ChatTest, ExtractionAsksForJsonAndSortsTheRowsKeys) {
  set_key("sk-key-for-rows");
  chat.script(
      "/v1/chat/completions",
      {FakeReply::json(completion(R"({"rows":[{"b":1,"a":{"y":2,"x":1}}],"parseFailed":true})"))});
  const std::vector<ExtractionColumn> columns = {{"Title", "text", std::nullopt},
                                                 {"Due", "date", "when \"due\""}};
  const std::vector<ExtractionMessage> messages = {
      {"Ana", "1700000000.1", "Fix the door \xC3\xA9"}};
  auto result = vorn_extract_rows_from_messages(app_dir(), "task", columns, messages, env());
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_FALSE(result->parseFailed);
  EXPECT_EQ(record_to_compact(*result),
            R"({"rows":[{"a":{"x":1,"y":2},"b":1}],"parseFailed":false})");

  auto body = parse_ordered_json(only_request().body).value();
  EXPECT_EQ(to_compact(body["response_format"]), R"({"type":"json_object"})");
  EXPECT_EQ(body.begin().key(), "model");
  EXPECT_EQ(body["messages"][0]["content"], row_extraction_system_text("task"));
  EXPECT_EQ(
      body["messages"][1]["content"],
      "Columns:\n[\n  {\n    \"title\": \"Title\",\n    \"type\": \"text\",\n    "
      "\"description\": null\n  },\n  {\n    \"title\": \"Due\",\n    \"type\": \"date\",\n "
      "   \"description\": \"when \\\"due\\\"\"\n  }\n]\n\nMessages:\n[\n  {\n    \"sender\": "
      "\"Ana\",\n    \"timestamp\": \"1700000000.1\",\n    \"text\": \"Fix the door "
      "\xC3\xA9\"\n  }\n]");
  EXPECT_NE(row_extraction_system_text("").find("describe a new . Only"), std::string::npos);
}

TEST(ChatExtraction, AnAnswerReadsWholeOrNotAtAll) {
  struct Case {
    std::string content;
    std::optional<std::string> rows;  // none: unreadable
  };
  const Case cases[] = {
      {R"({"rows":[]})", "[]"},
      {" \n{}\t", "[]"},
      {R"({"rows":[{"k":"v"}]})", R"([{"k":"v"}])"},
      {"```json\n{\"rows\":[]}\n```", std::nullopt},
      {"Here you go: {\"rows\":[]}", std::nullopt},
      {R"({"rows":[{"k":"v"},"text"]})", std::nullopt},
      {R"({"rows":null})", std::nullopt},
      {R"({"rows":[],"rows":[]})", std::nullopt},
      {R"([[{"k":"v"}]])", std::nullopt},
      {R"({"rows":[]} x)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto rows = read_extracted_rows(c.content);
    ASSERT_EQ(rows.has_value(), c.rows.has_value()) << c.content;
    if (rows) {
      EXPECT_EQ(to_compact(Json(*rows)), *c.rows) << c.content;
    }
  }
}

TEST_F(ChatTest, ExtractionReportsAnUnreadableAnswerAndSendsNothingForNoMessages) {
  set_key("sk-key-for-rows");
  auto empty = vorn_extract_rows_from_messages(app_dir(), "task", {}, {}, env());
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(record_to_compact(*empty), R"({"rows":[],"parseFailed":false})");
  EXPECT_EQ(chat.request_count(), 0u);

  chat.script("/v1/chat/completions", {FakeReply::json(completion("```json\n{\"rows\":[]}\n```")),
                                       FakeReply::text("bad", 400)});
  const std::vector<ExtractionMessage> messages = {{"a", "1", "t"}};
  auto fenced = vorn_extract_rows_from_messages(app_dir(), "task", {}, messages, env());
  ASSERT_TRUE(fenced.ok());
  EXPECT_EQ(record_to_compact(*fenced), R"({"rows":[],"parseFailed":true})");
  // A failed status is a failure, never an unreadable answer.
  EXPECT_EQ(vorn_extract_rows_from_messages(app_dir(), "task", {}, messages, env()).message(),
            "OpenAI returned 400 Bad Request: bad");
  auto body = parse_json(chat.requests().front().body).value();
  EXPECT_THAT(body["messages"][1]["content"].get<std::string>(), StartsWith("Columns:\n[]\n\n"));
}

TEST(ChatRecords, ArgumentRecordsReadByTheirRules) {
  auto message =
      read_record<ExtractionMessage>(Json{{"sender", "a"}, {"timestamp", 5}, {"text", "t"}});
  EXPECT_EQ(message.message(), "invalid type: integer `5`, expected a string");
  auto extra = read_record<ExtractionMessage>(
      Json{{"sender", "a"}, {"timestamp", "5"}, {"text", "t"}, {"id", 1}});
  EXPECT_TRUE(extra.ok());
  auto column =
      read_record<ExtractionColumn>(Json{{"title", "a"}, {"type", "t"}, {"description", nullptr}});
  ASSERT_TRUE(column.ok());
  EXPECT_EQ(column->description, std::nullopt);
  EXPECT_EQ(read_record<ExtractionColumn>(Json::array({1})).message(),
            "invalid type: integer `1`, expected a string");
  EXPECT_EQ(read_record<ChatSettings>(Json{{"model", nullptr}}).message(),
            "invalid type: null, expected a string");
  EXPECT_EQ(record_to_compact(ChatReply{"s", std::nullopt}), R"({"summary":"s","content":null})");
}

}  // namespace
}  // namespace vorn::integrations::testing
