// Command line, environment, exit statuses and the messages on standard error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mcp/mcp.h"

namespace vorn::mcp {
namespace {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

Outcome run(std::vector<std::string> args, const std::string& input = "") {
  args.insert(args.begin(), "vorn_mcp");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  std::istringstream in(input);
  std::ostringstream out, err;
  int status = connector_main(static_cast<int>(argv.size()), argv.data(), in, out, err);
  return {status, out.str(), err.str()};
}

const std::string kUsage =
    "vorn-mcp 0.1.0\n"
    "\n"
    "Vorn's MCP server (stdio). Configure with environment variables:\n"
    "  VORN_LIBRARY_ID  the library to expose (required)\n"
    "  VORN_BASE_URL    where Vorn is listening (default http://127.0.0.1:39847)\n";

struct ArgCase {
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

class CommandLine : public ::testing::TestWithParam<ArgCase> {};

TEST_P(CommandLine, ExactTextsAndStatus) {
  const ArgCase& c = GetParam();
  // The environment is never read when an argument is given.
  ::unsetenv("VORN_LIBRARY_ID");
  Outcome r = run(c.args);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Args, CommandLine,
    ::testing::Values(
        ArgCase{{"--version"}, 0, "vorn-mcp 0.1.0\n", ""},
        ArgCase{{"-V", "--bogus"}, 0, "vorn-mcp 0.1.0\n", ""}, ArgCase{{"--help"}, 0, kUsage, ""},
        ArgCase{{"-h", "x", "y"}, 0, kUsage, ""},
        ArgCase{{"-x"}, 2, "", "vorn-mcp: unknown argument \"-x\" (try --help)\n"},
        ArgCase{{"-x", "--help"}, 2, "", "vorn-mcp: unknown argument \"-x\" (try --help)\n"},
        ArgCase{{"-v"}, 2, "", "vorn-mcp: unknown argument \"-v\" (try --help)\n"},
        ArgCase{{"-H"}, 2, "", "vorn-mcp: unknown argument \"-H\" (try --help)\n"},
        ArgCase{{"-help"}, 2, "", "vorn-mcp: unknown argument \"-help\" (try --help)\n"},
        ArgCase{{"--help=1"}, 2, "", "vorn-mcp: unknown argument \"--help=1\" (try --help)\n"},
        ArgCase{{""}, 2, "", "vorn-mcp: unknown argument \"\" (try --help)\n"},
        ArgCase{{"a\"b\\c\td\re\nf"},
                2,
                "",
                "vorn-mcp: unknown argument \"a\\\"b\\\\c\\td\\re\\nf\" (try --help)\n"},
        ArgCase{{"\x01\x7f\xc3\xa9"},
                2,
                "",
                "vorn-mcp: unknown argument \"\\u{1}\\u{7f}\xc3\xa9\" (try --help)\n"}));

struct EnvCase {
  std::map<std::string, std::string> env;
  std::string error;     // empty: configuration succeeds
  std::string base_url;  // expected normalised base URL
  std::string library_id;
};

class Environment : public ::testing::TestWithParam<EnvCase> {};

TEST_P(Environment, Configuration) {
  const EnvCase& c = GetParam();
  auto config = ConnectorConfig::from_env([&](const char* name) -> std::optional<std::string> {
    auto it = c.env.find(name);
    if (it == c.env.end()) return std::nullopt;
    return it->second;
  });
  if (!c.error.empty()) {
    ASSERT_FALSE(config.ok());
    EXPECT_EQ(config.message(), c.error);
  } else {
    ASSERT_TRUE(config.ok()) << config.message();
    EXPECT_EQ(config->base_url.href(), c.base_url);
    EXPECT_EQ(config->library_id, c.library_id);
  }
}

const std::string kNoLibrary =
    "VORN_LIBRARY_ID is not set. Install the connector from Vorn's Settings, or set it to the id "
    "of the library to expose.";

INSTANTIATE_TEST_SUITE_P(
    Env, Environment,
    ::testing::Values(
        EnvCase{{}, kNoLibrary, "", ""},
        EnvCase{{{"VORN_LIBRARY_ID", "  \t"}, {"VORN_BASE_URL", "::"}}, kNoLibrary, "", ""},
        EnvCase{{{"VORN_LIBRARY_ID", "\xff"}}, kNoLibrary, "", ""},
        EnvCase{
            {{"VORN_LIBRARY_ID", "\xe2\x80\x83 lib1 \n"}}, "", "http://127.0.0.1:39847/", "lib1"},
        EnvCase{{{"VORN_LIBRARY_ID", "l"}, {"VORN_BASE_URL", "   "}},
                "",
                "http://127.0.0.1:39847/",
                "l"},
        EnvCase{{{"VORN_LIBRARY_ID", "l"}, {"VORN_BASE_URL", " 127.0.0.1:39847 "}},
                "VORN_BASE_URL is not a valid URL (127.0.0.1:39847): relative URL without a base",
                "",
                ""},
        EnvCase{{{"VORN_LIBRARY_ID", "l"}, {"VORN_BASE_URL", "localhost:39847"}},
                "VORN_BASE_URL is not a valid base URL: localhost:39847",
                "",
                ""},
        EnvCase{{{"VORN_LIBRARY_ID", "l"}, {"VORN_BASE_URL", "http://127.0.0.1:99999 "}},
                "VORN_BASE_URL is not a valid URL (http://127.0.0.1:99999): invalid port number",
                "",
                ""},
        EnvCase{{{"VORN_LIBRARY_ID", "l"}, {"VORN_BASE_URL", "HTTP://127.0.0.1:40000/api/"}},
                "",
                "http://127.0.0.1:40000/api/",
                "l"}));

TEST(ConnectorMain, ConfigurationErrorsExitTwo) {
  ::setenv("VORN_LIBRARY_ID", " ", 1);
  ::setenv("VORN_BASE_URL", "nope", 1);
  Outcome r = run({});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "vorn-mcp: " + kNoLibrary + "\n");
  EXPECT_EQ(r.out, "");

  ::setenv("VORN_LIBRARY_ID", "lib1", 1);
  ::setenv("VORN_BASE_URL", "http://[::1/", 1);
  r = run({});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "vorn-mcp: VORN_BASE_URL is not a valid URL (http://[::1/): invalid IPv6 address\n");
  ::unsetenv("VORN_BASE_URL");
  ::unsetenv("VORN_LIBRARY_ID");
}

TEST(ConnectorMain, InputEndingBeforeInitialisationFailsToStart) {
  ::setenv("VORN_LIBRARY_ID", "lib1", 1);
  Outcome r = run({}, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("vorn-mcp: failed to start: ")) << r.err;
  EXPECT_EQ(r.out, "");
  ::unsetenv("VORN_LIBRARY_ID");
}

TEST(ConnectorMain, InputEndingAfterInitialisationExitsZero) {
  ::setenv("VORN_LIBRARY_ID", "lib1", 1);
  Outcome r = run(
      {},
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"
      "\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
      "\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.starts_with(R"({"id":1,"jsonrpc":"2.0","result":{)")) << r.out;
  ::unsetenv("VORN_LIBRARY_ID");
}

}  // namespace
}  // namespace vorn::mcp
