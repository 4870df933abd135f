// The HTTP interface spoken to over real loopback sockets: guard, routing order, bodies,
// authorisation, reads, staged writes and row comments.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/http_server/tests/server_fixture.h"
#include "app/startup/startup.h"

namespace vorn::http {
namespace {

using namespace testing;

// ---- Guard and routing ----

TEST_F(HttpServerTest, GuardRefusesOriginAndForeignHosts) {
  struct Case {
    // The last flag, passed on to `request`, is false where the row supplies its own Host or wants
    // none, so the helper's usual Host does not join the headers under test.
    std::vector<std::pair<std::string, std::string>> headers;
    bool with_host;
    std::string_view text;
  };
  // An Origin header is refused for being present, whatever its value: even an empty one gives
  // 403. The third row has a bad Origin and a bad Host and expects the Origin text, which fixes
  // the order of the two checks. The Host must be one of the accepted names exactly, so another
  // 127.x address, a trailing dot, and an IPv6 address without its brackets or with only one of
  // them are refused.
  const std::vector<Case> cases = {
      {{{"Origin", "null"}}, true, kOriginRefused},
      {{{"Origin", ""}}, true, kOriginRefused},
      {{{"Origin", "http://evil"}, {"Host", "evil.example"}}, false, kOriginRefused},
      {{{"Host", "evil.example:1"}}, false, kHostRefused},
      {{{"Host", "127.0.0.2"}}, false, kHostRefused},
      {{{"Host", "::1"}}, false, kHostRefused},
      {{{"Host", "localhost."}}, false, kHostRefused},
      {{{"Host", "[::1"}}, false, kHostRefused},
      {{}, false, kHostRefused},
  };
  for (const auto& c : cases) {
    Reply r = request("GET", "/openapi.yaml", c.headers, std::nullopt, c.with_host);
    EXPECT_EQ(r.status, 403u);
    EXPECT_EQ(r.body, c.text);
    EXPECT_EQ(r.headers["Content-Type"], "text/plain; charset=utf-8");
  }
  // HTTP/1.0 without a Host header.
  Reply old = send_raw("GET /openapi.yaml HTTP/1.0\r\n\r\n");
  // A version 1.0 request may legally omit Host, but the guard gives it no exemption and answers
  // as it does to a 1.1 request without one.
  EXPECT_EQ(old.status, 403u);
  EXPECT_EQ(old.body, kHostRefused);
}

TEST_F(HttpServerTest, RepeatedHostIsRefused) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    unsigned status;
    std::string_view text;
  };
  // Two Host fields give 400 even when both hold the right value, and the field name is compared
  // without regard to case. The order of good and bad makes no difference, so neither the first
  // nor the last value is picked. The Origin check still runs first: the fourth row has both
  // faults and gets 403, not 400.
  const std::vector<Case> cases = {
      {{{"Host", host()}, {"Host", "evil.example"}}, 400, kHostRepeated},
      {{{"Host", host()}, {"host", host()}}, 400, kHostRepeated},
      {{{"Host", "evil.example"}, {"Host", host()}}, 400, kHostRepeated},
      {{{"Origin", "x"}, {"Host", host()}, {"Host", host()}}, 403, kOriginRefused},
      // The parser refuses DEL in a field; the guard's own check refuses it here.
      {{{"Host", "127.0.0.1\x7f"}}, 403, kHostRefused},
  };
  for (const auto& c : cases) {
    Reply r = request("GET", "/openapi.yaml", c.headers, std::nullopt, false);
    EXPECT_EQ(r.status, c.status) << c.headers.back().second;
    EXPECT_EQ(r.body, c.text);
  }
}

TEST_F(HttpServerTest, LoopbackHostsPass) {
  const std::string port = std::to_string(port_);
  // The three forms cover a bracketed IPv6 address with port, a name in upper case and an address
  // without a port. The last shows that the port may be left out of the Host.
  for (const std::string& h : {"[::1]:" + port, "LOCALHOST:" + port, std::string("127.0.0.1")}) {
    Reply r = request("GET", "/openapi.yaml", {{"Host", h}}, std::nullopt, false);
    EXPECT_EQ(r.status, 200u) << h;
  }
}

TEST(LoopbackHost, Values) {
  EXPECT_TRUE(is_loopback_host("  localhost  "));
  EXPECT_TRUE(is_loopback_host("[::1]:39847"));
  // An empty value and a bare port both leave no host name to compare, and that counts as not
  // loopback. Contrast the first check, where blanks around the name are dropped.
  EXPECT_FALSE(is_loopback_host(""));
  EXPECT_FALSE(is_loopback_host(":80"));
  EXPECT_FALSE(is_loopback_host("[::2]"));
}

TEST_F(HttpServerTest, OpenapiServedWithCrlfAndSameBytes) {
  Reply a = request("GET", "/openapi.yaml");
  // The second request carries an Authorization value that a library route would answer with 401.
  // Equal bodies show that the description is served without looking at that header.
  Reply b = request("GET", "/openapi.yaml", {{"Authorization", "junk"}});
  EXPECT_EQ(a.status, 200u);
  EXPECT_EQ(a.headers["Content-Type"], "application/yaml; charset=utf-8");
  EXPECT_EQ(a.body, b.body);
  EXPECT_THAT(a.body, ::testing::StartsWith("# "));
  EXPECT_THAT(a.body, ::testing::HasSubstr("openapi: 3.0.3\r\n"));
  // Every line feed follows a carriage return.
  for (std::size_t i = 0; i < a.body.size(); ++i) {
    // The assertion ends the test at the first bare line feed and prints its offset, instead of
    // reporting each one in a long body.
    if (a.body[i] == '\n') {
      ASSERT_TRUE(i > 0 && a.body[i - 1] == '\r') << i;
    }
  }
}

TEST_F(HttpServerTest, RoutingOrder) {
  struct Case {
    std::string method, target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
    unsigned status;
    std::string text;
  };
  const std::string json = "application/json";
  // Rows that expect an error before authorisation name `nolib`, which is not registered. Had
  // authorisation run first they would get 404 with "Library not found", as the last two rows do,
  // so each row pins its check ahead of that step. The second row has a plain slash inside the
  // document id, which makes one path segment too many and matches no route; the id needs %2F
  // there.
  const std::vector<Case> cases = {
      {"GET", "/nope", {}, std::nullopt, 404, ""},
      {"GET", "/libraries/lib1/documents/Projects/Roadmap.md", {}, std::nullopt, 404, ""},
      {"GET", "/libraries/lib1/", {}, std::nullopt, 404, ""},
      {"POST", "/libraries/lib1", {}, std::nullopt, 405, ""},
      {"DELETE", "/libraries/lib1/documents/a.md", {}, std::nullopt, 405, ""},
      // Origin beats everything.
      {"POST", "/nope", {{"Origin", "x"}}, std::nullopt, 403, std::string(kOriginRefused)},
      // A path segment that is not UTF-8 after decoding.
      {"GET", "/libraries/%FF", {}, std::nullopt, 400, "*"},
      // Content type comes before the body and before authorisation.
      {"POST",
       "/libraries/nolib/documents/a.table.json/rows",
       {{"Content-Type", "text/plain"}},
       "{}",
       415,
       "Expected request with `Content-Type: application/json`"},
      {"POST",
       "/libraries/nolib/documents/a.table.json/rows",
       {},
       "{}",
       415,
       "Expected request with `Content-Type: application/json`"},
      // Bad JSON and wrong shapes before authorisation.
      {"POST",
       "/libraries/nolib/documents/a.table.json/rows",
       {{"Content-Type", json}},
       "",
       400,
       "Failed to parse the request body as JSON: *"},
      {"POST",
       "/libraries/nolib/documents/a.table.json/rows",
       {{"Content-Type", json}},
       "{",
       400,
       "Failed to parse the request body as JSON: *"},
      {"PUT",
       "/libraries/nolib/documents/a.md",
       {{"Content-Type", json}},
       R"({"markdown":"x","rows":[]})",
       422,
       "Failed to deserialize the JSON body into the target type: missing field `tags`*"},
      {"POST",
       "/libraries/nolib/documents/a.table.json/rows",
       {{"Content-Type", json}},
       R"({"fields":{},"fields":{}})",
       422,
       "Failed to deserialize the JSON body into the target type: duplicate field `fields`*"},
      {"PUT",
       "/libraries/nolib/documents/a.md",
       {{"Content-Type", json}},
       R"({"tags":[],"markdown":"x","rows":[1]})",
       422,
       "Failed to deserialize the JSON body into the target type: rows[0]: invalid type*"},
      {"POST",
       "/libraries/nolib/documents/a.table.json/rows/r/comments",
       {{"Content-Type", json}},
       "{}",
       422,
       "Failed to deserialize the JSON body into the target type: missing field `content`*"},
      // A good body reaches authorisation.
      {"POST",
       "/libraries/nolib/documents/a.table.json/rows",
       {{"Content-Type", "application/merge-patch+json"}},
       "{}",
       404,
       "Library not found"},
      {"POST",
       "/libraries/nolib/documents/a.table.json/rows",
       {{"Content-Type", "Application/JSON; charset=utf-8"}},
       "{}",
       404,
       "Library not found"},
  };
  for (const auto& c : cases) {
    Reply r = request(c.method, c.target, c.headers, c.body);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target << " " << r.body;
    // The expected text has three forms: a lone star checks the status only, a trailing star
    // compares everything before it as a prefix, and anything else must match in full. The star
    // forms serve where the tail is the JSON parser's own wording.
    if (c.text == "*") continue;
    if (c.text.ends_with("*")) {
      EXPECT_THAT(r.body, ::testing::StartsWith(c.text.substr(0, c.text.size() - 1)));
    } else {
      EXPECT_EQ(r.body, c.text) << c.target;
    }
  }
}

TEST_F(HttpServerTest, BodySizeLimitIsExact) {
  // {"fields":{"x":"aaa...."}} padded to the exact size.
  auto body_of = [](std::size_t size) {
    // The head is 16 bytes and the tail 3, so the padding is `size` minus 19 and the body comes
    // out at exactly `size` bytes. A `size` under 19 would wrap the unsigned subtraction round, so
    // the helper is for large bodies only.
    const std::string head = R"({"fields":{"x":")";
    const std::string tail = R"("}})";
    return head + std::string(size - head.size() - tail.size(), 'a') + tail;
  };
  const std::string target = "/libraries/lib1/documents/Big.table.json/rows";
  // One byte over the limit is refused and the limit itself is accepted, so an off-by-one in
  // either direction fails one of the two requests.
  Reply over = post_json("POST", target, body_of(kMaxBodyBytes + 1));
  EXPECT_EQ(over.status, 413u);
  EXPECT_EQ(over.body, "Failed to buffer the request body: length limit exceeded");
  Reply exact = post_json("POST", target, body_of(kMaxBodyBytes));
  EXPECT_EQ(exact.status, 202u) << exact.body;

  // A chunked body over the limit.
  std::string chunked = "POST " + target + " HTTP/1.1\r\nHost: " + host() +
                        "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n"
                        "Connection: close\r\n\r\n";
  // A chunked request has no Content-Length, so the server cannot refuse it from the header and
  // has to count bytes while reading. The whole body goes out as a single chunk whose size line is
  // in hexadecimal, followed by the zero chunk that ends it.
  const std::string big = body_of(kMaxBodyBytes + 10);
  chunked += fmt::format("{:x}\r\n", big.size()) + big + "\r\n0\r\n\r\n";
  Reply c = send_raw(chunked);
  EXPECT_EQ(c.status, 413u);
}

// ---- Authorisation ----

TEST_F(HttpServerTest, Authorisation) {
  // The name and id written here are what the last check of this test expects as `source` and
  // `sourceId` in the staged line.
  write_text(library_ / ".vorn" / "participants.json",
             R"({"version":1,"participants":[{"id":"p1","name":"Pat","email":"p@x"}]})");
  auto key = vorn_grant_remote_access(app_dir_.string(), "lib1", "p1", env_);
  ASSERT_TRUE(key.ok()) << key.message();
  const std::string malformed = "Malformed Authorization header; expected `Bearer <accessKey>`";
  struct Case {
    std::string library;
    std::string auth;
    unsigned status;
    std::string text;
  };
  // 401 means the header could not be read as a Bearer key, 403 that a key was read but does not
  // open this library. The scheme is case-sensitive, so `bearer` is malformed. With two blanks the
  // second one counts as part of the key, which then matches nothing: 403, not 401. A key granted
  // for lib1 is of no use on lib2.
  const std::vector<Case> cases = {
      {"lib1", "bearer " + *key, 401, malformed},
      {"lib1", "Basic abc", 401, malformed},
      {"lib1", "Bearer ", 401, malformed},
      {"lib1", "Bearer  " + *key, 403, "Not authorized for this library"},
      {"lib1", "Bearer nope", 403, "Not authorized for this library"},
      {"lib2", "Bearer " + *key, 403, "Not authorized for this library"},
      {"lib1", "Bearer " + *key, 200, ""},
  };
  for (const auto& c : cases) {
    Reply r = request("GET", "/libraries/" + c.library, {{"Authorization", c.auth}});
    EXPECT_EQ(r.status, c.status) << c.auth;
    if (c.status != 200) {
      EXPECT_EQ(r.body, c.text) << c.auth;
    }
  }
  // The header is present but empty. This must not be treated like a missing header, since a
  // caller without one is let in when it runs as the same user, and this request would then get
  // 200.
  Reply empty = send_raw("GET /libraries/lib1 HTTP/1.1\r\nHost: " + host() +
                         "\r\nAuthorization:\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(empty.status, 401u);

  // The key holder is credited with its staged change.
  Reply w = post_json("POST", "/libraries/lib1/documents/T.table.json/rows", R"({"rowId":"a"})",
                      {{"Authorization", "Bearer " + *key}});
  EXPECT_EQ(w.status, 202u) << w.body;
  EXPECT_THAT(staged("T.table.json"), ::testing::HasSubstr(R"("source":"Pat","sourceId":"p1",)"));
}

TEST_F(HttpServerTest, KeylessCallerMustBeSameUser) {
  Reply ok = request("GET", "/libraries/lib1");
  EXPECT_EQ(ok.status, 200u) << ok.body;
  EXPECT_EQ(ok.body, R"({"id":"lib1","name":"My Library","kind":"local"})");
  EXPECT_EQ(ok.headers["Content-Type"], "application/json");
  Reply missing = request("GET", "/libraries/nope");
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(missing.body, "Library not found");

  // A remote library has no folder here to serve.
  auto libs = vorn_read_libraries(app_dir_.string());
  ASSERT_TRUE(libs.ok()) << libs.message();
  Library remote;
  remote.id = "r1";
  remote.name = "Remote";
  remote.kind = LibraryKind::kRemote;
  libs->push_back(remote);
  ASSERT_TRUE(vorn_write_libraries(app_dir_.string(), *libs).ok());
  Reply remote_reply = request("GET", "/libraries/r1/documents");
  EXPECT_EQ(remote_reply.status, 404u);
  EXPECT_EQ(remote_reply.body,
            "Remote libraries are not available through the external interface.");
  // A library taken out of the registry is gone at the next request.
  ASSERT_TRUE(vorn_write_libraries(app_dir_.string(), {remote}).ok());
  EXPECT_EQ(request("GET", "/libraries/lib1/documents").body, "Library not found");
  // Puts lib1 back, since the requests below need it to be found before the caller is judged.
  ASSERT_TRUE(vorn_write_libraries(app_dir_.string(), *libs).ok());

  // Any loopback source address is the same machine; its socket owner is looked up.
  Reply other_source =
      send_raw("GET /libraries/lib1 HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n\r\n",
               "127.8.9.10");
  EXPECT_EQ(other_source.status, 200u) << other_source.body;

  // Serves again with an owner lookup that reports a user id one above the process's own, which
  // can never match. The keyless request is then asked for a key with 401, though the same request
  // passed at the top of the test.
  start([](const Endpoint&, const Endpoint&) {
    return std::optional<std::uint32_t>(::geteuid() + 1);
  });
  Reply other = request("GET", "/libraries/lib1");
  EXPECT_EQ(other.status, 401u);
  EXPECT_EQ(other.body, "Missing Authorization: Bearer <accessKey> header");
}

TEST_F(HttpServerTest, NoApplicationDirectoryWinsOverEverything) {
  // The setting is cleared while the server is already running, so the 500 also shows that it is
  // read per request. The bogus Authorization value would give 401 if it were looked at first.
  ASSERT_TRUE(write_config_value("vorn_app_dir", Json(nullptr), paths_).ok());
  Reply r = request("GET", "/libraries/lib1/documents", {{"Authorization", "bogus"}});
  EXPECT_EQ(r.status, 500u);
  EXPECT_EQ(r.body, "Vorn app directory not configured");
}

TEST(Authorisation, PeersAndCallerNames) {
  using asio::ip::make_address;
  EXPECT_TRUE(is_loopback_peer(Endpoint(make_address("127.8.9.10"), 1)));
  EXPECT_TRUE(is_loopback_peer(Endpoint(make_address("::1"), 1)));
  EXPECT_FALSE(is_loopback_peer(Endpoint(make_address("::ffff:127.0.0.1"), 1)));
  EXPECT_FALSE(is_loopback_peer(Endpoint(make_address("10.0.0.1"), 1)));

  const std::string spaced = "  Build bot  ";
  const std::string accented = "Ren\xC3\xA9";
  const std::string tabs = "\t\t";
  const std::string long_name(200, 'x');
  // Blanks are trimmed and a name over 120 characters is cut, but a character outside printable
  // ASCII discards the name as a whole rather than being filtered out. A name that is blank after
  // trimming and a null pointer give the same fallback.
  EXPECT_EQ(caller_name_from_source(&spaced), "Build bot");
  EXPECT_EQ(caller_name_from_source(&accented), "Local process");
  EXPECT_EQ(caller_name_from_source(&tabs), "Local process");
  EXPECT_EQ(caller_name_from_source(&long_name), std::string(120, 'x'));
  EXPECT_EQ(caller_name_from_source(nullptr), "Local process");
}

// ---- Reads ----

TEST_F(HttpServerTest, ListingWithWorkbookDocuments) {
  write_text(library_ / "b.md", "b");
  write_text(library_ / "A.md", "a");
  write_text(library_ / "c" / "x.md", "x");
  make_workbook(library_ / "Plans.vorn", tmp_.path());
  Reply r = request("GET", "/libraries/lib1/documents");
  ASSERT_EQ(r.status, 200u) << r.body;
  auto list = parse_json(r.body);
  ASSERT_TRUE(list.ok());
  std::vector<std::string> ids;
  for (const auto& e : *list) ids.push_back(e["id"].get<std::string>());
  // The order ignores case: by byte value `Plans.vorn` would come before `b.md`. Documents inside
  // a workbook follow directly after it, addressed as the workbook path, a double colon and the
  // document id.
  EXPECT_THAT(ids, ::testing::ElementsAre("A.md", "b.md", "c/x.md", "Plans.vorn",
                                          "Plans.vorn::doc-1", "Plans.vorn::doc-n"));
  const Json& wb_doc = (*list)[4];
  EXPECT_EQ(wb_doc["kind"], "list");
  EXPECT_EQ(wb_doc["name"], "Tasks");
  EXPECT_EQ(wb_doc["path"], "Plans.vorn::doc-1");
  // Entry 3 is the workbook and entry 4 its first document. A document inside a workbook has no
  // file of its own in the library, so it shows the time of the workbook.
  EXPECT_EQ(wb_doc["updatedAt"], (*list)[3]["updatedAt"]);
  EXPECT_THAT(r.body, ::testing::StartsWith(R"([{"id":"A.md","kind":"note","name":"A","path")"));
}

TEST_F(HttpServerTest, DocumentReadWithEtagAndBare304) {
  const fs::path note = library_ / "Projects" / "Roadmap.md";
  write_text(note, "road");
  // 1.5 s after the epoch, 4 bytes.
  struct timeval times[2] = {{1, 500000}, {1, 500000}};
  ASSERT_EQ(::utimes(note.c_str(), times), 0);

  Reply r = request("GET", "/libraries/lib1/documents/Projects%2FRoadmap.md");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.body, R"({"tags":[],"markdown":"road","rows":[]})");
  // The tag is the modification time in milliseconds, a dash and the size in bytes: 1 s plus
  // 500000 µs makes 1500, and "road" has 4 bytes. The quotes belong to the header value, so a
  // client has to send them back as well.
  EXPECT_EQ(r.headers["ETag"], "\"1500-4\"");

  Reply same = request("GET", "/libraries/lib1/documents/Projects%2FRoadmap.md",
                       {{"If-None-Match", "\"1500-4\""}});
  EXPECT_EQ(same.status, 304u);
  EXPECT_EQ(same.body, "");
  EXPECT_FALSE(same.has("ETag"));
  EXPECT_FALSE(same.has("Content-Type"));
  // Only the exact tag counts as a match. The value without quotes, the weak form and the star
  // each get the full reply, which costs a transfer but never leaves a client with a stale copy.
  for (const std::string v : {"1500-4", "W/\"1500-4\"", "*"}) {
    EXPECT_EQ(
        request("GET", "/libraries/lib1/documents/Projects%2FRoadmap.md", {{"If-None-Match", v}})
            .status,
        200u)
        << v;
  }

  struct Case {
    std::string id;
    unsigned status;
    std::string text;
  };
  // The encoded slash is decoded only after the path is split, so `..%2Fsecret.md` arrives as one
  // id and the path check sees it. A backslash counts as a separator too, while two dots inside a
  // name are allowed. An id with an empty part on either side of the double colon is 404, not 400.
  // A note that does not exist reads as an empty document with 200.
  const std::vector<Case> cases = {
      {"..%2Fsecret.md", 400, "Invalid file path"},
      {"%2Fetc%2Fpasswd", 400, "Invalid file path"},
      {"a..b.md", 200, ""},
      {"..%5Cx.md", 400, "Invalid file path"},
      {"::doc-1", 404, "Document not found"},
      {"Plans.vorn::", 404, "Document not found"},
      {"Missing.vorn::doc-1", 404, "*"},
      {"Nothing.md", 200, ""},
  };
  for (const auto& c : cases) {
    Reply x = request("GET", "/libraries/lib1/documents/" + c.id);
    EXPECT_EQ(x.status, c.status) << c.id << " " << x.body;
    if (c.status != 200 && c.text != "*") {
      EXPECT_EQ(x.body, c.text) << c.id;
    }
  }
  Reply empty_note = request("GET", "/libraries/lib1/documents/Nothing.md");
  // There is no file behind this reply, so there is no time or size to build a tag from.
  EXPECT_FALSE(empty_note.has("ETag"));
}

TEST_F(HttpServerTest, WorkbookDocumentAndListReads) {
  make_workbook(library_ / "Plans.vorn", tmp_.path());
  Reply doc = request("GET", "/libraries/lib1/documents/Plans.vorn::doc-1");
  ASSERT_EQ(doc.status, 200u) << doc.body;
  EXPECT_THAT(doc.body, ::testing::HasSubstr(R"("rows":[{"id":"r1","title":"One"}])"));
  EXPECT_TRUE(doc.has("ETag"));
  Reply missing = request("GET", "/libraries/lib1/documents/Plans.vorn::doc-9");
  EXPECT_EQ(missing.status, 404u);
  // The plain read names the missing id and the workbook, while the metadata request further down
  // answers the same id with a bare "Document not found".
  EXPECT_EQ(missing.body, "Document doc-9 not found in this workbook");

  // An empty list without a schema. The table below expects 404 for its schema, so the schema must
  // not be written until that loop is done.
  write_text(library_ / "Tasks.table.json", serialize_list_table(DocumentPayload{}));
  write_text(library_ / "n.md", "n");
  struct Case {
    std::string target;
    unsigned status;
    std::string body;
  };
  // A missing schema is an error but missing views are a normal answer, `null` with 200. Asking a
  // note for any of the three gives 400, because the kind of document is wrong rather than the
  // data absent. The part after the double colon is checked as a path as well: climbing out or
  // starting at the root gives 400.
  const std::vector<Case> cases = {
      {"n.md/schema", 400, "Schema is only available for list documents"},
      {"n.md/views", 400, "Views are only available for list documents"},
      {"n.md/metadata", 400, "Metadata is only available for list documents"},
      {"Tasks.table.json/schema", 404, "No schema found for this list"},
      {"Tasks.table.json/views", 200, "null"},
      {"Plans.vorn::doc-1/schema", 404, "No schema found for this document"},
      {"Plans.vorn::doc-1/views", 200, "null"},
      {"Plans.vorn::doc-9/metadata", 404, "Document not found"},
      {"Plans.vorn::doc-n/metadata", 400, "Metadata is only available for list documents"},
      {"Plans.vorn::..%2F..%2Fx/schema", 400, "Invalid file path"},
      {"Plans.vorn::%2Fabs/views", 400, "Invalid file path"},
  };
  for (const auto& c : cases) {
    Reply r = request("GET", "/libraries/lib1/documents/" + c.target);
    EXPECT_EQ(r.status, c.status) << c.target << " " << r.body;
    EXPECT_EQ(r.body, c.body) << c.target;
  }

  Reply meta = request("GET", "/libraries/lib1/documents/Plans.vorn::doc-1/metadata");
  ASSERT_EQ(meta.status, 200u) << meta.body;
  // Nothing is stored for the attachments folder here, so the reply fills in the default below the
  // library as an absolute path. The keys come out in alphabetical order, which the comparison of
  // the full text relies on.
  EXPECT_EQ(meta.body,
            R"({"attachmentsFolder":")" + (library_ / ".vorn" / "Attachments").string() +
                R"(","id":"Plans.vorn::doc-1","kind":"list","metadata":{},"name":"Tasks"})");

  DocumentPayload with_folder;
  // The blanks check that a stored folder is trimmed before it is served, and that it takes
  // precedence over the default.
  with_folder.metadata = Json{{"attachmentsFolder", "  /data/files  "}};
  write_text(library_ / "Files.table.json", serialize_list_table(with_folder));
  Reply m2 = request("GET", "/libraries/lib1/documents/Files.table.json/metadata");
  EXPECT_THAT(m2.body, ::testing::StartsWith(R"({"attachmentsFolder":"/data/files","id")"));

  // The ordered type keeps keys as inserted, and `z` goes in before `a` on purpose: a sorting
  // container anywhere on the way through the file and the reply would swap them. Only the columns
  // keep their order; `title` is inserted first here yet served after `properties`.
  OrderedJson schema = OrderedJson::object();
  schema["title"] = "Tasks";
  schema["properties"] = OrderedJson::object();
  schema["properties"]["z"] = OrderedJson::object();
  schema["properties"]["a"] = OrderedJson::object();
  ASSERT_TRUE(vorn_write_schema(library_.string(), "Tasks", schema).ok());
  Reply s = request("GET", "/libraries/lib1/documents/Tasks.table.json/schema");
  EXPECT_EQ(s.status, 200u);
  // Columns keep their order.
  EXPECT_EQ(s.body, R"({"properties":{"z":{},"a":{}},"title":"Tasks"})");
}

TEST_F(HttpServerTest, EncryptedWorkbook) {
  const fs::path file = library_ / "Plans.vorn";
  make_workbook(file, tmp_.path());
  ASSERT_TRUE(workbook::vorn_encrypt_workbook(file.string(), "pw").ok());
  Reply list = request("GET", "/libraries/lib1/documents");
  ASSERT_EQ(list.status, 200u);
  // The workbook file itself is still listed, but not the two documents inside, as their names
  // cannot be read without the password. One damaged or locked workbook therefore does not fail
  // the whole listing.
  EXPECT_EQ(parse_json(list.body)->size(), 1u);
  Reply doc = request("GET", "/libraries/lib1/documents/Plans.vorn::doc-1");
  EXPECT_EQ(doc.status, 404u);
  // The three routes report the lock differently. A read gives 404 with the password text,
  // metadata gives 404 without the reason, and a comment gives 500 with the text, so a client
  // cannot go by the status alone.
  EXPECT_EQ(doc.body, "WORKBOOK_PASSWORD_REQUIRED");
  Reply meta = request("GET", "/libraries/lib1/documents/Plans.vorn::doc-1/metadata");
  EXPECT_EQ(meta.status, 404u);
  EXPECT_EQ(meta.body, "Document not found");
  Reply comment = post_json("POST", "/libraries/lib1/documents/Plans.vorn::doc-1/rows/r1/comments",
                            R"({"content":"x"})");
  EXPECT_EQ(comment.status, 500u);
  EXPECT_EQ(comment.body, "WORKBOOK_PASSWORD_REQUIRED");
}

// ---- Staged writes ----

TEST_F(HttpServerTest, StagedRowOperations) {
  const std::string doc = "Projects/Plan.vorn::doc-AbCd1234";
  const std::string target = "/libraries/lib1/documents/Projects%2FPlan.vorn::doc-AbCd1234";
  EXPECT_EQ(post_json("POST", target + "/rows", "{}").status, 202u);
  // The body is the array form of the object: row id first, then the fields. The fields are sent
  // as `b`, `a` and stored as `a`, `b`, because the staged line is written with sorted keys.
  EXPECT_EQ(post_json("POST", target + "/rows", R"(["r9",{"b":1,"a":2}])",
                      {{"X-Vorn-Source", "External Agent"}})
                .status,
            202u);
  EXPECT_EQ(post_json("PATCH", target + "/rows/r1", "{}").status, 202u);
  // The encoded slash belongs to the row id, so the staged line must hold `r/2` rather than the
  // path being split into a further segment.
  Reply del = request("DELETE", target + "/rows/r%2F2");
  EXPECT_EQ(del.status, 202u);
  EXPECT_EQ(del.body, "");
  EXPECT_FALSE(del.has("Content-Type"));

  // The staging file is named after the document id with the slash turned into two underscores and
  // the double colon into four, so every document has one flat file in a single folder.
  const fs::path file =
      library_ / ".vorn" / "Staging" / "Projects__Plan.vorn____doc-AbCd1234.jsonl";
  ASSERT_TRUE(fs::exists(file));
  std::vector<std::string> lines;
  std::istringstream in(read_text(file));
  for (std::string line; std::getline(in, line);) {
    // Blank out the time stamp, checking that it is whole seconds.
    const auto at = line.find(R"("submittedAt":")");
    ASSERT_NE(at, std::string::npos);
    // 15 is the length of the searched text `"submittedAt":"`, so `start` is the first digit of
    // the stamp and `end` its closing quote.
    const auto start = at + 15;
    const auto end = line.find('"', start);
    EXPECT_EQ(line.substr(start, end - start).find_first_not_of("0123456789"), std::string::npos);
    lines.push_back(line.substr(0, start) + "T" + line.substr(end));
  }
  // Each request appends one line, in the order sent. An add without a row id keeps `null` instead
  // of being given an id here. A delete line is shorter: it has neither `fields` nor `sourceId`.
  EXPECT_THAT(
      lines,
      ::testing::ElementsAre(
          R"({"op":"add","rowId":null,"fields":{},"source":"Local process","sourceId":null,"submittedAt":"T"})",
          R"({"op":"add","rowId":"r9","fields":{"a":2,"b":1},"source":"External Agent","sourceId":null,"submittedAt":"T"})",
          R"({"op":"update","rowId":"r1","fields":{},"source":"Local process","sourceId":null,"submittedAt":"T"})",
          R"({"op":"delete","rowId":"r/2","source":"Local process","submittedAt":"T"})"));

  const auto events = app_->events();
  // One event for each of the four writes. It carries the id as decoded, with a plain slash, and
  // not the escaped form from the request.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].first, "vorn://remote-change");
  EXPECT_EQ(events[0].second, R"({"docId":")" + doc + R"(","libraryId":"lib1"})");
}

TEST_F(HttpServerTest, RowOperationsRefuseIdsOutsideTheLibrary) {
  const std::string base = "/libraries/lib1/documents/";
  struct Case {
    std::string id;
    bool read_refused;  // the document read looks up an id inside a workbook in its manifest
  };
  // The ids climb upwards, start at the root, contain a NUL or a backslash, or begin with a drive
  // letter. In the last two rows the workbook path is fine and only the part after the double
  // colon is bad, which the write routes refuse too.
  for (const auto& [id, read_refused] : std::vector<Case>{{"..%2F..%2Fx", true},
                                                          {"..", true},
                                                          {"%2Fetc%2Fx.table.json", true},
                                                          {"a%00.table.json", true},
                                                          {"a.table.json%00x", true},
                                                          {"C:x.table.json", true},
                                                          {"..%5Cx", true},
                                                          {"..%2FPlan.vorn::doc-1", true},
                                                          {"Plan.vorn::..", false},
                                                          {"Plan.vorn::..%2F..%2Fx", false}}) {
    for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
             {"POST", "/rows"}, {"PATCH", "/rows/r1"}, {"DELETE", "/rows/r1"}}) {
      Reply r = method == "DELETE" ? request(method, base + id + path)
                                   : post_json(method, base + id + path, "{}");
      EXPECT_EQ(r.status, 400u) << method << " " << id;
      EXPECT_EQ(r.body, "Invalid file path") << method << " " << id;
    }
    // The reads refuse the same ids.
    if (read_refused) {
      EXPECT_EQ(request("GET", base + id).body, "Invalid file path") << id;
    }
  }
  // The refusal has to come before anything is touched on disk: not even the staging folder may
  // have been created, and no event may have gone out.
  EXPECT_FALSE(fs::exists(library_ / ".vorn" / "Staging"));
  EXPECT_TRUE(app_->events().empty());
}

TEST_F(HttpServerTest, UnprintableCallerNameFallsBack) {
  const std::string target = "/libraries/lib1/documents/S.table.json/rows";
  // A bad name does not fail the write. All three are filed with 202 and only the credit changes;
  // `Bot` is not rescued from `Bot\x7f` by dropping the odd byte.
  for (const std::string source : {"Bot\x7f", "\x7f", "Bot\xff"}) {
    EXPECT_EQ(post_json("POST", target, "{}", {{"X-Vorn-Source", source}}).status, 202u);
  }
  EXPECT_EQ(post_json("POST", target, "{}", {{"X-Vorn-Source", "Bot"}}).status, 202u);
  std::vector<std::string> sources;
  std::istringstream in(staged("S.table.json"));
  for (std::string line; std::getline(in, line);) {
    auto op = parse_json(line);
    ASSERT_TRUE(op.ok()) << line;
    sources.push_back((*op)["source"]);
  }
  EXPECT_THAT(sources,
              ::testing::ElementsAre("Local process", "Local process", "Local process", "Bot"));
}

TEST_F(HttpServerTest, PutDocument) {
  DocumentPayload list;
  list.rows = {Json{{"id", "r1"}, {"t", "a"}}, Json{{"id", "r2"}, {"t", "b"}}};
  write_text(library_ / "L.table.json", serialize_list_table(list));

  // Same rows: nothing filed, still 202 and an event.
  Reply same = post_json(
      "PUT", "/libraries/lib1/documents/L.table.json",
      R"({"tags":["x"],"markdown":"m","rows":[{"id":"r1","t":"a"},{"id":"r2","t":"b"}]})");
  EXPECT_EQ(same.status, 202u);
  EXPECT_FALSE(fs::exists(review::staging_file_path(library_, "L.table.json")));
  Reply changed = post_json("PUT", "/libraries/lib1/documents/L.table.json",
                            R"({"tags":[],"markdown":"","rows":[{"id":"r1","t":"z"}]})");
  EXPECT_EQ(changed.status, 202u);
  // The second request is turned into row operations by comparing it with the stored rows. For
  // `r1` only the changed field `t` is filed, and `r2`, which the body leaves out, becomes a
  // delete.
  const std::string ops = staged("L.table.json");
  EXPECT_THAT(ops, ::testing::HasSubstr(R"({"op":"update","rowId":"r1","fields":{"t":"z"})"));
  EXPECT_THAT(ops, ::testing::HasSubstr(R"({"op":"delete","rowId":"r2")"));

  Reply note =
      post_json("PUT", "/libraries/lib1/documents/N.md",
                R"({"tags":[],"markdown":"new text","rows":[]})", {{"X-Vorn-Source", "Bot"}});
  EXPECT_EQ(note.status, 202u);
  // A note has no rows to compare, so the whole new content is kept as one pending update instead
  // of a list of operations.
  auto pending = review::read_pending_update(library_, "N.md");
  ASSERT_TRUE(pending.ok() && pending->has_value());
  EXPECT_EQ((*pending)->source, "Bot");
  EXPECT_EQ((*pending)->content.markdown, "new text");

  // A damaged list is not taken for an empty one.
  write_text(library_ / "Bad.table.json", "{not json");
  // The body has no rows. If the unreadable file were taken as empty, both sides would be equal
  // and the reply would be 202 with nothing filed, hiding the damage.
  Reply bad = post_json("PUT", "/libraries/lib1/documents/Bad.table.json",
                        R"({"tags":[],"markdown":"","rows":[]})");
  EXPECT_EQ(bad.status, 500u);

  struct Case {
    std::string id;
    std::string text;
  };
  // This route answers 500 for all of its refusals, also for the bad path, where the row routes
  // and the reads give 400 with the same text.
  for (const Case& c : std::vector<Case>{
           {"Projects%2FPlan.vorn::doc-AbCd1234", "Unsupported file type"},
           {"Projects%2FPlan.vorn", "Workbooks cannot be updated via the external interface"},
           {"..%2Fx.md", "Invalid file path"},
       }) {
    Reply r = post_json("PUT", "/libraries/lib1/documents/" + c.id,
                        R"({"tags":[],"markdown":"","rows":[]})");
    EXPECT_EQ(r.status, 500u) << c.id;
    EXPECT_EQ(r.body, c.text) << c.id;
  }
  // The three are the PUT with equal rows, the PUT with changed rows and the note. The first
  // counts although it filed nothing.
  EXPECT_EQ(app_->events().size(), 3u);  // failures send nothing
}

// ---- Row comments ----

TEST_F(HttpServerTest, RowComments) {
  make_workbook(library_ / "Plans.vorn", tmp_.path());
  const std::string base = "/libraries/lib1/documents/";
  Reply ok = post_json("POST", base + "Plans.vorn::doc-1/rows/r1/comments",
                       R"({"content":"  done  "})", {{"X-Vorn-Source", "External Agent"}});
  ASSERT_EQ(ok.status, 201u) << ok.body;
  EXPECT_EQ(ok.headers["Content-Type"], "application/json");
  auto comment = parse_json(ok.body);
  ASSERT_TRUE(comment.ok());
  EXPECT_EQ((*comment)["author"], "External Agent");
  EXPECT_EQ((*comment)["content"], "done");
  EXPECT_EQ((*comment)["targetId"], "r1");
  EXPECT_EQ((*comment)["replies"], Json::array());
  EXPECT_THAT((*comment)["createdAt"].get<std::string>(), ::testing::EndsWith("Z"));
  // Five fields are checked by name above; the count makes the test fail when a field is added or
  // dropped without notice.
  EXPECT_EQ((*comment).size(), 6u);
  const auto events = app_->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].second,
            R"({"change":"comment","docId":"Plans.vorn::doc-1","libraryId":"lib1"})");

  const std::string long_text =
      "Comments are only supported on documents inside a workbook; address the list as "
      "<workbook path>.vorn::<doc-id> (see GET /libraries/{libraryId}/documents)";
  struct Case {
    std::string target;
    std::string body;
    unsigned status;
    std::string text;
  };
  // The first row targets a good workbook, so only the blank text can fail: content is trimmed
  // before it is tested. A plain list and an id with an empty part on either side of the double
  // colon share the long message, since none of them names a document in a workbook. A missing row
  // or workbook is 404, while a document that is not a list is 500.
  const std::vector<Case> cases = {
      {"Plans.vorn::doc-1/rows/r1/comments", R"({"content":"   "})", 400,
       "Comment content is required"},
      {"Tasks.table.json/rows/r1/comments", R"({"content":"x"})", 400, long_text},
      {"::doc-1/rows/r1/comments", R"({"content":"x"})", 400, long_text},
      {"Plans.vorn::/rows/r1/comments", R"({"content":"x"})", 400, long_text},
      {"..%2FPlans.vorn::doc-1/rows/r1/comments", R"({"content":"x"})", 400, "Invalid file path"},
      {"Plans.vorn::doc-1/rows/zz/comments", R"({"content":"x"})", 404,
       "Row zz not found in this list"},
      {"Plans.vorn::doc-n/rows/r1/comments", R"({"content":"x"})", 500,
       "Row comments are only supported on lists"},
      {"Gone.vorn::doc-1/rows/r1/comments", R"({"content":"x"})", 404, "Workbook not found"},
  };
  for (const auto& c : cases) {
    Reply r = post_json("POST", base + c.target, c.body);
    EXPECT_EQ(r.status, c.status) << c.target << " " << r.body;
    EXPECT_EQ(r.body, c.text) << c.target;
  }
  // Still the one event from the successful comment at the top, so none of the refused ones was
  // announced.
  EXPECT_EQ(app_->events().size(), 1u);
}

TEST_F(HttpServerTest, CommentGoesIntoTheOpenSession) {
  const fs::path file = library_ / "Plans.vorn";
  make_workbook(file, tmp_.path());
  workbook::WorkbookEnv wenv;
  auto session = workbook::vorn_open_workbook(wenv, file.string(), std::nullopt);
  ASSERT_TRUE(session.ok()) << session.message();
  // Read after the workbook is opened, so the later comparison covers just the effect of the
  // request and not anything that opening does.
  const std::string before = read_text(file);
  Reply r = post_json("POST", "/libraries/lib1/documents/Plans.vorn::doc-1/rows/r1/comments",
                      R"({"content":"from agent"})");
  EXPECT_EQ(r.status, 201u) << r.body;
  // While a session is open, the comment goes into the folder of unpacked content that `*session`
  // names. The workbook file must stay byte for byte the same; writing there would put it out of
  // step with what the user has open.
  EXPECT_EQ(read_text(file), before);
  auto comments = workbook::vorn_read_workbook_comments(*session, "doc-1");
  ASSERT_TRUE(comments.ok());
  EXPECT_EQ((*comments)["comments"].size(), 1u);
  const auto events = app_->events();
  ASSERT_EQ(events.size(), 1u);
  // The event differs from the one for a closed workbook: it names the session's folder and the
  // bare document id, with no library id, so a listener can tell which open workbook to refresh.
  EXPECT_EQ(events[0].second,
            R"({"change":"comment","contentDir":")" + *session + R"(","docId":"doc-1"})");
  workbook::vorn_close_workbook(wenv, *session);
}

TEST_F(HttpServerTest, ConcurrentCommentsAreAllStored) {
  make_workbook(library_ / "Plans.vorn", tmp_.path());
  std::vector<std::thread> clients;
  // Counted from all client threads, hence atomic. `i` is captured by value below because the loop
  // goes on changing it while the threads run.
  std::atomic<int> created{0};
  for (int i = 0; i < 20; ++i) {
    clients.emplace_back([&, i] {
      Reply r = post_json("POST", "/libraries/lib1/documents/Plans.vorn::doc-1/rows/r1/comments",
                          R"({"content":"c)" + std::to_string(i) + R"("})");
      if (r.status == 201) ++created;
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(created.load(), 20);
  // Unpacks the file afresh to count what was really stored. All clients add to the same workbook,
  // so two writers that read the same state and wrote it back would lose a comment although both
  // had been answered 201.
  auto dir = workbook::extract_workbook_file_to_temp(library_ / "Plans.vorn");
  ASSERT_TRUE(dir.ok());
  auto comments = workbook::vorn_read_workbook_comments(dir->path().string(), "doc-1");
  ASSERT_TRUE(comments.ok()) << comments.message();
  EXPECT_EQ((*comments)["comments"].size(), 20u);
}

TEST_F(HttpServerTest, ExpectContinueAndHead) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
  const std::string body = R"({"rowId":"x"})";
  // Only the header is sent. The body waits for the interim reply, so a server that first waited
  // for the body would leave both sides hanging.
  asio::write(
      socket,
      asio::buffer("POST /libraries/lib1/documents/E.table.json/rows HTTP/1.1\r\nHost: " + host() +
                   "\r\nContent-Type: application/json\r\nExpect: 100-continue\r\n"
                   "Content-Length: " +
                   std::to_string(body.size()) + "\r\n\r\n"));
  // One buffer serves every read on this connection. A read may take in bytes of the following
  // reply, and a new buffer would drop them.
  beast::flat_buffer buffer;
  bhttp::response_parser<bhttp::empty_body> interim;
  // Reads just the header, as an interim reply has no body; the real reply follows on the same
  // connection.
  bhttp::read_header(socket, buffer, interim);
  EXPECT_EQ(interim.get().result(), bhttp::status::continue_);
  asio::write(socket, asio::buffer(body));
  bhttp::response<bhttp::string_body> final_reply;
  bhttp::read(socket, buffer, final_reply);
  EXPECT_EQ(final_reply.result_int(), 202u);

  // HEAD answers like GET without the body.
  bhttp::request<bhttp::empty_body> head(bhttp::verb::head, "/openapi.yaml", 11);
  head.set(bhttp::field::host, host());
  bhttp::write(socket, head);
  bhttp::response_parser<bhttp::empty_body> parser;
  // The reply to HEAD announces the length of a body that is never sent. Without this the parser
  // would wait for those bytes.
  parser.skip(true);
  bhttp::read(socket, buffer, parser);
  EXPECT_EQ(parser.get().result_int(), 200u);
  EXPECT_EQ(parser.get()[bhttp::field::content_length], std::to_string(openapi_yaml().size()));
}

// ---- Server ----

TEST_F(HttpServerTest, PortInUsePrintsTheLineAndGoesOn) {
  HttpServerDeps deps;
  deps.settings = env_;
  // The second server shares the fixture's `io_`, so the last check also shows that a failed start
  // leaves the server already running on it undisturbed.
  deps.io = &io_;
  std::ostringstream err;
  deps.err = &err;
  auto second = start_http_server(port_, std::move(deps));
  EXPECT_FALSE(second.ok());
  EXPECT_EQ(err.str(), "Vorn external interface failed to bind to port " + std::to_string(port_) +
                           ": " + second.message() + "\n");
  // 98 is the Linux number for an address already in use, so this text ties the test to that
  // platform.
  EXPECT_THAT(second.message(), ::testing::HasSubstr("os error 98"));
  EXPECT_EQ(request("GET", "/openapi.yaml").status, 200u);
}

TEST_F(HttpServerTest, ATakenPortIsKeptForThePageAndNamedInTheDiagnosticsLog) {
  // The log has to be set up before the failing start, as its line is looked for in this folder
  // afterwards.
  startup::init_diag_log(tmp_.path() / "logs");
  // Builds a new set for each start, because the test starts the interface twice and each call is
  // handed its own.
  auto deps = [this] {
    HttpServerDeps d;
    d.settings = env_;
    d.io = &io_;
    d.err = &err_;
    return d;
  };
  EXPECT_FALSE(start_external_interface(port_, deps()).ok());
  const startup::ExternalInterfaceStatus off = startup::external_interface_status();
  EXPECT_EQ(off.state, "unavailable");
  EXPECT_EQ(off.port, port_);
  EXPECT_THAT(off.error, ::testing::HasSubstr("os error 98"));
  const std::string log = read_text(tmp_.path() / "logs" / "vorn-diag.log");
  EXPECT_THAT(log, ::testing::HasSubstr("http.bind_failed port=" + std::to_string(port_) +
                                        " error=" + off.error));

  // Port 0 lets the system choose a free one. The status must then show the port really bound, not
  // the 0 that was asked for, and the error of the failed attempt must be gone.
  auto started = start_external_interface(0, deps());
  ASSERT_TRUE(started.ok()) << started.message();
  const startup::ExternalInterfaceStatus on = startup::external_interface_status();
  EXPECT_EQ(on.state, "listening");
  EXPECT_EQ(on.port, (*started)->port());
  EXPECT_EQ(on.error, "");
  (*started)->stop();
}

TEST_F(HttpServerTest, KeepAliveServesSeveralRequests) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
  beast::flat_buffer buffer;
  // Three requests go over the one socket. A server that closed after a reply would make the next
  // write or read throw and fail the test.
  for (int i = 0; i < 3; ++i) {
    bhttp::request<bhttp::empty_body> req(bhttp::verb::get, "/libraries/lib1", 11);
    req.set(bhttp::field::host, host());
    bhttp::write(socket, req);
    bhttp::response<bhttp::string_body> res;
    bhttp::read(socket, buffer, res);
    EXPECT_EQ(res.result_int(), 200u);
  }
}

TEST_F(HttpServerTest, PipelinedAndSplitRequests) {
  write_text(library_ / "N.md", "note");
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
  const std::string get =
      "GET /libraries/lib1/documents/N.md HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
  // Two requests in one write, then one whose header arrives in three pieces.
  asio::write(socket, asio::buffer(get + get));
  beast::flat_buffer buffer;
  for (int i = 0; i < 2; ++i) {
    bhttp::response<bhttp::string_body> res;
    bhttp::read(socket, buffer, res);
    EXPECT_EQ(res.result_int(), 200u);
    EXPECT_EQ(res.body(), R"({"tags":[],"markdown":"note","rows":[]})");
  }
  // The cuts fall after `GET /` and 30 bytes later, so neither of the first two pieces is a
  // complete header. The pause makes it likely that they reach the server in separate reads and
  // are not joined on the way.
  for (const auto& piece : {get.substr(0, 5), get.substr(5, 30), get.substr(35)}) {
    asio::write(socket, asio::buffer(piece));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  bhttp::response<bhttp::string_body> res;
  bhttp::read(socket, buffer, res);
  EXPECT_EQ(res.result_int(), 200u);
  EXPECT_EQ(res.body(), R"({"tags":[],"markdown":"note","rows":[]})");
}

TEST_F(HttpServerTest, ManyPipelinedRequestsAllAnswered) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
  constexpr int kRequests = 3000;
  std::string text;
  for (int i = 0; i < kRequests; ++i) {
    text += "GET /libraries/lib1 HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
  }
  // Writing runs in its own thread because the replies have to be drained meanwhile. With one
  // thread doing all the writing first, unread replies could fill the socket buffers, the server
  // would stop reading, and both sides would wait for each other.
  std::thread writer([&] { asio::write(socket, asio::buffer(text)); });
  beast::flat_buffer buffer;
  int answered = 0;
  for (; answered < kRequests; ++answered) {
    bhttp::response<bhttp::string_body> res;
    beast::error_code ec;
    // The overload with an error code is used so that a failure ends the loop. An exception here
    // would destroy `writer` before it is joined, and that ends the whole program.
    bhttp::read(socket, buffer, res, ec);
    if (ec || res.result_int() != 200) break;
  }
  writer.join();
  EXPECT_EQ(answered, kRequests);
}

TEST_F(HttpServerTest, LargeReplyOverKeepAlive) {
  // More than the socket takes at once: the rest is written as the client reads.
  const std::string text(12 * 1024 * 1024, 'x');
  write_text(library_ / "Big.md", text);
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
  beast::flat_buffer buffer;
  // The small second request uses the same connection: it only gets a proper reply if the large
  // one was written to its last byte and nothing more.
  for (const std::string target : {"/libraries/lib1/documents/Big.md", "/libraries/lib1"}) {
    bhttp::request<bhttp::empty_body> req(bhttp::verb::get, target, 11);
    req.set(bhttp::field::host, host());
    bhttp::write(socket, req);
    bhttp::response_parser<bhttp::string_body> parser;
    // The client parser stops at 8 MiB for a reply by default, less than the 12 MiB sent here, so
    // the limit is raised.
    parser.body_limit(64 * 1024 * 1024);
    bhttp::read(socket, buffer, parser);
    EXPECT_EQ(parser.get().result_int(), 200u);
    if (target.ends_with("Big.md")) {
      EXPECT_EQ(parser.get().body(), R"({"tags":[],"markdown":")" + text + R"(","rows":[]})");
    }
  }
}

TEST_F(HttpServerTest, NoteRewrittenInPlaceIsReadAgain) {
  const fs::path note = library_ / "Same.md";
  // The stamp is put back to this same time after each write, so modification time and size are
  // equal for all three texts.
  struct timeval times[2] = {{1, 500000}, {1, 500000}};
  for (const std::string text : {"aaaa", "bbbb", "cccc"}) {
    // Same size, same modification time: only the change time tells the versions apart.
    write_text(note, text);
    ASSERT_EQ(::utimes(note.c_str(), times), 0);
    Reply r = request("GET", "/libraries/lib1/documents/Same.md");
    EXPECT_EQ(r.body, R"({"tags":[],"markdown":")" + text + R"(","rows":[]})");
    // The tag is built from modification time and size alone, so it stays the same while the text
    // changes. The fresh body therefore has to come from the server noticing the change time, not
    // from the tag.
    EXPECT_EQ(r.headers["ETag"], "\"1500-4\"");
  }
}

TEST_F(HttpServerTest, LongTrailersAreRefusedAndServingGoesOn) {
  const std::string head = "GET /openapi.yaml HTTP/1.1\r\nHost: " + host() +
                           "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  // The three trailers reach the limits in different ways: by the length of one field, by a field
  // that nearly fills the room, and by number. The 5000 small fields take about 20 bytes each,
  // close to 99 kB together.
  const std::vector<std::string> trailers = {
      // One field longer than the parser can store.
      "X-Long: " + std::string(70000, 'a') + "\r\n",
      // One field just under that, and many small fields.
      "X-Long: " + std::string(65530, 'a') + "\r\n",
      [] {
        std::string many;
        for (int i = 0; i < 5000; ++i) many += "X-" + std::to_string(i) + ": abcdefghij\r\n";
        return many;
      }(),
  };
  for (const std::string& trailer : trailers) {
    // The body is one chunk with the single byte `x`, then the zero chunk. What follows up to the
    // blank line is the trailer, so the request line and headers have already passed when the
    // trouble starts.
    Reply r = send_raw(head + "1\r\nx\r\n0\r\n" + trailer + "\r\n");
    EXPECT_EQ(r.status, 400u) << trailer.size();
    // 35 is the length of the fixed start of the message. The rest gives the parser's reason and
    // may differ from one trailer to the next.
    EXPECT_EQ(r.body.substr(0, 35), "Failed to buffer the request body: ");
    // Sent over a new connection after each refusal, to show that the failure stayed with its own
    // connection and did not take down the server.
    EXPECT_EQ(request("GET", "/openapi.yaml").status, 200u);
  }
  // A short trailer is read.
  EXPECT_EQ(send_raw(head + "1\r\nx\r\n0\r\nX-Short: 1\r\n\r\n").status, 200u);
}

// Waits up to `ms` for the socket to become readable.
bool readable_within(tcp::socket& socket, int ms) {
  pollfd p{socket.native_handle(), POLLIN, 0};
  // `poll` gives 1 for data and also for a closed connection, 0 when the time runs out and -1 on
  // an error. The last two both read as not readable.
  return ::poll(&p, 1, ms) == 1;
}

TEST_F(HttpServerTest, ConnectionsBeyondTheLimitWaitForAPlace) {
  asio::io_context io;
  const std::string get = "GET /libraries/lib1 HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
  auto connect = [&] {
    auto socket = std::make_unique<tcp::socket>(io);
    socket->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
    return socket;
  };
  auto answered = [&](tcp::socket& socket) {
    beast::flat_buffer buffer;
    bhttp::response<bhttp::string_body> res;
    bhttp::read(socket, buffer, res);
    return res.result_int();
  };
  // Each of these is served and stays open.
  std::vector<std::unique_ptr<tcp::socket>> open;
  // Waiting for each answer proves that the server has taken this connection. Connecting alone
  // would not, as the kernel completes connections that the server has yet to accept.
  for (std::size_t i = 0; i < kMaxConnections; ++i) {
    open.push_back(connect());
    asio::write(*open.back(), asio::buffer(get));
    ASSERT_EQ(answered(*open.back()), 200u) << i;
  }
  // The connect and the write succeed although there is no place left, because the kernel holds
  // the connection in the listen queue. The missing reply is the only visible sign of waiting.
  auto waiting = connect();
  asio::write(*waiting, asio::buffer(get));
  EXPECT_FALSE(readable_within(*waiting, 500));
  // Closing one client frees its place, and the waiting request must then be answered without
  // being sent again. The ten seconds below are an upper bound, not a delay.
  open.front()->close();
  ASSERT_TRUE(readable_within(*waiting, 10000));
  EXPECT_EQ(answered(*waiting), 200u);
}

// Lowers the soft limit of open descriptors for the life of the object.
class DescriptorLimit {
 public:
  // Only the soft limit is lowered. The hard limit stays as it was, which is what allows the
  // destructor to raise the soft one again without special rights. Descriptors already open above
  // the new limit stay usable; just new ones are refused.
  explicit DescriptorLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = limit;
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

TEST_F(HttpServerTest, OutOfDescriptorsClosesTheWaitingConnectionAndServesAgain) {
  // No request before: a connection still closing would free a descriptor for the server.
  int highest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(highest);
  std::vector<int> fillers;
  {
    // `open` hands out the lowest free number, so everything below `highest` is in use. The limit
    // leaves at most 64 numbers to fill, which keeps the loop short whatever the process's usual
    // limit is.
    DescriptorLimit limit(static_cast<rlim_t>(highest) + 64);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
    // Confirms that the loop ended because the process ran out of descriptors, and not for some
    // other failure that would make the rest of the test meaningless.
    ASSERT_EQ(errno, EMFILE);
    // One place for the client's socket; the server has none left but its reserve.
    ::close(fillers.back());
    // The number just closed is about to be reused for the client socket. Left in the list, it
    // would be closed a second time at the end, when it may belong to something else.
    fillers.pop_back();
    // A plain system socket takes exactly the one free descriptor. An `asio::io_context` would
    // need several of its own for its event loop and could not be created here.
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port_);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The connection is completed by the kernel from the listen queue, so this succeeds even
    // though the server has no descriptor left to accept it with.
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Taken and closed rather than left waiting.
    pollfd p{client, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 10000), 1);
    char byte;
    // Zero is an orderly close and -1 a reset. Either is fine; what must not happen is a reply
    // byte, or the poll above running out of time.
    EXPECT_LE(::recv(client, &byte, 1, 0), 0);
    ::close(client);
  }
  // Runs after the inner scope has put the limit back, and gives the server room to accept again.
  for (int fd : fillers) ::close(fd);
  // Accepting resumes after its pause.
  EXPECT_EQ(request("GET", "/openapi.yaml").status, 200u);
}

TEST(RouteTable, MatchesTheServedDescription) {
  // "METHOD path" of every operation under `paths` of the description, with " body" when the
  // operation has a request body.
  std::set<std::string> described;
  std::istringstream in(openapi_yaml());
  std::string path, operation;
  bool in_paths = false;
  // An operation is stored only once the next key shows that it is complete, because ` body` may
  // still be added to it. The last one under `paths` is stored by the next key in the first
  // column, so the description needs another section after `paths`.
  auto flush = [&] {
    if (!operation.empty()) described.insert(operation);
    operation.clear();
  };
  for (std::string line; std::getline(in, line);) {
    // The description is served with carriage returns, and `getline` strips just the line feed.
    // With the return left on, no comparison with the end of a line would match.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] != ' ' && line[0] != '#') {
      flush();
      in_paths = line == "paths:";
    }
    if (!in_paths) continue;
    // The description is read by indentation rather than with a YAML parser: two blanks for a
    // path, four for a method, six for `requestBody`. Cutting two blanks and the colon turns `
    // /openapi.yaml:` into `/openapi.yaml`. A change of indentation in the description breaks this
    // reading.
    if (line.starts_with("  /") && line.ends_with(":")) {
      flush();
      path = line.substr(2, line.size() - 3);
    } else if (line.starts_with("    ") && line[4] != ' ' && line.ends_with(":")) {
      flush();
      // Every key at this depth is taken for a method, so shared `parameters:` placed directly
      // under a path would turn up as an operation and fail the comparison.
      std::string method = line.substr(4, line.size() - 5);
      for (char& c : method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      operation = method + " " + path;
    } else if (line == "      requestBody:") {
      operation += " body";
    }
  }
  std::set<std::string> routed;
  for (const Route& route : route_table()) {
    EXPECT_NE(route.handler, nullptr) << route.path;
    // A route marked as not described is left out of the comparison, but its handler has been
    // checked by then. Leaving a route out of the description thus has to be declared in the
    // table.
    if (!route.described) continue;
    routed.insert(std::string(route.method) + " " + std::string(route.path) +
                  (route.takes_body ? " body" : ""));
  }
  // The sets must be equal, so this fails for a route without a description, for a described
  // operation without a route, and when the two disagree on whether there is a body.
  EXPECT_EQ(routed, described);
}

TEST(RouteTable, EveryRouteIsReachedWithItsParameters) {
  for (const Route& route : route_table()) {
    std::string target(route.path);
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"{libraryId}", "lib%2F1"}, {"{docId}", "a%2Fb.md"}, {"{rowId}", "r%201"}}) {
      // The values hold an encoded slash or blank. Decoded before the split, `lib%2F1` would
      // become two segments and the route would not match.
      if (auto at = target.find(name); at != std::string::npos)
        target.replace(at, name.size(), value);
    }
    const RouteMatch m = match_route(route.method, target);
    ASSERT_EQ(m.outcome, RouteMatch::Outcome::kMatched) << route.method << " " << target;
    // Compares addresses, not contents: the match must be this very entry of the table, so a route
    // hidden behind an earlier one with an overlapping pattern is found out.
    EXPECT_EQ(m.route, &route);
    const auto has = [&](std::string_view name) {
      return route.path.find(name) != std::string_view::npos;
    };
    // A parameter that the route does not have must stay empty, so nothing is carried over into
    // the wrong field.
    EXPECT_EQ(m.params.library_id, has("{libraryId}") ? "lib/1" : "");
    EXPECT_EQ(m.params.doc_id, has("{docId}") ? "a/b.md" : "");
    EXPECT_EQ(m.params.row_id, has("{rowId}") ? "r 1" : "");
  }
}

TEST(ReplyHead, SameBytesAsTheGeneralSerializer) {
  struct Case {
    std::string name;
    HttpReply reply;
    bool keep_alive;
  };
  HttpReply etagged = json_reply(200, R"({"a":1})");
  etagged.headers.emplace_back("ETag", "\"1500-4\"");
  HttpReply not_allowed = empty_reply(405);
  not_allowed.headers.emplace_back("Allow", "GET, HEAD");
  HttpReply odd = text_reply(418, "tea");
  // Puts together the awkward cases: a padded value, an empty value, a name repeated in different
  // case, and a content type given as a plain field.
  odd.headers = {{"X-A", "  padded\t"}, {"content-type", "text/x"}, {"x-a", "again"}, {"B", ""}};
  HttpReply framing = text_reply(200, "x");
  framing.headers.emplace_back("Connection", "upgrade");
  HttpReply many = json_reply(201, "{}");
  for (int i = 0; i < 9; ++i) many.headers.emplace_back("X-" + std::to_string(i), "v");
  const std::vector<Case> cases = {
      {"json with validator", etagged, true},
      {"json closing", etagged, false},
      {"not modified", empty_reply(304), true},
      {"not modified closing", empty_reply(304), false},
      {"accepted", empty_reply(202), true},
      {"not allowed", not_allowed, true},
      {"text", text_reply(500, "failed"), false},
      {"unknown status, replaced and padded fields", odd, true},
      {"own connection field", framing, false},
      {"many fields", many, true},
      {"yaml", handle_openapi_yaml(), true},
  };
  for (const auto& c : cases) {
    // The text already in the string must be gone afterwards, which allows a caller to reuse one
    // string for many replies.
    std::string head = "left over";
    write_reply_head(c.reply, c.keep_alive, head);
    // The head written by hand is compared with Beast's own output byte for byte, so the order of
    // fields and the blanks count as well. A change to one of the two has to be matched in the
    // other.
    EXPECT_EQ(head, beast_reply_head(c.reply, c.keep_alive)) << c.name;
  }
}

TEST(DocumentReplyCache, KeepsWhatASettledStampStillNames) {
  constexpr std::int64_t kSecond = 1'000'000'000;
  // Modified and changed at 10 s and looked at when it is 20 s: the stamp has been still for ten
  // seconds and counts as settled. The row with `now` at 12 s leaves only two seconds, and nothing
  // is kept, since a further write so soon might leave the same stamp.
  const FileStamp settled{1, 2, 3, 10 * kSecond, 10 * kSecond, true};
  const std::int64_t now = 20 * kSecond;
  // Makes a copy of the settled stamp with one field altered, so each row that misses can only
  // miss because of that field.
  auto with = [&](auto change) {
    FileStamp s = settled;
    change(s);
    return s;
  };
  struct Case {
    std::string name;
    FileStamp stored, looked_up;
    std::int64_t now;
    std::size_t size;
    bool found;
  };
  // The size column is the length of the cached reply and has nothing to do with the file size in
  // the stamp. In the row for a file that is not regular both stamps are the same, so the miss
  // comes from the flag and not from a difference.
  const std::vector<Case> cases = {
      {"same stamp", settled, settled, now, 4, true},
      {"other file", settled, with([](FileStamp& s) { s.ino = 9; }), now, 4, false},
      {"other device", settled, with([](FileStamp& s) { s.dev = 9; }), now, 4, false},
      {"other size", settled, with([](FileStamp& s) { s.size = 4; }), now, 4, false},
      {"modified", settled, with([](FileStamp& s) { s.mtime_ns += 1; }), now, 4, false},
      {"changed", settled, with([](FileStamp& s) { s.ctime_ns += 1; }), now, 4, false},
      {"changed moments ago", settled, settled, 12 * kSecond, 4, false},
      {"not a regular file", with([](FileStamp& s) { s.regular = false; }),
       with([](FileStamp& s) { s.regular = false; }), now, 4, false},
      {"too large", settled, settled, now, DocumentReplyCache::kMaxEntryBytes + 1, false},
  };
  for (const auto& c : cases) {
    // A new cache for each row, so an entry kept by an earlier row cannot be found by a later one.
    DocumentReplyCache cache;
    cache.store("/lib/N.md", c.stored, std::string(c.size, 'x'), c.now);
    auto kept = cache.find("/lib/N.md", c.looked_up);
    EXPECT_EQ(kept != nullptr, c.found) << c.name;
    if (kept) {
      EXPECT_EQ(*kept, std::string(c.size, 'x')) << c.name;
    }
    // The same stamp under another path must miss, whether or not the entry was kept: the path is
    // part of the key.
    EXPECT_EQ(cache.find("/lib/M.md", c.looked_up), nullptr) << c.name;
  }
}

}  // namespace
}  // namespace vorn::http
