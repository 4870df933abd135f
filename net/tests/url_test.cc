// URL parsing and the address rules for outside services.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "net/http_client.h"

namespace vorn::net {
namespace {

// The cases cover what parsing fills in or changes: port 443 for https, "/" for a missing path,
// lower case for scheme and host, an IPv6 host without its brackets, and a fragment that is
// dropped.
TEST(Url, ParsesAbsoluteUrls) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    int port;
    const char* path;
    const char* query;
  };
  const Case cases[] = {
      {"https://graph.microsoft.com/v1.0", "https", "graph.microsoft.com", 443, "/v1.0", ""},
      {"HTTP://LocalHost:8080", "http", "localhost", 8080, "/", ""},
      {"http://127.0.0.1:5/a/b?x=1&y=2#frag", "http", "127.0.0.1", 5, "/a/b", "x=1&y=2"},
      {"http://[::1]:9/p", "http", "::1", 9, "/p", ""},
      {"https://h?q", "https", "h", 443, "/", "q"},
  };
  for (const Case& c : cases) {
    auto url = parse_absolute_url(c.text);
    ASSERT_TRUE(url) << c.text << ": " << url.message();
    EXPECT_EQ(url->scheme, c.scheme) << c.text;
    EXPECT_EQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->port, c.port) << c.text;
    EXPECT_EQ(url->path, c.path) << c.text;
    EXPECT_EQ(url->query, c.query) << c.text;
  }
}

// Among the refused are other schemes, a missing host, user information, ports that are too large
// or not numeric, and blanks or line breaks.
TEST(Url, RefusesWhatIsNotAnAbsoluteHttpUrl) {
  for (const char* text :
       {"", "graph.microsoft.com", "/v1.0/me", "ftp://h/x", "https://", "https://user:pw@h/x",
        "http://h:99999/", "http://h:x/", "http://h/a b", "http://[zz]/", "https://h/\r\n"}) {
    EXPECT_FALSE(parse_absolute_url(text)) << text;
  }
  auto with_user = parse_absolute_url("https://user:SECRET@h/x");
  // The message may be logged or shown, so it must not repeat the password from the URL.
  EXPECT_EQ(with_user.message().find("SECRET"), std::string::npos);
}

TEST(Url, LoopbackHosts) {
  for (const char* host :
       {"localhost", "LOCALHOST", "a.localhost", "127.0.0.1", "127.9.8.7", "::1", "[::1]"}) {
    EXPECT_TRUE(is_loopback_host(host)) << host;
  }
  for (const char* host : {"localhost.example.com", "128.0.0.1", "10.0.0.1", "::2", "example.com",
                           "127.0.0.1.nip.io", ""}) {
    EXPECT_FALSE(is_loopback_host(host)) << host;
  }
}

// https passes for any of these hosts; plain http passes only when the host is this machine.
TEST(Url, PlainHttpOnlyForLoopback) {
  EXPECT_TRUE(check_secure_or_loopback(*parse_absolute_url("https://graph.microsoft.com/v1.0")));
  EXPECT_TRUE(check_secure_or_loopback(*parse_absolute_url("http://127.0.0.1:8080/v1.0")));
  EXPECT_TRUE(check_secure_or_loopback(*parse_absolute_url("http://localhost/")));
  auto refused = check_secure_or_loopback(*parse_absolute_url("http://graph.example.com/v1.0"));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.message().find("loopback"), std::string::npos);
}

TEST(Url, SameOrigin) {
  // No port is written, so 443 is filled in, which is why the first comparison holds against an
  // explicit ":443". The three after it change one part each: scheme, port, then host.
  auto a = *parse_absolute_url("https://graph.microsoft.com/v1.0/a");
  EXPECT_TRUE(same_origin(a, *parse_absolute_url("https://GRAPH.microsoft.com:443/other?x")));
  EXPECT_FALSE(same_origin(a, *parse_absolute_url("http://graph.microsoft.com/v1.0")));
  EXPECT_FALSE(same_origin(a, *parse_absolute_url("https://graph.microsoft.com:8443/v1.0")));
  EXPECT_FALSE(same_origin(a, *parse_absolute_url("https://tenant.sharepoint.com/v1.0")));
}

TEST(Url, RedactedFormKeepsSchemeHostPortAndPathOnly) {
  EXPECT_EQ(redact_url("https://up.example.com/upload/s1?tempauth=SECRET#x"),
            "https://up.example.com/upload/s1");
  // The path keeps its escapes as written, and a port that is not the scheme's default stays
  // visible.
  EXPECT_EQ(redact_url("http://127.0.0.1:4000/a%20b?x"), "http://127.0.0.1:4000/a%20b");
  // The default port is left out and an empty path becomes "/".
  EXPECT_EQ(redact_url("https://h:443"), "https://h/");
  EXPECT_EQ(redact_url("http://[::1]:81/p"), "http://[::1]:81/p");
  // Text that cannot be parsed is replaced as a whole, because there is no telling which part of
  // it is secret.
  EXPECT_EQ(redact_url("not a url?token=SECRET"), "(invalid URL)");
}

TEST(Url, BaseAddressFromTheEnvironment) {
  const char* var = "VORN_NET_TEST_BASE";
  // Cleared first, so that a value inherited from the surrounding environment cannot decide the
  // result.
  unsetenv(var);
  EXPECT_EQ(*base_address_from_env(var, "https://graph.microsoft.com/v1.0"),
            "https://graph.microsoft.com/v1.0");
  // A variable that is set but empty counts as not set, and the default applies.
  setenv(var, "", 1);
  EXPECT_EQ(*base_address_from_env(var, "https://a.example/x"), "https://a.example/x");
  setenv(var, "http://127.0.0.1:4321/v1.0/", 1);
  // The trailing slash is removed, so a path starting with "/" can be appended directly.
  EXPECT_EQ(*base_address_from_env(var, "https://a.example/x"), "http://127.0.0.1:4321/v1.0");
  setenv(var, "http://graph.example.com/v1.0", 1);
  auto refused = base_address_from_env(var, "https://a.example/x");
  ASSERT_FALSE(refused);
  // The address breaks the loopback rule for plain http, and the message names the variable to
  // correct.
  EXPECT_NE(refused.message().find(var), std::string::npos);
  setenv(var, "graph.example.com", 1);
  // A value without a scheme is an error; it does not quietly fall back to the default.
  EXPECT_FALSE(base_address_from_env(var, "https://a.example/x"));
  // The environment belongs to the whole process, so the variable is removed for the tests that
  // follow.
  unsetenv(var);
}

}  // namespace
}  // namespace vorn::net
