// Contract tests of the settings and registry commands through the real vorn-invoke program:
// exact replies and exact file bytes, each test in its own HOME and XDG folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/settings/settings.h"
#include "core/json.h"
#include "tests/support/vorn_test_support.h"

namespace {
namespace fs = std::filesystem;

using vorn::test_support::lines_of;
using vorn::test_support::slurp;
using vorn::test_support::TempDir;

// Writes exactly these bytes over whatever was there, creating the folders above it. A failed
// write is not reported here; it shows only in what the test checks afterwards.
void put(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// The search goes on behind the inserted text, so a replacement that itself contains the searched
// text is not expanded again. The searched text must not be empty, or it would match at each step.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// One user's machine: HOME, XDG_DATA_HOME and XDG_CONFIG_HOME in a temporary folder, and a
// session bus address that leads nowhere, so no test touches a real keyring.
class Machine {
 public:
  fs::path home() const { return dir_.path() / "home"; }
  fs::path data() const { return dir_.path() / "data"; }
  fs::path config() const { return dir_.path() / "config"; }
  // The folder inside the data home where the tests look for config.json, option-sets.json and the
  // key file.
  fs::path settings() const { return data() / "Vorn"; }
  // Handed to commands as their appDir argument, not through the environment.
  fs::path app() const { return dir_.path() / "app"; }
  fs::path root() const { return dir_.path(); }

  // What one run of the program left behind: its exit status, its replies split into lines and its
  // standard error. A reply is matched to its request by position.
  struct Run {
    int status = -1;
    std::vector<std::string> lines;
    std::string err;
  };

  // Sends one request per line; "@APP@" and "@ROOT@" stand for the application directory and
  // the temporary folder.
  Run invoke(const std::vector<std::string>& requests) const {
    std::string input;
    // Works on a copy of each request, since the placeholders are filled in place. The line break
    // added below ends the request, so a request must not contain a raw one.
    for (std::string r : requests) {
      replace_all(r, "@APP@", app().string());
      replace_all(r, "@ROOT@", root().string());
      input += r + "\n";
    }
    // Only HOME is made in advance. The data and config folders are left to the program or the
    // test, which lets a test see whether a command created something.
    fs::create_directories(home());
    const vorn::test_support::ChildEnv env{
        {{"HOME", home().string()},
         {"XDG_DATA_HOME", data().string()},
         {"XDG_CONFIG_HOME", config().string()},
         {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root() / "no-bus").string()}},
        {"DISPLAY"}};
    // Each call starts a new process that takes all its requests in order, so between two calls
    // only what was stored on disk carries over.
    const auto run = vorn::test_support::run_program(root(), VORN_INVOKE_PATH, "", input, env);
    return Run{run.status, lines_of(run.out), run.err};
  }

  // The settings as the services see them from inside this machine; no credential store, so
  // the protection key is the key file the program fell back to.
  vorn::SettingsEnv env() const {
    return vorn::SettingsEnv{vorn::SettingsPaths{data(), std::nullopt}, nullptr};
  }

 private:
  TempDir dir_{"vorn-settings-cmd"};
};

// A macro and not a function, because a failed ASSERT returns from the function it stands in, and
// that has to be the test itself. The number of replies is checked before any is indexed. The
// first argument is evaluated several times, so pass a variable and not a call to invoke.
#define EXPECT_REPLIES(run, ...)                                   \
  do {                                                             \
    const std::vector<std::string> expected_ = {__VA_ARGS__};      \
    ASSERT_EQ((run).status, 0) << (run).err;                       \
    ASSERT_EQ((run).lines.size(), expected_.size());               \
    for (size_t i_ = 0; i_ < expected_.size(); ++i_)               \
      EXPECT_EQ((run).lines[i_], expected_[i_]) << "reply " << i_; \
  } while (0)

bool is_plain_json(const std::string& bytes) { return vorn::parse_json(bytes).ok(); }

// ---- config.json -------------------------------------------------------------------------

TEST(SettingsCommands, FreshDataHomeHasNoAppDirAndCreatesNothing) {
  Machine m;
  // Both values are unset, which is answered with null and not with an error, and asking must not
  // leave a config file behind.
  auto r = m.invoke({R"({"cmd":"vorn_get_app_dir"})", R"({"cmd":"vorn_get_current_user"})"});
  EXPECT_REPLIES(r, R"({"ok":null})", R"({"ok":null})");
  EXPECT_FALSE(fs::exists(m.settings() / "config.json"));
}

TEST(SettingsCommands, AppDirAndCurrentUserInConfigJson) {
  Machine m;
  // The user comes with its fields in another order and one unknown field. The reply puts id, name
  // and email in the record's order and drops the unknown one.
  auto r = m.invoke({
      R"({"cmd":"vorn_set_app_dir","args":{"path":"D:\\Data"}})",
      R"({"cmd":"vorn_get_app_dir"})",
      R"({"cmd":"vorn_set_current_user","args":{"user":{"name":"Ann","email":"ann@example.com","id":"p1","extra":1}}})",
      R"({"cmd":"vorn_get_current_user"})",
  });
  EXPECT_REPLIES(r, R"({"ok":null})", R"({"ok":"D:\\Data"})", R"({"ok":null})",
                 R"({"ok":{"id":"p1","name":"Ann","email":"ann@example.com"}})");
  // Stored sorted by key, the participant too; replied in the record's own order.
  EXPECT_EQ(slurp(m.settings() / "config.json"),
            "{\n"
            "  \"vorn_app_dir\": \"D:\\\\Data\",\n"
            "  \"vorn_current_user\": {\n"
            "    \"email\": \"ann@example.com\",\n"
            "    \"id\": \"p1\",\n"
            "    \"name\": \"Ann\"\n"
            "  }\n"
            "}");

  // Three refused writes: a null path, a user without an email and a user that is plain text.
  // Arguments are checked before anything is stored, so the participant from the first run must
  // still be there afterwards.
  r = m.invoke({
      R"({"cmd":"vorn_set_app_dir","args":{"path":null}})",
      R"({"cmd":"vorn_set_current_user","args":{"user":{"id":"p2","name":"Bo"}}})",
      R"({"cmd":"vorn_set_current_user","args":{"user":"ann"}})",
  });
  EXPECT_REPLIES(
      r,
      R"({"err":"invalid args `path` for command `vorn_set_app_dir`: invalid type: null, expected a string"})",
      R"({"err":"invalid args `user` for command `vorn_set_current_user`: missing field `email`"})",
      R"({"err":"invalid args `user` for command `vorn_set_current_user`: invalid type: string \"ann\", expected struct Participant"})");
  EXPECT_NE(slurp(m.settings() / "config.json").find("\"id\": \"p1\""), std::string::npos);

  // Leaving out the user clears it, while a null path was an error above. An empty path is a value
  // like any other: it is stored and read back as empty text, not as null.
  r = m.invoke(
      {R"({"cmd":"vorn_set_current_user","args":{}})", R"({"cmd":"vorn_get_current_user"})",
       R"({"cmd":"vorn_set_app_dir","args":{"path":""}})", R"({"cmd":"vorn_get_app_dir"})"});
  EXPECT_REPLIES(r, R"({"ok":null})", R"({"ok":null})", R"({"ok":null})", R"({"ok":""})");
  // Clearing removes the user's key instead of storing null under it. The file has no line break
  // at its end.
  EXPECT_EQ(slurp(m.settings() / "config.json"), "{\n  \"vorn_app_dir\": \"\"\n}");
}

TEST(SettingsCommands, StoredValuesOfTheWrongShape) {
  Machine m;
  // The two readers treat a wrong shape differently: a number as the application directory counts
  // as unset and gives null, while a participant without a name is an error.
  put(m.settings() / "config.json",
      R"({"zeta":[1,{"b":2,"a":1}],"vorn_app_dir":5,"vorn_current_user":{"id":"p","email":"e"}})");
  auto r = m.invoke({R"({"cmd":"vorn_get_app_dir"})", R"({"cmd":"vorn_get_current_user"})",
                     R"({"cmd":"vorn_set_app_dir","args":{"path":"/data"}})"});
  EXPECT_REPLIES(r, R"({"ok":null})", R"({"err":"missing field `name`"})", R"({"ok":null})");
  // Other keys are carried along; every object comes out sorted.
  EXPECT_EQ(slurp(m.settings() / "config.json"),
            "{\n"
            "  \"vorn_app_dir\": \"/data\",\n"
            "  \"vorn_current_user\": {\n"
            "    \"email\": \"e\",\n"
            "    \"id\": \"p\"\n"
            "  },\n"
            "  \"zeta\": [\n"
            "    1,\n"
            "    {\n"
            "      \"a\": 1,\n"
            "      \"b\": 2\n"
            "    }\n"
            "  ]\n"
            "}");

  // Text that is not JSON: the reader fails, the writer starts over with the one key.
  put(m.settings() / "config.json", "{not json");
  // The reader has to come first, because the write that follows replaces the broken text with a
  // valid file.
  r = m.invoke(
      {R"({"cmd":"vorn_get_app_dir"})", R"({"cmd":"vorn_set_app_dir","args":{"path":"/d"}})"});
  ASSERT_EQ(r.lines.size(), 2u);
  // Only the beginning of the message is compared; what follows the position is left open.
  EXPECT_TRUE(r.lines[0].starts_with(R"({"err":"key must be a string at line 1 column 2)"))
      << r.lines[0];
  EXPECT_EQ(r.lines[1], R"({"ok":null})");
  EXPECT_EQ(slurp(m.settings() / "config.json"), "{\n  \"vorn_app_dir\": \"/d\"\n}");
}

TEST(SettingsCommands, DefaultAppDirAndDocumentsFolder) {
  Machine m;
  // The expected replies are put together by hand, which works as long as the temporary path has
  // no character that JSON would escape.
  const std::string settings_text = "{\"ok\":\"" + m.settings().string() + "\"}";
  auto r =
      m.invoke({R"({"cmd":"vorn_get_default_app_dir"})", R"({"cmd":"vorn_get_documents_dir"})"});
  // The default is the settings folder itself and is answered even though nothing has been stored.
  // With no Documents folder and no user-dirs.dirs there is no documents folder to name, hence
  // null.
  EXPECT_REPLIES(r, settings_text, R"({"ok":null})");
  EXPECT_FALSE(fs::exists(m.settings() / "config.json"));

  // Without a configured folder, Documents in HOME is used once it exists.
  fs::create_directories(m.home() / "Documents");
  r = m.invoke({R"({"cmd":"vorn_get_documents_dir"})"});
  EXPECT_REPLIES(r, "{\"ok\":\"" + (m.home() / "Documents").string() + "\"}");

  // The configured folder wins over the existing Documents, with $HOME replaced by this machine's
  // home. Papers was not created, so a configured folder is answered without having to exist.
  put(m.config() / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
  r = m.invoke({R"({"cmd":"vorn_get_documents_dir"})"});
  EXPECT_REPLIES(r, "{\"ok\":\"" + (m.home() / "Papers").string() + "\"}");
}

// ---- Option sets -------------------------------------------------------------------------

TEST(SettingsCommands, OptionSetsDefaultAndPassThrough) {
  Machine m;
  // The data is carried as plain text and is not parsed, so even text that is no JSON goes in and
  // comes out unchanged.
  auto r = m.invoke({
      R"({"cmd":"vorn_get_option_sets"})",
      R"({"cmd":"vorn_set_option_sets","args":{"data":"not json at all"}})",
      R"({"cmd":"vorn_get_option_sets"})",
      R"({"cmd":"vorn_set_option_sets","args":{"data":""}})",
      R"({"cmd":"vorn_get_option_sets"})",
  });
  // The default comes back as JSON text inside a JSON string, which is why its quotes are escaped.
  // After empty text was stored the reply is empty too: only a missing file brings the default,
  // not an empty one.
  EXPECT_REPLIES(r, R"({"ok":"{\"version\":1,\"sets\":[]}"})", R"({"ok":null})",
                 R"({"ok":"not json at all"})", R"({"ok":null})", R"({"ok":""})");
  EXPECT_EQ(slurp(m.settings() / "option-sets.json"), "");
  EXPECT_EQ(r.err, "");
}

TEST(SettingsCommands, OptionSetsWarnOnStandardErrorWhenTheDefaultCannotBeStored) {
  Machine m;
  // A regular file in the folder's place makes both creating the folder and writing inside it fail
  // with "Not a directory".
  put(m.data() / "Vorn", "a file where the settings folder should be");
  auto r = m.invoke({R"({"cmd":"vorn_get_option_sets"})"});
  // Failing to store the default does not fail the command. The caller still gets the default, and
  // the trouble goes to standard error, so the replies stay one line for each request.
  EXPECT_REPLIES(r, R"({"ok":"{\"version\":1,\"sets\":[]}"})");
  const auto warnings = lines_of(r.err);
  // The failed folder does not end the attempt: the write is tried as well and gives its own
  // warning, in that order.
  ASSERT_EQ(warnings.size(), 2u) << r.err;
  EXPECT_EQ(warnings[0],
            "Warning: Could not create Vorn app directory: Not a directory (os error 20)");
  EXPECT_EQ(warnings[1],
            "Warning: Could not write default option sets: Not a directory (os error 20)");
  EXPECT_TRUE(r.err.ends_with("\n"));
}

// ---- Library registry --------------------------------------------------------------------

TEST(SettingsCommands, LibrariesInDeclaredOrderLeavingOutWhatIsNotWritten) {
  Machine m;
  // The library lines join into a single request, as there is no comma between the literals. They
  // cover targetPath as another name for path, null and unknown fields, keys in any order, the
  // kind written as an object with one key, and a local library that has a remote part all the
  // same.
  auto r = m.invoke({
      R"({"cmd":"vorn_write_libraries","args":{"appDir":"@APP@/new/dir","libraries":[)"
      R"({"name":"Notes","targetPath":"/lib/notes","id":"a","role":"main","remote":null,"templatesLocation":null,"extra":{"x":1}},)"
      R"({"templatesLocation":"T","remote":{"config":{"site":"s"},"service":"sp","accountId":"acc"},"kind":{"remote":null},"path":"/lib/shared","name":"Shared","id":"b","version":3},)"
      R"({"id":"c","name":"Local with remote","path":"/c","kind":"local","remote":{"accountId":"x","service":"y","config":{}}}]}})",
      R"({"cmd":"vorn_read_libraries","args":{"appDir":"@APP@/new/dir"}})",
  });
  // A missing version becomes 1, while null and unknown fields disappear. The kind is written only
  // when it is remote: library c was sent as local and comes back without it, but keeps its remote
  // part.
  EXPECT_REPLIES(
      r, R"({"ok":null})",
      R"({"ok":[{"version":1,"id":"a","name":"Notes","path":"/lib/notes"},)"
      R"({"version":3,"id":"b","name":"Shared","path":"/lib/shared","kind":"remote","remote":{"accountId":"acc","service":"sp","config":{"site":"s"}},"templatesLocation":"T"},)"
      R"({"version":1,"id":"c","name":"Local with remote","path":"/c","remote":{"accountId":"x","service":"y","config":{}}}]})");
  // Unlike config.json, the fields here follow the record's own order and are not sorted, also
  // inside remote. An empty object stays on one line.
  EXPECT_EQ(slurp(m.app() / "new" / "dir" / "libraries.json"),
            "[\n"
            "  {\n"
            "    \"version\": 1,\n"
            "    \"id\": \"a\",\n"
            "    \"name\": \"Notes\",\n"
            "    \"path\": \"/lib/notes\"\n"
            "  },\n"
            "  {\n"
            "    \"version\": 3,\n"
            "    \"id\": \"b\",\n"
            "    \"name\": \"Shared\",\n"
            "    \"path\": \"/lib/shared\",\n"
            "    \"kind\": \"remote\",\n"
            "    \"remote\": {\n"
            "      \"accountId\": \"acc\",\n"
            "      \"service\": \"sp\",\n"
            "      \"config\": {\n"
            "        \"site\": \"s\"\n"
            "      }\n"
            "    },\n"
            "    \"templatesLocation\": \"T\"\n"
            "  },\n"
            "  {\n"
            "    \"version\": 1,\n"
            "    \"id\": \"c\",\n"
            "    \"name\": \"Local with remote\",\n"
            "    \"path\": \"/c\",\n"
            "    \"remote\": {\n"
            "      \"accountId\": \"x\",\n"
            "      \"service\": \"y\",\n"
            "      \"config\": {}\n"
            "    }\n"
            "  }\n"
            "]");

  // An empty list is a valid registry and is written as two characters without a line break, in a
  // folder that did not exist before.
  r = m.invoke(
      {R"({"cmd":"vorn_write_libraries","args":{"appDir":"@APP@/empty","libraries":[]}})"});
  EXPECT_REPLIES(r, R"({"ok":null})");
  EXPECT_EQ(slurp(m.app() / "empty" / "libraries.json"), "[]");
}

TEST(SettingsCommands, BadLibraryRecordsAreRefusedAndNothingIsWritten) {
  Machine m;
  // Gives the last check something to compare with: any write that got through would replace this
  // text.
  put(m.app() / "libraries.json", "[]");
  const std::string prefix = "invalid args `libraries` for command `vorn_write_libraries`: ";
  // The libraries text goes into the request unquoted, as JSON of its own, and the label serves
  // only to name the case in a failure.
  struct Case {
    const char* what;
    std::string libraries;
    std::string error;
  };
  // Two names for one field count as that field given twice, so path together with targetPath is
  // refused. The version must be a whole number from 0 to 255, so 256 and -1 lie just outside. A
  // missing version gets a default, but null does not. The kind is matched with its exact case.
  const Case cases[] = {
      {"null", "null", "invalid type: null, expected a sequence"},
      {"object", "{}", "invalid type: map, expected a sequence"},
      {"no name", R"([{"id":"a","path":"/p"}])", "missing field `name`"},
      {"no path", R"([{"id":"a","name":"A"}])", "missing field `path`"},
      {"path twice", R"([{"id":"a","name":"A","path":"/p","targetPath":"/q"}])",
       "duplicate field `path`"},
      {"version 256", R"([{"version":256,"id":"a","name":"A","path":"/p"}])",
       "invalid value: integer `256`, expected u8"},
      {"version -1", R"([{"version":-1,"id":"a","name":"A","path":"/p"}])",
       "invalid value: integer `-1`, expected u8"},
      {"version 1.5", R"([{"version":1.5,"id":"a","name":"A","path":"/p"}])",
       "invalid type: floating point `1.5`, expected u8"},
      {"version null", R"([{"version":null,"id":"a","name":"A","path":"/p"}])",
       "invalid type: null, expected u8"},
      {"kind in capitals", R"([{"id":"a","name":"A","path":"/p","kind":"Remote"}])",
       "unknown variant `Remote`, expected `local` or `remote`"},
      {"config value not text",
       R"([{"id":"a","name":"A","path":"/p","remote":{"accountId":"x","service":"y","config":{"n":1}}}])",
       "invalid type: integer `1`, expected a string"},
      {"element not a record", R"(["a"])", "invalid type: string \"a\", expected struct Library"},
  };
  std::vector<std::string> requests;
  // All cases go through one run, which also shows that a refused request does not keep the later
  // ones from being answered. The two braces at the end close the arguments and the request.
  for (const auto& c : cases)
    requests.push_back(R"({"cmd":"vorn_write_libraries","args":{"appDir":"@APP@","libraries":)" +
                       c.libraries + "}}");
  auto r = m.invoke(requests);
  // Replies and cases are paired by index below, so the counts have to agree first.
  ASSERT_EQ(r.lines.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto reply = vorn::parse_json(r.lines[i]).value();
    ASSERT_TRUE(reply.contains("err")) << cases[i].what << ": " << r.lines[i];
    EXPECT_EQ(reply["err"].get<std::string>(), prefix + cases[i].error) << cases[i].what;
  }
  EXPECT_EQ(slurp(m.app() / "libraries.json"), "[]");
}

TEST(SettingsCommands, StoredRegistryIsReadStrictlyAndLosesItsTemplatesEntries) {
  Machine m;
  // The file is valid JSON of the wrong kind. An error from a stored file names the line and
  // column, which the errors for arguments above do not, and the file is left as it was.
  put(m.app() / "libraries.json", "{}");
  auto r = m.invoke({R"({"cmd":"vorn_read_libraries","args":{"appDir":"@APP@"}})"});
  EXPECT_REPLIES(r, R"({"err":"invalid type: map, expected a sequence at line 1 column 1"})");
  EXPECT_EQ(slurp(m.app() / "libraries.json"), "{}");

  // The role is compared with its exact case: "templates" takes the entry out, while "Templates"
  // is just a role that is not written back.
  put(m.app() / "libraries.json",
      R"([{"id":"t","name":"Templates","path":"/t","role":"templates"},)"
      R"({"id":"a","name":"A","path":"/a","role":"Templates"}])");
  r = m.invoke({R"({"cmd":"vorn_read_libraries","args":{"appDir":"@APP@"}})"});
  EXPECT_REPLIES(r, R"({"ok":[{"version":1,"id":"a","name":"A","path":"/a"}]})");
  // Reading alone has rewritten the file: the dropped entry is gone from disk as well, and the one
  // that stays now has its version.
  EXPECT_EQ(slurp(m.app() / "libraries.json"),
            "[\n  {\n    \"version\": 1,\n    \"id\": \"a\",\n    \"name\": \"A\",\n"
            "    \"path\": \"/a\"\n  }\n]");
}

TEST(SettingsCommands, OlderWorkspaceRegistryIsMigratedOnce) {
  Machine m;
  const fs::path legacy = m.app() / "Default" / ".vorn";
  put(legacy / "workspaces.json",
      R"({"libraries":[{"id":"a","name":"A","targetPath":"/a","role":"main"}],)"
      R"("bookmarks":[{"id":"b1","name":"Plan","targetPath":"plan.md","targetKind":null,"libraryId":"a"}]})");
  // This text is no JSON, so a program that opened this file would answer with an error instead of
  // the libraries.
  put(legacy / "workspace.json", "not read: workspaces.json comes first");
  // The order matters: reading the libraries does the migration and writes both new files, and the
  // bookmarks are then read from their own.
  auto r = m.invoke({R"({"cmd":"vorn_read_libraries","args":{"appDir":"@APP@"}})",
                     R"({"cmd":"vorn_read_bookmarks","args":{"appDir":"@APP@"}})"});
  // Migrated entries take the same form as written ones: targetPath of a library becomes path, the
  // role is dropped and a null targetKind is left out.
  EXPECT_REPLIES(r, R"({"ok":[{"version":1,"id":"a","name":"A","path":"/a"}]})",
                 R"({"ok":[{"id":"b1","name":"Plan","targetPath":"plan.md","libraryId":"a"}]})");
  EXPECT_EQ(slurp(m.app() / "libraries.json"),
            "[\n  {\n    \"version\": 1,\n    \"id\": \"a\",\n    \"name\": \"A\",\n"
            "    \"path\": \"/a\"\n  }\n]");
  EXPECT_EQ(
      slurp(m.app() / "bookmarks.json"),
      "[\n  {\n    \"id\": \"b1\",\n    \"name\": \"Plan\",\n    \"targetPath\": \"plan.md\",\n"
      "    \"libraryId\": \"a\"\n  }\n]");

  // Once libraries.json exists the older registry is never read again.
  put(legacy / "workspaces.json",
      R"({"libraries":[{"id":"z","name":"Z","path":"/z"}],"bookmarks":[{"id":"b9","name":"N","targetPath":"n"}]})");
  fs::remove(m.app() / "bookmarks.json");
  r = m.invoke({R"({"cmd":"vorn_read_libraries","args":{"appDir":"@APP@"}})",
                R"({"cmd":"vorn_read_bookmarks","args":{"appDir":"@APP@"}})"});
  EXPECT_REPLIES(r, R"({"ok":[{"version":1,"id":"a","name":"A","path":"/a"}]})", R"({"ok":[]})");
  // Reading missing bookmarks gives an empty list and creates no file.
  EXPECT_FALSE(fs::exists(m.app() / "bookmarks.json"));
}

TEST(SettingsCommands, MigrationWithoutOrWithABadOlderRegistry) {
  Machine m;
  // Nothing to migrate: an empty registry, no bookmarks file.
  auto r = m.invoke({R"({"cmd":"vorn_read_libraries","args":{"appDir":"@APP@/fresh"}})"});
  EXPECT_REPLIES(r, R"({"ok":[]})");
  // The empty registry is stored, so the next read finds libraries.json and does not look for an
  // older one.
  EXPECT_EQ(slurp(m.app() / "fresh" / "libraries.json"), "[]");
  EXPECT_FALSE(fs::exists(m.app() / "fresh" / "bookmarks.json"));

  // An older registry that is a bare array of libraries is refused (read as the record's
  // array form, its first element is not a list), and nothing is written.
  put(m.app() / "bad" / "Default" / ".vorn" / "workspace.json", R"([{"id":"a"}])");
  r = m.invoke({R"({"cmd":"vorn_read_libraries","args":{"appDir":"@APP@/bad"}})"});
  EXPECT_REPLIES(r, R"({"err":"invalid type: map, expected a sequence at line 1 column 2"})");
  EXPECT_FALSE(fs::exists(m.app() / "bad" / "libraries.json"));
}

// ---- Bookmarks ---------------------------------------------------------------------------

TEST(SettingsCommands, BookmarksKeepTheirOrderAndLeaveOutAbsentValues) {
  Machine m;
  // The second bookmark is in array form, where the position decides the field: id, name,
  // targetPath, targetKind, libraryId. The last two writes are refused, one for a missing field
  // and one for an element that is no record.
  auto r = m.invoke({
      R"({"cmd":"vorn_read_bookmarks","args":{"appDir":"@APP@/bm"}})",
      R"({"cmd":"vorn_write_bookmarks","args":{"appDir":"@APP@/bm","bookmarks":[)"
      R"({"targetPath":"x.md","name":"Z last","id":"2","libraryId":null,"more":{"a":1}},)"
      R"(["1","A first","docs","folder","L"]]}})",
      R"({"cmd":"vorn_read_bookmarks","args":{"appDir":"@APP@/bm"}})",
      R"({"cmd":"vorn_write_bookmarks","args":{"appDir":"@APP@/bm","bookmarks":[{"id":"1","name":"A"}]}})",
      R"({"cmd":"vorn_write_bookmarks","args":{"appDir":"@APP@/bm","bookmarks":["x"]}})",
  });
  EXPECT_REPLIES(
      r, R"({"ok":[]})", R"({"ok":null})",
      R"({"ok":[{"id":"2","name":"Z last","targetPath":"x.md"},{"id":"1","name":"A first","targetPath":"docs","targetKind":"folder","libraryId":"L"}]})",
      R"({"err":"invalid args `bookmarks` for command `vorn_write_bookmarks`: missing field `targetPath`"})",
      R"({"err":"invalid args `bookmarks` for command `vorn_write_bookmarks`: invalid type: string \"x\", expected struct Bookmark"})");
  // Bookmark 2 stays ahead of bookmark 1, so the list is stored as sent and not sorted. The two
  // refused writes that came after have left the file alone.
  EXPECT_EQ(
      slurp(m.app() / "bm" / "bookmarks.json"),
      "[\n"
      "  {\n    \"id\": \"2\",\n    \"name\": \"Z last\",\n    \"targetPath\": \"x.md\"\n  },\n"
      "  {\n    \"id\": \"1\",\n    \"name\": \"A first\",\n    \"targetPath\": \"docs\",\n"
      "    \"targetKind\": \"folder\",\n    \"libraryId\": \"L\"\n  }\n"
      "]");

  r = m.invoke({R"({"cmd":"vorn_write_bookmarks","args":{"appDir":"@APP@/bm","bookmarks":[]}})"});
  EXPECT_REPLIES(r, R"({"ok":null})");
  EXPECT_EQ(slurp(m.app() / "bm" / "bookmarks.json"), "[]");

  // The error points at the closing brace, the 22nd character, because only at the end of the
  // record is it certain that the field is missing.
  put(m.app() / "bm" / "bookmarks.json", "[{\"id\":\"1\",\"name\":\"A\"}]");
  r = m.invoke({R"({"cmd":"vorn_read_bookmarks","args":{"appDir":"@APP@/bm"}})"});
  EXPECT_REPLIES(r, R"({"err":"missing field `targetPath` at line 1 column 22"})");
}

// ---- Listings ----------------------------------------------------------------------------

void set_mtime(const fs::path& p, long seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

TEST(SettingsCommands, FileAndWorkbookListings) {
  Machine m;
  const fs::path f = m.root() / "folder";
  // Folders can be workbooks too, so the names mix cases: one with the ending, one that is nothing
  // but the ending, and one with a different ending.
  for (const char* dir : {"A", "zeta", "old.vorn", ".vorn", "Reports.2024"})
    fs::create_directories(f / dir);
  // Plan.vorn and Plan.VORN are two files only where the file system tells upper from lower case.
  for (const char* file : {"b.md", "C.md", "Plan.vorn", "Plan.VORN", "a.b.vorn"})
    put(f / file, "x");
  // One second apart, from A at 10 to a.b.vorn at 19, so each updatedAt value belongs to a single
  // entry and a mix-up shows.
  long t = 10;
  for (const char* name : {"A", "zeta", "old.vorn", ".vorn", "Reports.2024", "b.md", "C.md",
                           "Plan.vorn", "Plan.VORN", "a.b.vorn"})
    set_mtime(f / name, t++);
  put(m.root() / "plain-file", "x");

  // The first path ends in a slash, and the entries must still come back with a single slash
  // before the name.
  auto r = m.invoke({
      R"({"cmd":"vorn_list_files","args":{"folderPath":"@ROOT@/folder/"}})",
      R"({"cmd":"vorn_list_workbooks","args":{"folderPath":"@ROOT@/folder"}})",
      R"({"cmd":"vorn_list_files","args":{"folderPath":"@ROOT@/missing"}})",
      R"({"cmd":"vorn_list_workbooks","args":{"folderPath":"@ROOT@/missing"}})",
      R"({"cmd":"vorn_list_files","args":{"folderPath":"@ROOT@/plain-file"}})",
  });
  // Folders come first, then files, each group sorted without regard to case: b.md stands before
  // C.md. The ending itself does depend on case, so Plan.VORN is no workbook, and neither is the
  // folder named only .vorn.
  std::string files =
      R"({"ok":[)"
      R"({"path":"@F@/.vorn","name":".vorn","isDirectory":true,"isWorkbook":false,"updatedAt":"13"},)"
      R"({"path":"@F@/A","name":"A","isDirectory":true,"isWorkbook":false,"updatedAt":"10"},)"
      R"({"path":"@F@/old.vorn","name":"old.vorn","isDirectory":true,"isWorkbook":true,"updatedAt":"12"},)"
      R"({"path":"@F@/Reports.2024","name":"Reports.2024","isDirectory":true,"isWorkbook":false,"updatedAt":"14"},)"
      R"({"path":"@F@/zeta","name":"zeta","isDirectory":true,"isWorkbook":false,"updatedAt":"11"},)"
      R"({"path":"@F@/a.b.vorn","name":"a.b.vorn","isDirectory":false,"isWorkbook":true,"updatedAt":"19"},)"
      R"({"path":"@F@/b.md","name":"b.md","isDirectory":false,"isWorkbook":false,"updatedAt":"15"},)"
      R"({"path":"@F@/C.md","name":"C.md","isDirectory":false,"isWorkbook":false,"updatedAt":"16"},)"
      R"(@PLAN@]})";
  // Folders and workbook files are sorted together here, and other files are left out, Plan.VORN
  // among them. The shown name loses its last ending, also for folders that are no workbooks:
  // a.b.vorn becomes a.b and Reports.2024 becomes Reports, while .vorn stays whole.
  std::string workbooks =
      R"({"ok":[)"
      R"({"path":"@F@/.vorn","name":".vorn","isWorkbook":false,"updatedAt":"13"},)"
      R"({"path":"@F@/A","name":"A","isWorkbook":false,"updatedAt":"10"},)"
      R"({"path":"@F@/a.b.vorn","name":"a.b","isWorkbook":true,"updatedAt":"19"},)"
      R"({"path":"@F@/old.vorn","name":"old","isWorkbook":true,"updatedAt":"12"},)"
      R"({"path":"@F@/Plan.vorn","name":"Plan","isWorkbook":true,"updatedAt":"17"},)"
      R"({"path":"@F@/Reports.2024","name":"Reports","isWorkbook":false,"updatedAt":"14"},)"
      R"({"path":"@F@/zeta","name":"zeta","isWorkbook":false,"updatedAt":"11"}]})";
  replace_all(files, "@F@", f.string());
  replace_all(workbooks, "@F@", f.string());
  // Plan.vorn and Plan.VORN compare equal lower-cased and keep the enumeration order, which the
  // file system decides.
  ASSERT_EQ(r.lines.size(), 5u) << r.err;
  const std::string plan =
      R"({"path":"@F@/Plan.vorn","name":"Plan.vorn","isDirectory":false,"isWorkbook":true,"updatedAt":"17"})";
  const std::string plan_upper =
      R"({"path":"@F@/Plan.VORN","name":"Plan.VORN","isDirectory":false,"isWorkbook":false,"updatedAt":"18"})";
  // Either order of the pair is accepted. The inserted entries bring placeholders of their own, so
  // the folder has to be filled in once more after them.
  std::string files_a = files, files_b = files;
  replace_all(files_a, "@PLAN@", plan + "," + plan_upper);
  replace_all(files_b, "@PLAN@", plan_upper + "," + plan);
  replace_all(files_a, "@F@", f.string());
  replace_all(files_b, "@F@", f.string());
  EXPECT_TRUE(r.lines[0] == files_a || r.lines[0] == files_b) << r.lines[0];
  EXPECT_EQ(r.lines[1], workbooks);
  // A missing folder lists as empty and is no error; a path that leads to a plain file is one.
  EXPECT_EQ(r.lines[2], R"({"ok":[]})");
  EXPECT_EQ(r.lines[3], R"({"ok":[]})");
  // The extra x in the delimiter is needed because the text contains a closing parenthesis
  // followed by a quote, which would end an ordinary raw string.
  EXPECT_EQ(r.lines[4], R"x({"err":"Not a directory (os error 20)"})x");
}

// ---- Access grants and service credentials -----------------------------------------------

bool is_access_key(const std::string& key) {
  static constexpr std::string_view kAlphabet =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_";
  return key.size() == 32 && key.find_first_not_of(kAlphabet) == std::string::npos;
}

// Gives empty text for an error reply, for a value that is not text and for a line that does not
// parse. Empty text then fails the length check of is_access_key, so such replies need no separate
// test.
std::string ok_text(const std::string& line) {
  auto reply = vorn::parse_json(line);
  if (!reply || !reply->contains("ok") || !(*reply)["ok"].is_string()) return "";
  return (*reply)["ok"].get<std::string>();
}

TEST(SettingsCommands, GrantingTwiceKeepsOneGrantWithAFreshKey) {
  Machine m;
  const fs::path library = m.root() / "lib";
  // Only p1 is listed as a participant. A grant for p2 is made all the same, since membership
  // matters only when a key is used.
  put(library / ".vorn" / "participants.json",
      R"({"version":1,"participants":[{"id":"p1","name":"Ann","email":"ann@example.com"}]})");
  // The registry entry is what leads from the library's id to its folder, and from there to the
  // participants.
  const std::string write_registry =
      R"({"cmd":"vorn_write_libraries","args":{"appDir":"@APP@","libraries":[{"id":"L","name":"Lib","path":")" +
      library.string() + R"("}]}})";
  // The grant for p2 stands between the two for p1, so the listing can show whether the second one
  // replaced the first in place or moved to the end. The last listing asks for "l" and finds
  // nothing, as ids depend on case.
  auto r = m.invoke({
      write_registry,
      R"({"cmd":"vorn_grant_remote_access","args":{"appDir":"@APP@","libraryId":"L","participantId":"p1"}})",
      R"({"cmd":"vorn_grant_remote_access","args":{"appDir":"@APP@","libraryId":"L","participantId":"p2"}})",
      R"({"cmd":"vorn_grant_remote_access","args":{"appDir":"@APP@","libraryId":"L","participantId":"p1"}})",
      R"({"cmd":"vorn_list_remote_access","args":{"appDir":"@APP@","libraryId":"L"}})",
      R"({"cmd":"vorn_list_remote_access","args":{"appDir":"@APP@","libraryId":"l"}})",
  });
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.lines.size(), 6u) << r.err;
  EXPECT_EQ(r.lines[0], R"({"ok":null})");
  const std::string first = ok_text(r.lines[1]), other = ok_text(r.lines[2]),
                    second = ok_text(r.lines[3]);
  EXPECT_TRUE(is_access_key(first)) << r.lines[1];
  EXPECT_TRUE(is_access_key(second)) << r.lines[3];
  EXPECT_NE(first, second);
  // The pair's grant moves to the end with the new key; the other participant's stays.
  EXPECT_EQ(r.lines[4], R"({"ok":[{"libraryId":"L","participantId":"p2","accessKey":")" + other +
                            R"("},{"libraryId":"L","participantId":"p1","accessKey":")" + second +
                            R"("}]})");
  EXPECT_EQ(r.lines[5], R"({"ok":[]})");
  EXPECT_EQ(r.err, "");

  // The check of the HTTP interface, as it runs inside the program.
  const auto env = m.env();
  // Granting again has replaced the first key, so it no longer opens the library.
  auto old_key = vorn::authorize_access_key(m.app().string(), "L", first, env);
  ASSERT_FALSE(old_key.ok());
  EXPECT_EQ(old_key.message(), "Not authorized for this library");
  // A valid key leads to the folder from the registry and to the person from the library's own
  // participants file.
  auto new_key = vorn::authorize_access_key(m.app().string(), "L", second, env);
  ASSERT_TRUE(new_key.ok()) << new_key.message();
  EXPECT_EQ(new_key->library_path, library.string());
  EXPECT_EQ(new_key->participant.name, "Ann");
  // p2 is not a participant of the library: its key opens nothing.
  auto gone = vorn::authorize_access_key(m.app().string(), "L", other, env);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.message(), "Not authorized for this library");

  // The file is not plain JSON; the fallback key file is the user's alone.
  const std::string bytes = slurp(m.app() / "remote-access.json");
  EXPECT_TRUE(bytes.starts_with("VORNSEAL"));
  EXPECT_FALSE(is_plain_json(bytes));
  // The key must not be readable in the stored bytes.
  EXPECT_EQ(bytes.find(second), std::string::npos);
  // The mask leaves the nine permission bits, and the comparison is exact: reading and writing for
  // the owner and nothing for anyone else.
  EXPECT_EQ(fs::status(m.app() / "remote-access.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(m.settings() / "data-protection.key").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  r = m.invoke({
      R"({"cmd":"vorn_revoke_remote_access","args":{"appDir":"@APP@","libraryId":"L","participantId":"p1"}})",
      R"({"cmd":"vorn_list_remote_access","args":{"appDir":"@APP@","libraryId":"L"}})",
  });
  // The grant for p2 is still listed although its key opens nothing: a listing shows what is
  // stored and does not consult the participants.
  EXPECT_REPLIES(
      r, R"({"ok":null})",
      R"({"ok":[{"libraryId":"L","participantId":"p2","accessKey":")" + other + R"("}]})");
  // The same env as before the revocation is used, so the change must be picked up from the stored
  // grants.
  auto revoked = vorn::authorize_access_key(m.app().string(), "L", second, env);
  ASSERT_FALSE(revoked.ok());
  EXPECT_EQ(revoked.message(), "Not authorized for this library");
}

TEST(SettingsCommands, HandWrittenPlainGrantsAreReadThenRewrittenProtected) {
  Machine m;
  // Plain text without a version is accepted when reading.
  put(m.app() / "remote-access.json",
      R"({"grants":[{"libraryId":"L","participantId":"p0","accessKey":"K0"}]})");
  // The new grant is for another library, so the listings before and after must be the same
  // although the whole file was rewritten in between.
  auto r = m.invoke({
      R"({"cmd":"vorn_list_remote_access","args":{"appDir":"@APP@","libraryId":"L"}})",
      R"({"cmd":"vorn_grant_remote_access","args":{"appDir":"@APP@","libraryId":"M","participantId":"p1"}})",
      R"({"cmd":"vorn_list_remote_access","args":{"appDir":"@APP@","libraryId":"L"}})",
  });
  ASSERT_EQ(r.lines.size(), 3u) << r.err;
  EXPECT_EQ(r.lines[0], R"({"ok":[{"libraryId":"L","participantId":"p0","accessKey":"K0"}]})");
  const std::string key = ok_text(r.lines[1]);
  EXPECT_TRUE(is_access_key(key)) << r.lines[1];
  EXPECT_EQ(r.lines[2], r.lines[0]);
  const std::string bytes = slurp(m.app() / "remote-access.json");
  EXPECT_TRUE(bytes.starts_with("VORNSEAL"));
  EXPECT_FALSE(is_plain_json(bytes));
  // Inside, the file is the pretty form with version 1.
  auto plain = m.env().protector().unprotect(bytes);
  ASSERT_TRUE(plain.ok()) << plain.message();
  EXPECT_EQ(*plain,
            "{\n  \"version\": 1,\n  \"grants\": [\n"
            "    {\n      \"libraryId\": \"L\",\n      \"participantId\": \"p0\",\n"
            "      \"accessKey\": \"K0\"\n    },\n"
            "    {\n      \"libraryId\": \"M\",\n      \"participantId\": \"p1\",\n"
            "      \"accessKey\": \"" +
                key + "\"\n    }\n  ]\n}");

  // A damaged file is refused by every operation and left alone.
  put(m.app() / "remote-access.json", R"({"grants":[{"libraryId":"L","participantId":"p0"}]})");
  r = m.invoke({
      R"({"cmd":"vorn_grant_remote_access","args":{"appDir":"@APP@","libraryId":"L","participantId":"p1"}})",
  });
  EXPECT_REPLIES(r, R"({"err":"missing field `accessKey` at line 1 column 49"})");
  EXPECT_EQ(slurp(m.app() / "remote-access.json"),
            R"({"grants":[{"libraryId":"L","participantId":"p0"}]})");
}

TEST(SettingsCommands, ServiceCredentialsStoredProtectedAndSorted) {
  Machine m;
  // Starts as plain text with token before team, so the sorted reply to the first request shows
  // that sorting does not wait for a rewrite.
  put(m.app() / "service-credentials.json", R"({"slack":{"token":"xoxb-1","team":"T"}})");
  // A null value and a missing one differ: null is stored under the service's name, while a
  // request without the value is refused. When read back, a stored null looks the same as a
  // service that was not set.
  auto r = m.invoke({
      R"({"cmd":"vorn_get_service_credential","args":{"appDir":"@APP@","service":"slack"}})",
      R"({"cmd":"vorn_get_service_credential","args":{"appDir":"@APP@","service":"jira"}})",
      R"({"cmd":"vorn_set_service_credential","args":{"appDir":"@APP@","service":"airtable","value":{"z":1,"token":"pat","a":[{"y":1,"x":2}]}}})",
      R"({"cmd":"vorn_set_service_credential","args":{"appDir":"@APP@","service":"none","value":null}})",
      R"({"cmd":"vorn_get_service_credential","args":{"appDir":"@APP@","service":"airtable"}})",
      R"({"cmd":"vorn_get_service_credential","args":{"appDir":"@APP@","service":"slack"}})",
      R"({"cmd":"vorn_get_service_credential","args":{"appDir":"@APP@","service":"none"}})",
      R"({"cmd":"vorn_set_service_credential","args":{"appDir":"@APP@","service":"x"}})",
      R"({"cmd":"vorn_get_service_credential","args":{"appDir":"@ROOT@/missing","service":"slack"}})",
  });
  EXPECT_REPLIES(
      r, R"({"ok":{"team":"T","token":"xoxb-1"}})", R"({"ok":null})", R"({"ok":null})",
      R"({"ok":null})", R"({"ok":{"a":[{"x":2,"y":1}],"token":"pat","z":1}})",
      R"({"ok":{"team":"T","token":"xoxb-1"}})", R"({"ok":null})",
      R"({"err":"invalid args `value` for command `vorn_set_service_credential`: command vorn_set_service_credential missing required key value"})",
      R"({"ok":null})");
  // Asking in a folder that does not exist gives null and does not create the folder.
  EXPECT_FALSE(fs::exists(m.root() / "missing"));
  // The first set command turned the plain file into a protected one and carried along the slack
  // entry that was already in it.
  const std::string bytes = slurp(m.app() / "service-credentials.json");
  EXPECT_TRUE(bytes.starts_with("VORNSEAL"));
  EXPECT_FALSE(is_plain_json(bytes));
  EXPECT_EQ(bytes.find("xoxb-1"), std::string::npos);
  auto plain = m.env().protector().unprotect(bytes);
  ASSERT_TRUE(plain.ok()) << plain.message();
  // Service names and the keys inside their values are sorted at every depth, down to the object
  // within the array, where x now stands before y. The null entry is kept.
  EXPECT_EQ(*plain,
            "{\n  \"airtable\": {\n    \"a\": [\n      {\n        \"x\": 2,\n        \"y\": 1\n"
            "      }\n    ],\n    \"token\": \"pat\",\n    \"z\": 1\n  },\n  \"none\": null,\n"
            "  \"slack\": {\n    \"team\": \"T\",\n    \"token\": \"xoxb-1\"\n  }\n}");
  // Nothing secret reaches standard error.
  EXPECT_EQ(r.err, "");
}

}  // namespace
