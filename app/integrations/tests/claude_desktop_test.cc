// The connector bundle: what the archive holds and with which modes, the manifest's bytes, the
// client's link through a stand-in xdg-open, the status read from the client's records, and the
// refusals of the install.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "app/integrations/tests/test_env.h"
#include "app/platform/opener.h"
#include "core/json.h"

namespace vorn::integrations::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Standard output of a shell command line built from fixed parts and quoted paths.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

class ClaudeDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(program_dir());
    write_text(program_dir() / "vorn_mcp", "#!/bin/sh\necho connector\n");
    ASSERT_TRUE(vorn_set_app_dir(app_dir().string(), paths).ok());
    Library local;
    local.id = "LIB12345";
    local.name = "Local";
    local.path = (root.path() / "library").string();
    Library remote = local;
    remote.id = "REMOTE01";
    remote.kind = LibraryKind::kRemote;
    remote.remote = RemoteLibraryInfo{"acct", "sharepoint", {}};
    ASSERT_TRUE(vorn_write_libraries(app_dir().string(), {local, remote}).ok());
  }

  ClaudeDesktopEnv env() {
    ClaudeDesktopEnv e;
    e.paths = paths;
    e.program_dir = program_dir();
    e.config_dir = root.path() / "config";
    e.open_link = [this](const std::string& url) {
      links.push_back(url);
      return Status{};
    };
    e.reveal = [this](const fs::path& file) {
      revealed.push_back(file);
      return Status{};
    };
    return e;
  }
  fs::path app_dir() const { return root.path() / "app"; }
  fs::path program_dir() const { return root.path() / "bin"; }
  fs::path bundle() const { return app_dir() / "Claude Desktop" / "vorn.mcpb"; }
  fs::path client() const { return root.path() / "config" / "Claude"; }

  test_support::TempDir root{"vorn-claude"};
  SettingsPaths paths{root.path() / "local", root.path() / "Documents"};
  std::vector<std::string> links;
  std::vector<fs::path> revealed;
};

constexpr const char* kManifest = R"({
  "author": {
    "name": "Tramwell"
  },
  "compatibility": {
    "claude_desktop": ">=1.0.0",
    "platforms": [
      "linux"
    ]
  },
  "description": "Read the notes and lists in one Vorn library and propose changes for review in Vorn.",
  "display_name": "Vorn",
  "icon": "icon.png",
  "long_description": "Gives Claude tools over one Vorn library: list and read documents, read a list's schema and views, propose row and document changes (staged for your review in Vorn, never applied directly), and add row comments. Vorn must be running.",
  "manifest_version": "0.3",
  "name": "vorn",
  "server": {
    "entry_point": "server/vorn_mcp",
    "mcp_config": {
      "args": [],
      "command": "${__dirname}/server/vorn_mcp",
      "env": {
        "VORN_BASE_URL": "http://127.0.0.1:39847",
        "VORN_LIBRARY_ID": "LIB12345"
      }
    },
    "type": "binary"
  },
  "version": "0.5.0"
})";

TEST_F(ClaudeDesktopTest, InstallWritesTheBundleAndOpensTheClient) {
  auto status = vorn_claude_desktop_install("  LIB12345 ", env());
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(record_to_compact(*status),
            R"({"claudeDetected":false,"bundlePath":")" + bundle().string() +
                R"(","bundlePresent":true,"serverPath":")" + (program_dir() / "vorn_mcp").string() +
                R"(","serverPresent":true,"installed":false,"installedLibraryId":null})");
  EXPECT_THAT(links, ElementsAre("claude://"));
  EXPECT_FALSE(fs::exists(bundle().parent_path() / "vorn.mcpb.tmp"));

  EXPECT_EQ(run("unzip -Z1 " + quoted(bundle())), "manifest.json\nicon.png\nserver/vorn_mcp\n");
  const std::string listing = run("unzip -Z " + quoted(bundle()));
  EXPECT_THAT(listing, ::testing::ContainsRegex("-rw-r--r-- .* defN .* manifest.json"));
  EXPECT_THAT(listing, ::testing::ContainsRegex("-rw-r--r-- .* defN .* icon.png"));
  EXPECT_THAT(listing, ::testing::ContainsRegex("-rwxr-xr-x .* defN .* server/vorn_mcp"));
  EXPECT_EQ(run("unzip -p " + quoted(bundle()) + " manifest.json"), kManifest);
  EXPECT_EQ(run("unzip -p " + quoted(bundle()) + " server/vorn_mcp"),
            "#!/bin/sh\necho connector\n");
  const std::string icon = run("unzip -p " + quoted(bundle()) + " icon.png");
  EXPECT_EQ(icon, read_text(fs::path(VORN_CONNECTOR_ICON_FILE)));
  EXPECT_EQ(icon.substr(1, 3), "PNG");

  // A second install replaces the bundle whole.
  ASSERT_TRUE(vorn_claude_desktop_install("LIB12345", env()).ok());
  EXPECT_EQ(run("unzip -Z1 " + quoted(bundle())), "manifest.json\nicon.png\nserver/vorn_mcp\n");
}

TEST_F(ClaudeDesktopTest, TheClientLinkGoesToXdgOpenAsOneArgument) {
  const fs::path bin = root.path() / "stand-in";
  const fs::path log = root.path() / "xdg-open.log";
  write_text(bin / "xdg-open", "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> \"$XDG_OPEN_LOG\"\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  ::setenv("XDG_OPEN_LOG", log.c_str(), 1);
  ClaudeDesktopEnv e = env();
  e.open_link = [](const std::string& url) { return platform::open_with_xdg_open(url); };
  ASSERT_TRUE(vorn_claude_desktop_install("LIB12345", e).ok());
  // The stand-in runs on its own; wait for its line.
  for (int i = 0; i < 1000 && read_text(log).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(read_text(log), "1|claude://\n");
}

TEST_F(ClaudeDesktopTest, StatusReadsTheClientsRecords) {
  fs::create_directories(client());
  // Two objects named "vorn": depth first, members in key order, so "a" comes before "b".
  write_text(client() / "extensions-installations.json",
             R"({"b":{"name":"vorn","env":{"VORN_LIBRARY_ID":"SECOND"}},
                 "a":[{"name":"Vorn"},{"name":"vorn ","x":1},{"nested":{"name":"vorn","config":{"env":{"VORN_LIBRARY_ID":"FIRST"}}}}]})");
  auto status = vorn_claude_desktop_status(env());
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(status->claudeDetected);
  EXPECT_TRUE(status->installed);
  EXPECT_EQ(status->installedLibraryId, std::optional<std::string>("FIRST"));
  EXPECT_FALSE(status->bundlePresent);

  // Unreadable records count as absent; an extension's manifest then decides.
  write_text(client() / "extensions-installations.json", "{broken");
  write_text(client() / "Claude Extensions" / "vorn-ext" / "manifest.json", R"({"name":"vorn"})");
  status = vorn_claude_desktop_status(env());
  EXPECT_TRUE(status->installed);
  EXPECT_EQ(status->installedLibraryId, std::nullopt);

  fs::remove_all(client());
  status = vorn_claude_desktop_status(env());
  EXPECT_FALSE(status->claudeDetected);
  EXPECT_FALSE(status->installed);
}

TEST_F(ClaudeDesktopTest, InstallRefusals) {
  EXPECT_EQ(vorn_claude_desktop_install(" \t", env()).message(),
            "Choose a library to share with Claude Desktop");
  EXPECT_EQ(vorn_claude_desktop_install("REMOTE01", env()).message(),
            "Remote libraries are not available through the external interface.");
  EXPECT_EQ(vorn_claude_desktop_install("lib12345", env()).message(), "Library not found");

  fs::remove(program_dir() / "vorn_mcp");
  fs::create_directories(program_dir() / "vorn_mcp");
  EXPECT_EQ(vorn_claude_desktop_install("LIB12345", env()).message(),
            "This build of Vorn does not include the MCP server (" +
                (program_dir() / "vorn_mcp").string() + " is missing)");
  EXPECT_FALSE(vorn_claude_desktop_status(env())->serverPresent);
  EXPECT_FALSE(fs::exists(bundle()));
  EXPECT_TRUE(links.empty());
}

TEST_F(ClaudeDesktopTest, WithoutAnAppDirectoryTheBundleLivesInTheTemporaryFolder) {
  ASSERT_TRUE(write_config_value("vorn_app_dir", nullptr, paths).ok());
  EXPECT_EQ(vorn_claude_desktop_install("LIB12345", env()).message(),
            "Vorn app directory not configured");
  const fs::path temp_bundle = fs::temp_directory_path() / "Claude Desktop" / "vorn.mcpb";
  EXPECT_EQ(vorn_claude_desktop_status(env())->bundlePath, temp_bundle.string());
  ASSERT_TRUE(vorn_claude_desktop_reveal_bundle(env()).ok());
  EXPECT_THAT(revealed, ElementsAre(temp_bundle));
}

TEST(ClaudeDesktopSearch, NamedObjectsAndLibraryIds) {
  const Json value =
      parse_json(R"([{"name":"x","b":{"name":"vorn","id":2}},{"name":"vorn","id":3}])").value();
  const Json* found = find_named_object(value);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ((*found)["id"], 2);
  EXPECT_EQ(find_named_object(Json{{"name", 1}}), nullptr);
  EXPECT_EQ(find_library_id_env(Json{{"env", {{"VORN_LIBRARY_ID", 5}}}}), std::nullopt);
  EXPECT_EQ(find_library_id_env(Json{{"z", {{"env", {{"VORN_LIBRARY_ID", "Z"}}}}},
                                     {"a", {{"env", {{"VORN_LIBRARY_ID", "A"}}}}}}),
            std::optional<std::string>("A"));
}

}  // namespace
}  // namespace vorn::integrations::testing
