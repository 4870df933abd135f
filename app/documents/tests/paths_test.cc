/*
 * Checks the rules that turn file names, ids and titles into item kinds and paths, and those that
 * refuse input pointing outside the library. Paths under "/lib" are compared as values and no test
 * creates a file, so the directory need not exist. Failures are checked by their exact message.
 * The last test covers the starting content of a new list.
 */
#include <gtest/gtest.h>

#include "app/documents/documents.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

struct KindCase {
  const char* name;
  // An empty optional means that the file is not a library item.
  std::optional<ItemKind> kind;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class ItemKindFromName : public ::testing::TestWithParam<KindCase> {};

TEST_P(ItemKindFromName, FollowsTheFileName) {
  // The name is put below a folder, so the kind has to come from the last path component.
  EXPECT_EQ(item_kind_from_file_name(fs::path("lib") / GetParam().name), GetParam().kind)
      << GetParam().name;
}

// Suffixes are case-sensitive, so "Notes.MD" is no note. A bare ".table.json" still counts as a
// list, but a bare ".md" or ".vorn" has no kind. A name that is not valid UTF-8 is refused in
// spite of its .md ending.
INSTANTIATE_TEST_SUITE_P(
    Names, ItemKindFromName,
    ::testing::Values(KindCase{"Plan.table.json", ItemKind::kList},
                      KindCase{".table.json", ItemKind::kList},
                      KindCase{"Notes.md", ItemKind::kNote}, KindCase{"a.b.md", ItemKind::kNote},
                      KindCase{"Budget.vorn", ItemKind::kWorkbook},
                      KindCase{"Notes.MD", std::nullopt}, KindCase{"x.txt", std::nullopt},
                      KindCase{"Plan.form.json", std::nullopt}, KindCase{".md", std::nullopt},
                      KindCase{".vorn", std::nullopt}, KindCase{"md", std::nullopt},
                      KindCase{"bad\xff.md", std::nullopt}));

TEST(ResolveItemPath, RefusesPathsThatLeaveTheLibrary) {
  // Backslashes and drive letters are refused even where the platform treats them as ordinary
  // characters. "sub/../x.md" would end up inside the library but is refused too, so any ".."
  // component is enough.
  for (const char* id : {"../x.md", "sub/../x.md", "/x.md", "\\x.md", "C:x.md", "C:\\x.md",
                         "sub\\..\\x.md", "..", "a/.."}) {
    auto r = resolve_item_path("/lib", id);
    ASSERT_FALSE(r.ok()) << id;
    EXPECT_EQ(r.message(), "Invalid file path") << id;
  }
  // The "./" is kept and not normalized away: fs::path compares component by component, so
  // "/lib/x.md" would not be equal.
  EXPECT_EQ(*resolve_item_path("/lib", "./x.md"), fs::path("/lib/./x.md"));
  EXPECT_EQ(*resolve_item_path("/lib", "sub/x.md"), fs::path("/lib/sub/x.md"));
  // Two dots inside a name are fine, because ".." matters only as a whole component.
  EXPECT_EQ(*resolve_item_path("/lib", "a..b.md"), fs::path("/lib/a..b.md"));
}

TEST(ResolveFolderPath, RefusesEmptyAndEscapingPaths) {
  // The empty string is refused as well, since joined to the library path it would name the
  // library itself.
  for (const char* folder : {"", "../x", "/abs", "D:\\x", "a/../b"}) {
    auto r = resolve_folder_path("/lib", folder);
    ASSERT_FALSE(r.ok()) << folder;
    EXPECT_EQ(r.message(), "Invalid folder path");
  }
  EXPECT_EQ(*resolve_folder_path("/lib", "Projects/2024"), fs::path("/lib/Projects/2024"));
}

TEST(Paths, ItemFilesSidecarsAndIds) {
  // The name is a title, not a path: slash and colon become underscores, so "a/b: c" gives a
  // single file directly in the library. A title of blanks falls back to Untitled.
  EXPECT_EQ(item_file_path("/lib", ItemKind::kNote, "a/b: c"), fs::path("/lib/a_b_ c.md"));
  EXPECT_EQ(item_file_path("/lib", ItemKind::kList, "   "), fs::path("/lib/Untitled.table.json"));
  EXPECT_EQ(item_file_path("/lib", ItemKind::kWorkbook, "Q1"), fs::path("/lib/Q1.vorn"));
  EXPECT_EQ(schema_sidecar_path("/lib", "Projects/Plan"),
            fs::path("/lib/.vorn/Projects_Plan.schema.json"));
  EXPECT_EQ(views_sidecar_path("/lib", "Projects/Plan"),
            fs::path("/lib/.vorn/Projects_Plan.views.json"));
  EXPECT_EQ(relative_item_id("/lib", "/lib/Projects/Plan.table.json"), "Projects/Plan.table.json");
  EXPECT_EQ(relative_item_id("/lib/", "/lib/Plan.md"), "Plan.md");
  EXPECT_EQ(relative_item_id("/lib", "/other/Plan.md"), "");
  // "/library" begins with the same characters as "/lib" but is a different directory, so a plain
  // text prefix test would be wrong. The empty id means that the file lies outside the library.
  EXPECT_EQ(relative_item_id("/lib", "/library/Plan.md"), "");
}

TEST(Paths, RequireLibraryPathAndKinds) {
  EXPECT_EQ(require_library_path("").message(), "Library path is required");
  // Spaces are neither trimmed nor treated as empty.
  EXPECT_EQ(*require_library_path(" x "), fs::path(" x "));
  EXPECT_EQ(*parse_item_kind("folder"), ItemKind::kFolder);
  EXPECT_EQ(parse_item_kind("Note").message(), "Unsupported item kind");
  EXPECT_EQ(parse_item_kind("notes").message(), "Unsupported item kind");
}

TEST(Paths, DefaultListsGetFreshRowIds) {
  // Two payloads with the same title are compared, so ids that were fixed or derived from the
  // title or row position would fail.
  const DocumentPayload a = default_list_payload("T");
  const DocumentPayload b = default_list_payload("T");
  ASSERT_EQ(a.rows.size(), 2u);
  EXPECT_EQ(a.markdown, "# T\n\nUse this list for actionable items.");
  EXPECT_EQ(a.rows[0]["name"], "First task");
  EXPECT_EQ(a.rows[1]["status"], "todo");
  EXPECT_NE(a.rows[0]["id"], a.rows[1]["id"]);
  EXPECT_NE(a.rows[0]["id"], b.rows[0]["id"]);
  EXPECT_EQ(a.rows[0]["id"].get<std::string>().size(), 8u);
}

}  // namespace
}  // namespace vorn
