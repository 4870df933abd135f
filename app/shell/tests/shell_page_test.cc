/*
 * Checks two halves of the shell without opening a window: the decision whether the page may call
 * a shell operation, and the text and assets that make up the embedded page. The grant tests go
 * through one fixture that hands check_grant a real folder tree as the home folder, since the path
 * rules depend on links on disk. The page tests call plain functions with literal input and
 * compare the answers, so they need no set-up.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/shell/grants.h"
#include "app/shell/page.h"

namespace vorn::shell {
namespace {

namespace fs = std::filesystem;

// Each test builds the tree anew and removes it afterwards. The names stay the same within one
// process, so the removal must succeed before the next test can create its link.
class ShellGrantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders.
    home_ = fs::temp_directory_path() / ("vorn-grant-" + std::to_string(::getpid()));
    fs::create_directories(home_ / "notes");
    outside_ = fs::temp_directory_path() / ("vorn-grant-out-" + std::to_string(::getpid()));
    fs::create_directories(outside_);
    // This overload throws if the link already exists, and home_ must have been created before it.
    fs::create_directory_symlink(outside_, home_ / "escape");
  }
  void TearDown() override {
    // remove_all deletes the link itself and doesn't follow it, so the folder it points to needs
    // its own removal.
    fs::remove_all(home_);
    fs::remove_all(outside_);
  }
  // The default caller passes the caller test, so a result depends on the operation and its
  // arguments unless a test gives another caller.
  Status check(std::string_view plugin, std::string_view op, GrantArgs args = {},
               ShellCaller caller = {"main", true}) {
    return check_grant(plugin, op, caller, args, home_);
  }
  fs::path home_, outside_;
};

// Schemes compare without regard to case, and the web ones need their slashes: "https:example.org"
// is refused while "mailto:" and "tel:" addresses pass without any. The refusal repeats the
// address as given, so the empty one yields a message ending in a space.
TEST_F(ShellGrantTest, OpenUrlAllowsTheGrantedSchemesOnly) {
  struct Row {
    std::string url;
    bool allowed;
  } rows[] = {
      {"https://example.org/a?b=c", true},
      {"http://example.org", true},
      {"HTTPS://Example.org", true},
      {"mailto:someone@example.org", true},
      {"tel:+4412345", true},
      {"claude://new?q=hello", true},
      {"ftp://example.org/file", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https:example.org", false},
      {"", false},
  };
  for (const auto& row : rows) {
    Status st = check("opener", "open_url", GrantArgs{row.url, std::nullopt});
    EXPECT_EQ(st.ok(), row.allowed) << row.url;
    if (!row.allowed) {
      EXPECT_EQ(st.message(), "Not allowed to open url " + row.url);
    }
  }
}

// A textual prefix test would not satisfy these rows: home + "/../outside" starts with the home
// folder yet leaves it, and "escape/secret" leaves through a link although "secret" doesn't exist.
// The home folder itself is refused; only what lies below it passes.
TEST_F(ShellGrantTest, OpenPathStaysInsideTheHomeFolder) {
  const std::string home = home_.string();
  struct Row {
    std::string path;
    bool allowed;
  } rows[] = {
      {home + "/notes", true},
      {home + "/notes/deeper/file.md", true},  // need not exist yet
      {home + "/notes/../notes", true},
      {home + "/../outside", false},
      {home + "/escape/secret", false},  // a link that leaves the home folder
      {"/etc/passwd", false},
      {"//server/share/doc", false},
      {"notes/relative.md", false},
      {home, false},
  };
  for (const auto& row : rows) {
    Status st = check("opener", "open_path", GrantArgs{std::nullopt, row.path});
    EXPECT_EQ(st.ok(), row.allowed) << row.path;
    if (!row.allowed) {
      EXPECT_EQ(st.message(), "Not allowed to open path " + row.path);
    }
  }
}

// The same path is refused for open_path, so the home folder limit belongs to that operation and
// not to path arguments in general.
TEST_F(ShellGrantTest, RevealTakesAnyPath) {
  EXPECT_TRUE(check("opener", "reveal_item_in_dir", GrantArgs{std::nullopt, "/etc/passwd"}).ok());
}

// Names must match in full: "open_url_unscoped" gains nothing from the granted "open_url", and
// "window.close" is refused although "window.destroy" is granted.
TEST_F(ShellGrantTest, OperationsOutsideTheTableAreRefused) {
  struct Row {
    std::string plugin, op;
    bool allowed;
  } rows[] = {
      {"window", "destroy", true},     {"window", "inner_size", true},
      {"dialog", "open", true},        {"dialog", "message", true},
      {"event", "listen", true},       {"notification", "notify", true},
      {"app", "version", true},        {"window", "set_title", false},
      {"window", "set_size", false},   {"window", "close", false},
      {"fs", "read_file", false},      {"shell", "execute", false},
      {"app", "set_app_theme", false}, {"opener", "open_url_unscoped", false},
  };
  for (const auto& row : rows) {
    Status st = check(row.plugin, row.op);
    EXPECT_EQ(st.ok(), row.allowed) << row.plugin << "." << row.op;
    if (!row.allowed) {
      EXPECT_EQ(st.message(), row.plugin + "." + row.op + " not allowed");
    }
  }
}

// Both the window label and the page flag must hold; either one failing is enough to refuse, even
// for an address whose scheme is granted.
TEST_F(ShellGrantTest, OnlyTheMainWindowOnTheEmbeddedPageMayCall) {
  EXPECT_FALSE(check("app", "version", {}, ShellCaller{"other", true}).ok());
  EXPECT_FALSE(check("app", "version", {}, ShellCaller{"main", false}).ok());
  EXPECT_FALSE(check("opener", "open_url", GrantArgs{"https://x.org", std::nullopt},
                     ShellCaller{"main", false})
                   .ok());
}

TEST(ShellGlobTest, StarsInPathModeStopAtSlashUnlessDoubled) {
  EXPECT_TRUE(glob_match("/h/*", "/h/a", true));
  EXPECT_FALSE(glob_match("/h/*", "/h/a/b", true));
  EXPECT_TRUE(glob_match("/h/**", "/h/a/b", true));
  EXPECT_FALSE(glob_match("/h/**", "/hx/a", true));
  EXPECT_TRUE(glob_match("http://*", "http://a/b/c", false));
}

// ---- Page serving ----

std::span<const unsigned char> bytes_of(std::string_view s) {
  // The span only borrows the characters, so the text behind s must outlive it; the callers pass
  // views of string literals.
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// Query and fragment are cut off and percent escapes decoded before the lookup, and an empty path
// means the index. Dot segments are not folded: "/../index.html" finds nothing instead of the
// index.
TEST(ShellPageTest, FindAssetMapsRequestPathsToKeys) {
  static constexpr std::string_view kIndex = "<html></html>";
  static constexpr std::string_view kJs = "x";
  const EmbeddedAsset assets[] = {{"/index.html", bytes_of(kIndex)},
                                  {"/assets/index-AB12cd34.js", bytes_of(kJs)},
                                  {"/assets/a b.png", bytes_of(kJs)}};
  EXPECT_EQ(find_asset(assets, "/")->key, "/index.html");
  EXPECT_EQ(find_asset(assets, "")->key, "/index.html");
  EXPECT_EQ(find_asset(assets, "/index.html?x=1#y")->key, "/index.html");
  EXPECT_EQ(find_asset(assets, "/assets/index-AB12cd34.js")->key, "/assets/index-AB12cd34.js");
  EXPECT_EQ(find_asset(assets, "/assets/a%20b.png")->key, "/assets/a b.png");
  EXPECT_EQ(find_asset(assets, "/assets/missing.js"), nullptr);
  EXPECT_EQ(find_asset(assets, "/../index.html"), nullptr);
}

// The extension is read without regard to case and only from the last path segment: the dot in
// "assets.d" doesn't count, so "noext" gets the fallback type.
TEST(ShellPageTest, ContentTypesFollowTheExtension) {
  EXPECT_EQ(mime_type_for("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(mime_type_for("/assets/index-x.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(mime_type_for("/assets/index-x.CSS"), "text/css; charset=utf-8");
  EXPECT_EQ(mime_type_for("/assets/inter-latin-400-normal-x.woff2"), "font/woff2");
  EXPECT_EQ(mime_type_for("/vorn.png"), "image/png");
  EXPECT_EQ(mime_type_for("/assets.d/noext"), "application/octet-stream");
}

// Three scripts must give one entry: the one with src adds nothing, and the two inline bodies are
// equal, so their common hash is listed once.
TEST(ShellPageTest, InlineScriptHashesSkipScriptsWithSrc) {
  // sha256 of "alert(1)" in base64.
  const std::string html =
      "<script>alert(1)</script><script type=\"module\" crossorigin src=\"/a.js\"></script>"
      "<SCRIPT data-x=1>alert(1)</SCRIPT>";
  const auto hashes = inline_script_hashes(html);
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(hashes[0], "sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI=");
}

TEST(ShellPageTest, BootDocumentCarriesPolicyAndBootPaintFirstInHead) {
  const std::string doc = boot_document(
      "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><script type=\"module\" "
      "crossorigin src=\"./assets/index-x.js\"></script></head><body><div id=\"root\"></div>"
      "</body></html>");
  const auto head = doc.find("<head>");
  const auto meta = doc.find("<meta http-equiv=\"Content-Security-Policy\"");
  const auto style = doc.find("background:#1f2229;color-scheme:dark");
  const auto script = doc.find("localStorage.getItem(\"vorn.theme\")===\"light\"");
  const auto module = doc.find("./assets/index-x.js");
  ASSERT_NE(meta, std::string::npos);
  // A policy in a meta tag governs only what follows it, so it has to precede the scripts. A
  // missing style or boot script fails this chain too, because npos is larger than any position.
  EXPECT_TRUE(head < meta && meta < style && style < script && script < module);
  EXPECT_NE(doc.find("#f7f8fb"), std::string::npos);
  // The boot script is admitted by its hash; nothing admits eval or arbitrary inline code.
  const auto hashes = inline_script_hashes(doc);
  ASSERT_EQ(hashes.size(), 1u);
  // The hash is computed from the finished document, so changing the boot script after the policy
  // was built would fail here. The policy syntax requires the single quotes.
  EXPECT_NE(doc.find("'" + hashes[0] + "'"), std::string::npos);
  EXPECT_EQ(doc.find("unsafe-eval"), std::string::npos);
  EXPECT_EQ(doc.find("script-src 'self' 'unsafe-inline'"), std::string::npos);
  EXPECT_NE(doc.find("img-src 'self' blob: data:"), std::string::npos);
}

TEST(ShellPageTest, PageAddressesAreTheEmbeddedOriginOnly) {
  EXPECT_TRUE(is_page_address("vorn://app/"));
  EXPECT_TRUE(is_page_address("vorn://app/index.html#x"));
  EXPECT_FALSE(is_page_address("vorn://apple/"));
  EXPECT_FALSE(is_page_address("https://app/"));
  EXPECT_FALSE(is_page_address("vorn://other/"));
}

TEST(ShellPageTest, BridgeScriptCarriesFactsAsJsonText) {
  // The values are matched to the fields by position; the first is the token, with a quote in it
  // to exercise the escaping.
  BridgeFacts facts{"tok\"en", "linux", "12",    "unix",
                    "x86_64",  "Vorn",  "0.5.0", "com.tramwell.vorn"};
  const std::string script = bridge_script(facts);
  // The facts are escaped twice, once as JSON and once as a script string holding that JSON:
  // tok"en becomes tok\"en, then tok\\\"en.
  EXPECT_NE(script.find(R"(\"token\":\"tok\\\"en\")"), std::string::npos);
  EXPECT_NE(script.find("__VORN__"), std::string::npos);
}

}  // namespace
}  // namespace vorn::shell
