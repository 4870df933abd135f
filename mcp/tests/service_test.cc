// The MCP service end to end inside the process: JSON-RPC lines in, answers out, with a fake of
// the desktop program's HTTP interface on a loopback port.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "mcp/mcp.h"
#include "mcp/tests/fake_interface.h"

namespace vorn::mcp {
namespace {

using testing::FakeInterface;
using testing::FakeReply;
using testing::FakeRequest;

ConnectorHandler make_handler(const std::string& base, const std::string& library = "lib1") {
  auto url = parse_url(base);
  EXPECT_TRUE(url.ok()) << base;
  auto http = HttpClient::create();
  EXPECT_TRUE(http.ok());
  return ConnectorHandler(ConnectorConfig{std::move(*url), library}, std::move(*http));
}

Json request(int id, const std::string& method, Json params = Json::object()) {
  return Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}

Json tool_call(int id, const std::string& name, std::optional<Json> arguments) {
  Json params = Json{{"name", name}};
  if (arguments) params["arguments"] = *arguments;
  return request(id, "tools/call", std::move(params));
}

// Runs one connection: initialisation, then `messages`; gives every answer by its id.
std::map<Json, Json> session(const ConnectorHandler& handler, const std::vector<Json>& messages,
                             const std::string& revision = "2025-11-25") {
  std::string input =
      to_compact(request(0, "initialize",
                         Json{{"protocolVersion", revision},
                              {"capabilities", Json::object()},
                              {"clientInfo", Json{{"name", "test"}, {"version", "1"}}}})) +
      "\n" + to_compact(Json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}) + "\n";
  for (const auto& m : messages) input += to_compact(m) + "\n";
  std::istringstream in(input);
  std::ostringstream out;
  Status served = serve(handler, in, out);
  EXPECT_TRUE(served.ok()) << served.message();
  std::map<Json, Json> answers;
  std::istringstream lines(out.str());
  std::string line;
  while (std::getline(lines, line)) {
    auto message = parse_json(line);
    EXPECT_TRUE(message.ok()) << line;
    EXPECT_EQ(message->at("jsonrpc"), "2.0");
    answers[message->at("id")] = *message;
  }
  return answers;
}

Json answer_to(const ConnectorHandler& handler, const Json& message) {
  auto answers = session(handler, {message});
  auto it = answers.find(message.at("id"));
  EXPECT_NE(it, answers.end()) << to_compact(message);
  return it == answers.end() ? Json() : it->second;
}

Json text_result(const std::string& text, bool is_error) {
  return Json{{"content", Json::array({Json{{"type", "text"}, {"text", text}}})},
              {"isError", is_error}};
}

Json rpc_error(int code, const std::string& message) {
  return Json{{"code", code}, {"message", message}};
}

// ---- Initialisation and the protocol methods ----

TEST(Service, InitializeNegotiatesRevision) {
  const std::pair<std::string, std::string> cases[] = {
      {"2024-11-05", "2024-11-05"}, {"2025-03-26", "2025-03-26"}, {"2025-06-18", "2025-06-18"},
      {"2025-11-25", "2025-11-25"}, {"2026-07-28", "2025-11-25"}, {"2023-01-01", "2025-11-25"},
      {"2099-01-01", "2025-11-25"}};
  auto handler = make_handler("http://127.0.0.1:9");
  for (const auto& [asked, answered] : cases) {
    auto answers = session(handler, {}, asked);
    const Json& result = answers.at(0).at("result");
    EXPECT_EQ(result.at("protocolVersion"), answered) << asked;
    EXPECT_EQ(result.at("capabilities"), Json({{"tools", Json::object()}}));
    EXPECT_EQ(result.at("serverInfo"), Json({{"name", "vorn"}, {"version", "0.1.0"}}));
    EXPECT_EQ(result.at("instructions").get<std::string>().size(), 809u);
    EXPECT_EQ(result.size(), 4u);
  }
}

TEST(Service, RequestsBeforeInitialiseAreRefusedButPingIsAnswered) {
  auto handler = make_handler("http://127.0.0.1:9");
  std::istringstream in(to_compact(request(1, "ping")) + "\n" +
                        to_compact(request(2, "tools/list")) + "\n");
  std::ostringstream out;
  Status served = serve(handler, in, out);
  EXPECT_FALSE(served.ok());
  EXPECT_NE(out.str().find(R"({"id":1,"jsonrpc":"2.0","result":{}})"), std::string::npos);
  EXPECT_NE(out.str().find(R"("id":2)"), std::string::npos);
}

struct MethodCase {
  std::string method;
  Json result;  // null: the method-not-found error is expected
};

TEST(Service, ProtocolMethods) {
  const MethodCase cases[] = {
      {"ping", Json::object()},
      {"prompts/list", Json{{"prompts", Json::array()}}},
      {"resources/list", Json{{"resources", Json::array()}}},
      {"resources/templates/list", Json{{"resourceTemplates", Json::array()}}},
      {"completion/complete", Json{{"completion", Json{{"values", Json::array()}}}}},
      {"prompts/get", nullptr},
      {"logging/setLevel", nullptr},
      {"resources/read", nullptr},
      {"resources/subscribe", nullptr},
      {"resources/unsubscribe", nullptr},
      {"subscriptions/listen", nullptr},
      {"tasks/get", nullptr},
      {"tasks/cancel", nullptr},
      {"no/such-method", nullptr},
  };
  auto handler = make_handler("http://127.0.0.1:9");
  std::vector<Json> messages;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    messages.push_back(request(static_cast<int>(i + 1), cases[i].method));
  }
  auto answers = session(handler, messages);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Json& a = answers.at(Json(i + 1));
    if (cases[i].result.is_null()) {
      EXPECT_EQ(a.at("error"), rpc_error(-32601, cases[i].method));
    } else {
      EXPECT_EQ(a.at("result"), cases[i].result) << cases[i].method;
    }
  }
}

TEST(Service, ServerDiscoverListsAllRevisions) {
  auto handler = make_handler("http://127.0.0.1:9");
  Json result = answer_to(handler, request(1, "server/discover")).at("result");
  EXPECT_EQ(result.at("supportedVersions"),
            Json({"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25", "2026-07-28"}));
  EXPECT_EQ(result.at("serverInfo").at("name"), "vorn");
}

TEST(Service, MalformedLinesGetErrorsAndTheConnectionGoesOn) {
  auto handler = make_handler("http://127.0.0.1:9");
  std::string input =
      to_compact(request(0, "initialize", Json{{"protocolVersion", "2025-11-25"}})) + "\n" +
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
      "\n{not json\n[1,2]\n" +
      to_compact(request(7, "ping")) + "\n";
  std::istringstream in(input);
  std::ostringstream out;
  ASSERT_TRUE(serve(handler, in, out).ok());
  EXPECT_NE(out.str().find(R"("code":-32700)"), std::string::npos);
  EXPECT_NE(out.str().find(R"("code":-32600)"), std::string::npos);
  EXPECT_NE(out.str().find(R"({"id":7,"jsonrpc":"2.0","result":{}})"), std::string::npos);
}

TEST(Service, OverlongLineIsRefusedAndTheNextIsServed) {
  auto handler = make_handler("http://127.0.0.1:9");
  // A ping padded to exactly `size` bytes.
  auto ping_of_size = [](int id, std::size_t size) {
    const std::string head =
        R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping","params":{"pad":")";
    const std::string tail = R"("}})";
    return head + std::string(size - head.size() - tail.size(), 'a') + tail;
  };
  std::string input =
      to_compact(request(0, "initialize", Json{{"protocolVersion", "2025-11-25"}})) + "\n" +
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
      "\n" +
      ping_of_size(5, kMaxMessageBytes + 1) + "\n" + ping_of_size(6, kMaxMessageBytes) + "\n" +
      to_compact(request(7, "ping")) + "\n" + ping_of_size(8, kMaxMessageBytes + 100);
  std::istringstream in(input);
  std::ostringstream out;
  ASSERT_TRUE(serve(handler, in, out).ok());
  std::vector<Json> answers;
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) answers.push_back(*parse_json(line));
  ASSERT_EQ(answers.size(), 5u);
  EXPECT_EQ(answers[0].at("id"), 0);
  for (std::size_t i : {1u, 4u}) {
    EXPECT_EQ(answers[i].at("id"), nullptr);
    EXPECT_EQ(answers[i].at("error").at("code"), kParseError);
  }
  EXPECT_EQ(answers[2], Json({{"jsonrpc", "2.0"}, {"id", 6}, {"result", Json::object()}}));
  EXPECT_EQ(answers[3], Json({{"jsonrpc", "2.0"}, {"id", 7}, {"result", Json::object()}}));
}

// ---- The tool listing ----

TEST(Tools, ListingIsSortedCompleteAndStable) {
  auto handler = make_handler("http://127.0.0.1:9");
  auto answers = session(
      handler, {request(1, "tools/list"), request(2, "tools/list", Json{{"cursor", "abc"}})});
  const Json& first = answers.at(1).at("result");
  EXPECT_EQ(first, answers.at(2).at("result"));
  EXPECT_FALSE(first.contains("nextCursor"));
  const std::vector<std::pair<std::string, std::size_t>> expected = {
      {"add_row", 157},        {"add_row_comment", 187}, {"delete_row", 90},
      {"get_list_info", 502},  {"get_list_schema", 192}, {"get_list_views", 146},
      {"list_documents", 230}, {"read_document", 168},   {"update_document", 234},
      {"update_row", 147}};
  const Json& tools = first.at("tools");
  ASSERT_EQ(tools.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(tools[i].at("name"), expected[i].first);
    EXPECT_EQ(tools[i].at("description").get<std::string>().size(), expected[i].second)
        << expected[i].first;
    EXPECT_EQ(tools[i].size(), 4u) << "name, description, inputSchema, annotations only";
  }
}

TEST(Tools, SchemasAndAnnotations) {
  auto handler = make_handler("http://127.0.0.1:9");
  std::map<std::string, Json> by_name;
  for (const auto& t : handler.list_all_tools()) by_name[t.at("name")] = t;

  EXPECT_EQ(by_name["list_documents"].at("inputSchema"),
            Json({{"type", "object"}, {"properties", Json::object()}}));

  const Json& ref = by_name["read_document"].at("inputSchema");
  EXPECT_EQ(ref.at("$schema"), "https://json-schema.org/draft/2020-12/schema");
  EXPECT_EQ(ref.at("title"), "DocumentRef");
  EXPECT_EQ(ref.at("type"), "object");
  EXPECT_EQ(ref.at("required"), Json({"docId"}));
  EXPECT_EQ(ref.at("properties").at("docId").at("type"), "string");
  EXPECT_EQ(ref.at("properties").at("docId").at("description").get<std::string>().size(), 130u);
  EXPECT_FALSE(ref.contains("additionalProperties"));
  EXPECT_EQ(by_name["get_list_info"].at("inputSchema"), ref);

  const Json& add = by_name["add_row"].at("inputSchema");
  EXPECT_EQ(add.at("required"), Json({"docId", "fields"}));
  EXPECT_EQ(add.at("properties").at("rowId").at("type"), Json({"string", "null"}));
  EXPECT_TRUE(add.at("properties").at("rowId").at("default").is_null());
  EXPECT_EQ(add.at("properties").at("fields").at("type"), "object");
  EXPECT_EQ(add.at("properties").at("fields").at("additionalProperties"), true);

  const Json& update = by_name["update_document"].at("inputSchema");
  EXPECT_EQ(update.at("required"), Json({"docId"}));
  EXPECT_EQ(update.at("properties").at("tags").at("items"), Json({{"type", "string"}}));
  EXPECT_EQ(update.at("properties").at("rows").at("items"),
            Json({{"type", "object"}, {"additionalProperties", true}}));
  EXPECT_EQ(by_name["add_row_comment"].at("inputSchema").at("required"),
            Json({"docId", "rowId", "content"}));
  EXPECT_EQ(by_name["delete_row"].at("inputSchema").at("title"), "RowRef");

  EXPECT_EQ(by_name["read_document"].at("annotations"),
            Json({{"title", "Read document"}, {"readOnlyHint", true}}));
  EXPECT_EQ(by_name["update_document"].at("annotations"), Json({{"title", "Update document"},
                                                                {"readOnlyHint", false},
                                                                {"destructiveHint", false},
                                                                {"idempotentHint", true}}));
  EXPECT_EQ(by_name["delete_row"].at("annotations"), Json({{"title", "Delete row"},
                                                           {"readOnlyHint", false},
                                                           {"destructiveHint", true},
                                                           {"idempotentHint", true}}));
  EXPECT_EQ(by_name["add_row"].at("annotations"),
            Json({{"title", "Add row"}, {"readOnlyHint", false}, {"destructiveHint", false}}));
}

// ---- Arguments ----

struct ArgumentCase {
  std::string tool;
  std::optional<Json> arguments;
  Json answer;  // either a tool result or a JSON-RPC error object (has "code")
};

class Arguments : public ::testing::TestWithParam<ArgumentCase> {};

Json deserialize_error(const std::string& reason) {
  return text_result("failed to deserialize parameters: " + reason, true);
}

TEST_P(Arguments, RefusedBeforeAnyRequest) {
  const ArgumentCase& c = GetParam();
  FakeInterface fake([](const FakeRequest&) { return FakeReply{200, "{}"}; });
  auto handler = make_handler(fake.base());
  Json a = answer_to(handler, tool_call(1, c.tool, c.arguments));
  if (c.answer.contains("code")) {
    EXPECT_EQ(a.at("error"), c.answer);
  } else {
    EXPECT_EQ(a.at("result"), c.answer);
  }
  EXPECT_TRUE(fake.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Tools, Arguments,
    ::testing::Values(
        ArgumentCase{"read_document", std::nullopt, deserialize_error("missing field `docId`")},
        ArgumentCase{"read_document", Json::object(), deserialize_error("missing field `docId`")},
        ArgumentCase{"read_document", Json{{"docid", "a"}, {"DocID", "b"}},
                     deserialize_error("missing field `docId`")},
        ArgumentCase{"read_document", Json{{"docId", 5}},
                     deserialize_error("invalid type: integer `5`, expected a string")},
        ArgumentCase{"read_document", Json{{"docId", nullptr}},
                     deserialize_error("invalid type: null, expected a string")},
        ArgumentCase{"update_row", Json{{"fields", 5}, {"rowId", "r"}},
                     deserialize_error("invalid type: integer `5`, expected a map")},
        ArgumentCase{"update_document", Json{{"docId", "d"}, {"tags", Json::array({"a", 1})}},
                     deserialize_error("invalid type: integer `1`, expected a string")},
        ArgumentCase{"update_document", Json{{"docId", "d"}, {"rows", Json::array({1})}},
                     deserialize_error("invalid type: integer `1`, expected a map")},
        ArgumentCase{"update_document", Json{{"docId", "d"}, {"rows", "x"}},
                     deserialize_error("invalid type: string \"x\", expected a sequence")},
        ArgumentCase{"add_row", Json{{"docId", "d"}, {"fields", nullptr}},
                     deserialize_error("invalid type: null, expected a map")},
        ArgumentCase{
            "update_document", Json{{"docId", "d"}},
            rpc_error(-32602, "update_document needs at least one of markdown, tags or rows")},
        ArgumentCase{
            "update_document",
            Json{{"docId", "d"}, {"markdown", nullptr}, {"tags", nullptr}, {"rows", nullptr}},
            rpc_error(-32602, "update_document needs at least one of markdown, tags or rows")},
        ArgumentCase{"add_row_comment",
                     Json{{"docId", "W.vorn::d"}, {"rowId", "r"}, {"content", " \n\xe3\x80\x80"}},
                     rpc_error(-32602, "add_row_comment needs a non-empty content")},
        ArgumentCase{"Read_document", Json{{"docId", "a"}}, rpc_error(-32602, "tool not found")},
        ArgumentCase{"read_document ", Json{{"docId", "a"}}, rpc_error(-32602, "tool not found")}));

// ---- Each tool's request ----

struct RequestCase {
  std::string tool;
  Json arguments;
  std::string method;
  std::string target;
  std::optional<Json> body;
};

class ToolRequests : public ::testing::TestWithParam<RequestCase> {};

TEST_P(ToolRequests, SendsTheRequestAndMapsTheAnswer) {
  const RequestCase& c = GetParam();
  FakeInterface fake([](const FakeRequest&) {
    return FakeReply{200, R"({"b":[1,2.5,1e3],"a":{"x":"\u00e9"},"c":[],"d":{}})"};
  });
  auto handler = make_handler(fake.base());
  Json a = answer_to(handler, tool_call(1, c.tool, c.arguments));
  EXPECT_EQ(a.at("result"), text_result("{\n  \"a\": {\n    \"x\": \"\xc3\xa9\"\n  },\n  \"b\": [\n"
                                        "    1,\n    2.5,\n    1000.0\n  ],\n  \"c\": [],\n"
                                        "  \"d\": {}\n}",
                                        false));
  auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  const FakeRequest& r = requests[0];
  EXPECT_EQ(r.method, c.method);
  EXPECT_EQ(r.target, c.target);
  EXPECT_EQ(r.headers.at("x-vorn-source"), "External Agent");
  EXPECT_EQ(r.headers.at("user-agent"), "vorn-mcp/0.1.0");
  EXPECT_EQ(r.headers.at("accept"), "*/*");
  EXPECT_FALSE(r.headers.contains("authorization"));
  EXPECT_FALSE(r.headers.contains("if-match"));
  if (c.body) {
    EXPECT_EQ(r.headers.at("content-type"), "application/json");
    EXPECT_EQ(r.body, to_compact(*c.body));
  } else {
    EXPECT_FALSE(r.headers.contains("content-type"));
    EXPECT_EQ(r.body, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tools, ToolRequests,
    ::testing::Values(
        RequestCase{"list_documents", Json{{"anything", 1}}, "GET", "/libraries/lib1/documents",
                    std::nullopt},
        RequestCase{"read_document", Json{{"docId", "Projects/Plan.md"}}, "GET",
                    "/libraries/lib1/documents/Projects%2FPlan.md", std::nullopt},
        RequestCase{"read_document", Json{{"docId", "Meeting notes.md"}, {"comment", 1}}, "GET",
                    "/libraries/lib1/documents/Meeting%20notes.md", std::nullopt},
        RequestCase{"read_document", Json{{"docId", "Budget.vorn::k3J9x0aB"}}, "GET",
                    "/libraries/lib1/documents/Budget.vorn::k3J9x0aB", std::nullopt},
        RequestCase{"read_document", Json{{"docId", "a%#?\\`{}<>\"\xc3\xa9"}}, "GET",
                    "/libraries/lib1/documents/a%25%23%3F%5C%60%7B%7D%3C%3E%22%C3%A9",
                    std::nullopt},
        RequestCase{"read_document", Json{{"docId", ".."}}, "GET", "/libraries/lib1/documents",
                    std::nullopt},
        RequestCase{"get_list_schema", Json{{"docId", "T.table.json"}}, "GET",
                    "/libraries/lib1/documents/T.table.json/schema", std::nullopt},
        RequestCase{"get_list_views", Json{{"docId", "T.table.json"}}, "GET",
                    "/libraries/lib1/documents/T.table.json/views", std::nullopt},
        RequestCase{"get_list_info", Json{{"docId", "T.table.json"}}, "GET",
                    "/libraries/lib1/documents/T.table.json/metadata", std::nullopt},
        RequestCase{"add_row", Json{{"docId", "T"}, {"fields", Json{{"b", 1}, {"a", "x"}}}}, "POST",
                    "/libraries/lib1/documents/T/rows", Json{{"fields", {{"a", "x"}, {"b", 1}}}}},
        RequestCase{"add_row", Json{{"docId", "T"}, {"fields", Json::object()}, {"rowId", ""}},
                    "POST", "/libraries/lib1/documents/T/rows",
                    Json{{"fields", Json::object()}, {"rowId", ""}}},
        RequestCase{"update_row", Json{{"docId", "T"}, {"rowId", "r/1"}, {"fields", {{"n", 2}}}},
                    "PATCH", "/libraries/lib1/documents/T/rows/r%2F1",
                    Json{{"fields", {{"n", 2}}}}},
        RequestCase{"delete_row", Json{{"docId", "T"}, {"rowId", "r1"}}, "DELETE",
                    "/libraries/lib1/documents/T/rows/r1", std::nullopt},
        RequestCase{"add_row_comment",
                    Json{{"docId", "W.vorn::d1"}, {"rowId", "r1"}, {"content", "  done"}}, "POST",
                    "/libraries/lib1/documents/W.vorn::d1/rows/r1/comments",
                    Json{{"content", "  done"}}}));

// ---- Answers of every kind ----

struct MappingCase {
  int status;
  std::string body;
  std::string text;
  bool is_error;
};

class ResultMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(ResultMapping, MapsStatusAndBody) {
  const MappingCase& c = GetParam();
  FakeInterface fake([&](const FakeRequest&) { return FakeReply{c.status, c.body, "text/plain"}; });
  auto handler = make_handler(fake.base());
  Json a = answer_to(handler, tool_call(1, "read_document", Json{{"docId", "x.md"}}));
  EXPECT_EQ(a.at("result"), text_result(c.text, c.is_error));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ResultMapping,
    ::testing::Values(
        MappingCase{404, "Document not found",
                    "Vorn returned HTTP 404 Not Found: Document not found", true},
        MappingCase{500, "", "Vorn returned HTTP 500 Internal Server Error", true},
        MappingCase{500, " \r\n ", "Vorn returned HTTP 500 Internal Server Error", true},
        MappingCase{599, "boom ", "Vorn returned HTTP 599 error: boom", true},
        MappingCase{419, "", "Vorn returned HTTP 419 error", true},
        MappingCase{422, R"({"z":1,"a":[true]})",
                    "Vorn returned HTTP 422 Unprocessable Entity: {\n  \"a\": [\n    true\n  ],\n"
                    "  \"z\": 1\n}",
                    true},
        MappingCase{200, "null", "null", false},
        MappingCase{200, " not json ", " not json ", false}, MappingCase{200, "", "", false},
        MappingCase{200, "ok\xff", "ok\xef\xbf\xbd", false},
        MappingCase{201, R"({"id":"c1"})", "{\n  \"id\": \"c1\"\n}", false},
        MappingCase{202, R"({"ignored":true})",
                    "Staged for review in Vorn (HTTP 202). The change is not applied until the "
                    "user accepts it in the app; reading the document now still returns the "
                    "previous content.",
                    false},
        MappingCase{204, "", "Done.", false}));

// ---- update_document ----

struct UpdateCase {
  std::string name;
  int get_status;
  std::string get_body;
  Json arguments;
  std::optional<Json> put_body;  // absent: no PUT may be sent
  Json result;
};

class UpdateDocument : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(UpdateDocument, MergesOverTheCurrentDocument) {
  const UpdateCase& c = GetParam();
  FakeInterface fake([&](const FakeRequest& r) {
    if (r.method == "GET") return FakeReply{c.get_status, c.get_body};
    return FakeReply{202, ""};
  });
  auto handler = make_handler(fake.base());
  Json args = c.arguments;
  args["docId"] = "N.md";
  Json a = answer_to(handler, tool_call(1, "update_document", args));
  EXPECT_EQ(a.at("result"), c.result);
  auto requests = fake.requests();
  ASSERT_GE(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/libraries/lib1/documents/N.md");
  if (!c.put_body) {
    EXPECT_EQ(requests.size(), 1u);
    return;
  }
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "PUT");
  EXPECT_EQ(requests[1].target, "/libraries/lib1/documents/N.md");
  EXPECT_EQ(requests[1].body, to_compact(*c.put_body));
}

const Json kStaged = text_result(
    "Staged for review in Vorn (HTTP 202). The change is not applied until the user accepts it in "
    "the app; reading the document now still returns the previous content.",
    false);

INSTANTIATE_TEST_SUITE_P(
    Merge, UpdateDocument,
    ::testing::Values(
        UpdateCase{
            "OnlyRows", 200,
            R"({"markdown":"m","tags":["t"],"metadata":{"k":1.5},"rows":[{"id":"old"}],"x":null})",
            Json{{"rows", Json::array({Json{{"id", "r1"}}})}},
            Json{{"markdown", "m"},
                 {"metadata", {{"k", 1.5}}},
                 {"rows", Json::array({Json{{"id", "r1"}}})},
                 {"tags", {"t"}},
                 {"x", nullptr}},
            kStaged},
        UpdateCase{
            "OnlyMarkdownFillsTheRest", 200, R"({"markdown":"old"})", Json{{"markdown", "new"}},
            Json{{"markdown", "new"}, {"rows", Json::array()}, {"tags", Json::array()}}, kStaged},
        UpdateCase{"BodyNotAnObject", 200, "[1]", Json{{"tags", Json::array()}},
                   Json{{"markdown", ""}, {"rows", Json::array()}, {"tags", Json::array()}},
                   kStaged},
        UpdateCase{"MissingDocument", 404, "Document not found", Json{{"markdown", "x"}},
                   std::nullopt,
                   text_result("Vorn returned HTTP 404 Not Found: Document not found", true)}));

// ---- Nothing listening ----

TEST(Failures, NothingListening) {
  std::uint16_t port;
  {
    FakeInterface probe([](const FakeRequest&) { return FakeReply{}; });
    port = probe.port();
  }
  std::string base = "http://127.0.0.1:" + std::to_string(port);
  auto handler = make_handler(base);
  std::vector<Json> calls = {
      tool_call(1, "list_documents", std::nullopt),
      tool_call(2, "update_document", Json{{"docId", "a"}, {"tags", Json::array()}}),
      tool_call(3, "delete_row", Json{{"docId", "a"}, {"rowId", "b"}})};
  auto answers = session(handler, calls);
  for (int id = 1; id <= 3; ++id) {
    const Json& result = answers.at(id).at("result");
    EXPECT_EQ(result.at("isError"), true);
    std::string text = result.at("content").at(0).at("text");
    EXPECT_TRUE(text.starts_with("Could not reach Vorn at " + base +
                                 "/ \u2014 is the Vorn desktop app running? ("))
        << text;
    EXPECT_TRUE(text.ends_with(")"));
  }
}

TEST(Failures, BrokenAnswers) {
  const std::pair<std::string, std::string> cases[] = {
      // Nothing at all comes back: the head never arrives.
      {"", "Request to Vorn failed: "},
      // The head arrives, the body stops short: the client's description alone.
      {"HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"a\"", ""},
  };
  for (const auto& [raw, prefix] : cases) {
    FakeInterface fake([&](const FakeRequest&) {
      FakeReply reply;
      reply.raw = raw;
      return reply;
    });
    auto handler = make_handler(fake.base());
    Json result =
        answer_to(handler, tool_call(1, "read_document", Json{{"docId", "a.md"}})).at("result");
    EXPECT_EQ(result.at("isError"), true);
    std::string text = result.at("content").at(0).at("text");
    EXPECT_TRUE(text.starts_with(prefix)) << text;
    EXPECT_FALSE(text.empty());
    if (prefix.empty()) {
      EXPECT_FALSE(text.starts_with("Request to Vorn failed"));
      EXPECT_FALSE(text.starts_with("Could not reach"));
    }
  }
}

TEST(Redirects, FollowedWithinPlainHttp) {
  struct Case {
    std::string name;
    std::string location;  // where every answer to the first path points
    bool endless;
    std::string expected_text;
    bool is_error;
  };
  const Case cases[] = {
      {"AbsolutePath", "/moved", false, "{\n  \"ok\": true\n}", false},
      {"RelativePath", "moved", false, "{\n  \"ok\": true\n}", false},
      {"Endless", "/libraries/lib1/documents/a.md", true,
       "Request to Vorn failed: more than 10 redirects", true},
      {"ToHttps", "https://127.0.0.1:1/moved", false,
       "Request to Vorn failed: the redirect leads to an unsupported protocol (https)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeInterface fake([&](const FakeRequest& req) {
      if (req.target.ends_with("moved")) return FakeReply{200, R"({"ok":true})"};
      FakeReply reply;
      reply.raw = "HTTP/1.1 302 Found\r\nLocation: " + c.location + "\r\nContent-Length: 0\r\n\r\n";
      return reply;
    });
    auto handler = make_handler(fake.base());
    Json result =
        answer_to(handler, tool_call(1, "read_document", Json{{"docId", "a.md"}})).at("result");
    std::string text = result.at("content").at(0).at("text");
    EXPECT_TRUE(text.starts_with(c.expected_text)) << text;
    EXPECT_EQ(result.at("isError"), c.is_error);
    auto requests = fake.requests();
    if (c.endless) {
      EXPECT_EQ(requests.size(), 11u);
    }
    if (!c.is_error) {
      EXPECT_EQ(requests.back().method, "GET");
      EXPECT_EQ(requests.back().headers.at("user-agent"), "vorn-mcp/0.1.0");
      EXPECT_EQ(requests.back().headers.at("x-vorn-source"), "External Agent");
    }
  }
}

TEST(Failures, LoopbackNeverGoesThroughAProxy) {
  FakeInterface fake([](const FakeRequest&) { return FakeReply{200, "{}"}; });
  auto handler = make_handler(fake.base());
  ::setenv("http_proxy", "http://127.0.0.1:1", 1);
  ::setenv("ALL_PROXY", "http://127.0.0.1:1", 1);
  Json a = answer_to(handler, tool_call(1, "read_document", Json{{"docId", "a.md"}}));
  ::unsetenv("http_proxy");
  ::unsetenv("ALL_PROXY");
  EXPECT_EQ(a.at("result"), text_result("{}", false));
}

// ---- URLs under a base with a path or a query ----

TEST(Urls, EndpointUnderBase) {
  const std::tuple<std::string, std::vector<std::string>, std::string> cases[] = {
      {"http://127.0.0.1:40000/api/",
       {"documents"},
       "http://127.0.0.1:40000/api/libraries/lib1/documents"},
      {"http://127.0.0.1:40000/api",
       {"documents"},
       "http://127.0.0.1:40000/api/libraries/lib1/documents"},
      {"http://127.0.0.1:39847",
       {"documents", "a\tb\n.md"},
       "http://127.0.0.1:39847/libraries/lib1/documents/ab.md"},
      {"http://127.0.0.1:39847/?k=v",
       {"documents", "."},
       "http://127.0.0.1:39847/libraries/lib1/documents?k=v"},
      {"http://user:secret@127.0.0.1:39847",
       {"documents"},
       "http://127.0.0.1:39847/libraries/lib1/documents"},
  };
  for (const auto& [base, segments, expected] : cases) {
    auto handler = make_handler(base);
    auto url = handler.endpoint_url(segments);
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(*url, expected) << base;
  }
}

// ---- Many calls at once ----

TEST(Concurrency, TwoHundredReadsAllAnsweredWithTheirOwnDocument) {
  FakeInterface fake([](const FakeRequest& r) {
    std::string name = r.target.substr(r.target.rfind('/') + 1);
    return FakeReply{200,
                     to_compact(Json{{"markdown", "body of " + name}, {"tags", Json::array()}})};
  });
  auto handler = make_handler(fake.base());
  std::vector<Json> calls;
  for (int i = 1; i <= 200; ++i) {
    calls.push_back(
        tool_call(i, "read_document", Json{{"docId", "note-" + std::to_string(i) + ".md"}}));
  }
  auto answers = session(handler, calls);
  ASSERT_EQ(answers.size(), 201u);
  for (int i = 1; i <= 200; ++i) {
    const Json& result = answers.at(i).at("result");
    EXPECT_EQ(result.at("isError"), false);
    auto doc = parse_json(result.at("content").at(0).at("text").get<std::string>());
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(doc->at("markdown"), "body of note-" + std::to_string(i) + ".md");
  }
  EXPECT_EQ(fake.requests().size(), 200u);
}

TEST(Concurrency, CancelledCallIsNotAnsweredAndDoesNotBlockOthers) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  FakeInterface fake([&](const FakeRequest& r) {
    if (r.target.ends_with("/slow.md")) {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return release; });
    }
    return FakeReply{200, "{}"};
  });
  auto handler = make_handler(fake.base());
  auto answers = session(handler, {tool_call(1, "read_document", Json{{"docId", "slow.md"}}),
                                   Json{{"jsonrpc", "2.0"},
                                        {"method", "notifications/cancelled"},
                                        {"params", {{"requestId", 1}, {"reason", "test"}}}},
                                   tool_call(2, "read_document", Json{{"docId", "fast.md"}})});
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  EXPECT_FALSE(answers.contains(1));
  ASSERT_TRUE(answers.contains(2));
  EXPECT_EQ(answers.at(2).at("result"), text_result("{}", false));
}

}  // namespace
}  // namespace vorn::mcp
