// The storage layer's records: error text, paths, times, buffers, URIs and request building.
#include <gtest/gtest.h>

#include "services/storage/storage.h"

namespace vorn::storage {
namespace {

TEST(StorageError, TextHasEveryPartOnOneLine) {
  Error e(ErrorKind::kNotFound, "item gone");
  e.with_context("folder_url", "https://x/y").with_operation("resolve_anchor");
  // Setting a second operation doesn't lose the first: "resolve_anchor" moves into the context
  // under "called", at the place it had reached by then, after folder_url and before service. The
  // latest operation is the one shown after "at".
  e.with_operation("stat").with_context("service", "sharepoint").with_context("path", "a.txt");
  e.with_source("missing field `id` at line 1 column 2");
  EXPECT_EQ(e.to_string(),
            "NotFound (permanent) at stat, context: { folder_url: https://x/y, called: "
            "resolve_anchor, service: sharepoint, path: a.txt } => item gone, source: missing "
            "field `id` at line 1 column 2");
  EXPECT_EQ(e.to_string().find('\n'), std::string::npos);
}

TEST(StorageError, TextLeavesOutWhatIsAbsent) {
  struct Case {
    Error error;
    const char* text;
  };
  // With an empty message the " => " separator must vanish too, as the expected text shows.
  Error temporary(ErrorKind::kRateLimited, "");
  temporary.set_temporary().with_operation("list");
  Error persistent(ErrorKind::kUnexpected, "m");
  persistent.set_persistent();
  // An error is permanent unless set otherwise. Without an operation the "at" part is left out,
  // and without context or source those parts are too.
  const Case cases[] = {
      {Error(ErrorKind::kConfigInvalid, "folder_url must be set"),
       "ConfigInvalid (permanent) => folder_url must be set"},
      {temporary, "RateLimited (temporary) at list"},
      {persistent, "Unexpected (persistent) => m"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.to_string(), c.text);
}

TEST(StoragePath, Normalisation) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Outer spaces and leading slashes go, and runs of slashes shrink to one. A trailing slash
  // stays, because it marks a folder. Dots inside a longer name such as ".b" or "c.." are ordinary
  // characters.
  const Case cases[] = {
      {"", "/"},
      {"/", "/"},
      {"  //  ", "/"},
      {"a", "a"},
      {"/a/b", "a/b"},
      {"a//b///c/", "a/b/c/"},
      {" docs/ ", "docs/"},
      {"a/.b/c..", "a/.b/c.."},
  };
  for (const Case& c : cases) {
    auto p = normalize_path(c.in);
    ASSERT_TRUE(p) << c.in;
    EXPECT_EQ(*p, c.out) << c.in;
  }
  // A segment that is exactly "." or ".." is refused at the start, in the middle and at the end.
  for (const char* bad : {".", "./a", "a/./b", "..", "a/../b", "a/..", "/../x/"}) {
    auto p = normalize_path(bad);
    ASSERT_FALSE(p) << bad;
    // One message serves both kinds of segment, so it mentions ".." even when the input held just
    // ".".
    EXPECT_NE(p.error().message().find("\"..\""), std::string::npos);
  }
}

TEST(StoragePath, ParentAndBaseName) {
  EXPECT_EQ(parent_path("a/b/c.txt"), "a/b/");
  // The folder's own trailing slash is not taken as the separator; otherwise "a/b/" would be its
  // own parent.
  EXPECT_EQ(parent_path("a/b/"), "a/");
  EXPECT_EQ(parent_path("c.txt"), "/");
  EXPECT_EQ(parent_path("b/"), "/");
  // The root is its own parent, so a loop that climbs with parent_path has to stop at "/" itself.
  EXPECT_EQ(parent_path("/"), "/");
  EXPECT_EQ(base_name("a/b/c.txt"), "c.txt");
  // A folder keeps its slash in the base name, so the name still tells a folder from a file.
  EXPECT_EQ(base_name("a/b/"), "b/");
  EXPECT_EQ(base_name("c.txt"), "c.txt");
  EXPECT_EQ(base_name("/"), "/");
}

TEST(StorageTime, ParsesRfc3339) {
  struct Case {
    const char* text;
    std::int64_t seconds;
    std::uint32_t nanos;
  };
  // The four 2024 cases name the same second. With +02:00, the local 14:30:45 is two hours ahead
  // of UTC, giving 12:30:45. A fraction of ".5" means 500000000 nanoseconds, not 5. The last case
  // lies one second before the epoch.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0, 0},
      {"2024-02-29T12:30:45Z", 1709209845, 0},
      {"2024-02-29T12:30:45.123456789Z", 1709209845, 123456789},
      {"2024-02-29T14:30:45.5+02:00", 1709209845, 500000000},
      {"2024-02-29t12:30:45z", 1709209845, 0},
      {"1969-12-31T23:59:59Z", -1, 0},
  };
  for (const Case& c : cases) {
    auto t = parse_timestamp(c.text);
    ASSERT_TRUE(t) << c.text << ": " << t.error().to_string();
    EXPECT_EQ(t->seconds, c.seconds) << c.text;
    EXPECT_EQ(t->nanos, c.nanos) << c.text;
  }
  // In order: no date at all, empty, a leap day in a common year, no zone, a space for the "T",
  // month 13, trailing text, and a dot with no digits after it.
  for (const char* bad :
       {"yesterday", "", "2023-02-29T00:00:00Z", "2024-01-01T00:00:00", "2024-01-01 00:00:00Z",
        "2024-13-01T00:00:00Z", "2024-01-01T00:00:00Zx", "2024-01-01T00:00:00.Z"}) {
    auto t = parse_timestamp(bad);
    ASSERT_FALSE(t) << bad;
    EXPECT_EQ(t.error().message(), std::string("parse '") + bad + "' into timestamp failed");
    // The message only repeats the input; the precise reason is kept in the source.
    EXPECT_TRUE(t.error().source().has_value());
  }
}

TEST(StorageTime, FormatsInUtc) {
  EXPECT_EQ(format_timestamp(Timestamp{1709209845, 0}), "2024-02-29T12:30:45Z");
  // Trailing zeros of the fraction are cut, and a whole second has no fraction at all.
  EXPECT_EQ(format_timestamp(Timestamp{1709209845, 500000000}), "2024-02-29T12:30:45.5Z");
  EXPECT_EQ(format_timestamp(Timestamp{-1, 0}), "1969-12-31T23:59:59Z");
  // 120 nanoseconds are written as ".00000012"; the leading zeros must survive for the parser to
  // get 120 back.
  auto round = parse_timestamp(format_timestamp(Timestamp{1234567890, 120}));
  EXPECT_EQ(*round, (Timestamp{1234567890, 120}));
}

TEST(StorageBuffer, SlicesAndJoinsWithoutLosingBytes) {
  Buffer b(std::string("hello "));
  b.append(Buffer(std::string("big ")));
  b.append(Buffer(std::string("world")));
  EXPECT_EQ(b.size(), 15u);
  // Appending keeps the pieces apart, so three parts of 6, 4 and 5 bytes stay three chunks.
  EXPECT_EQ(b.chunk_count(), 3u);
  EXPECT_EQ(b.to_string(), "hello big world");
  // The end is exclusive: bytes 4 to 10 are taken, touching all three chunks.
  EXPECT_EQ(b.slice(4, 11).to_string(), "o big w");
  // Bytes 6 to 9 are exactly the middle piece, so no empty chunk may be left over from its
  // neighbours.
  EXPECT_EQ(b.slice(6, 10).chunk_count(), 1u);
  // A range wholly past the end yields an empty buffer, not an error.
  EXPECT_EQ(b.slice(20, 30).size(), 0u);
  Buffer one = b.contiguous();
  EXPECT_EQ(one.chunk_count(), 1u);
  EXPECT_EQ(one.to_string(), b.to_string());
  char out[8] = {0};
  EXPECT_EQ(b.copy_out(3, out, 7), 7u);
  EXPECT_EQ(std::string(out, 7), "lo big ");
  // Only two of the 15 bytes remain from offset 13, so the count returned is smaller than the
  // seven asked for. Callers must use that count.
  EXPECT_EQ(b.copy_out(13, out, 7), 2u);
}

TEST(StorageUri, SplitsSchemeHostRootAndOptions) {
  // The scheme is lower-cased, and the root loses its leading slash. Escapes are decoded after the
  // query is split, so "%26" becomes an ampersand inside the value and doesn't start another
  // option.
  auto uri = parse_service_uri("SharePoint://contoso.sharepoint.com/sites/a%20b?root=docs&x=%26");
  ASSERT_TRUE(uri);
  EXPECT_EQ(uri->scheme, "sharepoint");
  EXPECT_EQ(uri->host.value_or(""), "contoso.sharepoint.com");
  EXPECT_EQ(uri->root_path.value_or(""), "sites/a b");
  EXPECT_EQ(uri->options.at("root"), "docs");
  EXPECT_EQ(uri->options.at("x"), "&");
  auto bare = parse_service_uri("memory://");
  ASSERT_TRUE(bare);
  // Absent parts stay unset and don't become empty strings.
  EXPECT_FALSE(bare->host);
  EXPECT_FALSE(bare->root_path);
  // A repeated option is an error; neither value silently wins.
  EXPECT_FALSE(parse_service_uri("memory://?a=1&a=2"));
  EXPECT_FALSE(parse_service_uri("no-scheme"));
}

TEST(StorageHttp, RequestBuilderKeepsTheFirstFailure) {
  // A line break inside the value would end this header and begin another. The builder chain
  // carries on after the bad header, and the failure comes out at finish().
  auto bad_header = RequestBuilder("GET", "https://graph.example.com/v1.0/x")
                        .header("If-Match", "\"a\"\nX: y")
                        .tag(Operation::kStat, "GetItem")
                        .finish();
  ASSERT_FALSE(bad_header);
  EXPECT_EQ(bad_header.error().kind(), ErrorKind::kUnexpected);
  EXPECT_EQ(bad_header.error().message(), "building http request");
  EXPECT_FALSE(bad_header.error().is_temporary());

  // Plain http is refused for a host other than the local machine; the reason is in the error's
  // source.
  auto plain = RequestBuilder("GET", "http://graph.example.com/v1.0/x").finish();
  ASSERT_FALSE(plain);
  EXPECT_NE(plain.error().source()->find("loopback"), std::string::npos);

  // The same scheme is accepted for a loopback address. The body "ab" has two bytes, matching the
  // range 0-1 of 2.
  auto loopback = RequestBuilder("PUT", "http://127.0.0.1:9/up?tempauth=x")
                      .header("Content-Range", "bytes 0-1/2")
                      .tag(Operation::kWrite, "UploadFragment")
                      .finish("ab");
  ASSERT_TRUE(loopback);
  EXPECT_EQ(loopback->name, "UploadFragment");
  EXPECT_EQ(loopback->request.headers.get("Content-Range").value_or(""), "bytes 0-1/2");
}

TEST(StorageHttp, TransportFailuresBecomeStorageErrors) {
  // The temporary flag is not set here, yet the converted error must be temporary, and it carries
  // no URL in its context.
  net::Error partial;
  partial.kind = net::ErrorKind::kPartialBody;
  partial.expected_bytes = 100;
  partial.received_bytes = 60;
  Error short_body = http_error(partial, "https://h/x?secret=1");
  EXPECT_EQ(short_body.message(), "http response got too little data, expect: 100, actual: 60");
  EXPECT_TRUE(short_body.is_temporary());
  EXPECT_TRUE(short_body.context().empty());

  net::Error refused;
  refused.kind = net::ErrorKind::kConnect;
  refused.temporary = true;
  refused.text = "could not connect: GET https://h/x: refused";
  Error send = http_error(refused, "https://h/x?secret=1");
  EXPECT_EQ(send.message(), "send http request");
  // The query is cut from the URL before it enters the context, since it can hold credentials that
  // would otherwise show up in error text.
  EXPECT_EQ(send.context_value("url").value_or(""), "https://h/x");
  EXPECT_TRUE(send.is_temporary());
  EXPECT_EQ(send.to_string().find("secret"), std::string::npos);
}

TEST(StorageHttp, MetadataFromHeaders) {
  net::Headers h;
  h.add("Content-Length", "5");
  h.add("ETag", "\"e1\"");
  // Both ends of the range are inclusive: 10 to 14 is five bytes, in line with Content-Length.
  h.add("Content-Range", "bytes 10-14/100");
  h.add("Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT");
  auto m = metadata_from_headers("a.txt", h);
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->is_file());
  EXPECT_EQ(m->content_length, 5u);
  // The quotes belong to the ETag value and are kept.
  EXPECT_EQ(m->etag.value_or(""), "\"e1\"");
  EXPECT_EQ(m->content_range.value_or(""), "bytes 10-14/100");
  EXPECT_EQ(m->last_modified->seconds, 784111777);
  net::Headers bad;
  // A length that isn't a number fails the whole conversion; it is not treated as absent.
  bad.add("Content-Length", "five");
  EXPECT_EQ(metadata_from_headers("a", bad).error().message(), "header value is not valid integer");
}

}  // namespace
}  // namespace vorn::storage
