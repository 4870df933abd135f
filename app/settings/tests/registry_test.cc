/*
 * Covers the library registry and the bookmarks, from decoding single records to the files in the
 * app directory. If libraries.json is missing, reading the libraries first migrates an older
 * workspace registry, or creates an empty one, and then answers from the result. The older file is
 * left alone, and a failed migration writes nothing. Reading bookmarks has no such side effect.
 * Records are decoded strictly, with errors for repeated keys, missing fields and wrong types,
 * while unknown keys are ignored.
 */
#include <gtest/gtest.h>

#include "app/settings/tests/test_support.h"

namespace vorn::settings_test {
namespace {

class RegistryTest : public ::testing::Test {
 protected:
  TempDir root;
  // Neither "a" nor "b" exists at the start, so a successful write proves that missing parent
  // folders are created as well.
  std::string app() const { return (root.path() / "a" / "b").string(); }
  fs::path file(const char* name) const { return fs::path(app()) / name; }
};

// Version and kind keep their defaults, which the file form below shows as version 1 and no "kind"
// key.
Library local_library(std::string id, std::string name, std::string path) {
  Library l;
  l.id = std::move(id);
  l.name = std::move(name);
  l.path = std::move(path);
  return l;
}

TEST_F(RegistryTest, EmptyRegistryIsWrittenAsTwoCharactersAndCreatesTheFolder) {
  ASSERT_TRUE(vorn_write_libraries(app(), {}));
  EXPECT_EQ(read_text(file("libraries.json")), "[]");
}

TEST_F(RegistryTest, FileFormOfLocalAndRemoteLibraries) {
  Library remote = local_library("r1", "Team", "");
  remote.kind = LibraryKind::kRemote;
  // The last member is a map of strings; it becomes the "config" object in the file.
  remote.remote = RemoteLibraryInfo{"acc", "sharepoint", {{"url", "https://x/y"}}};
  remote.templates_location = "T";
  // The role is set to show that writing leaves it out.
  remote.role = "ignored";
  ASSERT_TRUE(vorn_write_libraries(app(), {local_library("l1", "Mine", "/home/me/Lib"), remote}));
  // Optional keys are left out when unset, so the local library has neither "kind" nor "remote".
  // An empty "path" is still written, because reading requires that field.
  EXPECT_EQ(read_text(file("libraries.json")),
            R"([
  {
    "version": 1,
    "id": "l1",
    "name": "Mine",
    "path": "/home/me/Lib"
  },
  {
    "version": 1,
    "id": "r1",
    "name": "Team",
    "path": "",
    "kind": "remote",
    "remote": {
      "accountId": "acc",
      "service": "sharepoint",
      "config": {
        "url": "https://x/y"
      }
    },
    "templatesLocation": "T"
  }
])");
  auto back = vorn_read_libraries(app());
  ASSERT_TRUE(back) << back.message();
  // The role was not stored, so it has to be removed from the expected value before the
  // comparison.
  remote.role.reset();
  EXPECT_EQ(*back, (std::vector<Library>{local_library("l1", "Mine", "/home/me/Lib"), remote}));
  // The compact form has no spaces. Its first 55 characters end within the path, right after
  // "/home/me/", which is enough to show the order of the keys.
  EXPECT_EQ(libraries_to_compact(*back).substr(0, 55),
            R"([{"version":1,"id":"l1","name":"Mine","path":"/home/me/)");
}

// The `libraries` argument as the command table hands it over: a JSON value.
TEST(LibraryRecord, DecodingFromAValue) {
  struct Case {
    const char* json;
    const char* error;  // null: accepted
  };
  // "targetPath" is another name for "path", so giving both counts as a duplicate. The version has
  // to fit into 8 bits: 256 and -1 are out of range, and 1.5 has the wrong type. A kind may be a
  // word or an object whose value is null. In array form the version comes first, which is why
  // ["a","n"] fails at "a".
  const Case cases[] = {
      {R"({"id":"a","name":"n","targetPath":"/p"})", nullptr},
      {R"({"id":"a","name":"n","path":"/p","targetPath":"/q"})", "duplicate field `path`"},
      {R"({"id":"a","name":"n"})", "missing field `path`"},
      {R"({"name":"n","path":"/p"})", "missing field `id`"},
      {R"({"version":256,"id":"a","name":"n","path":"/p"})", "invalid value: integer `256`"},
      {R"({"version":-1,"id":"a","name":"n","path":"/p"})", "invalid value: integer `-1`"},
      {R"({"version":1.5,"id":"a","name":"n","path":"/p"})", "invalid type: floating point"},
      {R"({"version":null,"id":"a","name":"n","path":"/p"})", "invalid type: null"},
      {R"({"id":"a","name":"n","path":"/p","kind":"Remote"})", "unknown variant `Remote`"},
      {R"({"id":"a","name":"n","path":"/p","kind":null})", "invalid type: null"},
      {R"({"id":"a","name":"n","path":"/p","kind":{"remote":null}})", nullptr},
      {R"({"id":"a","name":"n","path":"/p","kind":{"remote":1}})", "invalid type"},
      {R"({"id":"a","name":"n","path":"/p","remote":null,"templatesLocation":null})", nullptr},
      {R"({"id":"a","name":"n","path":"/p","remote":{"accountId":"x","service":"s","config":{"k":1}}})",
       "invalid type: integer `1`, expected a string"},
      {R"({"id":"a","name":"n","path":"/p","remote":{"accountId":"x","service":"s"}})",
       "missing field `config`"},
      {R"(["a","n"])", "invalid type: string \"a\", expected u8"},
      {R"([1,"a","n","/p"])", nullptr},
      {R"("lib")", "invalid type: string \"lib\", expected struct Library"},
  };
  for (const auto& c : cases) {
    auto v = parse_json(c.json);
    ASSERT_TRUE(v) << c.json;
    // The value has been parsed already, so these errors carry no line or column, unlike those
    // from file text.
    auto lib = read_record<Library>(*v);
    if (!c.error) {
      EXPECT_TRUE(lib) << c.json << ": " << lib.message();
    } else {
      ASSERT_FALSE(lib) << c.json;
      // Expected errors are prefixes, since the messages go on to say what was expected.
      EXPECT_EQ(lib.message().rfind(c.error, 0), 0u) << c.json << ": " << lib.message();
    }
  }
  // An unknown role such as "x" is accepted and, like other roles, is not written.
  auto remote = read_record<Library>(
      parse_json(R"({"id":"a","name":"n","path":"/p","kind":{"remote":null},"role":"x"})").value());
  ASSERT_TRUE(remote);
  EXPECT_EQ(remote->kind, LibraryKind::kRemote);
  // The version was missing from the input, so 1 is the default.
  EXPECT_EQ(remote->version, 1);
  // The object form of the kind is understood when reading but always comes out as a plain word
  // here.
  EXPECT_EQ(record_to_compact(*remote),
            R"({"version":1,"id":"a","name":"n","path":"/p","kind":"remote"})");
  // A null is not taken for an empty list, so a caller that omits the libraries cannot wipe the
  // registry.
  EXPECT_FALSE(read_record<std::vector<Library>>(Json(nullptr)));
}

TEST(LibraryRecord, DuplicateKeysInFileTextAreRefused) {
  for (
      const char* text :
      {R"([{"id":"a","id":"b","name":"n","path":"/p"}])",
       R"([{"id":"a","name":"n","path":"/p","targetPath":"/p"}])",
       R"([{"id":"a","name":"n","path":"/p","remote":{"accountId":"x","accountId":"y","service":"s","config":{}}}])"}) {
    // Decoding straight from text finds repeated keys inside "remote" too and can give their
    // position. The alias case fails even though both paths are equal.
    auto parsed = parse_record<std::vector<Library>>(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.message().rfind("duplicate field `", 0), 0u) << parsed.message();
    EXPECT_NE(parsed.message().find(" at line 1 column "), std::string::npos);
  }
}

TEST_F(RegistryTest, FirstReadWithoutOlderRegistryCreatesAnEmptyRegistry) {
  // The first read does more than look: it leaves an empty registry on disk, so later reads no
  // longer search for an older one. No bookmarks file is made, as there was nothing to migrate.
  auto libs = vorn_read_libraries(app());
  ASSERT_TRUE(libs) << libs.message();
  EXPECT_TRUE(libs->empty());
  EXPECT_EQ(read_text(file("libraries.json")), "[]");
  EXPECT_FALSE(fs::exists(file("bookmarks.json")));
}

TEST_F(RegistryTest, MigrationOfTheOlderWorkspaceRegistry) {
  const fs::path legacy = fs::path(app()) / "Default" / ".vorn";
  // This is the preferred source. It mixes both spellings of the path, and its unknown key "other"
  // must not disturb the migration.
  write_text(legacy / "workspaces.json",
             R"({"libraries":[{"id":"t","name":"T","path":"/t","role":"templates"},
                              {"id":"a","name":"A","targetPath":"/a"}],
                 "bookmarks":[{"id":"b1","name":"B","targetPath":"x.md","libraryId":"a"}],
                 "other": 1})");
  // With both files present this one is not consulted, so the "ignored" entry must not show up.
  write_text(legacy / "workspace.json",
             R"({"libraries":[{"id":"ignored","name":"I","path":"/i"}]})");
  // A bookmarks file that already exists does not hold the migration back: the empty list is
  // replaced by the migrated bookmark.
  write_text(file("bookmarks.json"), "[]");

  // The "templates" entry is dropped by the migration itself: roles are never written, so it
  // could not be recognised later.
  for (int read = 0; read < 2; ++read) {
    // The first pass migrates and the second reads the new libraries.json; both must give the same
    // answer.
    auto libs = vorn_read_libraries(app());
    ASSERT_TRUE(libs) << libs.message();
    ASSERT_EQ(libs->size(), 1u);
    EXPECT_EQ((*libs)[0].id, "a");
    EXPECT_EQ((*libs)[0].path, "/a");
  }
  // The id is searched with its quotes, because a bare letter would also match inside other words.
  EXPECT_EQ(read_text(file("libraries.json")).find("\"t\""), std::string::npos);
  auto bookmarks = vorn_read_bookmarks(app());
  ASSERT_TRUE(bookmarks);
  ASSERT_EQ(bookmarks->size(), 1u);
  EXPECT_EQ((*bookmarks)[0].library_id, std::optional<std::string>("a"));
  // The source stays in place after the migration.
  EXPECT_TRUE(fs::exists(legacy / "workspaces.json"));
}

TEST_F(RegistryTest, MigrationEdgeCases) {
  const fs::path legacy = fs::path(app()) / "Default" / ".vorn";
  struct Case {
    const char* workspaces;  // null: absent
    const char* workspace;   // null: absent
    bool ok;
    const char* libraries_after;  // null: not written
    bool bookmarks_written;
  };
  // An empty object is a valid source without entries, but an array, a null list or a repeated key
  // is an error. A broken workspaces.json fails even with a good workspace.json beside it: the
  // second file is used when the first is absent, not when it is damaged.
  const Case cases[] = {
      {"{}", nullptr, true, "[]", false},
      {R"({"bookmarks":[{"id":"b","name":"B","targetPath":"p"}]})", nullptr, true, "[]", true},
      {R"([{"id":"a","name":"A","path":"/a"}])", nullptr, false, nullptr, false},
      {"{broken", R"({"libraries":[]})", false, nullptr, false},
      {R"({"libraries":null})", nullptr, false, nullptr, false},
      {R"({"libraries":[],"libraries":[]})", nullptr, false, nullptr, false},
      {nullptr, R"({"libraries":[{"id":"w","name":"W","path":"/w"}]})", true, nullptr, false},
  };
  for (const auto& c : cases) {
    // A libraries.json left by the case before would be read directly and the migration would not
    // run.
    fs::remove_all(app());
    if (c.workspaces) write_text(legacy / "workspaces.json", c.workspaces);
    if (c.workspace) write_text(legacy / "workspace.json", c.workspace);
    auto libs = vorn_read_libraries(app());
    EXPECT_EQ(libs.ok(), c.ok) << (c.workspaces ? c.workspaces : c.workspace);
    // The registry must exist exactly when the call succeeded. An empty file after a failure would
    // hide the older data from the next attempt.
    EXPECT_EQ(fs::exists(file("libraries.json")), c.ok);
    if (c.libraries_after) {
      EXPECT_EQ(read_text(file("libraries.json")), c.libraries_after);
    }
    EXPECT_EQ(fs::exists(file("bookmarks.json")), c.bookmarks_written);
  }
  // The last case migrated from workspace.json.
  EXPECT_EQ(vorn_read_libraries(app())->at(0).id, "w");
}

TEST_F(RegistryTest, RegistryThatDoesNotParseFailsAndStaysAsItIs) {
  // An empty file is not an empty registry, and neither trailing text nor a byte order mark is
  // tolerated. The content stays for repair.
  for (const char* text : {"{}", "", "[1]", "[] x", "\xef\xbb\xbf[]"}) {
    write_text(file("libraries.json"), text);
    auto libs = vorn_read_libraries(app());
    EXPECT_FALSE(libs) << text;
    EXPECT_EQ(read_text(file("libraries.json")), text);
  }
}

TEST_F(RegistryTest, TemplatesRoleIsCaseSensitive) {
  // "Templates" is an ordinary role and its library stays; the exact word "templates" removes the
  // entry.
  write_text(file("libraries.json"),
             R"([{"id":"a","name":"A","path":"/a","role":"Templates"},
                 {"id":"b","name":"B","path":"/b","role":"templates"}])");
  auto libs = vorn_read_libraries(app());
  ASSERT_TRUE(libs);
  ASSERT_EQ(libs->size(), 1u);
  EXPECT_EQ((*libs)[0].id, "a");
  // The read has rewritten the file: the roles are gone from it, so the filter has nothing left to
  // recognise the next time.
  EXPECT_EQ(read_text(file("libraries.json")).find("role"), std::string::npos);
}

TEST_F(RegistryTest, LookupsById) {
  Library remote = local_library("r", "Remote", "/r");
  remote.kind = LibraryKind::kRemote;
  // Writing does not reject the repeated id "a". Lookups take the first match, so "Second" and
  // "/two" are never answered.
  ASSERT_TRUE(vorn_write_libraries(
      app(), {local_library("a", "First", "/one"), local_library("a", "Second", "/two"), remote}));
  EXPECT_EQ(library_summary(app(), "a").value(), (LibrarySummary{"a", "First", "local"}));
  EXPECT_EQ(library_summary(app(), "r").value(), (LibrarySummary{"r", "Remote", "remote"}));
  EXPECT_EQ(record_to_compact(library_summary(app(), "r").value()),
            R"({"id":"r","name":"Remote","kind":"remote"})");
  // Ids are compared with case here too.
  EXPECT_EQ(library_summary(app(), "A").message(), "Library not found");
  EXPECT_EQ(local_library_path(app(), "a").value(), "/one");
  // The remote library has a path, yet it is refused by its kind with a message of its own,
  // distinct from an unknown id.
  EXPECT_EQ(local_library_path(app(), "r").message(),
            "Remote libraries are not available through the external interface.");
  EXPECT_EQ(local_library_path(app(), "zz").message(), "Library not found");
}

TEST_F(RegistryTest, BookmarksRoundTripInOrderWithOptionalKeysLeftOut) {
  auto none = vorn_read_bookmarks(app());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // Unlike the first read of the libraries, this read creates neither the file nor its folder.
  EXPECT_FALSE(fs::exists(app()));

  // The ids run against the order of the list, so sorting by id would show up in the file.
  const std::vector<Bookmark> list = {
      {"2", "Second", "b/x.md", std::nullopt, std::nullopt},
      {"1", "First", "a", std::string("folder"), std::string("lib")},
  };
  ASSERT_TRUE(vorn_write_bookmarks(app(), list));
  EXPECT_EQ(read_text(file("bookmarks.json")),
            R"([
  {
    "id": "2",
    "name": "Second",
    "targetPath": "b/x.md"
  },
  {
    "id": "1",
    "name": "First",
    "targetPath": "a",
    "targetKind": "folder",
    "libraryId": "lib"
  }
])");
  EXPECT_EQ(vorn_read_bookmarks(app()).value(), list);
  // An empty list is written as "[]" and replaces the old content; the file is not deleted.
  ASSERT_TRUE(vorn_write_bookmarks(app(), {}));
  EXPECT_EQ(read_text(file("bookmarks.json")), "[]");
}

TEST_F(RegistryTest, BookmarkFileReading) {
  struct Case {
    const char* text;
    const char* error;  // null: reads
  };
  // A bookmark in array form needs three to five elements, as the last two are optional: two are
  // too few and a sixth is trailing text. Whitespace after the document is fine, other characters
  // are not.
  const Case cases[] = {
      {R"([{"id":"1","name":"n","targetPath":"t","targetKind":null,"extra":{"x":1}}])", nullptr},
      {R"([["1","n","t"],["2","n","t","document","lib"]])", nullptr},
      {R"([["1","n"]])", "invalid length 2, expected struct Bookmark with 5 elements"},
      {R"([["1","n","t","k","l","x"]])", "trailing characters"},
      {R"([{"id":"1","name":"n"}])", "missing field `targetPath`"},
      {R"([{"id":"1","id":"2","name":"n","targetPath":"t"}])", "duplicate field `id`"},
      {R"([5])", "invalid type: integer `5`, expected struct Bookmark"},
      {"[] \t\r\n", nullptr},
      {"[] x", "trailing characters"},
      {"\xef\xbb\xbf[]", ""},
      {"[\"\xff\"]", "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    write_text(file("bookmarks.json"), c.text);
    auto got = vorn_read_bookmarks(app());
    if (!c.error) {
      EXPECT_TRUE(got) << c.text << ": " << got.message();
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.message().rfind(c.error, 0), 0u) << got.message();
    }
  }
  write_text(file("bookmarks.json"),
             R"([{"id":"1","name":"n","targetPath":"t","targetKind":null}])");
  auto read = vorn_read_bookmarks(app());
  ASSERT_TRUE(read);
  // A null kind reads as if the key were absent, so writing the list back drops the key and the
  // null does not survive a round trip.
  EXPECT_EQ((*read)[0].target_kind, std::nullopt);
  ASSERT_TRUE(vorn_write_bookmarks(app(), *read));
  EXPECT_EQ(read_text(file("bookmarks.json")).find("targetKind"), std::string::npos);
}

}  // namespace
}  // namespace vorn::settings_test
