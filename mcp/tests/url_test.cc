// The base URL parser against a table whose expected serialisations were produced by Node's URL
// class (`node -e 'new URL(input).href'`); for inputs Node refuses, the expected fault.
#include <gtest/gtest.h>

#include <string>

#include "mcp/mcp.h"

namespace vorn::mcp {
namespace {

struct UrlCase {
  std::string input;
  std::string href;   // empty: the parser must refuse the input
  std::string fault;  // the refusal's description
};

const UrlCase kUrlCases[] = {
    {"http://127.0.0.1:39847", "http://127.0.0.1:39847/", ""},
    {"HTTP://LocalHost:80/", "http://localhost/", ""},
    {"http://127.0.0.1:40000/api/", "http://127.0.0.1:40000/api/", ""},
    {"127.0.0.1:39847", "", "relative URL without a base"},
    {"localhost:39847", "localhost:39847", ""},
    {"http://127.0.0.1:99999", "", "invalid port number"},
    {"http://127.0.0.1:65535", "http://127.0.0.1:65535/", ""},
    {"http://[::1]:39847", "http://[::1]:39847/", ""},
    {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/", ""},
    {"http://[::ffff:127.0.0.1]/", "http://[::ffff:7f00:1]/", ""},
    {"http://[1:2::3:4:5]/x", "http://[1:2::3:4:5]/x", ""},
    {"http://[::1", "", "invalid IPv6 address"},
    {"http://[1:2:3:4:5:6:7:8:9]/", "", "invalid IPv6 address"},
    {"http://0x7f.1/", "http://127.0.0.1/", ""},
    {"http://2130706433/", "http://127.0.0.1/", ""},
    {"http://127.1/", "http://127.0.0.1/", ""},
    {"http://0177.0.0.1/", "http://127.0.0.1/", ""},
    {"http://256.0.0.1/", "", "invalid IPv4 address"},
    {"http://1.2.3.4.5/", "", "invalid IPv4 address"},
    {"http://1.2.3.08/", "", "invalid IPv4 address"},
    {"http://foo.09/", "", "invalid IPv4 address"},
    {"http://a b/", "", "invalid domain character"},
    {"http://a%20b/", "", "invalid domain character"},
    {"http://exa%41mple.COM/", "http://exaample.com/", ""},
    {"http://user:pa ss@host:8080/p", "http://user:pa%20ss@host:8080/p", ""},
    {"http://@host/", "http://host/", ""},
    {"http://user@/", "", "empty host"},
    {"http://:80/", "", "empty host"},
    {"http:", "", "empty host"},
    {"http://", "", "empty host"},
    {"http:host", "http://host/", ""},
    {"http:\\\\host\\a\\b", "http://host/a/b", ""},
    {"http://host/a/./b/../c", "http://host/a/c", ""},
    {"http://host/%2e%2E/x", "http://host/x", ""},
    {"http://host/a b?q r'#f g`", "http://host/a%20b?q%20r%27#f%20g%60", ""},
    {"http://host?x", "http://host/?x", ""},
    {"http://host#y", "http://host/#y", ""},
    {"http://host:/", "http://host/", ""},
    {"http://host:0080/", "http://host/", ""},
    {"https://host:443/", "https://host/", ""},
    {"https://host:444", "https://host:444/", ""},
    {"ws://h:80", "ws://h/", ""},
    {"ftp://h:21/", "ftp://h/", ""},
    {"foo://h:21/x", "foo://h:21/x", ""},
    {"foo:/x", "foo:/x", ""},
    {"foo://", "foo://", ""},
    {"foo:bar", "foo:bar", ""},
    {"mailto:a@b", "mailto:a@b", ""},
    {"file:///tmp/x", "file:///tmp/x", ""},
    {"file://localhost/etc", "file:///etc", ""},
    {"file:/x/y", "file:///x/y", ""},
    {"  http://trim.me/  ", "http://trim.me/", ""},
    {"http://ta\tb\nc/", "http://tabc/", ""},
    {"http://h/ä", "http://h/%C3%A4", ""},
    {"http://h:8a/", "", "invalid port number"},
    {"http://host.", "http://host./", ""},
    {"http://1.2.3.4./", "http://1.2.3.4/", ""},
    {"http://[::1]x/", "", "invalid IPv6 address"},
    {"foo://a b/", "", "invalid domain character"},
    {"foo://[::1]:5/", "foo://[::1]:5/", ""},
    {"http://h/{}|\\^", "http://h/%7B%7D|/^", ""},
    {"x-y.z+1:q", "x-y.z+1:q", ""},
    {"1http://h/", "", "relative URL without a base"},
    {"http://h/%zz", "http://h/%zz", ""},
    {"http://%41.com/", "http://a.com/", ""},
    {"http://a%25b/", "", "invalid domain character"},
    {"http://h:-1/", "", "invalid port number"},
    {"foo://ho%st/", "foo://ho%st/", ""},
    {"http://0x100000000/", "", "invalid IPv4 address"},
    {"http://4294967295/", "http://255.255.255.255/", ""},
    {"http://4294967296/", "", "invalid IPv4 address"},
    // Node converts international names (xn--bcher-kva.de); the connector refuses them.
    {"http://bücher.de/", "", "invalid international domain name"},
};

class UrlTable : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlTable, MatchesNode) {
  const UrlCase& c = GetParam();
  auto url = parse_url(c.input);
  if (c.href.empty()) {
    ASSERT_FALSE(url.ok()) << c.input << " parsed as " << url->href();
    EXPECT_EQ(url.message(), c.fault) << c.input;
  } else {
    ASSERT_TRUE(url.ok()) << c.input << ": " << url.message();
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, UrlTable, ::testing::ValuesIn(kUrlCases));

TEST(Url, BaseCapability) {
  EXPECT_TRUE(parse_url("http://h")->can_be_base());
  EXPECT_TRUE(parse_url("foo:/x")->can_be_base());
  EXPECT_FALSE(parse_url("localhost:39847")->can_be_base());
  EXPECT_FALSE(parse_url("mailto:a@b")->can_be_base());
}

TEST(Url, CredentialsLeftOutOfShownForm) {
  auto url = parse_url("http://user:secret@127.0.0.1:5/x");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->href(), "http://user:secret@127.0.0.1:5/x");
  EXPECT_EQ(url->href_without_credentials(), "http://127.0.0.1:5/x");
}

}  // namespace
}  // namespace vorn::mcp
