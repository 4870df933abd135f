// Table tests of the service's pure parts: Graph records, error mapping, addressing, request
// bodies, configuration and the builder's checks.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "fmt/format.h"
#include "services/sharepoint/core.h"

namespace vorn::sharepoint {
namespace {

// Both arguments go in verbatim after parentReference. The comma before `facets` is added here
// when there are any, but `extra` must bring its own, as in `,"eTag":null`.
std::string item_json(std::string_view facets, std::string_view extra = "") {
  // Doubled braces come out as single ones. The closing `{}{}}}` is the optional comma, then the
  // facets with the extra text, then the item's last brace.
  return fmt::format(
      R"({{"id":"I1","name":"a.md","lastModifiedDateTime":"2024-05-01T10:00:00Z","size":5,)"
      R"("parentReference":{{"driveId":"D"}}{}{}}})",
      facets.empty() ? "" : ",", std::string(facets) + std::string(extra));
}

// A folder facet that can be read wins over a file facet beside it. One that cannot (null, without
// childCount, given twice, count too large) is passed over in favour of the file facet, and the
// item fails when neither can be read.
TEST(GraphRecords, ItemTypeFromTheFacets) {
  struct Case {
    std::string facets;
    std::optional<bool> folder;  // none: the item fails
  };
  // The count is a signed 32-bit number: 2147483647 reads and 2147483648 does not. The larger one
  // therefore makes a file of the item when a file facet is present and an error when it stands
  // alone. A count of -1 is accepted.
  const Case cases[] = {
      {R"("folder":{"childCount":3})", true},
      {R"("file":{"mimeType":"text/markdown","hashes":{"x":"y"}})", false},
      {R"("folder":{"childCount":1},"file":{"mimeType":"text/plain"})", true},
      {R"("folder":{},"file":{"mimeType":"text/plain"})", false},
      {R"("folder":null,"file":{"mimeType":"text/plain"})", false},
      {R"("folder":{"childCount":1},"folder":{"childCount":2},"file":{"mimeType":"t"})", false},
      {R"("folder":{"childCount":1},"folder":{"childCount":2})", std::nullopt},
      {R"("folder":{"childCount":2147483647})", true},
      {R"("folder":{"childCount":-1})", true},
      {R"("folder":{"childCount":2147483648})", std::nullopt},
      {R"("folder":{"childCount":2147483648},"file":{"mimeType":"t"})", false},
      {R"("file":{"mimeType":5})", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto item = parse_sharepoint_item(item_json(c.facets));
    if (!c.folder) {
      ASSERT_FALSE(item) << c.facets;
      // rfind() with position 0 can match at the very start and nowhere else, so this is a prefix
      // test that leaves the rest of the message open.
      EXPECT_EQ(item.message().rfind("data did not match any variant of untagged enum ItemType", 0),
                0u)
          << item.message();
      continue;
    }
    ASSERT_TRUE(item) << c.facets << ": " << item.message();
    EXPECT_EQ(item->is_folder(), *c.folder) << c.facets;
  }
  // The table looks at the kind of item alone; this checks that the count itself reaches the
  // variant.
  auto big = parse_sharepoint_item(item_json(R"("folder":{"childCount":7})"));
  EXPECT_EQ(std::get<Folder>(big->item_type).child_count, 7);
}

// Known keys are strict and unknown ones are not: a second `id` fails, but a second `webUrl` is
// ignored like the first. Key names are case-sensitive, so `EtAg` counts as unknown and does not
// set the ETag.
TEST(GraphRecords, ItemFieldsAndTheirFailures) {
  const std::string file = R"("file":{"mimeType":"t"})";
  struct Case {
    std::string body;
    const char* error;  // nullptr: reads
  };
  // Size must be written as an integer within 64 signed bits: 1.0 fails although its value is
  // whole, and 9223372036854775808 is 2^63, one more than fits. White space after the item is
  // fine, but other text there is an error. An explicit null for `eTag` or `versions` reads as an
  // optional value.
  const Case cases[] = {
      {item_json(file), nullptr},
      {item_json(file, R"(,"eTag":null,"versions":null)"), nullptr},
      {item_json(file, R"(,"EtAg":"x","webUrl":"u","@odata.context":"c","extra":[1,{"a":2}])"),
       nullptr},
      {item_json(file, R"(,"id":"I1")"), "duplicate field `id` at line 1 column "},
      {item_json(file, R"(,"webUrl":"a","webUrl":"b")"), nullptr},
      {R"({"name":"a","lastModifiedDateTime":"t","size":1,"parentReference":{"driveId":"D"},)"
       R"("file":{"mimeType":"t"}})",
       "missing field `id`"},
      {R"({"id":"I","name":"a","lastModifiedDateTime":"t","parentReference":{"driveId":"D"},)"
       R"("file":{"mimeType":"t"}})",
       "missing field `size`"},
      {R"({"id":"I","name":"a","lastModifiedDateTime":"t","size":1,"parentReference":{},)"
       R"("file":{"mimeType":"t"}})",
       "missing field `driveId`"},
      {R"({"id":"I","name":"a","lastModifiedDateTime":"t","size":1.0,)"
       R"("parentReference":{"driveId":"D"},"file":{"mimeType":"t"}})",
       "invalid type: floating point `1.0`, expected i64"},
      {R"({"id":"I","name":"a","lastModifiedDateTime":"t","size":9223372036854775808,)"
       R"("parentReference":{"driveId":"D"},"file":{"mimeType":"t"}})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {item_json(file) + "\n\t ", nullptr},
      {item_json(file) + " x", "trailing characters"},
      {"", "EOF while parsing a value"},
      {"[]", "invalid type: sequence, expected struct SharePointItem"},
  };
  for (const Case& c : cases) {
    auto item = parse_sharepoint_item(c.body);
    if (c.error == nullptr) {
      EXPECT_TRUE(item) << c.body << ": " << item.message();
      continue;
    }
    ASSERT_FALSE(item) << c.body;
    // The expected text is compared as a prefix, so the rows need not spell out the column where
    // the parser stopped.
    EXPECT_EQ(item.message().rfind(c.error, 0), 0u) << item.message();
  }
  // The optional fields are filled here. The quotes inside eTag are escaped in the JSON and belong
  // to the value, so they must survive reading. A negative size is taken as it is.
  auto neg = parse_sharepoint_item(
      R"({"id":"I","name":"a","lastModifiedDateTime":"t","size":-1,"eTag":"\"{E},3\"",)"
      R"("parentReference":{"driveId":"D","id":"P"},"versions":[],"file":{"mimeType":"t"}})");
  ASSERT_TRUE(neg) << neg.message();
  EXPECT_EQ(neg->size, -1);
  EXPECT_EQ(neg->e_tag.value_or(""), "\"{E},3\"");
  EXPECT_EQ(neg->parent_reference.id.value_or(""), "P");
  // An empty array must read as a present but empty list, not as an absent one, hence both halves
  // of the condition.
  EXPECT_TRUE(neg->versions && neg->versions->empty());
}

// The limit counts the item itself: 126 arrays inside it make 127 levels and still read, while 127
// arrays make 128 and fail. The limit holds for the value of an unknown key too, although that
// value is not kept.
TEST(GraphRecords, NestingStopsAtTheHundredAndTwentyEighthLevel) {
  // For levels = 3 the extra text is `,"deep":[[]]`: two arrays inside the item, three levels in
  // all.
  auto nested = [](int levels) {
    // The item is level 1; an unnamed key holds arrays down to `levels` in all.
    std::string deep(static_cast<std::size_t>(levels - 1), '[');
    deep += std::string(static_cast<std::size_t>(levels - 1), ']');
    return item_json(R"("file":{"mimeType":"t"})", ",\"deep\":" + deep);
  };
  EXPECT_TRUE(parse_sharepoint_item(nested(127)));
  auto too_deep = parse_sharepoint_item(nested(128));
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.message().rfind("recursion limit exceeded at line 1 column ", 0), 0u)
      << too_deep.message();
}

TEST(GraphRecords, PagesSessionsTokensAndMonitors) {
  const std::string item = item_json(R"("file":{"mimeType":"t"})");
  auto page = parse_list_response(R"({"@odata.nextLink":"https://g/next?$skiptoken=x","value":[)" +
                                  item + "," + item + "]}");
  ASSERT_TRUE(page) << page.message();
  EXPECT_EQ(page->next_link.value_or(""), "https://g/next?$skiptoken=x");
  EXPECT_EQ(page->value.size(), 2u);
  // A null next link means the same as none, so the listing ends there. A null `value` is an
  // error, as the next check shows, and so is a missing one.
  EXPECT_FALSE(parse_list_response(R"({"@odata.nextLink":null,"value":[]})")->next_link);
  EXPECT_EQ(parse_list_response(R"({"value":null})").message().rfind("invalid type: null", 0), 0u);
  EXPECT_EQ(parse_list_response("{}").message().rfind("missing field `value`", 0), 0u);
  // The second entry has nothing but an id. One unreadable item fails the whole page instead of
  // being dropped from it, so a listing cannot come out silently shorter.
  EXPECT_FALSE(parse_list_response(R"({"value":[)" + item + R"(,{"id":"x"}]})"));

  EXPECT_EQ(
      parse_upload_session_response(R"({"uploadUrl":"u","expirationDateTime":"e"})")->upload_url,
      "u");
  // Two upload URLs in one reply are refused rather than one of them being picked.
  EXPECT_FALSE(parse_upload_session_response(R"({"uploadUrl":"u","uploadUrl":"v",)"
                                             R"("expirationDateTime":"e"})"));

  // The unknown `scope` and the spaces after the object do no harm.
  auto token = parse_refresh_token_response(
      R"({"access_token":"a","refresh_token":"r","expires_in":3600,"scope":"s"}  )");
  ASSERT_TRUE(token);
  EXPECT_EQ(token->expires_in, 3600u);
  // The three refusals from here on are a reply without a refresh token, a lifetime given as text,
  // and a negative lifetime.
  EXPECT_FALSE(parse_refresh_token_response(R"({"access_token":"a","expires_in":1})"));
  EXPECT_FALSE(parse_refresh_token_response(
      R"({"access_token":"a","refresh_token":"r","expires_in":"3600"})"));
  EXPECT_FALSE(
      parse_refresh_token_response(R"({"access_token":"a","refresh_token":"r","expires_in":-1})"));

  // The percentage may be written as an integer, a fraction or with an exponent (4.25e1 is 42.5).
  // The status is free text at this stage, so "x" reads as well.
  for (const char* ok : {R"({"percentageComplete":100,"status":"completed"})",
                         R"({"percentageComplete":99.5,"status":"inProgress"})",
                         R"({"percentageComplete":4.25e1,"status":"x"})"}) {
    EXPECT_TRUE(parse_monitor_status(ok)) << ok;
  }
  // A number in quotes is not converted, and the percentage may not be left out.
  EXPECT_FALSE(parse_monitor_status(R"({"percentageComplete":"100","status":"completed"})"));
  EXPECT_FALSE(parse_monitor_status(R"({"status":"completed"})"));

  // An anchor needs its id, name and drive id, but unlike a listed item it reads without a size, a
  // date or a facet.
  auto anchor = parse_anchor_item(R"({"id":"A","name":"Lib","parentReference":{"driveId":"D"}})");
  ASSERT_TRUE(anchor);
  EXPECT_EQ(anchor->parent_reference.drive_id, "D");
  EXPECT_FALSE(parse_anchor_item(R"({"id":"A","name":"Lib","parentReference":{}})"));
  EXPECT_FALSE(parse_anchor_item(R"({"id":"A","parentReference":{"driveId":"D"}})"));
}

// The bodies are compared byte for byte, so a change in key order or an added space fails here
// even if the JSON means the same.
TEST(GraphRecords, RequestBodiesAreCompactWithTheirKeysInOrder) {
  EXPECT_EQ(create_folder_request_body("new"),
            R"({"@microsoft.graph.conflictBehavior":"replace","name":"new","folder":{}})");
  // Quotes and backslashes in a name must be escaped, or the name would end early and break the
  // body.
  EXPECT_EQ(move_item_request_body("D", "P", "a \"b\"\\c.md"),
            R"({"parentReference":{"driveId":"D","id":"P"},"name":"a \"b\"\\c.md"})");
  EXPECT_EQ(upload_session_request_body("Grüße\t\x01.bin"),
            "{\"item\":{\"@microsoft.graph.conflictBehavior\":\"replace\",\"name\":"
            "\"Grüße\\t\\u0001.bin\"}}");
}

// The temporary mark does not follow from the kind: 500, 502, 503 and 504 carry it but 501 does
// not, though the five share kUnexpected. A 409 is temporary as well as kAlreadyExists. A status
// that is no failure, such as 200, still maps to an unexpected error.
TEST(ErrorMapping, StatusToKindAndTemporaryMark) {
  using storage::ErrorKind;
  struct Case {
    int status;
    ErrorKind kind;
    bool temporary;
  };
  const Case cases[] = {
      {304, ErrorKind::kConditionNotMatch, false}, {412, ErrorKind::kConditionNotMatch, false},
      {403, ErrorKind::kPermissionDenied, false},  {404, ErrorKind::kNotFound, false},
      {409, ErrorKind::kAlreadyExists, true},      {429, ErrorKind::kRateLimited, true},
      {500, ErrorKind::kUnexpected, true},         {502, ErrorKind::kUnexpected, true},
      {503, ErrorKind::kUnexpected, true},         {504, ErrorKind::kUnexpected, true},
      {400, ErrorKind::kUnexpected, false},        {401, ErrorKind::kUnexpected, false},
      {501, ErrorKind::kUnexpected, false},        {200, ErrorKind::kUnexpected, false},
      {416, ErrorKind::kUnexpected, false},
  };
  for (const Case& c : cases) {
    net::Response r;
    r.status = c.status;
    r.version = "HTTP/1.1";
    r.body = "body text";
    storage::Error e = parse_error(r, "https://graph.microsoft.com/v1.0/x");
    EXPECT_EQ(e.kind(), c.kind) << c.status;
    EXPECT_EQ(e.is_temporary(), c.temporary) << c.status;
    EXPECT_EQ(e.message(), "body text");
    // parse_error() gets the response and the address but no operation name, so it must leave that
    // field empty.
    EXPECT_TRUE(e.operation().empty());
  }
}

// The marker SECRET sits in three authentication or cookie headers, in the query of Location and
// in the query of the request address. One search of the full error text at the end covers them
// together.
TEST(ErrorMapping, ContextShowsNoCredentials) {
  net::Response r;
  r.status = 401;
  r.version = "HTTP/1.1";
  // The byte 0xff cannot occur in UTF-8. The message must come out with U+FFFD in its place, which
  // is EF BF BD in bytes.
  r.body = std::string("bad \xff token");
  r.headers.add("Content-Type", "application/json");
  r.headers.add("Set-Cookie", "session=SECRET");
  r.headers.add("WWW-Authenticate", "Bearer SECRET");
  r.headers.add("Proxy-Authenticate", "Basic SECRET");
  r.headers.add("Location", "https://up.example.com/upload/1?tempauth=SECRET");
  storage::Error e = parse_error(r, "https://up.example.com/upload/1?tempauth=SECRET");
  EXPECT_EQ(e.message(), "bad \xEF\xBF\xBD token");
  // The query is cut off because it can hold a temporary credential; host and path stay to show
  // where the request went.
  EXPECT_EQ(e.context_value("uri").value_or(""), "https://up.example.com/upload/1");
  std::string response(e.context_value("response").value_or(""));
  EXPECT_NE(response.find("401"), std::string::npos);
  EXPECT_NE(response.find("HTTP/1.1"), std::string::npos);
  // The search is case-sensitive, so this also fixes that header names are shown in lower case.
  EXPECT_NE(response.find("content-type"), std::string::npos);
  EXPECT_EQ(e.to_string().find("SECRET"), std::string::npos) << e.to_string();
  // With neither a body nor an address the error is still built, and its message stays empty
  // rather than being filled with a substitute.
  net::Response empty;
  empty.status = 500;
  EXPECT_EQ(parse_error(empty, "").message(), "");
}

// Makes a core without the builder, so the environment variables play no part. Roots are passed in
// their normal form, with a slash at the start and the end.
SharePointCore core_with_root(std::string root) {
  return SharePointCore(sharepoint_capability(), std::move(root), "https://x", {}, {},
                        Endpoints{"https://graph.microsoft.com/v1.0", "https://login.example"});
}

// Graph addresses an item below another as `anchor:/path`. When root and path together name the
// anchor itself, there is no path and the colon must go too.
TEST(Addressing, ItemUrls) {
  const std::string anchor = "https://graph.microsoft.com/v1.0/drives/D/items/I";
  struct Case {
    const char* root;
    const char* path;
    const char* suffix;
  };
  // Root and path are joined, the slash at the end is dropped and each segment is percent-encoded:
  // "/team/" with "x/" gives ":/team/x". Encoding matters most for characters with a meaning in
  // URLs: a bare # or ? in a name would cut the path short, and a bare colon could be read as the
  // end of the path.
  const Case cases[] = {
      {"/", "", ""},
      {"/", ".", ""},
      {"/", "/", ""},
      {"/", "docs/", ":/docs"},
      {"/", "docs/a b.md", ":/docs/a%20b.md"},
      {"/", "50%#1.txt", ":/50%25%231.txt"},
      {"/", "é.txt", ":/%C3%A9.txt"},
      {"/", "a+b (1).txt", ":/a%2Bb%20(1).txt"},
      {"/", "x:y?.txt", ":/x%3Ay%3F.txt"},
      {"/", "!'()*-._~&=$,;@[]", ":/!'()*-._~%26%3D%24%2C%3B%40%5B%5D"},
      {"/team/", "", ":/team"},
      {"/team/", "/", ":/team"},
      {"/team/", "x/", ":/team/x"},
      {"/team/", "x/y.md", ":/team/x/y.md"},
  };
  for (const Case& c : cases) {
    SharePointCore core = core_with_root(c.root);
    EXPECT_EQ(core.item_url(anchor, c.path), anchor + c.suffix) << c.root << " " << c.path;
  }
  SharePointCore root = core_with_root("/");
  const std::string select =
      "$select=id,name,lastModifiedDateTime,eTag,size,parentReference,folder,file";
  // The anchor takes /children directly, whereas a path has to be closed by a second colon first,
  // or "children" would be read as part of it.
  EXPECT_EQ(root.children_url(anchor, "/"), anchor + "/children?" + select);
  EXPECT_EQ(root.children_url(anchor, "docs/"), anchor + ":/docs:/children?" + select);
  // The limit travels as $top, the page size, and the parameter is left out when there is no
  // limit.
  EXPECT_EQ(root.list_children(anchor, "docs/", 50)->request.url,
            anchor + ":/docs:/children?" + select + "&$top=50");
  EXPECT_EQ(root.list_children(anchor, "docs/", std::nullopt)->request.url,
            anchor + ":/docs:/children?" + select);
  EXPECT_EQ(root.list_children(anchor, "/", 0)->name, "ListChildren");
}

// Input lengths of one, two and three bytes give two, three and four characters, with no "=" to
// fill up the group.
TEST(Addressing, ShareIdsAreUnpaddedUrlSafeBase64) {
  EXPECT_EQ(base64_url_encode("a"), "YQ");
  EXPECT_EQ(base64_url_encode("ab"), "YWI");
  EXPECT_EQ(base64_url_encode("abc"), "YWJj");
  // These two bytes fall on the two characters that differ: standard Base64 gives "+/8=", and the
  // URL-safe form without padding gives "-_8".
  EXPECT_EQ(base64_url_encode("\xfb\xff"), "-_8");
  EXPECT_EQ(base64_url_encode("https://contoso.sharepoint.com/:f:/s/team/EaBc?e=1"),
            "aHR0cHM6Ly9jb250b3NvLnNoYXJlcG9pbnQuY29tLzpmOi9zL3RlYW0vRWFCYz9lPTE");
}

TEST(Builder, ChecksRunInTheirOrder) {
  struct Case {
    std::map<std::string, std::string> options;
    const char* error;  // nullptr: builds
  };
  // Several rows break more than one rule, and the message shows which one is reported. Two tokens
  // without a folder_url give the folder_url message, and two tokens give the two-token message
  // with or without a client_id. Empty values behave like missing ones, and the unknown `region`
  // is ignored.
  const Case cases[] = {
      {{{"folder_url", "https://f"}, {"access_token", "t"}}, nullptr},
      {{{"folder_url", ""}, {"access_token", "t"}}, "folder_url must be set"},
      {{{"access_token", "t"}}, "folder_url must be set"},
      {{{"access_token", "t"}, {"refresh_token", "r"}}, "folder_url must be set"},
      {{{"folder_url", "https://f"}}, "access_token or refresh_token must be set"},
      {{{"folder_url", "https://f"}, {"access_token", ""}},
       "access_token or refresh_token must be set"},
      {{{"folder_url", "https://f"}, {"refresh_token", "r"}},
       "client_id must be set when refresh_token is set"},
      {{{"folder_url", "https://f"}, {"refresh_token", "r"}, {"client_id", "c"}}, nullptr},
      {{{"folder_url", "https://f"}, {"access_token", "t"}, {"refresh_token", "r"}},
       "access_token and refresh_token cannot be set at the same time"},
      {{{"folder_url", "https://f"},
        {"access_token", "t"},
        {"refresh_token", "r"},
        {"client_id", "c"}},
       "access_token and refresh_token cannot be set at the same time"},
      {{{"folder_url", "https://f"}, {"access_token", "t"}, {"region", "eu"}}, nullptr},
  };
  // The environment belongs to the whole process and the builder reads it, so values left by
  // another test could change or fail these builds.
  unsetenv(kGraphRootVariable);
  unsetenv(kIdentityBaseVariable);
  for (const Case& c : cases) {
    auto built = SharepointBuilder(SharepointServiceConfig::from_options(c.options)).build();
    if (c.error == nullptr) {
      EXPECT_TRUE(built) << built.error().to_string();
      continue;
    }
    ASSERT_FALSE(built) << c.error;
    EXPECT_EQ(built.error().kind(), storage::ErrorKind::kConfigInvalid);
    EXPECT_EQ(built.error().message(), c.error);
    EXPECT_EQ(built.error().context_value("service").value_or(""), "sharepoint");
    // Trying again cannot mend a wrong configuration, so the error must not be marked temporary.
    EXPECT_FALSE(built.error().is_temporary());
  }
}

TEST(Builder, RootTenantAndDefaults) {
  unsetenv(kGraphRootVariable);
  unsetenv(kIdentityBaseVariable);
  struct Case {
    const char* root;
    const char* normal;
  };
  // An empty root means "/", a missing slash is added at either end and a double slash shrinks to
  // one, so "/team//docs/" and "team/docs" name the same root.
  for (const Case& c :
       {Case{"", "/"}, Case{"/", "/"}, Case{"docs", "/docs/"}, Case{"team/docs", "/team/docs/"},
        Case{"/team//docs/", "/team/docs/"}, Case{"team/docs/", "/team/docs/"}}) {
    auto built = SharepointBuilder(
                     SharepointServiceConfig::from_options(
                         {{"folder_url", "https://f"}, {"access_token", "t"}, {"root", c.root}}))
                     .build();
    ASSERT_TRUE(built);
    EXPECT_EQ((*built)->core()->root(), c.normal) << c.root;
    EXPECT_EQ((*built)->info().root, c.normal);
    EXPECT_EQ((*built)->info().scheme, "sharepoint");
    EXPECT_EQ((*built)->info().name, "");
  }
  auto built = SharepointBuilder(SharepointServiceConfig::from_options(
                                     {{"folder_url", "https://f"}, {"access_token", "t"}}))
                   .build();
  // With both variables unset the endpoints must be the built-in constants.
  EXPECT_EQ((*built)->core()->endpoints().graph_root, kGraphRoot);
  EXPECT_EQ((*built)->core()->endpoints().identity_base, kIdentityBase);
}

// The folder address is put together from host and root path, with the space encoded and the slash
// between segments kept. Without a root path no slash is added after the host.
TEST(Builder, FolderUrlFromTheUri) {
  storage::ServiceUri uri;
  uri.scheme = "sharepoint";
  uri.host = "contoso.sharepoint.com";
  uri.root_path = "sites/a b";
  EXPECT_EQ(*SharepointServiceConfig::from_uri(uri)->folder_url,
            "https://contoso.sharepoint.com/sites/a%20b");
  uri.root_path.reset();
  EXPECT_EQ(*SharepointServiceConfig::from_uri(uri)->folder_url, "https://contoso.sharepoint.com");
  // A folder_url among the options wins over the one that could be derived from the host.
  uri.options["folder_url"] = "https://given";
  EXPECT_EQ(*SharepointServiceConfig::from_uri(uri)->folder_url, "https://given");
  // An option that is present but empty still stops the derivation and then counts as absent, so
  // no folder_url is left although the host names one.
  uri.options["folder_url"] = "";
  EXPECT_FALSE(SharepointServiceConfig::from_uri(uri)->folder_url);
}

TEST(Builder, BaseAddressesFromTheEnvironment) {
  // Plain http is accepted here because both hosts are loopback. The slash at the end of the first
  // address must be dropped, so that paths can be appended without doubling it.
  setenv(kGraphRootVariable, "http://127.0.0.1:9/v1.0/", 1);
  setenv(kIdentityBaseVariable, "http://localhost:9/identity", 1);
  auto built = SharepointBuilder(SharepointServiceConfig::from_options(
                                     {{"folder_url", "https://f"}, {"access_token", "t"}}))
                   .build();
  ASSERT_TRUE(built);
  EXPECT_EQ((*built)->core()->endpoints().graph_root, "http://127.0.0.1:9/v1.0");
  EXPECT_EQ((*built)->core()->endpoints().identity_base, "http://localhost:9/identity");
  // The same scheme on a host that is not loopback must fail the build, and the message has to
  // name the variable so that the user knows which setting to change.
  setenv(kGraphRootVariable, "http://graph.example.com/v1.0", 1);
  auto refused = SharepointBuilder(SharepointServiceConfig::from_options(
                                       {{"folder_url", "https://f"}, {"access_token", "t"}}))
                     .build();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), storage::ErrorKind::kConfigInvalid);
  EXPECT_NE(refused.error().message().find(kGraphRootVariable), std::string::npos);
  // Restores the defaults for later tests in this process. A failed ASSERT returns before this
  // point, so a test that relies on the defaults has to unset the variables itself.
  unsetenv(kGraphRootVariable);
  unsetenv(kIdentityBaseVariable);
}

TEST(Backend, DebugTextHoldsNoTokenAndInfoIsFixed) {
  unsetenv(kGraphRootVariable);
  // Two sets of options are needed because one configuration cannot hold both kinds of token.
  for (auto options :
       std::vector<std::map<std::string, std::string>>{{{"folder_url", "https://contoso/x"},
                                                        {"access_token", "SECRET-ACCESS"},
                                                        {"tenant_id", "SECRET-TENANT"}},
                                                       {{"folder_url", "https://contoso/x"},
                                                        {"refresh_token", "SECRET-REFRESH"},
                                                        {"client_id", "SECRET-CLIENT"},
                                                        {"client_secret", "SECRET-CS"},
                                                        {"tenant_id", "SECRET-TENANT"}}}) {
    // The two empty braces are the URI's host and root path, so folder_url comes from the options.
    auto op = build_sharepoint_operator(storage::ServiceUri{"sharepoint", {}, {}, options});
    ASSERT_TRUE(op);
    std::string text = op->debug_text();
    EXPECT_EQ(text,
              "SharepointBackend { core: SharePointCore { folder_url: \"https://contoso/x\", "
              "root: \"/\", .. } }");
    // Says the rule on its own, so it still holds if the exact text above is changed.
    EXPECT_EQ(text.find("SECRET"), std::string::npos);
  }
}

TEST(Backend, DeclaredCapabilities) {
  storage::Capability c = sharepoint_capability();
  // The features are joined into one condition, so a failure does not tell which of them is
  // missing.
  EXPECT_TRUE(c.stat && c.read && c.read_with_suffix_range && c.write && c.create_dir &&
              c.delete_ && c.copy && c.rename && c.list && c.list_with_limit && c.shared &&
              c.write_with_if_match);
  // Joined by "or", the condition is false when not one of these is declared; a single one turned
  // on fails the test.
  EXPECT_FALSE(c.stat_with_version || c.read_with_version || c.write_can_append ||
               c.list_with_recursive || c.list_with_start_after || c.presign ||
               c.copy_with_if_not_exists || c.delete_with_version);
}

}  // namespace
}  // namespace vorn::sharepoint
